// A 4-tap FIR filter as a pipelined loop (a modulo problem):
//
//   y[n] = c0 * x[n] + c1 * x[n-1] + c2 * x[n-2] + c3 * x[n-3]
//
// Each iteration loads one sample and stores one result through a single
// memory port, and the four products share two multipliers. The older
// samples are the loads of earlier iterations: the distances on the
// multipliers' operands say how many iterations back each one reaches.
//
// Both resources allow a new iteration every 2 time steps at best:
//
//   morva-opt examples/fir-filter.mlir --morva-schedule --morva-print-schedule -o /dev/null
//
// prints the schedule with II 2 and its reservation table, which shows the
// port used by the load in one slot and by the store in the other, and two
// products in each slot.

"fir.loop"() ({
  %x = "fir.load"() {morva.name = "load", morva.opr = "mem", morva.resources = ["port"]} : () -> i32
  %p0 = "fir.mul"(%x) {morva.name = "mul0", morva.opr = "mul", morva.resources = ["mul"]} : (i32) -> i32
  %p1 = "fir.mul"(%x) {morva.name = "mul1", morva.opr = "mul", morva.resources = ["mul"], morva.distances = [1]} : (i32) -> i32
  %p2 = "fir.mul"(%x) {morva.name = "mul2", morva.opr = "mul", morva.resources = ["mul"], morva.distances = [2]} : (i32) -> i32
  %p3 = "fir.mul"(%x) {morva.name = "mul3", morva.opr = "mul", morva.resources = ["mul"], morva.distances = [3]} : (i32) -> i32
  %s0 = "fir.add"(%p0, %p1) {morva.name = "add0", morva.opr = "add"} : (i32, i32) -> i32
  %s1 = "fir.add"(%p2, %p3) {morva.name = "add1", morva.opr = "add"} : (i32, i32) -> i32
  %y = "fir.add"(%s0, %s1) {morva.name = "add2", morva.opr = "add"} : (i32, i32) -> i32
  "fir.store"(%y) {morva.name = "store", morva.opr = "mem", morva.resources = ["port"]} : (i32) -> ()
}) {morva.problem = "modulo", morva.name = "fir",
    morva.operator_types = [{name = "mem", latency = 1},
                            {name = "mul", latency = 3},
                            {name = "add", latency = 1}],
    morva.resource_types = [{name = "port", limit = 1},
                            {name = "mul", limit = 2}]} : () -> ()
