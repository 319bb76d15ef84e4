// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-verify
// RUN: not morva-opt %s -split-input-file --morva-verify 2>/dev/null | FileCheck %s --check-prefix=REJECTED

// --morva-verify checks a schedule written in the file: it runs the input
// check, then the solution check of the problem's class.
//
// A rejected schedule also fails morva-opt, which -verify-diagnostics does
// not show: without it, morva-opt prints the module of every split it
// accepts and nothing for one it rejects, so the only modules in its output
// are those of the five splits meant to pass.
// REJECTED:      module {
// REJECTED-NEXT:   "test.problem"
// REJECTED-NEXT:     morva.start_time = 0
// REJECTED-NEXT:     morva.start_time = 3
// REJECTED-NOT:  module
// REJECTED:      module {
// REJECTED-NEXT:   "test.problem"
// REJECTED-NEXT:     morva.start_time = 5
// REJECTED-NEXT:     {distance = 1 : i64, from = "a"}
// REJECTED-NEXT:   }) {morva.ii = 6
// REJECTED-NOT:  module
// REJECTED:      module {
// REJECTED-NEXT:   "test.problem"
// REJECTED-NEXT:     morva.resources = ["alu", "alu"], morva.start_time = 4
// REJECTED-NOT:  module
// REJECTED:      module {
// REJECTED-NEXT:   "test.problem"
// REJECTED-NEXT:     morva.resources = ["mem"], morva.start_time = 0
// REJECTED-NEXT:     morva.resources = ["mem"], morva.start_time = 4
// REJECTED-NOT:  module
// REJECTED:      module {
// REJECTED-NEXT:   "test.problem"
// REJECTED-NEXT:     morva.start_time_in_cycle = 0.0
// REJECTED-NEXT:     morva.start_time_in_cycle = 2.0
// REJECTED-NOT:  module

// a has latency 3 and starts at 0; b may start at 3.
"test.problem"() ({
  %a = "test.op"() {morva.opr = "l3", morva.start_time = 0} : () -> i32
  "test.op"(%a) {morva.opr = "l3", morva.start_time = 3} : (i32) -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "l3", latency = 3}]} : () -> ()

// -----

// b starting at 2 violates the dependence; the error is on the problem.
// expected-error@+1 {{Precedence violated for dependence.}}
"test.problem"() ({
  %a = "test.op"() {morva.opr = "l3", morva.start_time = 0} : () -> i32
  "test.op"(%a) {morva.opr = "l3", morva.start_time = 2} : (i32) -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "l3", latency = 3}]} : () -> ()

// -----

// All start times are checked before any dependence.
"test.problem"() ({
  %a = "test.op"() {morva.opr = "l3", morva.start_time = 0} : () -> i32
  "test.op"(%a) {morva.opr = "l3", morva.start_time = 2} : (i32) -> ()
  // expected-error@+1 {{Operation has no start time}}
  "test.op"() {morva.opr = "l3"} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "l3", latency = 3}]} : () -> ()

// -----

// The input is checked first, since the solution check relies on it.
"test.problem"() ({
  // expected-error@+1 {{Operation is not linked to an operator type}}
  "test.op"() {morva.start_time = 0} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// A cyclic problem needs an initiation interval of at least 1, checked
// before the start times.
// expected-error@+1 {{Invalid initiation interval}}
"test.problem"() ({
  "test.op"() {morva.opr = "l1"} : () -> ()
}) {morva.problem = "cyclic", morva.operator_types = [{name = "l1", latency = 1}]} : () -> ()

// -----

// expected-error@+1 {{Invalid initiation interval}}
"test.problem"() ({
  "test.op"() {morva.opr = "l1", morva.start_time = 0} : () -> ()
}) {morva.problem = "modulo", morva.ii = 0, morva.operator_types = [{name = "l1", latency = 1}]} : () -> ()

// -----

// a (latency 2) at 5 feeds b at 1 of the next iteration: with II 6 the
// result is there in time (5 + 2 <= 1 + 6).
"test.problem"() ({
  "test.op"() {morva.name = "a", morva.opr = "l2", morva.start_time = 5} : () -> ()
  "test.op"() {morva.opr = "l2", morva.start_time = 1, morva.aux_deps = [{from = "a", distance = 1}]} : () -> ()
}) {morva.problem = "cyclic", morva.ii = 6, morva.operator_types = [{name = "l2", latency = 2}]} : () -> ()

// -----

// With II 5 it is not; the same holds for a distance on a def-use operand.
// expected-error@+1 {{Precedence violated for dependence.}}
"test.problem"() ({
  %a = "test.op"() {morva.opr = "l2", morva.start_time = 5} : () -> i32
  "test.op"(%a) {morva.opr = "l2", morva.start_time = 1, morva.distances = [1]} : (i32) -> ()
}) {morva.problem = "cyclic", morva.ii = 5, morva.operator_types = [{name = "l2", latency = 2}]} : () -> ()

// -----

// A distance on the auxiliary dependence does not apply to the def-use
// dependence between the same operations.
// expected-error@+1 {{Precedence violated for dependence.}}
"test.problem"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "l2", morva.start_time = 5} : () -> i32
  "test.op"(%a) {morva.opr = "l2", morva.start_time = 1, morva.aux_deps = [{from = "a", distance = 1}]} : (i32) -> ()
}) {morva.problem = "cyclic", morva.ii = 6, morva.operator_types = [{name = "l2", latency = 2}]} : () -> ()

// -----

// Limit 2 and three users starting at time step 4.
// expected-error@+1 {{Resource type 'alu' is oversubscribed.}}
"test.problem"() ({
  "test.op"() {morva.opr = "l1", morva.resources = ["alu"], morva.start_time = 4} : () -> ()
  "test.op"() {morva.opr = "l1", morva.resources = ["alu"], morva.start_time = 4} : () -> ()
  "test.op"() {morva.opr = "l1", morva.resources = ["alu"], morva.start_time = 4} : () -> ()
}) {morva.problem = "shared-operators", morva.operator_types = [{name = "l1", latency = 1}],
    morva.resource_types = [{name = "alu", limit = 2}]} : () -> ()

// -----

// Two at step 4 and one at step 5 fit; a resource is busy only in the start
// step, whatever the latency, and one listed twice counts once.
"test.problem"() ({
  "test.op"() {morva.opr = "l3", morva.resources = ["alu", "alu"], morva.start_time = 4} : () -> ()
  "test.op"() {morva.opr = "l3", morva.resources = ["alu"], morva.start_time = 4} : () -> ()
  "test.op"() {morva.opr = "l3", morva.resources = ["alu"], morva.start_time = 5} : () -> ()
}) {morva.problem = "shared-operators", morva.operator_types = [{name = "l3", latency = 3}],
    morva.resource_types = [{name = "alu", limit = 2}]} : () -> ()

// -----

// Limit 0 admits no user at all in the solution check.
// expected-error@+1 {{Resource type 'port' is oversubscribed.}}
"test.problem"() ({
  "test.op"() {morva.opr = "l1", morva.resources = ["port"], morva.start_time = 0} : () -> ()
}) {morva.problem = "shared-operators", morva.operator_types = [{name = "l1", latency = 1}],
    morva.resource_types = [{name = "port", limit = 0}]} : () -> ()

// -----

// Modulo: with II 3 and limit 1, users at 0 and 3 share slot 0.
// expected-error@+1 {{Resource type 'mem' is oversubscribed.}}
"test.problem"() ({
  "test.op"() {morva.opr = "l1", morva.resources = ["mem"], morva.start_time = 0} : () -> ()
  "test.op"() {morva.opr = "l1", morva.resources = ["mem"], morva.start_time = 3} : () -> ()
}) {morva.problem = "modulo", morva.ii = 3, morva.operator_types = [{name = "l1", latency = 1}],
    morva.resource_types = [{name = "mem", limit = 1}]} : () -> ()

// -----

// At 0 and 4 they use different slots.
"test.problem"() ({
  "test.op"() {morva.opr = "l1", morva.resources = ["mem"], morva.start_time = 0} : () -> ()
  "test.op"() {morva.opr = "l1", morva.resources = ["mem"], morva.start_time = 4} : () -> ()
}) {morva.problem = "modulo", morva.ii = 3, morva.operator_types = [{name = "l1", latency = 1}],
    morva.resource_types = [{name = "mem", limit = 1}]} : () -> ()

// -----

// Chaining: every operation needs a non-negative start time in cycle.
"test.problem"() ({
  "test.op"() {morva.opr = "c", morva.start_time = 0, morva.start_time_in_cycle = 0.0} : () -> ()
  // expected-error@+1 {{Operation has no non-negative start time in cycle}}
  "test.op"() {morva.opr = "c", morva.start_time = 0, morva.start_time_in_cycle = -5.000000e-01} : () -> ()
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "c", latency = 0, incoming_delay = 2.0, outgoing_delay = 2.0}]} : () -> ()

// -----

"test.problem"() ({
  // expected-error@+1 {{Operation has no non-negative start time in cycle}}
  "test.op"() {morva.opr = "c", morva.start_time = 0} : () -> ()
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "c", latency = 0, incoming_delay = 2.0, outgoing_delay = 2.0}]} : () -> ()

// -----

// Chained in one step, b may start once a's delay of 2.0 has passed.
"test.problem"() ({
  %a = "test.op"() {morva.opr = "c", morva.start_time = 0, morva.start_time_in_cycle = 0.0} : () -> i32
  "test.op"(%a) {morva.opr = "c", morva.start_time = 0, morva.start_time_in_cycle = 2.0} : (i32) -> ()
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "c", latency = 0, incoming_delay = 2.0, outgoing_delay = 2.0}]} : () -> ()

// -----

// Starting at 1.5 it is too early.
// expected-error@+1 {{Precedence violated in cycle 0 for dependence:}}
"test.problem"() ({
  %a = "test.op"() {morva.opr = "c", morva.start_time = 0, morva.start_time_in_cycle = 0.0} : () -> i32
  "test.op"(%a) {morva.opr = "c", morva.start_time = 0, morva.start_time_in_cycle = 1.5} : (i32) -> ()
}) {morva.problem = "chaining",
    morva.operator_types = [{name = "c", latency = 0, incoming_delay = 2.0, outgoing_delay = 2.0}]} : () -> ()

// -----

// A chaining cyclic problem checks the initiation interval after the
// chaining checks have passed.
// expected-error@+1 {{Invalid initiation interval}}
"test.problem"() ({
  "test.op"() {morva.opr = "c", morva.start_time = 0, morva.start_time_in_cycle = 0.0} : () -> ()
}) {morva.problem = "chaining-cyclic",
    morva.operator_types = [{name = "c", latency = 0, incoming_delay = 2.0, outgoing_delay = 2.0}]} : () -> ()
