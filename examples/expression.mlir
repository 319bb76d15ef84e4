// The base problem: schedule the operations of one expression,
//
//   r = (a * b + c * d) / e
//
// where a division takes 8 time steps, a multiplication 3, an addition 1
// and a memory access 1. The SSA edges are the dependences; nothing limits how many
// operations start in one step.
//
//   morva-opt examples/expression.mlir --morva-schedule=scheduler=asap --morva-print-schedule -o /dev/null
//   morva-opt examples/expression.mlir --morva-schedule --morva-print-schedule -o /dev/null
//
// ASAP starts every operation as early as its operands allow. Simplex
// minimises the start time of the last operation (the store, named by
// 'morva.last'; by default it is the last operation of the block) and may
// place operations with slack anywhere that keeps that optimum. The load of
// e has an auxiliary dependence on the load of a, as if both shared one
// address register: it is an ordering edge without an SSA value.
//
// Add --morva-dump-dot to see the dependence graph (dashed: auxiliary).

"expr.body"() ({
  %a = "expr.load"() {morva.name = "ld_a", morva.opr = "mem"} : () -> i32
  %b = "expr.load"() {morva.name = "ld_b", morva.opr = "mem"} : () -> i32
  %c = "expr.load"() {morva.name = "ld_c", morva.opr = "mem"} : () -> i32
  %d = "expr.load"() {morva.name = "ld_d", morva.opr = "mem"} : () -> i32
  %e = "expr.load"() {morva.name = "ld_e", morva.opr = "mem", morva.aux_deps = ["ld_a"]} : () -> i32
  %ab = "expr.mul"(%a, %b) {morva.name = "mul_ab", morva.opr = "mul"} : (i32, i32) -> i32
  %cd = "expr.mul"(%c, %d) {morva.name = "mul_cd", morva.opr = "mul"} : (i32, i32) -> i32
  %sum = "expr.add"(%ab, %cd) {morva.name = "add", morva.opr = "add"} : (i32, i32) -> i32
  %r = "expr.div"(%sum, %e) {morva.name = "div", morva.opr = "div"} : (i32, i32) -> i32
  "expr.store"(%r) {morva.name = "store", morva.opr = "mem"} : (i32) -> ()
}) {morva.problem = "base", morva.name = "expression", morva.last = "store",
    morva.operator_types = [{name = "mem", latency = 1},
                            {name = "mul", latency = 3},
                            {name = "add", latency = 1},
                            {name = "div", latency = 8}]} : () -> ()
