// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-schedule=scheduler=asap
// RUN: not morva-opt %s -split-input-file --morva-schedule=scheduler=asap 2>/dev/null | FileCheck %s --check-prefix=REJECTED

// Failures of --morva-schedule with the ASAP scheduler. Each also fails
// morva-opt, which -verify-diagnostics does not show: without it, morva-opt
// prints the module of every split it accepts and nothing for one that
// fails, so the only module in its output is that of the empty problem.
// REJECTED:      module {
// REJECTED-NEXT:   "test.problem"
// REJECTED-NEXT:   }) {morva.problem = "base"}
// REJECTED-NOT:  module

// Any dependence cycle stops ASAP, even one of zero latencies.
// expected-error@+1 {{dependence cycle detected}}
"test.problem"() ({
  "test.op"() {morva.name = "a", morva.opr = "l0", morva.aux_deps = ["b"]} : () -> ()
  "test.op"() {morva.name = "b", morva.opr = "l0", morva.aux_deps = ["a"]} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "l0", latency = 0}]} : () -> ()

// -----

// A problem without operations is trivially scheduled by ASAP.
"test.problem"() ({
}) {morva.problem = "base"} : () -> ()

// -----

// ASAP knows neither initiation intervals nor resources, so it schedules
// only the base and chaining classes.
// expected-error@+1 {{the asap scheduler cannot schedule a 'cyclic' problem; use scheduler=simplex}}
"test.problem"() ({
}) {morva.problem = "cyclic"} : () -> ()

// -----

// expected-error@+1 {{the asap scheduler cannot schedule a 'shared-operators' problem}}
"test.problem"() ({
}) {morva.problem = "shared-operators"} : () -> ()

// -----

// expected-error@+1 {{the asap scheduler cannot schedule a 'modulo' problem}}
"test.problem"() ({
}) {morva.problem = "modulo"} : () -> ()

// -----

// expected-error@+1 {{the asap scheduler cannot schedule a 'chaining-cyclic' problem}}
"test.problem"() ({
}) {morva.problem = "chaining-cyclic"} : () -> ()

// -----

// Start times are unsigned 32-bit values; ASAP reports the first one that
// would not fit.
"test.problem"() ({
  %a = "test.op"() {morva.opr = "huge"} : () -> i32
  %b = "test.op"(%a) {morva.opr = "one"} : (i32) -> i32
  // expected-error@+1 {{start time 4294967296 exceeds the unsigned 32-bit range}}
  "test.op"(%b) {morva.opr = "one"} : (i32) -> ()
}) {morva.problem = "base",
    morva.operator_types = [{name = "huge", latency = 4294967295}, {name = "one", latency = 1}]} : () -> ()
