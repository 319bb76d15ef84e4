// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-check
// RUN: not morva-opt %s -split-input-file --morva-check 2>/dev/null | FileCheck %s --allow-empty --check-prefix=REJECTED

// Integers beyond the unsigned 32-bit range and numbers beyond the 32-bit
// float range, where errors.mlir has no such case.
//
// Every split must make morva-opt fail. -verify-diagnostics exits 0 once
// the expected errors match, so the second run goes without it: morva-opt
// prints the module of every split that it accepts and nothing for one that
// fails, so no module in its output means that each split failed, not only
// one of them (the cases of one split share that assertion).
// REJECTED-NOT: module

// The largest value is read from the default type; a signless 32-bit
// integer has its sign bit at 2^31.
"test.problem"() ({
  "test.op"() {morva.start_time = 4294967295} : () -> ()
  // expected-error@+1 {{'morva.start_time' must not be negative, got -1}}
  "test.op"() {morva.start_time = 4294967295 : i32} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// An integer wider than 64 bits is shown whole; a limit of 0 is in range,
// for the checks and the schedulers to judge.
// expected-error@+1 {{'limit' of resource type 'a' is out of range, got 340282366920938463463374607431768211455 (at most 4294967295)}}
"test.problem"() ({
}) {morva.problem = "modulo",
    morva.resource_types = [{name = "a", limit = 340282366920938463463374607431768211455 : ui128},
                            {name = "b", limit = 0}]} : () -> ()

// -----

// A start time in cycle beyond the float range, in both directions.
"test.problem"() ({
  // expected-error@+1 {{'morva.start_time_in_cycle' is out of range of a 32-bit float, got -9.9999999999999994E+38 : f64}}
  "test.op"() {morva.start_time = 0, morva.start_time_in_cycle = -1.0e39} : () -> ()
}) {morva.problem = "chaining"} : () -> ()

// -----

"test.problem"() ({
  // A finite 128-bit float beyond even the double range (2^1024).
  // expected-error@+1 {{'morva.start_time_in_cycle' is out of range of a 32-bit float, got 1.79769313486231590772930519078902473E+308 : f128}}
  "test.op"() {morva.start_time = 0, morva.start_time_in_cycle = 0x43FF0000000000000000000000000000 : f128} : () -> ()
}) {morva.problem = "chaining"} : () -> ()

// -----

// An integer delay is read at its own width: 2^100 is a float, 2^128 - 1
// rounds up beyond the largest one, and so does a float half a step above
// it; one closer to it rounds down to it and is in range.
// expected-error@+1 {{'outgoing_delay' of operator type 'a' is out of range of a 32-bit float, got 340282366920938463463374607431768211455 : ui128}}
"test.problem"() ({
}) {morva.problem = "chaining-cyclic",
    morva.operator_types = [{name = "a", latency = 1, incoming_delay = 1267650600228229401496703205376 : i128,
                             outgoing_delay = 340282366920938463463374607431768211455 : ui128}]} : () -> ()

// -----

// expected-error@+1 {{'incoming_delay' of operator type 'b' is out of range of a 32-bit float, got 3.4028235999999999E+38 : f64}}
"test.problem"() ({
}) {morva.problem = "chaining-cyclic",
    morva.operator_types = [{name = "b", latency = 1, incoming_delay = 3.4028236e38, outgoing_delay = 3.4028235e38}]} : () -> ()
