// RUN: not morva-opt %s -split-input-file --morva-verify -o /dev/null 2>&1 | FileCheck %s

// The full text of the multi-line solution check messages.

// CHECK: error: Precedence violated for dependence.
// CHECK-NEXT:   from: %0 = "test.op"() {morva.name = "a", morva.opr = "l3", morva.start_time = 0 : i64} : () -> i32, result available in t=3
// CHECK-NEXT:   to:   "test.op"(%0) {morva.name = "b", morva.opr = "l3", morva.start_time = 2 : i64} : (i32) -> (), starts in t=2
"test.problem"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "l3", morva.start_time = 0} : () -> i32
  "test.op"(%a) {morva.name = "b", morva.opr = "l3", morva.start_time = 2} : (i32) -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "l3", latency = 3}]} : () -> ()

// -----

// The cyclic message adds the distance and the II; "to" shows the
// destination's own start time.
// CHECK: error: Precedence violated for dependence.
// CHECK-NEXT:   from: {{.*}}morva.name = "a"{{.*}}, result available in t=7
// CHECK-NEXT:   to:   {{.*}}morva.name = "b"{{.*}}, starts in t=1
// CHECK-NEXT:   dist: 1, II=5
"test.problem"() ({
  "test.op"() {morva.name = "a", morva.opr = "l2", morva.start_time = 5} : () -> ()
  "test.op"() {morva.name = "b", morva.opr = "l2", morva.start_time = 1, morva.aux_deps = [{from = "a", distance = 1}]} : () -> ()
}) {morva.problem = "cyclic", morva.ii = 5, morva.operator_types = [{name = "l2", latency = 2}]} : () -> ()

// -----

// CHECK: error: Resource type 'alu' is oversubscribed.
// CHECK-NEXT:   time step: 4
// CHECK-NEXT:   #operations: 3
// CHECK-NEXT:   limit: 2
"test.problem"() ({
  "test.op"() {morva.opr = "l1", morva.resources = ["alu"], morva.start_time = 4} : () -> ()
  "test.op"() {morva.opr = "l1", morva.resources = ["alu"], morva.start_time = 4} : () -> ()
  "test.op"() {morva.opr = "l1", morva.resources = ["alu"], morva.start_time = 4} : () -> ()
}) {morva.problem = "shared-operators", morva.operator_types = [{name = "l1", latency = 1}],
    morva.resource_types = [{name = "alu", limit = 2}]} : () -> ()

// -----

// CHECK: error: Resource type 'mem' is oversubscribed.
// CHECK-NEXT:   congruence class: 0
// CHECK-NEXT:   #operations: 2
// CHECK-NEXT:   limit: 1
"test.problem"() ({
  "test.op"() {morva.opr = "l1", morva.resources = ["mem"], morva.start_time = 0} : () -> ()
  "test.op"() {morva.opr = "l1", morva.resources = ["mem"], morva.start_time = 3} : () -> ()
}) {morva.problem = "modulo", morva.ii = 3, morva.operator_types = [{name = "l1", latency = 1}],
    morva.resource_types = [{name = "mem", limit = 1}]} : () -> ()

// -----

// Floats appear as MLIR prints them.
// CHECK: error: Precedence violated in cycle 0 for dependence:
// CHECK-NEXT:   from: {{.*}}morva.name = "a"{{.*}}, result after z=2.000000e+00
// CHECK-NEXT:   to:   {{.*}}morva.name = "b"{{.*}}, starts in z=1.500000e+00
"test.problem"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "c", morva.start_time = 0, morva.start_time_in_cycle = 0.0} : () -> i32
  "test.op"(%a) {morva.name = "b", morva.opr = "c", morva.start_time = 0, morva.start_time_in_cycle = 1.5} : (i32) -> ()
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "c", latency = 0, incoming_delay = 2.0, outgoing_delay = 2.0}]} : () -> ()

// -----

// The def-use distance error of a chaining cyclic problem, from its input
// check, names the destination.
// CHECK: error: Def-use dependence cannot have non-zero distance.
// CHECK-NEXT: On operation: "test.op"(%0) {morva.distances = [1], morva.name = "b", morva.opr = "c"} : (i32) -> ().
"test.problem"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "c"} : () -> i32
  "test.op"(%a) {morva.name = "b", morva.opr = "c", morva.distances = [1]} : (i32) -> ()
}) {morva.problem = "chaining-cyclic",
    morva.operator_types = [{name = "c", latency = 0, incoming_delay = 2.0, outgoing_delay = 2.0}]} : () -> ()
