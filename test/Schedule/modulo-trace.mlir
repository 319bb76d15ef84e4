// REQUIRES: asserts
// RUN: morva-opt %s --morva-schedule -o /dev/null \
// RUN:   -debug-only=morva-modulo-run,morva-modulo-placement,morva-modulo-simplex 2>&1 | FileCheck %s

// The trace of the modulo scheduler on three operations that share a
// resource type of limit 2: a and b fill slot 0 under II 1, so c raises the
// II to 2 and takes slot 1; the plain rule's schedule verifies.
// CHECK:      plain run from II 1: first solve at II 1
// CHECK-NEXT: choose variable 0: window [0, 0], slack 0
// CHECK-NEXT:   step 0: fixed
// CHECK-NEXT: choose variable 1: window [0, 0], slack 0
// CHECK-NEXT:   step 0: fixed
// CHECK-NEXT: choose variable 2: window [0, 0], slack 0
// CHECK-NEXT:   step 0: slot 0 full
// CHECK-NEXT:   no step: raise II 1 -> 2
// CHECK-NEXT: schedule at II 2: 0 0 1 2
// CHECK-NEXT: plain run done
"case.modulo"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "t", morva.resources = ["r"]} : () -> i32
  %b = "test.op"() {morva.name = "b", morva.opr = "t", morva.resources = ["r"]} : () -> i32
  %c = "test.op"() {morva.name = "c", morva.opr = "t", morva.resources = ["r"]} : () -> i32
  "test.op"(%a, %b, %c) {morva.name = "z", morva.opr = "t"} : (i32, i32, i32) -> ()
}) {morva.problem = "modulo", morva.last = "z",
    morva.operator_types = [{name = "t", latency = 1}],
    morva.resource_types = [{name = "r", limit = 2}]} : () -> ()
