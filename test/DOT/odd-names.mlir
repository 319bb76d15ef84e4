// REQUIRES: dot
// RUN: morva-opt %s --morva-dump-dot=file=%t.dot -o /dev/null
// RUN: FileCheck %s < %t.dot
// RUN: dot -Tcanon %t.dot -o %t.canon 2>&1 | count 0

// Names from a problem file that are not ordinary text still give a graph
// that Graphviz renders: an empty operator type name shows as a placeholder,
// control characters and bytes that are not UTF-8 as \xNN, in operation and
// operator type names alike.
// CHECK:      <B>#0 test.\x07\xFF</B>
// CHECK-NEXT: linkedOpr:</TD><TD ALIGN="RIGHT"><I>(empty)</I></TD>
// CHECK:      linkedOpr:</TD><TD ALIGN="RIGHT">\x1B[31m</TD>
// CHECK:      <B><I>(empty)</I></B>
// CHECK:      <B>\x1B[31m</B>
"case.dot"() ({
  "test.\07\FF"() {morva.opr = ""} : () -> ()
  "test.op"() {morva.opr = "\1B[31m"} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "", latency = 1}, {name = "\1B[31m", latency = 2}]} : () -> ()
