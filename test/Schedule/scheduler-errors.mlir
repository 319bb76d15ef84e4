// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-schedule
// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-schedule=scheduler=sdc
// RUN: not morva-opt %s -split-input-file --morva-schedule 2>/dev/null | FileCheck %s --check-prefix=REJECTED
// RUN: not morva-opt %s -split-input-file --morva-schedule=scheduler=sdc 2>/dev/null | FileCheck %s --check-prefix=REJECTED

// Failures of --morva-schedule that the simplex scheduler (the default) and
// the SDC scheduler report alike.
//
// Each failure also fails morva-opt, which -verify-diagnostics does not
// show: without it, morva-opt prints the module of every split it accepts
// and nothing for one that fails, so the only modules in its output are
// those of the two splits meant to pass.
// REJECTED:      module {
// REJECTED-NEXT:   "test.problem"
// REJECTED-NEXT:     morva.name = "a", morva.opr = "l0"
// REJECTED-NOT:  module
// REJECTED:      module {
// REJECTED-NEXT:   "test.problem"
// REJECTED-NEXT:     {distance = 1 : i64, from = "b"}
// REJECTED-NOT:  module

// A problem that fails its input check is not scheduled.
"test.problem"() ({
  // expected-error@+1 {{Operation is not linked to an operator type}}
  "test.op"() : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// A dependence of an operation on itself with a positive latency: the note
// names it as the whole cycle.
// expected-error@+1 {{problem is infeasible}}
"test.problem"() ({
  // expected-note@+1 {{operation 1 of 1 on a dependence cycle of latency 1}}
  "test.op"() {morva.name = "a", morva.opr = "l1", morva.aux_deps = ["a"]} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "l1", latency = 1}]} : () -> ()

// -----

// A cycle of zero-latency dependences is feasible for simplex.
"test.problem"() ({
  "test.op"() {morva.name = "a", morva.opr = "l0", morva.aux_deps = ["b"]} : () -> ()
  "test.op"() {morva.name = "b", morva.opr = "l0", morva.aux_deps = ["a"]} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "l0", latency = 0}]} : () -> ()

// -----

// A problem without operations has no last operation to minimise.
// expected-error@+1 {{problem does not include last operation}}
"test.problem"() ({
}) {morva.problem = "shared-operators"} : () -> ()

// -----

// The chaining classes need the cycle time.
// expected-error@+1 {{scheduling a 'chaining' problem needs a cycle time: pass --morva-schedule="cycle-time=<float>"}}
"test.problem"() ({
}) {morva.problem = "chaining"} : () -> ()

// -----

// expected-error@+1 {{scheduling a 'chaining-cyclic' problem needs a cycle time}}
"test.problem"() ({
}) {morva.problem = "chaining-cyclic"} : () -> ()

// -----

// A cyclic problem with a recurrence of positive latency and no distance
// has no initiation interval that helps; the notes walk the recurrence.
// expected-error@+1 {{problem is infeasible}}
"test.problem"() ({
  // expected-note@+1 {{operation 1 of 2 on a dependence cycle of latency 2 and distance 0}}
  %a = "test.op"(%b) {morva.name = "a", morva.opr = "l1"} : (i32) -> i32
  // expected-note@+1 {{operation 2 of 2 on a dependence cycle of latency 2 and distance 0}}
  %b = "test.op"(%a) {morva.name = "b", morva.opr = "l1"} : (i32) -> i32
}) {morva.problem = "cyclic", morva.operator_types = [{name = "l1", latency = 1}]} : () -> ()

// -----

// A modulo problem needs its last operation to be its only sink: an
// outgoing dependence of distance 0 disqualifies it. The notes name the
// last operation and the successor that it feeds.
// expected-error@+1 {{last operation is not a sink}}
"test.problem"() ({
  // expected-note@+1 {{the last operation}}
  %a = "test.op"() {morva.name = "a", morva.opr = "l1"} : () -> i32
  // expected-note@+1 {{a successor of the last operation, by a dependence of distance 0}}
  "test.op"(%a) {morva.name = "b", morva.opr = "l1"} : (i32) -> ()
}) {morva.problem = "modulo", morva.last = "a", morva.operator_types = [{name = "l1", latency = 1}]} : () -> ()

// -----

// Two sinks: the notes name the last operation (the last one registered,
// by default) and the other sink.
// expected-error@+1 {{multiple sinks detected}}
"test.problem"() ({
  // expected-note@+1 {{another sink: no dependence of distance 0 starts here}}
  "test.op"() {morva.name = "a", morva.opr = "l1"} : () -> ()
  // expected-note@+1 {{the last operation}}
  "test.op"() {morva.name = "b", morva.opr = "l1"} : () -> ()
}) {morva.problem = "modulo", morva.operator_types = [{name = "l1", latency = 1}]} : () -> ()

// -----

// A loop-carried sum whose back edge, from the shift back into the add, lost
// its distance: the recurrence add -> shift -> add of distance 0 can be met
// at no initiation interval, and the notes name its operations in order.
// expected-error@+1 {{problem is infeasible}}
"test.problem"() ({
  %x = "test.load"() {morva.name = "ld", morva.opr = "l1"} : () -> i32
  // expected-note@+1 {{operation 1 of 2 on a dependence cycle of latency 3 and distance 0}}
  %s = "test.add"(%x) {morva.name = "add", morva.opr = "l1", morva.aux_deps = ["shift"]} : (i32) -> i32
  // expected-note@+1 {{operation 2 of 2 on a dependence cycle of latency 3 and distance 0}}
  %t = "test.shift"(%s) {morva.name = "shift", morva.opr = "l2"} : (i32) -> i32
  "test.store"(%t) {morva.name = "st", morva.opr = "l1"} : (i32) -> ()
}) {morva.problem = "modulo", morva.operator_types = [{name = "l1", latency = 1}, {name = "l2", latency = 2}]} : () -> ()

// -----

// A back edge with a distance does not count against being a sink.
"test.problem"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "l1", morva.aux_deps = [{from = "b", distance = 1}]} : () -> i32
  "test.op"(%a) {morva.name = "b", morva.opr = "l1"} : (i32) -> ()
}) {morva.problem = "modulo", morva.operator_types = [{name = "l1", latency = 1}]} : () -> ()

// -----

// A limit of 0 admits no user of the resource type, so the problem cannot
// be scheduled.
"test.problem"() ({
  // expected-error@+1 {{operation uses resource type 'port', whose limit of 0 admits no operation}}
  "test.op"() {morva.opr = "l1", morva.resources = ["port"]} : () -> ()
}) {morva.problem = "shared-operators", morva.operator_types = [{name = "l1", latency = 1}],
    morva.resource_types = [{name = "port", limit = 0}]} : () -> ()

// -----

// The zero-latency rule for limited resources is part of the input check.
// expected-error@+1 {{Operator type 'wire' using limited resource 'bus' has zero latency.}}
"test.problem"() ({
  "test.op"() {morva.opr = "wire", morva.resources = ["bus"]} : () -> ()
}) {morva.problem = "modulo", morva.operator_types = [{name = "wire", latency = 0}],
    morva.resource_types = [{name = "bus", limit = 1}]} : () -> ()
