// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-check
// RUN: not morva-opt %s -split-input-file --morva-check 2>/dev/null | FileCheck %s --check-prefix=REJECTED

// The input checks of every problem class, reported at the operation that
// the check names.
//
// A failed check also fails morva-opt, which -verify-diagnostics does not
// show: without it, morva-opt prints the module of every split it accepts
// and nothing for one it rejects, so the only modules in its output are
// those of the five splits meant to pass.
// REJECTED:      module {
// REJECTED-NEXT:   "test.problem"
// REJECTED-NEXT:   }) {morva.problem = "base"}
// REJECTED-NOT:  module
// REJECTED:      module {
// REJECTED-NEXT:   "test.problem"
// REJECTED-NEXT:     morva.opr = "wire"
// REJECTED-NOT:  module
// REJECTED:      module {
// REJECTED-NEXT:   "test.problem"
// REJECTED-NEXT:     morva.resources = ["alu", "port"]
// REJECTED-NOT:  module
// REJECTED:      module {
// REJECTED-NEXT:   "test.problem"
// REJECTED-NEXT:     "test.op"() {morva.opr = "add"}
// REJECTED-NEXT:   }) {{.*}}outgoing_delay = 2.5
// REJECTED-NOT:  module
// REJECTED:      module {
// REJECTED-NEXT:   "test.problem"
// REJECTED-NEXT:     morva.name = "a"
// REJECTED-NEXT:     morva.distances = [0]
// REJECTED-NOT:  module

// A problem without operations passes.
"test.problem"() ({
}) {morva.problem = "base"} : () -> ()

// -----

// An operation without an operator type is reported at the operation.
"test.problem"() ({
  "test.op"() {morva.opr = "add"} : () -> ()
  // expected-error@+1 {{Operation is not linked to an operator type}}
  "test.op"() : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "add", latency = 1}]} : () -> ()

// -----

// A missing latency is reported at the problem operation.
// expected-error@+1 {{Operator type 'mul' has no latency}}
"test.problem"() ({
  "test.op"() {morva.opr = "mul"} : () -> ()
}) {morva.problem = "cyclic", morva.operator_types = [{name = "mul"}]} : () -> ()

// -----

// Only the first failing operation in block order is reported: the second
// one, without an operator type, is not.
// expected-error@+1 {{Operator type 'mul' has no latency}}
"test.problem"() ({
  "test.op"() {morva.opr = "mul"} : () -> ()
  "test.op"() : () -> ()
}) {morva.problem = "cyclic", morva.operator_types = [{name = "mul"}]} : () -> ()

// -----

// A latency of 0 is valid, and an operator type without a latency that no
// operation uses does not matter.
"test.problem"() ({
  "test.op"() {morva.opr = "wire"} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "wire", latency = 0}, {name = "unused"}]} : () -> ()

// -----

// An operation on a limited resource needs a positive latency.
// expected-error@+1 {{Operator type 'add' using limited resource 'alu' has zero latency.}}
"test.problem"() ({
  "test.op"() {morva.opr = "add", morva.resources = ["alu"]} : () -> ()
}) {morva.problem = "shared-operators",
    morva.operator_types = [{name = "add", latency = 0}],
    morva.resource_types = [{name = "alu", limit = 2}]} : () -> ()

// -----

// The same rule holds for modulo problems; the first limited resource of
// the list is the one named.
// expected-error@+1 {{Operator type 'add' using limited resource 'alu' has zero latency.}}
"test.problem"() ({
  "test.op"() {morva.opr = "add", morva.resources = ["port", "alu", "mem"]} : () -> ()
}) {morva.problem = "modulo",
    morva.operator_types = [{name = "add", latency = 0}],
    morva.resource_types = [{name = "port"}, {name = "alu", limit = 1}, {name = "mem", limit = 1}]} : () -> ()

// -----

// Without a limit, or with limit 0, a resource is not limited.
"test.problem"() ({
  "test.op"() {morva.opr = "add", morva.resources = ["alu", "port"]} : () -> ()
}) {morva.problem = "modulo",
    morva.operator_types = [{name = "add", latency = 0}],
    morva.resource_types = [{name = "alu"}, {name = "port", limit = 0}]} : () -> ()

// -----

// Every operator type of a chaining problem needs both delays, even one
// that no operation uses. The delay messages show the name as MLIR prints a
// string attribute, in double quotes.
// expected-error@+1 {{Missing delays for operator type '"unused"'}}
"test.problem"() ({
  "test.op"() {morva.opr = "add"} : () -> ()
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "add", latency = 0, incoming_delay = 1.0, outgoing_delay = 1.0},
                            {name = "unused", latency = 1, outgoing_delay = 1.0}]} : () -> ()

// -----

// A missing delay is reported before a negative one.
// expected-error@+1 {{Missing delays for operator type '"add"'}}
"test.problem"() ({
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "add", latency = 1, incoming_delay = -1.0}]} : () -> ()

// -----

// expected-error@+1 {{Negative delays for operator type '"add"'}}
"test.problem"() ({
}) {morva.problem = "chaining-cyclic",
    morva.operator_types = [{name = "add", latency = 1, incoming_delay = 0.5, outgoing_delay = -0.5}]} : () -> ()

// -----

// A zero-latency operator type is one combinational path: equal delays.
// expected-error@+1 {{Incoming & outgoing delay must be equal for zero-latency operator type '"add"'}}
"test.problem"() ({
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "add", latency = 0, incoming_delay = 1.0, outgoing_delay = 2.0}]} : () -> ()

// -----

// With a latency of 1 the delays may differ; integers are accepted as
// delays.
"test.problem"() ({
  "test.op"() {morva.opr = "add"} : () -> ()
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "add", latency = 1, incoming_delay = 1, outgoing_delay = 2.5}]} : () -> ()

// -----

// In a chaining cyclic problem, distances belong on auxiliary dependences
// only; the error is on the problem operation and names the destination.
// expected-error@+1 {{Def-use dependence cannot have non-zero distance.}}
"test.problem"() ({
  %a = "test.op"() {morva.opr = "add"} : () -> i32
  "test.use"(%a) {morva.opr = "add", morva.distances = [1]} : (i32) -> ()
}) {morva.problem = "chaining-cyclic",
    morva.operator_types = [{name = "add", latency = 1, incoming_delay = 1.0, outgoing_delay = 1.0}]} : () -> ()

// -----

// An explicit distance of 0 on a def-use dependence and a distance on an
// auxiliary dependence are fine.
"test.problem"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "add"} : () -> i32
  "test.use"(%a) {morva.opr = "add", morva.distances = [0], morva.aux_deps = [{from = "a", distance = 2}]} : (i32) -> ()
}) {morva.problem = "chaining-cyclic",
    morva.operator_types = [{name = "add", latency = 1, incoming_delay = 1.0, outgoing_delay = 1.0}]} : () -> ()

// -----

// NaN and infinite delays cannot be added up along a chain.
// expected-error@+1 {{Non-finite delays for operator type '"add"'}}
"test.problem"() ({
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "add", latency = 1, incoming_delay = 0x7FC00000 : f32, outgoing_delay = 1.0}]} : () -> ()

// -----

// A resource type holds its unit for at least one step.
// expected-error@+1 {{Resource type 'div' has zero occupancy.}}
"test.problem"() ({
  "test.op"() {morva.opr = "div", morva.resources = ["div"]} : () -> ()
}) {morva.problem = "modulo", morva.operator_types = [{name = "div", latency = 4}],
    morva.resource_types = [{name = "div", limit = 1, occupancy = 0}]} : () -> ()
