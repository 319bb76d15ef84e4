// RUN: morva-opt %s -split-input-file --morva-schedule | FileCheck %s

// The resource-aware simplex schedulers: shared operators per time step,
// modulo scheduling per slot of the initiation interval.

// Three multiplications on two multipliers: one has to wait a step, which
// delays the sum to step 4.
// CHECK-LABEL: "case.shared"
// CHECK: morva.name = "m0", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "m1", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "m2", {{.*}}morva.start_time = 1 : i64
// CHECK: morva.name = "sum", {{.*}}morva.start_time = 4 : i64
"case.shared"() ({
  %a = "test.mul"() {morva.name = "m0", morva.opr = "mul", morva.resources = ["mul"]} : () -> i32
  %b = "test.mul"() {morva.name = "m1", morva.opr = "mul", morva.resources = ["mul"]} : () -> i32
  %c = "test.mul"() {morva.name = "m2", morva.opr = "mul", morva.resources = ["mul"]} : () -> i32
  "test.add"(%a, %b, %c) {morva.name = "sum", morva.opr = "add"} : (i32, i32, i32) -> ()
}) {morva.problem = "shared-operators",
    morva.operator_types = [{name = "mul", latency = 3}, {name = "add", latency = 1}],
    morva.resource_types = [{name = "mul", limit = 2}]} : () -> ()

// -----

// A resource type without a limit constrains nothing.
// CHECK-LABEL: "case.unlimited"
// CHECK: morva.name = "m0", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "m1", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "sum", {{.*}}morva.start_time = 3 : i64
"case.unlimited"() ({
  %a = "test.mul"() {morva.name = "m0", morva.opr = "mul", morva.resources = ["mul"]} : () -> i32
  %b = "test.mul"() {morva.name = "m1", morva.opr = "mul", morva.resources = ["mul"]} : () -> i32
  "test.add"(%a, %b) {morva.name = "sum", morva.opr = "add"} : (i32, i32) -> ()
}) {morva.problem = "shared-operators",
    morva.operator_types = [{name = "mul", latency = 3}, {name = "add", latency = 1}],
    morva.resource_types = [{name = "mul"}]} : () -> ()

// -----

// One memory port for a load and a store per iteration: II 2, and the two
// fall into different slots.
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

// A recurrence bounds the II more than the resources do: the accumulation
// of latency 3 feeds itself in the next iteration.
// CHECK-LABEL: "case.recurrence"
// CHECK: morva.ii = 3 : i64
"case.recurrence"() ({
  %x = "test.load"() {morva.name = "ld", morva.opr = "mem", morva.resources = ["port"]} : () -> i32
  %acc = "test.fadd"(%x, %acc) {morva.name = "acc", morva.opr = "fadd", morva.distances = [0, 1]} : (i32, i32) -> i32
  "test.store"(%acc) {morva.name = "st", morva.opr = "mem", morva.resources = ["port"]} : (i32) -> ()
}) {morva.problem = "modulo",
    morva.operator_types = [{name = "mem", latency = 1}, {name = "fadd", latency = 3}],
    morva.resource_types = [{name = "port", limit = 1}]} : () -> ()
