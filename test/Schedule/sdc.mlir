// RUN: morva-opt %s -split-input-file --morva-schedule=scheduler=sdc | FileCheck %s

// What the SDC schedulers do beyond the results that they share with the
// simplex schedulers (the other files of this folder run both).

// A cycle of latency 0 is feasible: its operations share one start time.
// CHECK-LABEL: "case.zero_cycle"
// CHECK: morva.name = "a", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "b", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "z", {{.*}}morva.start_time = 2 : i64
"case.zero_cycle"() ({
  %a = "test.op"(%b) {morva.name = "a", morva.opr = "l0"} : (i32) -> i32
  %b = "test.op"(%a) {morva.name = "b", morva.opr = "l0"} : (i32) -> i32
  %c = "test.op"() {morva.name = "c", morva.opr = "l2"} : () -> i32
  "test.op"(%b, %c) {morva.name = "z", morva.opr = "l0"} : (i32, i32) -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "l0", latency = 0}, {name = "l2", latency = 2}]} : () -> ()

// -----

// One memory port for a load and a store per iteration: the modulo
// heuristic starts at the resource bound, II 2, and keeps every operation at
// its earliest step.
// CHECK-LABEL: "case.port"
// CHECK: morva.name = "ld", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "inc", {{.*}}morva.start_time = 1 : i64
// CHECK: morva.name = "st", {{.*}}morva.start_time = 3 : i64
// CHECK: morva.ii = 2 : i64
"case.port"() ({
  %x = "test.load"() {morva.name = "ld", morva.opr = "mem", morva.resources = ["port"]} : () -> i32
  %y = "test.add"(%x) {morva.name = "inc", morva.opr = "add"} : (i32) -> i32
  "test.store"(%y) {morva.name = "st", morva.opr = "mem", morva.resources = ["port"]} : (i32) -> ()
}) {morva.problem = "modulo",
    morva.operator_types = [{name = "mem", latency = 1}, {name = "add", latency = 2}],
    morva.resource_types = [{name = "port", limit = 1}]} : () -> ()

// -----

// A recurrence of latency 3 and distance 1 bounds the II above the port.
// CHECK-LABEL: "case.recurrence"
// CHECK: morva.ii = 3 : i64
"case.recurrence"() ({
  %x = "test.load"() {morva.name = "ld", morva.opr = "mem", morva.resources = ["port"]} : () -> i32
  %acc = "test.fadd"(%x, %acc) {morva.name = "acc", morva.opr = "fadd", morva.distances = [0, 1]} : (i32, i32) -> i32
  "test.store"(%acc) {morva.name = "st", morva.opr = "mem", morva.resources = ["port"]} : (i32) -> ()
}) {morva.problem = "modulo",
    morva.operator_types = [{name = "mem", latency = 1}, {name = "fadd", latency = 3}],
    morva.resource_types = [{name = "port", limit = 1}]} : () -> ()
