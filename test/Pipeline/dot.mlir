// RUN: rm -f %t.dot
// RUN: morva-opt %morva_src_root/examples/kernels/fir4.mlir --morva-pipeline-loops=dot=%t.dot -o /dev/null
// RUN: FileCheck %s < %t.dot
// RUN: morva-opt %morva_src_root/examples/kernels/fir4.mlir --morva-pipeline-loops=dot=- -o /dev/null | FileCheck %s
// RUN: not morva-opt %morva_src_root/examples/kernels/fir4.mlir --morva-pipeline-loops=dot=%t.missing/fir4.dot -o /dev/null 2>&1 | FileCheck %s --check-prefix=UNWRITABLE
// RUN: morva-opt %morva_src_root/examples/kernels/fir4.mlir --morva-pipeline-loops="json=- distinct-arguments=true" -o /dev/null 2>/dev/null | FileCheck %s --check-prefix=JSON

// The DOT graph shows the problem as it was scheduled, before the
// pipelining changed the loop: the FIR's delay line still reaches the
// multiplications with distances 2 and 3. A file that cannot be written
// fails the pass with one error on the loop. The JSON export describes the
// same schedule as --morva-schedule-loops would, distances included.

// CHECK:      digraph G {
// CHECK:      <B>#0 memref.load</B>
// CHECK:      op0 -> op3 [style = dashed label = <<TABLE BORDER="0">
// CHECK-NEXT:   distance:</TD><TD ALIGN="RIGHT">2</TD>
// CHECK:      op0 -> op4 [style = dashed label = <<TABLE BORDER="0">
// CHECK-NEXT:   distance:</TD><TD ALIGN="RIGHT">3</TD>
// CHECK-NOT:  unrealized_conversion_cast

// UNWRITABLE:     fir4.mlir:27:13: error: cannot open DOT file '{{.*}}fir4.dot': {{.*}}
// UNWRITABLE-NOT: error:

// JSON: {"format":"morva-schedule-report","version":1,"schedules":[
// JSON-NEXT: {"auxiliary":true,"distance":3,"from":0,"to":4}
