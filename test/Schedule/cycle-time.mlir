// RUN: not morva-opt %s --morva-schedule=cycle-time=0 -o /dev/null 2>&1 | FileCheck %s --check-prefix=ZERO
// RUN: not morva-opt %s --morva-schedule=cycle-time=-2.5 -o /dev/null 2>&1 | FileCheck %s --check-prefix=NEG
// RUN: not morva-opt %s --morva-schedule=cycle-time=fast -o /dev/null 2>&1 | FileCheck %s --check-prefix=TEXT

// The cycle time must be a positive number.

// ZERO: error: cycle time must be a positive finite number, got 0.000000e+00
// NEG: error: cycle time must be a positive finite number, got -2.500000e+00
// TEXT: 'fast' value invalid
"test.problem"() ({
  "test.op"() {morva.opr = "add"} : () -> ()
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "add", latency = 0, incoming_delay = 1.0, outgoing_delay = 1.0}]} : () -> ()
