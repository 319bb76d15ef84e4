// RUN: cd %morva_src_root && morva-opt examples/fir-filter.mlir --morva-schedule --morva-print-schedule -o /dev/null | FileCheck %s --check-prefix=FIR
// RUN: morva-opt %morva_src_root/examples/expression.mlir --morva-schedule=scheduler=asap --morva-verify --morva-print-schedule -o /dev/null | FileCheck %s --check-prefix=EXPR
// RUN: morva-opt %morva_src_root/examples/expression.mlir --morva-schedule --morva-verify --morva-print-schedule -o /dev/null | FileCheck %s --check-prefix=EXPR
// RUN: morva-opt %morva_src_root/examples/accumulate.mlir --morva-schedule --morva-verify --morva-print-schedule -o /dev/null | FileCheck %s --check-prefix=ACC
// RUN: morva-opt %morva_src_root/examples/chaining.mlir --morva-schedule=cycle-time=5.0 --morva-verify --morva-print-schedule -o /dev/null | FileCheck %s --check-prefix=CT5
// RUN: morva-opt %morva_src_root/examples/chaining.mlir --morva-schedule=cycle-time=8.0 --morva-verify --morva-print-schedule -o /dev/null | FileCheck %s --check-prefix=CT8
// RUN: morva-opt %morva_src_root/examples/fir-filter.mlir --morva-dump-dot -o /dev/null | FileCheck %s --check-prefix=DOT
// RUN: morva-opt %morva_src_root/examples/fir-filter.mlir --morva-schedule | morva-opt --morva-verify -o /dev/null
// RUN: morva-opt %morva_src_root/examples/accumulate.mlir --morva-schedule | morva-opt --morva-verify -o /dev/null
// RUN: morva-opt %morva_src_root/examples/chaining.mlir --morva-schedule=cycle-time=5.0 | morva-opt --morva-verify -o /dev/null

// The example problem files run as their comments say; the first line is
// the command of the README. A scheduled file, printed and read back by
// another run, still verifies.

// The FIR filter needs II 2 for its one port and two multipliers, and uses
// both fully.
// FIR:      problem 'fir' (modulo)
// FIR-NEXT:   II: 2
// FIR:        reservation table (resource type x slot):
// FIR-NEXT:     resource type   slot 0 {{ *}}slot 1
// FIR-NEXT:     port (limit 1)  {{load +store|store +load}}
// FIR-NEXT:     mul (limit 2)   mul{{[0-3]}}, mul{{[0-3]}} {{ *}}mul{{[0-3]}}, mul{{[0-3]}}
// FIR-NOT:    oversubscribed

// The division, on the critical path, ends the expression at step 13.
// EXPR:      problem 'expression' (base)
// EXPR:        step  5: div
// EXPR-NEXT:   step 13: store

// The accumulator's latency is the II.
// ACC:      problem 'accumulate' (cyclic)
// ACC-NEXT:   II: 2
// ACC:        step 4: acc

// CT5:      problem 'adders' (chaining)
// CT5-NEXT:   step 0: add0 (z=0), add1 (z=2)
// CT5-NEXT:   step 1: add2 (z=0), cmp (z=2), reg (z=3.5)
// CT5-NEXT:   step 2: use (z=0.25)
// CT8:      problem 'adders' (chaining)
// CT8-NEXT:   step 0: add0 (z=0), add1 (z=2), add2 (z=4), cmp (z=6), reg (z=7.5)
// CT8-NEXT:   step 1: use (z=0.25)

// DOT: digraph G {
// DOT: op0 -> op2 [label = <<TABLE BORDER="0">
// DOT-NEXT: <TR><TD ALIGN="LEFT">distance:</TD><TD ALIGN="RIGHT">1</TD></TR>
