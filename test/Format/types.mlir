// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-check
// RUN: not morva-opt %s -split-input-file --morva-check 2>/dev/null | FileCheck %s --allow-empty --check-prefix=REJECTED

// Values of the wrong type, for the keys that errors.mlir leaves out.
//
// Every split must make morva-opt fail. -verify-diagnostics exits 0 once
// the expected errors match, so the second run goes without it: morva-opt
// prints the module of every split that it accepts and nothing for one that
// fails, so no module in its output means that each split failed, not only
// one of them (the cases of one split share that assertion).
// REJECTED-NOT: module

// The problem's name, last operation and II, one split each, so that the
// second run sees each of them fail.
// expected-error@+1 {{'morva.name' must be a string, got 3}}
"test.problem"() ({
}) {morva.problem = "base", morva.name = 3} : () -> ()

// -----

// The last operation is given by its name, not in a list.
// expected-error@+1 {{'morva.last' must be a string, got ["a"]}}
"test.problem"() ({
  "test.op"() {morva.name = "a"} : () -> ()
}) {morva.problem = "base", morva.last = ["a"]} : () -> ()

// -----

// Neither a string nor a boolean is an II.
// expected-error@+1 {{'morva.ii' must be an integer, got "2"}}
"test.problem"() ({
}) {morva.problem = "cyclic", morva.ii = "2"} : () -> ()

// -----

// expected-error@+1 {{'morva.ii' must be an integer, got false}}
"test.problem"() ({
}) {morva.problem = "modulo", morva.ii = false} : () -> ()

// -----

// A single resource type still goes into a list.
// expected-error@+1 {{'morva.resource_types' must be an array, got {name = "port"}}}
"test.problem"() ({
}) {morva.problem = "shared-operators", morva.resource_types = {name = "port"}} : () -> ()

// -----

// A limit is an integer, not its text.
// expected-error@+1 {{'limit' of resource type 'port' must be an integer, got "1"}}
"test.problem"() ({
}) {morva.problem = "modulo", morva.resource_types = [{name = "port", limit = "1"}]} : () -> ()

// -----

// Delays are numbers, and booleans are not.
// expected-error@+1 {{'incoming_delay' of operator type 'add' must be a number, got true}}
"test.problem"() ({
}) {morva.problem = "chaining-cyclic",
    morva.operator_types = [{name = "add", latency = 1, incoming_delay = true, outgoing_delay = 1.0}]} : () -> ()

// -----

// Distances are an array attribute; MLIR's typed integer arrays are not.
"test.problem"() ({
  %a = "test.op"() : () -> i32
  // expected-error@+1 {{'morva.distances' must be an array, got array<i64: 1>}}
  "test.op"(%a) {morva.distances = array<i64: 1>} : (i32) -> ()
}) {morva.problem = "modulo"} : () -> ()
