// RUN: not morva-opt %s --morva-check 2>&1 | FileCheck %s
// RUN: not morva-opt %s --morva-check --mlir-print-op-on-diagnostic 2>&1 | FileCheck %s --check-prefix=OPNOTE

// A malformed file makes morva-opt fail; the diagnostics do not repeat the
// whole operation unless asked to.

// CHECK: exit-code.mlir:[[@LINE+4]]:3: error: unknown attribute 'morva.oper'
// CHECK-NOT: see current operation
// OPNOTE: note: see current operation
"case.bad"() ({
  "test.op"() {morva.oper = "t"} : () -> ()
}) {morva.problem = "base"} : () -> ()
