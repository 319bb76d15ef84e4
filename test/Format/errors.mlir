// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-check
// RUN: not morva-opt %s -split-input-file --morva-check 2>/dev/null | FileCheck %s --check-prefix=REJECTED

// Malformed annotations are errors at the operation that carries them; the
// reader reports all of them, not only the first. Each split below holds
// one fault, so that the run without -verify-diagnostics shows that each
// one fails the run on its own; the first split holds two.
//
// The errors also make morva-opt fail. -verify-diagnostics exits 0 once the
// expected errors match, so the second run goes without it: morva-opt
// prints the module of every split that it accepts and nothing for one that
// fails, so the only module in its output is that of the one split meant to
// pass (below, at "do not clash").

// A misspelled attribute of an operation. The reader goes on after a fault:
// the unknown operator type of the next operation is reported as well.
"test.problem"() ({
  // expected-error@+1 {{unknown attribute 'morva.latency'}}
  "test.op"() {morva.opr = "add", morva.latency = 1} : () -> ()
  // expected-error@+1 {{'morva.opr' names unknown operator type 'mull'}}
  "test.op"() {morva.opr = "mull"} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "add", latency = 1}]} : () -> ()

// -----

// A misspelled attribute of the problem operation.
// expected-error@+1 {{unknown attribute 'morva.operatortypes'}}
"test.problem"() ({
}) {morva.problem = "base", morva.operatortypes = []} : () -> ()

// -----

// Attributes in the wrong place, in both directions.
// expected-error@+1 {{'morva.opr' belongs on an operation of the problem, not on the problem operation}}
"test.problem"() ({
}) {morva.problem = "base", morva.opr = "add"} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'morva.last' belongs on the problem operation, not on one of its operations}}
  "test.op"() {morva.name = "a", morva.last = "a"} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// An unknown problem class.
// expected-error@+1 {{'morva.problem' must be one of "base", "cyclic", "chaining", "shared-operators", "modulo" or "chaining-cyclic", got "pipelined"}}
"test.problem"() ({
}) {morva.problem = "pipelined"} : () -> ()

// -----

// The class must be a string.
// expected-error@+1 {{'morva.problem' must be one of}}
"test.problem"() ({
}) {morva.problem = 1} : () -> ()

// -----

// Malformed operator type lists and entries.
// expected-error@+1 {{'morva.operator_types' must be an array, got {name = "add"}}}
"test.problem"() ({
}) {morva.problem = "base", morva.operator_types = {name = "add"}} : () -> ()

// -----

// expected-error@+1 {{'morva.operator_types' entry #0 must be a dictionary, got "add"}}
"test.problem"() ({
}) {morva.problem = "base", morva.operator_types = ["add"]} : () -> ()

// -----

// expected-error@+1 {{'morva.operator_types' entry #1 has no 'name'}}
"test.problem"() ({
}) {morva.problem = "base", morva.operator_types = [{name = "add"}, {latency = 1}]} : () -> ()

// -----

// expected-error@+1 {{'name' of 'morva.operator_types' entry #0 must be a string, got 3}}
"test.problem"() ({
}) {morva.problem = "base", morva.operator_types = [{name = 3}]} : () -> ()

// -----

// expected-error@+1 {{duplicate operator type 'mul'}}
"test.problem"() ({
}) {morva.problem = "base", morva.operator_types = [{name = "mul"}, {name = "mul"}]} : () -> ()

// -----

// expected-error@+1 {{operator type 'div' has unknown key 'latncy'; expected 'name' or 'latency'}}
"test.problem"() ({
}) {morva.problem = "base", morva.operator_types = [{name = "div", latncy = 1}]} : () -> ()

// -----

// A key of another class's entries is unknown as well.
// expected-error@+1 {{operator type 'sub' has unknown key 'limit'}}
"test.problem"() ({
}) {morva.problem = "base", morva.operator_types = [{name = "sub", limit = 1}]} : () -> ()

// -----

// Latencies must be unsigned 32-bit integers; 4294967295 is the largest.
// expected-error@+1 {{'latency' of operator type 'a' must not be negative, got -1}}
"test.problem"() ({
}) {morva.problem = "base", morva.operator_types = [{name = "a", latency = -1}, {name = "f", latency = 4294967295 : ui32}]} : () -> ()

// -----

// expected-error@+1 {{'latency' of operator type 'b' is out of range, got 4294967296 (at most 4294967295)}}
"test.problem"() ({
}) {morva.problem = "base", morva.operator_types = [{name = "b", latency = 4294967296}]} : () -> ()

// -----

// expected-error@+1 {{'latency' of operator type 'c' must be an integer, got true}}
"test.problem"() ({
}) {morva.problem = "base", morva.operator_types = [{name = "c", latency = true}]} : () -> ()

// -----

// expected-error@+1 {{'latency' of operator type 'd' must be an integer, got 1.500000e+00 : f64}}
"test.problem"() ({
}) {morva.problem = "base", morva.operator_types = [{name = "d", latency = 1.5}]} : () -> ()

// -----

// expected-error@+1 {{'latency' of operator type 'e' must be an integer, got "1"}}
"test.problem"() ({
}) {morva.problem = "base", morva.operator_types = [{name = "e", latency = "1"}]} : () -> ()

// -----

// Delays belong to the chaining classes only.
// expected-error@+1 {{'incoming_delay' of operator type 'add' needs a chaining problem class ('chaining' or 'chaining-cyclic'), not 'cyclic'}}
"test.problem"() ({
}) {morva.problem = "cyclic",
    morva.operator_types = [{name = "add", latency = 0, incoming_delay = 1.0}]} : () -> ()

// -----

// Delays must be numbers.
// expected-error@+1 {{'outgoing_delay' of operator type 'add' must be a number, got "fast"}}
"test.problem"() ({
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "add", latency = 0, incoming_delay = 1, outgoing_delay = "fast"}]} : () -> ()

// -----

// A float delay that does not fit into 32 bits.
// expected-error@+1 {{'incoming_delay' of operator type 'add' is out of range of a 32-bit float, got 1.000000e+300 : f64}}
"test.problem"() ({
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "add", latency = 0, incoming_delay = 1.0e300, outgoing_delay = 1.0}]} : () -> ()

// -----

// Operator type references.
"test.problem"() ({
  // expected-error@+1 {{'morva.opr' must be a string, got ["add"]}}
  "test.op"() {morva.opr = ["add"]} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "add", latency = 1}]} : () -> ()

// -----

// Operation names are unique, non-empty strings.
"test.problem"() ({
  "test.op"() {morva.name = "a"} : () -> ()
  // expected-error@+1 {{duplicate operation name 'a'; names must be unique within a problem}}
  "test.op"() {morva.name = "a"} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'morva.name' must not be empty}}
  "test.op"() {morva.name = ""} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'morva.name' must be a string, got 7}}
  "test.op"() {morva.name = 7} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// Names of operations in different problems do not clash.
// REJECTED: module {
// REJECTED-NEXT: "test.problem"
// REJECTED-NEXT: morva.name = "a"
// REJECTED-NOT: module
"test.problem"() ({
  "test.op"() {morva.name = "a", morva.opr = "t"} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "t", latency = 1}]} : () -> ()
"test.problem"() ({
  "test.op"() {morva.name = "a", morva.opr = "t"} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "t", latency = 1}]} : () -> ()

// -----

// Auxiliary dependences name operations of the same problem, each entry a
// name or a dictionary with 'from' and 'distance', each source once.
"test.problem"() ({
  "test.op"() {morva.name = "a"} : () -> ()
  // expected-error@+1 {{'morva.aux_deps' entry #1 names no operation of the problem: 'x'}}
  "test.op"() {morva.aux_deps = ["a", "x"]} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'morva.aux_deps' entry #0 must be an operation name or a dictionary with 'from' and 'distance', got 3}}
  "test.op"() {morva.aux_deps = [3]} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

"test.problem"() ({
  "test.op"() {morva.name = "a"} : () -> ()
  // expected-error@+1 {{'morva.aux_deps' entry #0 has unknown key 'to'; expected 'from' or 'distance'}}
  "test.op"() {morva.aux_deps = [{from = "a", to = "b"}]} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'morva.aux_deps' entry #0 has no 'from'}}
  "test.op"() {morva.aux_deps = [{}]} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// A name and a dictionary of the same source are the same dependence.
"test.problem"() ({
  "test.op"() {morva.name = "a"} : () -> ()
  // expected-error@+1 {{duplicate auxiliary dependence from 'a'}}
  "test.op"() {morva.aux_deps = ["a", {from = "a"}]} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'from' of 'morva.aux_deps' entry #0 must be a string, got 1}}
  "test.op"() {morva.aux_deps = [{from = 1}]} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'morva.aux_deps' must be an array, got "a"}}
  "test.op"() {morva.aux_deps = "a"} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// A name in another problem is not visible.
"test.problem"() ({
  "test.op"() {morva.name = "a"} : () -> ()
}) {morva.problem = "base"} : () -> ()
"test.problem"() ({
  // expected-error@+1 {{'morva.aux_deps' entry #0 names no operation of the problem: 'a'}}
  "test.op"() {morva.aux_deps = ["a"]} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// Distances belong to the cyclic classes only, on both kinds of dependence.
"test.problem"() ({
  %a = "test.op"() {morva.name = "a"} : () -> i32
  // expected-error@+1 {{'morva.distances' needs a cyclic problem class ('cyclic', 'modulo' or 'chaining-cyclic'), not 'shared-operators'}}
  "test.op"(%a) {morva.distances = [1]} : (i32) -> ()
}) {morva.problem = "shared-operators"} : () -> ()

// -----

"test.problem"() ({
  "test.op"() {morva.name = "a"} : () -> ()
  // expected-error@+1 {{'distance' of 'morva.aux_deps' entry #0 needs a cyclic problem class}}
  "test.op"() {morva.aux_deps = [{from = "a", distance = 1}]} : () -> ()
}) {morva.problem = "shared-operators"} : () -> ()

// -----

// Distances of operands: one per operand, unsigned, and only where a
// dependence exists.
"test.problem"() ({
  %a = "test.op"() {morva.name = "a"} : () -> i32
  // expected-error@+1 {{'morva.distances' must have one entry per operand (2), got 1}}
  "test.op"(%a, %a) {morva.distances = [1]} : (i32, i32) -> ()
}) {morva.problem = "cyclic"} : () -> ()

// -----

"test.problem"() ({
  %a = "test.op"() {morva.name = "a"} : () -> i32
  // expected-error@+1 {{'morva.distances' entry #0 must not be negative, got -2}}
  "test.op"(%a) {morva.distances = [-2]} : (i32) -> ()
}) {morva.problem = "cyclic"} : () -> ()

// -----

// A zero distance on a block argument keeps the array aligned and is fine;
// another is an error.
"test.problem"() ({
^bb0(%arg: i32):
  %a = "test.op"() {morva.name = "a"} : () -> i32
  "test.op"(%arg, %a) {morva.distances = [0, 3]} : (i32, i32) -> ()
  // expected-error@+1 {{'morva.distances' entry #1 has no effect: operand #1 is not defined by an operation of the problem}}
  "test.op"(%a, %arg) {morva.distances = [1, 1]} : (i32, i32) -> ()
}) {morva.problem = "cyclic"} : () -> ()

// -----

"test.problem"() ({
  "test.op"() {morva.name = "a"} : () -> ()
  // expected-error@+1 {{'distance' of 'morva.aux_deps' entry #0 must be an integer, got "one"}}
  "test.op"() {morva.aux_deps = [{from = "a", distance = "one"}]} : () -> ()
}) {morva.problem = "cyclic"} : () -> ()

// -----

// Resources belong to the shared-operators and modulo classes only: the
// resource types of the problem,
// expected-error@+1 {{'morva.resource_types' needs a problem class with resources ('shared-operators' or 'modulo'), not 'cyclic'}}
"test.problem"() ({
}) {morva.problem = "cyclic", morva.resource_types = [{name = "mem", limit = 1}]} : () -> ()

// -----

// and the resources of an operation.
"test.problem"() ({
  // expected-error@+1 {{'morva.resources' needs a problem class with resources ('shared-operators' or 'modulo'), not 'cyclic'}}
  "test.op"() {morva.resources = ["mem"]} : () -> ()
}) {morva.problem = "cyclic"} : () -> ()

// -----

// Malformed resource types and references to them.
// expected-error@+1 {{'limit' of resource type 'mem' must not be negative, got -1}}
"test.problem"() ({
}) {morva.problem = "modulo", morva.resource_types = [{name = "mem", limit = -1}]} : () -> ()

// -----

// expected-error@+1 {{resource type 'alu' has unknown key 'latency'; expected 'name', 'limit' or 'occupancy'}}
"test.problem"() ({
}) {morva.problem = "modulo", morva.resource_types = [{name = "alu", latency = 1}]} : () -> ()

// -----

// expected-error@+1 {{duplicate resource type 'alu'}}
"test.problem"() ({
}) {morva.problem = "modulo", morva.resource_types = [{name = "alu"}, {name = "alu"}]} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'morva.resources' names unknown resource type 'port'}}
  "test.op"() {morva.resources = ["alu", "port"]} : () -> ()
}) {morva.problem = "modulo", morva.resource_types = [{name = "alu"}]} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'morva.resources' entry #1 must be a string, got 1}}
  "test.op"() {morva.resources = ["alu", 1]} : () -> ()
}) {morva.problem = "modulo", morva.resource_types = [{name = "alu"}]} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'morva.resources' must be an array, got "alu"}}
  "test.op"() {morva.resources = "alu"} : () -> ()
}) {morva.problem = "modulo", morva.resource_types = [{name = "alu"}]} : () -> ()

// -----

// The last operation must be an operation of the problem.
// expected-error@+1 {{'morva.last' names no operation of the problem: 'z'}}
"test.problem"() ({
  "test.op"() {morva.name = "a"} : () -> ()
}) {morva.problem = "base", morva.last = "z"} : () -> ()

// -----

// The initiation interval belongs to the cyclic classes and is unsigned.
// expected-error@+1 {{'morva.ii' needs a cyclic problem class ('cyclic', 'modulo' or 'chaining-cyclic'), not 'chaining'}}
"test.problem"() ({
}) {morva.problem = "chaining", morva.ii = 2} : () -> ()

// -----

// expected-error@+1 {{'morva.ii' must not be negative, got -3}}
"test.problem"() ({
}) {morva.problem = "modulo", morva.ii = -3} : () -> ()

// -----

// Solution attributes of the operations.
"test.problem"() ({
  // expected-error@+1 {{'morva.start_time_in_cycle' needs a chaining problem class ('chaining' or 'chaining-cyclic'), not 'base'}}
  "test.op"() {morva.start_time = 0, morva.start_time_in_cycle = 0.0} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'morva.start_time' must be an integer, got 1.000000e+00 : f64}}
  "test.op"() {morva.start_time = 1.0} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'morva.start_time_in_cycle' must be a number, got unit}}
  "test.op"() {morva.start_time = 0, morva.start_time_in_cycle} : () -> ()
}) {morva.problem = "chaining-cyclic"} : () -> ()

// -----

// Annotations outside any problem would be ignored, so they are errors.
// expected-error@+1 {{'morva.opr' is only valid on a problem operation (with 'morva.problem') or on the operations in its region}}
"test.op"() {morva.opr = "add"} : () -> ()

// -----

// Operations nested inside an operation of a problem are not part of it.
"test.problem"() ({
  "test.op"() ({
    // expected-error@+1 {{'morva.name' is only valid on a problem operation}}
    "test.inner"() {morva.name = "x"} : () -> ()
  }) : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// Problems do not nest, directly or deeper.
"test.problem"() ({
  // expected-error@+1 {{a problem operation cannot be an operation of another problem}}
  "test.problem"() ({
  }) {morva.problem = "base"} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

"test.problem"() ({
  "test.op"() ({
    // expected-error@+1 {{a problem operation cannot be nested inside another problem}}
    "test.problem"() ({
    }) {morva.problem = "base"} : () -> ()
  }) : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// A problem operation holds exactly one region with at most one block.
// expected-error@+1 {{a problem operation must have exactly one region, found 0}}
"test.problem"() {morva.problem = "base"} : () -> ()

// -----

// expected-error@+1 {{the region of a problem operation must have at most one block, found 2}}
"test.problem"() ({
  "test.op"() : () -> ()
^bb1:
  "test.op"() : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// An occupancy must be a non-negative integer.
// expected-error@+1 {{'occupancy' of resource type 'div' must be an integer}}
"test.problem"() ({
  "test.op"() {morva.opr = "t", morva.resources = ["div"]} : () -> ()
}) {morva.problem = "modulo", morva.operator_types = [{name = "t", latency = 1}],
    morva.resource_types = [{name = "div", limit = 1, occupancy = "x"}]} : () -> ()
