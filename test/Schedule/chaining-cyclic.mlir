// RUN: morva-opt %s -split-input-file --morva-schedule=cycle-time=3.0 | FileCheck %s
// RUN: morva-opt %s -split-input-file --morva-schedule="scheduler=sdc cycle-time=3.0" | FileCheck %s

// The chaining cyclic scheduler: chaining within a step, and an initiation
// interval for the recurrences on auxiliary dependences.

// mul (latency 1) and add (latency 0, delay 2.0) form a recurrence over one
// iteration through the auxiliary back edge from add1: II 2. The two
// additions do not fit into one step of 3.0 together.
// CHECK-LABEL: "case.loop"
// CHECK: morva.name = "mul", {{.*}}morva.start_time = 0 : i64, morva.start_time_in_cycle = 0.000000e+00 : f32
// CHECK: morva.name = "add0", {{.*}}morva.start_time = 1 : i64, morva.start_time_in_cycle = 5.000000e-01 : f32
// CHECK: morva.name = "add1", {{.*}}morva.start_time = 2 : i64, morva.start_time_in_cycle = 0.000000e+00 : f32
// CHECK: morva.ii = 2 : i64
"case.loop"() ({
  %m = "test.mul"() {morva.name = "mul", morva.opr = "mul", morva.aux_deps = [{from = "add1", distance = 1}]} : () -> i32
  %a = "test.add"(%m) {morva.name = "add0", morva.opr = "add"} : (i32) -> i32
  "test.add"(%a) {morva.name = "add1", morva.opr = "add"} : (i32) -> ()
}) {morva.problem = "chaining-cyclic",
    morva.operator_types = [{name = "mul", latency = 1, incoming_delay = 1.0, outgoing_delay = 0.5},
                            {name = "add", latency = 0, incoming_delay = 2.0, outgoing_delay = 2.0}]} : () -> ()
