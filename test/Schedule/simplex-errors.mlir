// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-schedule

// Failures of --morva-schedule with the simplex scheduler (the default).

// A problem that fails its input check is not scheduled.
"test.problem"() ({
  // expected-error@+1 {{Operation is not linked to an operator type}}
  "test.op"() : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// A dependence of an operation on itself with a positive latency.
// expected-error@+1 {{problem is infeasible}}
"test.problem"() ({
  "test.op"() {morva.name = "a", morva.opr = "l1", morva.aux_deps = ["a"]} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "l1", latency = 1}]} : () -> ()

// -----

// A cycle of zero-latency dependences is feasible for simplex.
"test.problem"() ({
  "test.op"() {morva.name = "a", morva.opr = "l0", morva.aux_deps = ["b"]} : () -> ()
  "test.op"() {morva.name = "b", morva.opr = "l0", morva.aux_deps = ["a"]} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "l0", latency = 0}]} : () -> ()

// -----

// A problem without operations has no last operation to minimise.
// expected-error@+1 {{problem does not include last operation}}
"test.problem"() ({
}) {morva.problem = "shared-operators"} : () -> ()

// -----

// The chaining classes need the cycle time.
// expected-error@+1 {{scheduling a 'chaining' problem needs a cycle time: pass --morva-schedule="cycle-time=<float>"}}
"test.problem"() ({
}) {morva.problem = "chaining"} : () -> ()

// -----

// expected-error@+1 {{scheduling a 'chaining-cyclic' problem needs a cycle time}}
"test.problem"() ({
}) {morva.problem = "chaining-cyclic"} : () -> ()
