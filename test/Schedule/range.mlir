// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-schedule -o /dev/null
// RUN: not morva-opt %s -split-input-file --morva-schedule 2>/dev/null | FileCheck %s --allow-empty --check-prefix=REJECTED
// RUN: morva-opt %s -split-input-file --morva-schedule=scheduler=sdc | FileCheck %s

// Values beyond the signed 32-bit range of the tableau are reported by the
// simplex scheduler, not turned into a wrong start time; each split fails
// the run. The SDC scheduler computes in 64 bits and schedules them, since
// the start times still fit the unsigned 32-bit range.
// REJECTED-NOT: module

// A latency of 3 * 10^9.
// expected-error@+2 {{problem exceeds the 32-bit range of the simplex tableau}}
// CHECK: morva.name = "b", {{.*}}morva.start_time = 3000000000 : i64
"test.problem"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "huge"} : () -> i32
  "test.op"(%a) {morva.name = "b", morva.opr = "huge"} : (i32) -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "huge", latency = 3000000000}]} : () -> ()

// -----

// The recurrence of a sets II 100000; b's dependence on a of distance 30000
// then spans 3 * 10^9 steps of the II.
// expected-error@+3 {{problem exceeds the 32-bit range of the simplex tableau}}
// CHECK: morva.name = "b", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.ii = 100000 : i64
"test.problem"() ({
  "test.op"() {morva.name = "a", morva.opr = "long", morva.aux_deps = [{from = "a", distance = 1}]} : () -> ()
  "test.op"() {morva.name = "b", morva.opr = "one", morva.aux_deps = [{from = "a", distance = 30000}]} : () -> ()
}) {morva.problem = "cyclic", morva.operator_types = [{name = "long", latency = 100000}, {name = "one", latency = 1}]} : () -> ()
