// REQUIRES: asserts
// RUN: morva-opt %s --morva-schedule="scheduler=sdc" -o /dev/null \
// RUN:   -debug-only=morva-sdc-modulo 2>&1 | FileCheck %s

// The trace of the iterative modulo scheduler on the loop of its header:
// the recurrence a -> b -> c -> a of latency 5 over distance 1 sets the MII,
// and at II 5 every priority order places all operations, on the graph and
// on the reversed one (every occupancy is 1).
// CHECK:      MII 5 (resource 1, recurrence 5), fallback II 5
// CHECK-NEXT:   II 5, order 0: placed
// CHECK-NEXT:   II 5, order 1: placed
// CHECK-NEXT:   II 5, order 2: placed
// CHECK-NEXT:   II 5, order 0 reversed: placed
// CHECK-NEXT:   II 5, order 1 reversed: placed
// CHECK-NEXT:   II 5, order 2 reversed: placed
// CHECK-NEXT: schedule at II 5{{$}}
"case.modulo"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "add", morva.aux_deps = [{from = "c", distance = 1}]} : () -> i32
  %b = "test.op"(%a) {morva.name = "b", morva.opr = "mul", morva.resources = ["m"]} : (i32) -> i32
  %c = "test.op"(%b) {morva.name = "c", morva.opr = "add"} : (i32) -> i32
}) {morva.problem = "modulo", morva.last = "c",
    morva.operator_types = [{name = "add", latency = 1}, {name = "mul", latency = 3}],
    morva.resource_types = [{name = "m", limit = 1}]} : () -> ()
