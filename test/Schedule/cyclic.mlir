// RUN: morva-opt %s -split-input-file --morva-schedule | FileCheck %s
// RUN: morva-opt %s -split-input-file --morva-schedule=scheduler=sdc | FileCheck %s

// The cyclic simplex scheduler finds start times and the initiation
// interval together.

// The accumulator feeds itself in the next iteration: with latency 2 a new
// iteration can start every 2 steps.
// CHECK-LABEL: "case.recurrence"
// CHECK: morva.name = "x", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "m", {{.*}}morva.start_time = 1 : i64
// CHECK: morva.name = "acc", {{.*}}morva.start_time = 4 : i64
// CHECK: morva.name = "st", {{.*}}morva.start_time = 6 : i64
// CHECK: morva.ii = 2 : i64
"case.recurrence"() ({
  %x = "test.load"() {morva.name = "x", morva.opr = "mem"} : () -> i32
  %m = "test.mul"(%x, %x) {morva.name = "m", morva.opr = "mul"} : (i32, i32) -> i32
  %acc = "test.add"(%m) {morva.name = "acc", morva.opr = "add", morva.aux_deps = [{from = "acc", distance = 1}]} : (i32) -> i32
  "test.store"(%acc) {morva.name = "st", morva.opr = "mem"} : (i32) -> ()
}) {morva.problem = "cyclic",
    morva.operator_types = [{name = "mem", latency = 1}, {name = "mul", latency = 3}, {name = "add", latency = 2}]} : () -> ()

// -----

// A recurrence over two operations and two iterations: latencies 3 + 1
// spread over distance 2 need II 2. The back edge is a def-use operand with
// a distance (a uses b's result of two iterations before).
// CHECK-LABEL: "case.two_iterations"
// CHECK: morva.name = "a", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "b", {{.*}}morva.start_time = 3 : i64
// CHECK: morva.ii = 2 : i64
"case.two_iterations"() ({
  %a = "test.op"(%b) {morva.name = "a", morva.opr = "l3", morva.distances = [2]} : (i32) -> i32
  %b = "test.op"(%a) {morva.name = "b", morva.opr = "l1"} : (i32) -> i32
}) {morva.problem = "cyclic",
    morva.operator_types = [{name = "l1", latency = 1}, {name = "l3", latency = 3}]} : () -> ()

// -----

// Without recurrences every step can start an iteration.
// CHECK-LABEL: "case.no_recurrence"
// CHECK: morva.name = "b", {{.*}}morva.start_time = 5 : i64
// CHECK: morva.ii = 1 : i64
"case.no_recurrence"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "l5"} : () -> i32
  "test.op"(%a) {morva.name = "b", morva.opr = "l5"} : (i32) -> ()
}) {morva.problem = "cyclic", morva.operator_types = [{name = "l5", latency = 5}]} : () -> ()
