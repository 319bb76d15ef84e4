// REQUIRES: optimal-modulo
// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-schedule="scheduler=optimal time-limit=60" | FileCheck %s
// RUN: not morva-opt %s -split-input-file --morva-schedule="scheduler=optimal time-limit=-1" -o /dev/null 2>&1 | FileCheck %s --check-prefix=NEG

// The exact modulo scheduler says whether the II it found is proven least,
// and which lower bound the search proved, then the schedule length and
// MaxLive at that II and whether each is proven least, as a remark on the
// problem.

// One memory port for a load and a store: the resource bound, II 2, is
// reached and so proven.
// CHECK-LABEL: "case.port"
// CHECK: morva.name = "st", {{.*}}morva.start_time = 3 : i64
// CHECK: morva.ii = 2 : i64
// NEG: error: time-limit must be a non-negative number of seconds, got -1.000000e+00
// expected-remark@+1 {{II 2 is proven optimal (lower bound 2); schedule length 4 is proven least, MaxLive 0 is proven least at that length}}
"case.port"() ({
  %x = "test.load"() {morva.name = "ld", morva.opr = "mem", morva.resources = ["port"]} : () -> i32
  %y = "test.add"(%x) {morva.name = "inc", morva.opr = "add"} : (i32) -> i32
  "test.store"(%y) {morva.name = "st", morva.opr = "mem", morva.resources = ["port"]} : (i32) -> ()
}) {morva.problem = "modulo",
    morva.operator_types = [{name = "mem", latency = 1}, {name = "add", latency = 2}],
    morva.resource_types = [{name = "port", limit = 1}]} : () -> ()

// -----

// Both bounds are 2 (two users of a unit, and recurrences of latency 2 over
// distance 1), yet at II 2 the recurrences pin t0 and t1 to the step after
// x, so the two share a slot: the least II is 3, and II 2 is refuted.
// CHECK-LABEL: "case.tied"
// CHECK: morva.ii = 3 : i64
// t0 and t1 read x at steps 1 and 2, so x lives one step: MaxLive 1.
// expected-remark@+1 {{II 3 is proven optimal (lower bound 3); schedule length 3 is proven least, MaxLive 1 is proven least at that length}}
"case.tied"() ({
  %x = "test.op"() {morva.name = "x", morva.opr = "l1", morva.aux_deps = [{from = "t0", distance = 1}, {from = "t1", distance = 1}]} : () -> i32
  %t0 = "test.op"(%x) {morva.name = "t0", morva.opr = "l1", morva.resources = ["fu"]} : (i32) -> i32
  %t1 = "test.op"(%x) {morva.name = "t1", morva.opr = "l1", morva.resources = ["fu"]} : (i32) -> i32
  "test.op"(%t0, %t1) {morva.name = "z", morva.opr = "l0"} : (i32, i32) -> ()
}) {morva.problem = "modulo",
    morva.operator_types = [{name = "l0", latency = 0}, {name = "l1", latency = 1}],
    morva.resource_types = [{name = "fu", limit = 1}]} : () -> ()

// -----

// Only modulo problems are taken.
// expected-error@+1 {{the optimal scheduler cannot schedule a 'cyclic' problem; use scheduler=simplex}}
"case.cyclic"() ({
  "test.op"() {morva.opr = "l1"} : () -> ()
}) {morva.problem = "cyclic", morva.operator_types = [{name = "l1", latency = 1}]} : () -> ()

// -----

// A recurrence whose back edge lost its distance fails as in the heuristic,
// with the notes that name its operations.
// expected-error@+1 {{problem is infeasible}}
"case.no_distance"() ({
  %x = "test.load"() {morva.name = "ld", morva.opr = "l1"} : () -> i32
  // expected-note@+1 {{operation 1 of 2 on a dependence cycle of latency 2 and distance 0}}
  %s = "test.add"(%x) {morva.name = "add", morva.opr = "l1", morva.aux_deps = ["shift"]} : (i32) -> i32
  // expected-note@+1 {{operation 2 of 2 on a dependence cycle of latency 2 and distance 0}}
  %t = "test.shift"(%s) {morva.name = "shift", morva.opr = "l1"} : (i32) -> i32
  "test.store"(%t) {morva.name = "st", morva.opr = "l1"} : (i32) -> ()
}) {morva.problem = "modulo", morva.operator_types = [{name = "l1", latency = 1}]} : () -> ()
