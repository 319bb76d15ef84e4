// RUN: morva-opt %s --morva-print-schedule -o /dev/null | FileCheck %s --match-full-lines --strict-whitespace

// --morva-print-schedule shows the schedule written in the file: per time
// step the operations that start in it, in block order.

// A base problem; an operation without a name is shown by its position,
// one without a start time as not scheduled.
// CHECK-LABEL:problem 'base' (base)
// CHECK-NEXT:  step  0: a, op1
// CHECK-NEXT:  step 12: c
// CHECK-NEXT:  not scheduled: d
"case.base"() ({
  "test.op"() {morva.name = "a", morva.start_time = 0} : () -> ()
  "test.op"() {morva.start_time = 0} : () -> ()
  "test.op"() {morva.name = "c", morva.start_time = 12} : () -> ()
  "test.op"() {morva.name = "d"} : () -> ()
}) {morva.problem = "base", morva.name = "base"} : () -> ()

// A cyclic problem shows its II, or that it has none.
// CHECK-LABEL:problem 'cyclic' (cyclic)
// CHECK-NEXT:  II: 3
// CHECK-NEXT:  step 1: a
// CHECK-LABEL:problem 'no ii' (cyclic)
// CHECK-NEXT:  II: not set
// CHECK-NEXT:  no operations
"case.cyclic"() ({
  "test.op"() {morva.name = "a", morva.start_time = 1} : () -> ()
}) {morva.problem = "cyclic", morva.name = "cyclic", morva.ii = 3} : () -> ()
"case.no_ii"() ({
}) {morva.problem = "cyclic", morva.name = "no ii"} : () -> ()

// Shared operators: the use of each resource type per step, with a note on
// every oversubscribed step.
// CHECK-LABEL:problem 'shared' (shared-operators)
// CHECK-NEXT:  step 0: m0, m1, x
// CHECK-NEXT:          mul: m0, m1 (2 of limit 1)
// CHECK-NEXT:          bus: m1, x (no limit)
// CHECK-NEXT:  step 1: m2
// CHECK-NEXT:          mul: m2 (1 of limit 1)
// CHECK-NEXT:  oversubscribed: mul in step 0: 2 operations, limit 1
"case.shared"() ({
  "test.op"() {morva.name = "m0", morva.resources = ["mul"], morva.start_time = 0} : () -> ()
  "test.op"() {morva.name = "m1", morva.resources = ["mul", "bus"], morva.start_time = 0} : () -> ()
  "test.op"() {morva.name = "x", morva.resources = ["bus"], morva.start_time = 0} : () -> ()
  "test.op"() {morva.name = "m2", morva.resources = ["mul"], morva.start_time = 1} : () -> ()
}) {morva.problem = "shared-operators", morva.name = "shared",
    morva.resource_types = [{name = "mul", limit = 1}, {name = "bus"}]} : () -> ()

// Modulo: the reservation table, resource type x slot (start time mod II).
// CHECK-LABEL:problem 'modulo' (modulo)
// CHECK-NEXT:  II: 2
// CHECK-NEXT:  step 0: ld
// CHECK-NEXT:  step 1: m0
// CHECK-NEXT:  step 2: m1
// CHECK-NEXT:  step 3: st
// CHECK-NEXT:  reservation table (resource type x slot):
// CHECK-NEXT:    resource type   slot 0  slot 1
// CHECK-NEXT:    port (limit 1)  ld      st
// CHECK-NEXT:    mul (limit 1)   m1      m0
// CHECK-NEXT:    alu (no limit)  -       -
"case.modulo"() ({
  "test.op"() {morva.name = "ld", morva.resources = ["port"], morva.start_time = 0} : () -> ()
  "test.op"() {morva.name = "m0", morva.resources = ["mul"], morva.start_time = 1} : () -> ()
  "test.op"() {morva.name = "m1", morva.resources = ["mul"], morva.start_time = 2} : () -> ()
  "test.op"() {morva.name = "st", morva.resources = ["port"], morva.start_time = 3} : () -> ()
}) {morva.problem = "modulo", morva.name = "modulo", morva.ii = 2,
    morva.resource_types = [{name = "port", limit = 1}, {name = "mul", limit = 1}, {name = "alu"}]} : () -> ()

// A slot with more users than the limit is noted below the table.
// CHECK-LABEL:problem 'overfull' (modulo)
// CHECK:    port (limit 1)  a, b
// CHECK-NEXT:  oversubscribed: port in slot 0: 2 operations, limit 1
"case.overfull"() ({
  "test.op"() {morva.name = "a", morva.resources = ["port"], morva.start_time = 0} : () -> ()
  "test.op"() {morva.name = "b", morva.resources = ["port"], morva.start_time = 1} : () -> ()
}) {morva.problem = "modulo", morva.name = "overfull", morva.ii = 1,
    morva.resource_types = [{name = "port", limit = 1}]} : () -> ()

// A large II shows only the occupied slots, so that the table stays small.
// CHECK-LABEL:problem 'wide' (modulo)
// CHECK-NEXT:  II: 4294967295
// CHECK-NEXT:  step          3: a
// CHECK-NEXT:  step 4294967294: b
// CHECK-NEXT:  reservation table (resource type x slot, occupied slots of 4294967295):
// CHECK-NEXT:    resource type   slot 3  slot 4294967294
// CHECK-NEXT:    port (limit 1)  a       b
"case.wide"() ({
  "test.op"() {morva.name = "a", morva.resources = ["port"], morva.start_time = 3} : () -> ()
  "test.op"() {morva.name = "b", morva.resources = ["port"], morva.start_time = 4294967294} : () -> ()
}) {morva.problem = "modulo", morva.name = "wide", morva.ii = 4294967295,
    morva.resource_types = [{name = "port", limit = 1}]} : () -> ()

// Up to II 32 the table shows every slot, from II 33 on only the occupied
// ones.
// CHECK-LABEL:problem 'all-slots' (modulo)
// CHECK-NEXT:  II: 32
// CHECK:  reservation table (resource type x slot):
// CHECK-NEXT:    resource type   slot 0  slot 1  slot 2{{.*}}  slot 30  slot 31
// CHECK-NEXT:    port (limit 1)  a       b       -{{( +-)+}}
"case.all-slots"() ({
  "test.op"() {morva.name = "a", morva.resources = ["port"], morva.start_time = 0} : () -> ()
  "test.op"() {morva.name = "b", morva.resources = ["port"], morva.start_time = 33} : () -> ()
}) {morva.problem = "modulo", morva.name = "all-slots", morva.ii = 32,
    morva.resource_types = [{name = "port", limit = 1}]} : () -> ()

// CHECK-LABEL:problem 'occupied-slots' (modulo)
// CHECK-NEXT:  II: 33
// CHECK:  reservation table (resource type x slot, occupied slots of 33):
// CHECK-NEXT:    resource type   slot 0  slot 1
// CHECK-NEXT:    port (limit 1)  a       b
"case.occupied-slots"() ({
  "test.op"() {morva.name = "a", morva.resources = ["port"], morva.start_time = 0} : () -> ()
  "test.op"() {morva.name = "b", morva.resources = ["port"], morva.start_time = 34} : () -> ()
}) {morva.problem = "modulo", morva.name = "occupied-slots", morva.ii = 33,
    morva.resource_types = [{name = "port", limit = 1}]} : () -> ()

// Chaining: each operation with its start time in cycle.
// CHECK-LABEL:problem 'chaining' (chaining)
// CHECK-NEXT:  step 0: a (z=0), b (z=2.5)
// CHECK-NEXT:  step 1: c (z=?)
"case.chaining"() ({
  "test.op"() {morva.name = "a", morva.start_time = 0, morva.start_time_in_cycle = 0.0} : () -> ()
  "test.op"() {morva.name = "b", morva.start_time = 0, morva.start_time_in_cycle = 2.5} : () -> ()
  "test.op"() {morva.name = "c", morva.start_time = 1} : () -> ()
}) {morva.problem = "chaining", morva.name = "chaining"} : () -> ()
