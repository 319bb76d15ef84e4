// REQUIRES: asserts
// RUN: morva-opt %s --morva-schedule -o /dev/null \
// RUN:   -debug-only=morva-network-simplex,morva-engine-fallback,morva-dense-tableau 2>&1 | FileCheck %s

// The tree engine pivots on the row of a -> b, raises T for the recurrence
// beyond the magnitudes it handles and hands over; the dense tableau
// replays the solve with the same pivot and the same raise of T.
// CHECK:      tree engine serves 2 variables and 2 difference rows
// CHECK-NEXT: pivot on constraint row 1: the arc of variable 3 enters the tree, the arc of variable 1 leaves it
// CHECK-NEXT: constraint row 0 has no pivot: raise T 1 -> 134217729
// CHECK-NEXT: tree engine declines after 0 calls: the dense tableau replays them
// CHECK-NEXT: pivot on row 2 (value -134217728, variable 3) and column 4 (variable 1)
// CHECK-NEXT: row 1 has no pivot: raise T 1 -> 134217729
"case.cyclic"() ({
  %a = "test.op"(%b) {morva.name = "a", morva.opr = "ta", morva.distances = [1]} : (i32) -> i32
  %b = "test.op"(%a) {morva.name = "b", morva.opr = "tb"} : (i32) -> i32
}) {morva.problem = "cyclic", morva.last = "b",
    morva.operator_types = [{name = "ta", latency = 134217728}, {name = "tb", latency = 1}]} : () -> ()
