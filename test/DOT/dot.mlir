// RUN: morva-opt %s --morva-dump-dot -o /dev/null | FileCheck %s
// RUN: morva-opt %s --morva-dump-dot=file=%t.dot -o /dev/null
// RUN: FileCheck %s < %t.dot
// RUN: morva-opt %s --morva-schedule --morva-dump-dot -o /dev/null | FileCheck %s --check-prefix=SCHED

// --morva-dump-dot writes the DOT graph of every problem, to stdout or to
// a file.

// A cyclic problem before scheduling: input properties only, a def-use edge
// without properties, a dashed auxiliary edge with its distance, and no
// instance section while the II is unset.
// CHECK-LABEL: digraph G {
// CHECK:      op0 [label = <<TABLE BORDER="0">
// CHECK-NEXT:   <TR><TD COLSPAN="2"><B>#0 test.load</B></TD></TR>
// CHECK-NEXT:   <TR><TD ALIGN="LEFT">linkedOpr:</TD><TD ALIGN="RIGHT">mem</TD></TR>
// CHECK-NEXT: </TABLE>>]
// CHECK:      // Dependences
// CHECK-NEXT: op0 -> op1 []
// CHECK-NEXT: op1 -> op1 [style = dashed label = <<TABLE BORDER="0">
// CHECK-NEXT:   <TR><TD ALIGN="LEFT">distance:</TD><TD ALIGN="RIGHT">1</TD></TR>
// CHECK:      // Operator types
// CHECK:      opr0 [label = <<TABLE BORDER="0">
// CHECK-NEXT:   <TR><TD COLSPAN="2"><B>mem</B></TD></TR>
// CHECK-NEXT:   <TR><TD ALIGN="LEFT">latency:</TD><TD ALIGN="RIGHT">1</TD></TR>
// CHECK-NOT:  // Instance
// CHECK:      {{^}}}

// After scheduling, start times and the II are shown.
// SCHED:      <B>#1 test.add</B>
// SCHED:      startTime:</TD><TD ALIGN="RIGHT">1</TD>
// SCHED:      // Instance
// SCHED-NEXT: instance [shape = note, label = <<TABLE BORDER="0">
// SCHED-NEXT:   <TR><TD COLSPAN="2"><B>Instance</B></TD></TR>
// SCHED-NEXT:   <TR><TD ALIGN="LEFT">II:</TD><TD ALIGN="RIGHT">2</TD></TR>
"case.dot"() ({
  %x = "test.load"() {morva.name = "x", morva.opr = "mem"} : () -> i32
  "test.add"(%x) {morva.name = "acc", morva.opr = "add", morva.aux_deps = [{from = "acc", distance = 1}]} : (i32) -> ()
}) {morva.problem = "cyclic", morva.operator_types = [{name = "mem", latency = 1}, {name = "add", latency = 2}]} : () -> ()
