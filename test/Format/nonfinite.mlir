// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-verify
// RUN: not morva-opt %s -split-input-file --morva-verify 2>/dev/null | FileCheck %s --allow-empty --check-prefix=REJECTED

// NaN and infinities in the float properties. MLIR writes them as the bits
// of the float. The reader takes delays as they are, and the input check
// rejects any that is not finite; a start time in cycle that is not finite
// is rejected by the reader, since the solution check asks only for a
// non-negative one. --morva-verify runs both checks.
//
// Every split must make morva-opt fail. -verify-diagnostics exits 0 once
// the expected errors match, so the second run goes without it: morva-opt
// prints the module of every split that it accepts and nothing for one that
// fails, so no module in its output means that each split failed, not only
// one of them (the cases of one split share that assertion).
// REJECTED-NOT: module

// +inf as an incoming delay.
// expected-error@+1 {{Non-finite delays for operator type '"add"'}}
"test.problem"() ({
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "add", latency = 1, incoming_delay = 0x7F800000 : f32, outgoing_delay = 1.0}]} : () -> ()

// -----

// -inf is reported as not finite rather than as negative.
// expected-error@+1 {{Non-finite delays for operator type '"add"'}}
"test.problem"() ({
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "add", latency = 1, incoming_delay = 1.0, outgoing_delay = 0xFFF0000000000000 : f64}]} : () -> ()

// -----

// A NaN outgoing delay of a half-precision float, in the cyclic class, for
// an operator type after a valid one.
// expected-error@+1 {{Non-finite delays for operator type '"mul"'}}
"test.problem"() ({
}) {morva.problem = "chaining-cyclic",
    morva.operator_types = [{name = "add", latency = 0, incoming_delay = 1.0, outgoing_delay = 1.0},
                            {name = "mul", latency = 1, incoming_delay = 1.0, outgoing_delay = 0x7E00 : f16}]} : () -> ()

// -----

// Start times in cycle: +inf, which the solution check alone would accept,
// -inf and NaN, in any float width.
"test.problem"() ({
  // expected-error@+1 {{'morva.start_time_in_cycle' must be finite, got 0x7F800000 : f32}}
  "test.op"() {morva.opr = "c", morva.start_time = 0, morva.start_time_in_cycle = 0x7F800000 : f32} : () -> ()
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "c", latency = 0, incoming_delay = 2.0, outgoing_delay = 2.0}]} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'morva.start_time_in_cycle' must be finite, got 0xFFF0000000000000 : f64}}
  "test.op"() {morva.opr = "c", morva.start_time = 0, morva.start_time_in_cycle = 0xFFF0000000000000 : f64} : () -> ()
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "c", latency = 0, incoming_delay = 2.0, outgoing_delay = 2.0}]} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{'morva.start_time_in_cycle' must be finite, got 0x7FC0 : bf16}}
  "test.op"() {morva.opr = "c", morva.start_time = 0, morva.start_time_in_cycle = 0x7FC0 : bf16} : () -> ()
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "c", latency = 0, incoming_delay = 2.0, outgoing_delay = 2.0}]} : () -> ()
