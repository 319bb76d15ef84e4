// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-schedule=cycle-time=4.0
// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-schedule="scheduler=sdc cycle-time=4.0"
// RUN: not morva-opt %s -split-input-file --morva-schedule=cycle-time=4.0 2>/dev/null | FileCheck %s --check-prefix=REJECTED
// RUN: not morva-opt %s -split-input-file --morva-schedule="scheduler=sdc cycle-time=4.0" 2>/dev/null | FileCheck %s --check-prefix=REJECTED

// Failures of the chaining schedulers. Each also fails morva-opt, which
// -verify-diagnostics does not show: without it, morva-opt prints the
// module of every split it accepts and nothing for one that fails, so the
// only module in its output is that of the delay equal to the cycle time.
// REJECTED:      module {
// REJECTED-NEXT:   "test.problem"
// REJECTED-NEXT:     morva.opr = "mul", morva.start_time = 0
// REJECTED-NOT:  module

// A delay longer than the cycle time cannot be chained at all.
// expected-error@+1 {{Delays of operator type 'mul' exceed maximum cycle time: 4.000000e+00}}
"test.problem"() ({
  "test.op"() {morva.opr = "mul"} : () -> ()
}) {morva.problem = "chaining-cyclic",
    morva.operator_types = [{name = "mul", latency = 1, incoming_delay = 4.5, outgoing_delay = 1.0}]} : () -> ()

// -----

// A delay equal to the cycle time fits.
"test.problem"() ({
  "test.op"() {morva.opr = "mul"} : () -> ()
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "mul", latency = 1, incoming_delay = 4.0, outgoing_delay = 4.0}]} : () -> ()

// -----

// Chains follow the def-use edges, which must not form a cycle.
// expected-error@+1 {{dependence cycle detected}}
"test.problem"() ({
  %a = "test.op"(%b) {morva.opr = "wire"} : (i32) -> i32
  %b = "test.op"(%a) {morva.opr = "wire"} : (i32) -> i32
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "wire", latency = 0, incoming_delay = 0.0, outgoing_delay = 0.0}]} : () -> ()

// -----

// An operation that uses its own result within its step, with delays of
// 3.0 in and out: the chain from it back to itself takes 6.0 of a 4.0
// cycle, so it would have to start a step after itself. The note names it.
// expected-error@+1 {{problem is infeasible}}
"test.problem"() ({
  // expected-note@+1 {{operation 1 of 1 on a dependence cycle of latency 1; the chain that ends here exceeds the cycle time}}
  %s = "test.op"(%s) {morva.opr = "wire"} : (i32) -> i32
  "test.op"(%s) {morva.opr = "wire"} : (i32) -> ()
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "wire", latency = 0, incoming_delay = 3.0, outgoing_delay = 3.0}]} : () -> ()
