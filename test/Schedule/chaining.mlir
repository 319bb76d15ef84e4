// RUN: morva-opt %s -split-input-file --morva-schedule=cycle-time=5.0 | FileCheck %s --check-prefix=CT5
// RUN: morva-opt %s -split-input-file --morva-schedule=cycle-time=4.0 | FileCheck %s --check-prefix=CT4
// RUN: morva-opt %s -split-input-file --morva-schedule=scheduler=asap | FileCheck %s --check-prefix=ASAP
// RUN: morva-opt %s -split-input-file --morva-schedule="scheduler=sdc cycle-time=5.0" | FileCheck %s --check-prefix=CT5
// RUN: morva-opt %s -split-input-file --morva-schedule="scheduler=sdc cycle-time=4.0" | FileCheck %s --check-prefix=CT4

// The chaining schedulers place combinational operations within a time
// step as long as their delays fit into the cycle time, and write the start
// time in cycle of every operation.

// Three additions of delay 2.0 each. With cycle time 5.0 two of them fit
// into one step, with 4.0 too, so c moves to the next step in both; ASAP
// ignores the cycle time and chains all three. The register (latency 1)
// makes d start with its outgoing delay in the following step.
// CT5-LABEL: "case.adders"
// CT5: morva.name = "a", {{.*}}morva.start_time = 0 : i64, morva.start_time_in_cycle = 0.000000e+00 : f32
// CT5: morva.name = "b", {{.*}}morva.start_time = 0 : i64, morva.start_time_in_cycle = 2.000000e+00 : f32
// CT5: morva.name = "c", {{.*}}morva.start_time = 1 : i64, morva.start_time_in_cycle = 0.000000e+00 : f32
// CT5: morva.name = "r", {{.*}}morva.start_time = 1 : i64, morva.start_time_in_cycle = 2.000000e+00 : f32
// CT5: morva.name = "d", {{.*}}morva.start_time = 2 : i64, morva.start_time_in_cycle = 2.500000e-01 : f32
// CT4-LABEL: "case.adders"
// CT4: morva.name = "c", {{.*}}morva.start_time = 1 : i64, morva.start_time_in_cycle = 0.000000e+00 : f32
// CT4: morva.name = "d", {{.*}}morva.start_time = 2 : i64
// ASAP-LABEL: "case.adders"
// ASAP: morva.name = "c", {{.*}}morva.start_time = 0 : i64, morva.start_time_in_cycle = 4.000000e+00 : f32
// ASAP: morva.name = "r", {{.*}}morva.start_time = 0 : i64, morva.start_time_in_cycle = 6.000000e+00 : f32
// ASAP: morva.name = "d", {{.*}}morva.start_time = 1 : i64, morva.start_time_in_cycle = 2.500000e-01 : f32
"case.adders"() ({
  %a = "test.add"() {morva.name = "a", morva.opr = "add"} : () -> i32
  %b = "test.add"(%a) {morva.name = "b", morva.opr = "add"} : (i32) -> i32
  %c = "test.add"(%b) {morva.name = "c", morva.opr = "add"} : (i32) -> i32
  %r = "test.reg"(%c) {morva.name = "r", morva.opr = "reg"} : (i32) -> i32
  "test.add"(%r) {morva.name = "d", morva.opr = "add"} : (i32) -> ()
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "add", latency = 0, incoming_delay = 2.0, outgoing_delay = 2.0},
                            {name = "reg", latency = 1, incoming_delay = 0.5, outgoing_delay = 0.25}]} : () -> ()
