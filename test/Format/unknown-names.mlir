// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-check
// RUN: not morva-opt %s -split-input-file --morva-check 2>/dev/null | FileCheck %s --allow-empty --check-prefix=REJECTED

// Unknown attributes, keys and names, for the cases that errors.mlir leaves
// out.
//
// Every split must make morva-opt fail. -verify-diagnostics exits 0 once
// the expected errors match, so the second run goes without it: morva-opt
// prints the module of every split that it accepts and nothing for one that
// fails, so no module in its output means that each split failed, not only
// one of them (the cases of one split share that assertion).
// REJECTED-NOT: module

// Attribute names match whole: neither the bare prefix nor the prefix of a
// known name is known.
"test.problem"() ({
  // expected-error@+1 {{unknown attribute 'morva.'}}
  "test.op"() {morva. = 0} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{unknown attribute 'morva.start'}}
  "test.op"() {morva.start = 0} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// The class name is matched with its case.
// expected-error@+1 {{'morva.problem' must be one of "base", "cyclic", "chaining", "shared-operators", "modulo" or "chaining-cyclic", got "Base"}}
"test.problem"() ({
}) {morva.problem = "Base"} : () -> ()

// -----

// A chaining class names the delay keys among the expected ones.
// expected-error@+1 {{operator type 'add' has unknown key 'delay'; expected 'name', 'latency', 'incoming_delay' or 'outgoing_delay'}}
"test.problem"() ({
}) {morva.problem = "chaining-cyclic",
    morva.operator_types = [{name = "add", latency = 1, incoming_delay = 1.0, outgoing_delay = 1.0, delay = 1.0}]} : () -> ()

// -----

// Operator types and resource types have names of their own: the name of
// one kind is unknown as the other.
"test.problem"() ({
  // expected-error@+1 {{'morva.opr' names unknown operator type 'port'}}
  "test.op"() {morva.opr = "port"} : () -> ()
}) {morva.problem = "modulo", morva.operator_types = [{name = "add", latency = 1}],
    morva.resource_types = [{name = "port", limit = 1}]} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'morva.resources' names unknown resource type 'add'}}
  "test.op"() {morva.opr = "add", morva.resources = ["add"]} : () -> ()
}) {morva.problem = "modulo", morva.operator_types = [{name = "add", latency = 1}],
    morva.resource_types = [{name = "port", limit = 1}]} : () -> ()

// -----

// Types are known only in the problem that registers them.
"test.problem"() ({
  "test.op"() {morva.opr = "add", morva.resources = ["port"]} : () -> ()
}) {morva.problem = "shared-operators", morva.operator_types = [{name = "add", latency = 1}],
    morva.resource_types = [{name = "port", limit = 1}]} : () -> ()
"test.problem"() ({
  // expected-error@+1 {{'morva.opr' names unknown operator type 'add'}}
  "test.op"() {morva.opr = "add"} : () -> ()
}) {morva.problem = "shared-operators"} : () -> ()

// -----

"test.problem"() ({
  "test.op"() {morva.opr = "add", morva.resources = ["port"]} : () -> ()
}) {morva.problem = "shared-operators", morva.operator_types = [{name = "add", latency = 1}],
    morva.resource_types = [{name = "port", limit = 1}]} : () -> ()
"test.problem"() ({
  // expected-error@+1 {{'morva.resources' names unknown resource type 'port'}}
  "test.op"() {morva.resources = ["port"]} : () -> ()
}) {morva.problem = "shared-operators"} : () -> ()

// -----

// Outside any problem an unknown attribute is reported as unknown, not as
// one out of place.
// expected-error@+1 {{unknown attribute 'morva.bogus'}}
"test.op"() {morva.bogus = 1, morva.opr = "add"} : () -> ()
