// RUN: morva-opt %s --morva-dump-dot -o /dev/null | FileCheck %s
// RUN: morva-opt %s --morva-dump-dot=file=%t.dot -o /dev/null
// RUN: FileCheck %s < %t.dot
// RUN: not morva-opt %s --morva-dump-dot=file=%t.missing/out.dot -o /dev/null 2>&1 | FileCheck %s --check-prefix=ERR
// RUN: not morva-opt %S/dot.mlir --morva-dump-dot=file=%t.missing/out.dot -o /dev/null 2>&1 | FileCheck %s --check-prefix=ERR

// Several problems give several graphs, one after another, in file order; a
// file that cannot be created is an error, whether one or more problems go
// into it.

// CHECK-LABEL: digraph G {
// CHECK:       <B>#0 test.first</B>
// CHECK-LABEL: digraph G {
// CHECK:       <B>#0 test.second</B>
// ERR: error: cannot open DOT file '{{.*}}out.dot': {{.+}}
"case.one"() ({
  "test.first"() {morva.opr = "t"} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "t", latency = 1}]} : () -> ()
"case.two"() ({
  "test.second"() {morva.opr = "t"} : () -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "t", latency = 1}]} : () -> ()
