// A cyclic problem: the body of a loop that sums products,
//
//   for (i = 0; i < n; ++i)
//     acc = acc + x[i] * y[i];
//
// Iterations overlap: a new one starts every II (initiation interval) time
// steps. The addition uses the accumulator of the previous iteration, a
// dependence with distance 1 on its second operand, so the addition's own
// latency bounds the II from below. Nothing else does: the loads and the
// multiplication of later iterations simply overlap with earlier ones.
//
//   morva-opt examples/accumulate.mlir --morva-schedule --morva-print-schedule -o /dev/null
//
// prints II 2 (the latency of the addition). Make the addition faster
// (latency 1) and the II drops to 1.

"loop.body"() ({
  %x = "loop.load"() {morva.name = "ld_x", morva.opr = "mem"} : () -> i32
  %y = "loop.load"() {morva.name = "ld_y", morva.opr = "mem"} : () -> i32
  %p = "loop.mul"(%x, %y) {morva.name = "mul", morva.opr = "mul"} : (i32, i32) -> i32
  %acc = "loop.add"(%p, %acc) {morva.name = "acc", morva.opr = "add", morva.distances = [0, 1]} : (i32, i32) -> i32
}) {morva.problem = "cyclic", morva.name = "accumulate",
    morva.operator_types = [{name = "mem", latency = 1},
                            {name = "mul", latency = 3},
                            {name = "add", latency = 2}]} : () -> ()
