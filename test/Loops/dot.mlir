// RUN: rm -f %t.dot
// RUN: morva-opt %morva_src_root/examples/kernels/fir4.mlir --morva-schedule-loops=dot=%t.dot -o /dev/null
// RUN: FileCheck %s < %t.dot
// RUN: morva-opt %morva_src_root/examples/kernels/fir4.mlir --morva-schedule-loops=dot=- -o /dev/null | FileCheck %s
// RUN: not morva-opt %morva_src_root/examples/kernels/fir4.mlir --morva-schedule-loops=dot=%t.missing/fir4.dot -o /dev/null 2>&1 | FileCheck %s --check-prefix=UNWRITABLE

// The DOT graph of a scheduled loop shows the dependences with their
// distances: the FIR's delay line feeds the multiplications (op1 to op4)
// with the load (op0) of 0 to 3 iterations before, and the store (op8) may
// change what the next iteration loads. A file that cannot be written fails
// the pass with one error on the loop.

// CHECK:      digraph G {
// CHECK:      <B>#0 memref.load</B>
// CHECK:      op8 -> op0 [style = dashed label = <<TABLE BORDER="0">
// CHECK-NEXT:   distance:</TD><TD ALIGN="RIGHT">1</TD>
// CHECK:      op0 -> op1 []
// CHECK-NEXT: op0 -> op2 [style = dashed label = <<TABLE BORDER="0">
// CHECK-NEXT:   distance:</TD><TD ALIGN="RIGHT">1</TD>
// CHECK:      op0 -> op3 [style = dashed label = <<TABLE BORDER="0">
// CHECK-NEXT:   distance:</TD><TD ALIGN="RIGHT">2</TD>
// CHECK:      op0 -> op4 [style = dashed label = <<TABLE BORDER="0">
// CHECK-NEXT:   distance:</TD><TD ALIGN="RIGHT">3</TD>
// CHECK:      II:</TD><TD ALIGN="RIGHT">8</TD>

// UNWRITABLE: fir4.mlir:27:13: error: cannot open DOT file '{{.*}}fir4.dot': {{.+}}
// UNWRITABLE-NOT: error

// A file with two loops gets one graph per loop, in program order.
// RUN: rm -f %t.two.dot
// RUN: morva-opt %morva_src_root/examples/kernels/prefix-sums.mlir --morva-schedule-loops=dot=%t.two.dot -o /dev/null 2>/dev/null
// RUN: FileCheck %s --check-prefix=TWO < %t.two.dot
// TWO:     digraph G {
// TWO:     <B>#0 memref.load</B>
// TWO:     <B>#2 memref.store</B>
// TWO-NOT: affine.
// TWO:     digraph G {
// TWO:     <B>#0 affine.load</B>
// TWO:     <B>#3 affine.store</B>
// TWO-NOT: digraph
