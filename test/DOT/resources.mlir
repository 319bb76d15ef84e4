// RUN: morva-opt %morva_src_root/examples/fir-filter.mlir --morva-schedule "--morva-dump-dot=resources=true rank-by-start-time=true" -o /dev/null | FileCheck %s
// RUN: morva-opt %morva_src_root/examples/fir-filter.mlir --morva-schedule --morva-dump-dot -o /dev/null | FileCheck %s --check-prefix=DEFAULT

// Asked for, the graph names each operation's resources, lists the
// resource types with their limits, and ranks the operations by start time
// along a column of time steps, which the dependences no longer push apart.
// CHECK:      op0 [label = <<TABLE BORDER="0">
// CHECK-NEXT:   <TR><TD COLSPAN="2"><B>#0 fir.load</B></TD></TR>
// CHECK:        <TR><TD ALIGN="LEFT">resources:</TD><TD ALIGN="RIGHT">port</TD></TR>
// CHECK-NEXT: </TABLE>>]
// CHECK:      op5 [label = <<TABLE BORDER="0">
// CHECK-NOT:  resources:
// CHECK:      </TABLE>>]
// CHECK:      op0 -> op1 [constraint = false ]
// CHECK:      // Time steps
// CHECK:      time0 [label = "t = 0"]
// CHECK-NEXT: {rank = same; time0; op0; op2; op3}
// CHECK-NEXT: time1 [label = "t = 1"]
// CHECK-NEXT: time0 -> time1 [style = invis]
// CHECK-NEXT: {rank = same; time1; op1; op4}
// CHECK:      time7 [label = "t = 7"]
// CHECK-NEXT: time5 -> time7 [style = invis]
// CHECK-NEXT: {rank = same; time7; op8}
// CHECK:      subgraph cluster_resource_types {
// CHECK-NEXT:   label = "Resource types"
// CHECK:        rsrc0 [label = <<TABLE BORDER="0">
// CHECK-NEXT:     <TR><TD COLSPAN="2"><B>port</B></TD></TR>
// CHECK-NEXT:     <TR><TD ALIGN="LEFT">limit:</TD><TD ALIGN="RIGHT">1</TD></TR>
// CHECK:        rsrc1 [label = <<TABLE BORDER="0">
// CHECK-NEXT:     <TR><TD COLSPAN="2"><B>mul</B></TD></TR>
// CHECK-NEXT:     <TR><TD ALIGN="LEFT">limit:</TD><TD ALIGN="RIGHT">2</TD></TR>

// By default none of it.
// DEFAULT:     op0 -> op1 []
// DEFAULT-NOT: resources:
// DEFAULT-NOT: constraint
// DEFAULT-NOT: rank = same
// DEFAULT-NOT: Resource types
