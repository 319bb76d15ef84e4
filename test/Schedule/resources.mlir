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

// -----

// o16 uses R0 and R1. Reserving only its first resource type gives a
// schedule with II 8 that verifies, and that schedule is the result.
// CHECK-LABEL: "case.first-type"
// CHECK: morva.name = "z", {{.*}}morva.start_time = 29 : i64
// CHECK: morva.name = "o16", {{.*}}morva.start_time = 23 : i64
// CHECK: morva.name = "o0", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.ii = 8 : i64
"case.first-type"() ({
  %z = "t.op"(%o17) {morva.name = "z", morva.opr = "T0", morva.aux_deps = ["o4", "o10", "o19"]} : (i32) -> i32
  %o19 = "t.op"() {morva.name = "o19", morva.opr = "T0", morva.resources = ["R0"]} : () -> i32
  %o17 = "t.op"(%o14, %o16) {morva.name = "o17", morva.opr = "T0", morva.resources = ["R1"]} : (i32, i32) -> i32
  %o16 = "t.op"(%o15, %o12) {morva.name = "o16", morva.opr = "T1", morva.resources = ["R0", "R1"]} : (i32, i32) -> i32
  %o15 = "t.op"() {morva.name = "o15", morva.opr = "T1", morva.resources = ["R0"]} : () -> i32
  %o14 = "t.op"(%o13) {morva.name = "o14", morva.opr = "T2"} : (i32) -> i32
  %o13 = "t.op"(%o3) {morva.name = "o13", morva.opr = "T2"} : (i32) -> i32
  %o12 = "t.op"(%o11) {morva.name = "o12", morva.opr = "T0", morva.resources = ["R0"]} : (i32) -> i32
  %o11 = "t.op"(%o9) {morva.name = "o11", morva.opr = "T2"} : (i32) -> i32
  %o10 = "t.op"() {morva.name = "o10", morva.opr = "T3", morva.resources = ["R0"]} : () -> i32
  %o9 = "t.op"(%o8) {morva.name = "o9", morva.opr = "T3", morva.resources = ["R1"]} : (i32) -> i32
  %o8 = "t.op"(%o7) {morva.name = "o8", morva.opr = "T3", morva.resources = ["R1"]} : (i32) -> i32
  %o7 = "t.op"(%o14) {morva.name = "o7", morva.opr = "T1", morva.resources = ["R1"], morva.distances = [1]} : (i32) -> i32
  %o4 = "t.op"() {morva.name = "o4", morva.opr = "T0", morva.resources = ["R0"]} : () -> i32
  %o3 = "t.op"(%o2) {morva.name = "o3", morva.opr = "T2", morva.resources = ["R1"]} : (i32) -> i32
  %o2 = "t.op"(%o0) {morva.name = "o2", morva.opr = "T1", morva.resources = ["R1"]} : (i32) -> i32
  %o0 = "t.op"() {morva.name = "o0", morva.opr = "T3", morva.resources = ["R0"]} : () -> i32
}) {morva.problem = "modulo", morva.last = "z",
    morva.operator_types = [{name = "T0", latency = 2}, {name = "T1", latency = 4},
                            {name = "T2", latency = 2}, {name = "T3", latency = 3}],
    morva.resource_types = [{name = "R0", limit = 1}, {name = "R1", limit = 2}]} : () -> ()

// -----

// mul's first resource type, port, has no limit, so the reservation table
// never admits mul, although its second type is limited. The recurrence
// add -> mul -> acc -> add gives II 3; placing mul finds no slot and raises
// the II to 4, fixing mul at step 6. That schedule verifies and is the
// result.
// CHECK-LABEL: "case.unlimited-first-type"
// CHECK: morva.name = "z", {{.*}}morva.start_time = 10 : i64
// CHECK: morva.name = "acc", {{.*}}morva.start_time = 2 : i64
// CHECK: morva.name = "mul", {{.*}}morva.start_time = 6 : i64
// CHECK: morva.name = "add", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.ii = 4 : i64
"case.unlimited-first-type"() ({
  %z = "t.op"(%acc) {morva.name = "z", morva.opr = "T0", morva.aux_deps = ["mul"]} : (i32) -> i32
  %acc = "t.op"(%mul) {morva.name = "acc", morva.opr = "T0", morva.resources = ["port"], morva.distances = [2]} : (i32) -> i32
  %mul = "t.op"(%add, %add) {morva.name = "mul", morva.opr = "T0", morva.resources = ["port", "mult"], morva.distances = [0, 2]} : (i32, i32) -> i32
  %add = "t.op"(%acc) {morva.name = "add", morva.opr = "T0", morva.distances = [2]} : (i32) -> i32
}) {morva.problem = "modulo", morva.last = "z",
    morva.operator_types = [{name = "T0", latency = 4}],
    morva.resource_types = [{name = "port"}, {name = "mult", limit = 3}]} : () -> ()

// -----

// Placing b finds no step under II 7 and raises the II to 8, but its fix in
// the step made for it fails, so b stays free. Placing a raises the II to
// 9; b, not fixed, is not shifted with the others, and the solve places it.
// That schedule verifies and is the result.
// CHECK-LABEL: "case.failed-fix"
// CHECK: morva.name = "z", {{.*}}morva.start_time = 14 : i64
// CHECK: morva.name = "e", {{.*}}morva.start_time = 12 : i64
// CHECK: morva.name = "d", {{.*}}morva.start_time = 9 : i64
// CHECK: morva.name = "c", {{.*}}morva.start_time = 5 : i64
// CHECK: morva.name = "b", {{.*}}morva.start_time = 4 : i64
// CHECK: morva.name = "a", {{.*}}morva.start_time = 1 : i64
// CHECK: morva.ii = 9 : i64
"case.failed-fix"() ({
  "t.op"() {morva.name = "z", morva.opr = "T1", morva.aux_deps = ["e"]} : () -> ()
  "t.op"() {morva.name = "e", morva.opr = "T2", morva.resources = ["R1"], morva.aux_deps = ["d"]} : () -> ()
  "t.op"() {morva.name = "d", morva.opr = "T0", morva.resources = ["R2"], morva.aux_deps = ["c"]} : () -> ()
  "t.op"() {morva.name = "c", morva.opr = "T0", morva.resources = ["R0"], morva.aux_deps = ["b"]} : () -> ()
  "t.op"() {morva.name = "b", morva.opr = "T1", morva.resources = ["R1"], morva.aux_deps = [{from = "d", distance = 1}, "a"]} : () -> ()
  "t.op"() {morva.name = "a", morva.opr = "T0", morva.resources = ["R2"]} : () -> ()
}) {morva.problem = "modulo", morva.last = "z",
    morva.operator_types = [{name = "T0", latency = 3}, {name = "T1", latency = 1}, {name = "T2", latency = 2}],
    morva.resource_types = [{name = "R0", limit = 1}, {name = "R1", limit = 1}, {name = "R2", limit = 1}]} : () -> ()
