// RUN: morva-opt %s -split-input-file --morva-schedule=scheduler=asap | FileCheck %s
// RUN: morva-opt %s -split-input-file --morva-schedule | FileCheck %s
// RUN: morva-opt %s -split-input-file --morva-schedule=scheduler=sdc | FileCheck %s

// Both schedulers on base problems; the solution is written as
// 'morva.start_time' attributes.

// A chain a -> b -> c with latencies 2, 3 and 1 has one schedule.
// CHECK-LABEL: "case.chain"
// CHECK: morva.name = "a", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "b", {{.*}}morva.start_time = 2 : i64
// CHECK: morva.name = "c", {{.*}}morva.start_time = 5 : i64
"case.chain"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "l2"} : () -> i32
  %b = "test.op"(%a) {morva.name = "b", morva.opr = "l3"} : (i32) -> i32
  "test.op"(%b) {morva.name = "c", morva.opr = "l1"} : (i32) -> ()
}) {morva.problem = "base",
    morva.operator_types = [{name = "l1", latency = 1}, {name = "l2", latency = 2}, {name = "l3", latency = 3}]} : () -> ()

// -----

// The last operation waits for its slowest predecessor; an operation
// without dependences starts at 0. Solution attributes already in the file
// are replaced.
// CHECK-LABEL: "case.join"
// CHECK: morva.name = "a", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "b", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "free", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "last", {{.*}}morva.start_time = 3 : i64
"case.join"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "l3", morva.start_time = 7} : () -> i32
  %b = "test.op"() {morva.name = "b", morva.opr = "l1"} : () -> i32
  "test.op"() {morva.name = "free", morva.opr = "l1"} : () -> ()
  "test.op"(%a, %b) {morva.name = "last", morva.opr = "l1", morva.start_time = 1} : (i32, i32) -> ()
}) {morva.problem = "base", morva.last = "last",
    morva.operator_types = [{name = "l1", latency = 1}, {name = "l3", latency = 3}]} : () -> ()

// -----

// An auxiliary dependence orders like a def-use one; an operand defined
// outside the problem constrains nothing.
// CHECK-LABEL: "case.aux"
// CHECK: morva.name = "a", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "b", {{.*}}morva.start_time = 4 : i64
"test.outside"() ({
  %x = "test.op"() : () -> i32
  "case.aux"() ({
    "test.op"() {morva.name = "a", morva.opr = "l4"} : () -> ()
    "test.op"(%x) {morva.name = "b", morva.opr = "l4", morva.aux_deps = ["a"]} : (i32) -> ()
  }) {morva.problem = "base", morva.operator_types = [{name = "l4", latency = 4}]} : () -> ()
}) : () -> ()

// -----

// The last operation defaults to the last one of the block; simplex
// minimises only its start time.
// CHECK-LABEL: "case.default_last"
// CHECK: morva.name = "a", {{.*}}morva.start_time = 0 : i64
// CHECK: morva.name = "z", {{.*}}morva.start_time = 2 : i64
"case.default_last"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "l2"} : () -> i32
  "test.op"(%a) {morva.name = "z", morva.opr = "l2"} : (i32) -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "l2", latency = 2}]} : () -> ()

// -----

// Every problem of a file is scheduled.
// CHECK-LABEL: "case.first"
// CHECK: morva.start_time = 0 : i64
// CHECK-LABEL: "case.second"
// CHECK: morva.start_time = 0 : i64
"case.first"() ({
  "test.op"() {morva.opr = "l1"} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "l1", latency = 1}]} : () -> ()
"case.second"() ({
  "test.op"() {morva.opr = "l1"} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "l1", latency = 1}]} : () -> ()
