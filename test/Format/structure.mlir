// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-check
// RUN: not morva-opt %s -split-input-file --morva-check 2>/dev/null | FileCheck %s --allow-empty --check-prefix=REJECTED

// Problems built wrongly: the shape of the problem operation, where the
// operations and their names are, and problems of one file together. Each
// mistake is reported once, at the operation it is about.
//
// Every split must make morva-opt fail. -verify-diagnostics exits 0 once
// the expected errors match, so the second run goes without it: morva-opt
// prints the module of every split that it accepts and nothing for one that
// fails, so no module in its output means that each split failed, not only
// one of them (the cases of one split share that assertion).
// REJECTED-NOT: module

// More than one region.
// expected-error@+1 {{a problem operation must have exactly one region, found 2}}
"test.problem"() ({
  "test.op"() : () -> ()
}, {
}) {morva.problem = "base"} : () -> ()

// -----

// A loop whose 'morva.problem' was forgotten: its own annotations and those
// of its operations are reported, each operation once.
// expected-error@+1 {{'morva.name' is only valid on a problem operation (with 'morva.problem') or on the operations in its region}}
"test.loop"() ({
  // expected-error@+1 {{'morva.name' is only valid on a problem operation}}
  "test.op"() {morva.name = "a", morva.opr = "add"} : () -> ()
  // expected-error@+1 {{'morva.opr' is only valid on a problem operation}}
  "test.op"() {morva.opr = "add"} : () -> ()
}) {morva.name = "loop", morva.operator_types = [{name = "add", latency = 1}]} : () -> ()

// -----

// The module itself may be the problem operation, with the same rules.
// expected-error@+1 {{'morva.opr' belongs on an operation of the problem, not on the problem operation}}
module attributes {morva.problem = "base", morva.opr = "t"} {
}

// -----

module attributes {morva.problem = "base"} {
  // expected-error@+1 {{'morva.ii' belongs on the problem operation, not on one of its operations}}
  "test.op"() {morva.ii = 1} : () -> ()
}

// -----

// An operation nested inside an operation of the problem cannot be the last
// operation, nor carry a name.
// expected-error@+1 {{'morva.last' names no operation of the problem: 'x'}}
"test.problem"() ({
  "test.op"() ({
    // expected-error@+1 {{'morva.name' is only valid on a problem operation}}
    "test.inner"() {morva.name = "x"} : () -> ()
  }) : () -> ()
}) {morva.problem = "base", morva.last = "x"} : () -> ()

// -----

// A nested problem is reported once, for its place; what is wrong inside it
// is not examined.
"test.problem"() ({
  // expected-error@+1 {{a problem operation cannot be an operation of another problem}}
  "test.problem"() ({
    "test.op"() {morva.oper = "t"} : () -> ()
  }) {morva.problem = "pipelined", morva.opr = "t"} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

"test.problem"() ({
  "test.op"() ({
    // expected-error@+1 {{a problem operation cannot be nested inside another problem}}
    "test.problem"() ({
      "test.op"() {morva.oper = "t"} : () -> ()
    }) {morva.problem = "pipelined", morva.opr = "t"} : () -> ()
  }) : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// A problem deeper inside another one, under an operation of it, is the
// only mistake of this split: the outer problem itself reads well.
"test.problem"() ({
  "test.op"() ({
    // expected-error@+1 {{a problem operation cannot be nested inside another problem}}
    "test.problem"() ({
    }) {morva.problem = "base"} : () -> ()
  }) {morva.opr = "t"} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "t", latency = 1}]} : () -> ()

// -----

// The mistakes of every problem of a file are reported, and no problem of
// a file with mistakes is checked: the first one's missing operator type is
// not reported.
"test.problem"() ({
  "test.op"() : () -> ()
}) {morva.problem = "base"} : () -> ()
"test.problem"() ({
  // expected-error@+1 {{'morva.opr' names unknown operator type 'u'}}
  "test.op"() {morva.opr = "u"} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "t", latency = 1}]} : () -> ()
// expected-error@+1 {{'morva.ii' needs a cyclic problem class ('cyclic', 'modulo' or 'chaining-cyclic'), not 'base'}}
"test.problem"() ({
}) {morva.problem = "base", morva.ii = 1} : () -> ()
