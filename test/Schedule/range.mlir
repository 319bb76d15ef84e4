// RUN: morva-opt %s -verify-diagnostics --morva-schedule -o /dev/null
// RUN: not morva-opt %s --morva-schedule -o /dev/null 2>/dev/null
// RUN: morva-opt %s --morva-schedule=scheduler=sdc | FileCheck %s

// A latency beyond the signed 32-bit range of the tableau is reported by the
// simplex scheduler, not turned into a wrong start time. The SDC scheduler
// computes in 64 bits and schedules it, since the start time still fits the
// unsigned 32-bit range.
// expected-error@+2 {{problem exceeds the 32-bit range of the simplex tableau}}
// CHECK: morva.name = "b", {{.*}}morva.start_time = 3000000000 : i64
"test.problem"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "huge"} : () -> i32
  "test.op"(%a) {morva.name = "b", morva.opr = "huge"} : (i32) -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "huge", latency = 3000000000}]} : () -> ()
