// A chaining problem: combinational operations chained within one clock
// cycle, here three additions and a comparison that feed a register.
//
// Every operator type has an incoming delay (spent in its start step) and
// an outgoing delay (after which its result is there, counted from the
// start of the step in which it becomes available). An operation of latency
// 0 is a combinational path, so both delays are equal. The scheduler breaks
// a chain where its delays would exceed the cycle time, and computes the
// start time in cycle, z, of every operation.
//
//   morva-opt examples/chaining.mlir --morva-schedule=cycle-time=5.0 --morva-print-schedule -o /dev/null
//   morva-opt examples/chaining.mlir --morva-schedule=cycle-time=8.0 --morva-print-schedule -o /dev/null
//
// With 5.0 two additions fit into a step; with 8.0 the whole chain up to
// the comparison does. A cycle time below an operator type's delay is an
// error, and the chaining classes need a cycle time.

"comb.body"() ({
  %a = "comb.add"() {morva.name = "add0", morva.opr = "add"} : () -> i32
  %b = "comb.add"(%a) {morva.name = "add1", morva.opr = "add"} : (i32) -> i32
  %c = "comb.add"(%b) {morva.name = "add2", morva.opr = "add"} : (i32) -> i32
  %f = "comb.cmp"(%c) {morva.name = "cmp", morva.opr = "cmp"} : (i32) -> i1
  %r = "comb.reg"(%f) {morva.name = "reg", morva.opr = "reg"} : (i1) -> i1
  "comb.use"(%r) {morva.name = "use", morva.opr = "add"} : (i1) -> ()
}) {morva.problem = "chaining", morva.name = "adders",
    morva.operator_types = [{name = "add", latency = 0, incoming_delay = 2.0, outgoing_delay = 2.0},
                            {name = "cmp", latency = 0, incoming_delay = 1.5, outgoing_delay = 1.5},
                            {name = "reg", latency = 1, incoming_delay = 0.5, outgoing_delay = 0.25}]} : () -> ()
