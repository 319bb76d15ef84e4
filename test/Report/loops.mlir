// The shipped kernels through --morva-schedule-loops, all in one run: the
// JSON export holds what the scheduled IR holds, and (with a browser) the
// report shows a row per operation, every reservation cell and the values
// alive per slot as the checker counts them. The IR is printed in generic
// form, which keeps the implicit terminators and their start times.
// RUN: cat %morva_src_root/examples/kernels/*.mlir > %t.kernels.mlir
// RUN: morva-opt %t.kernels.mlir "--morva-schedule-loops=report=%t.html json=%t.json" --mlir-print-op-generic -o %t.scheduled.mlir 2>/dev/null
// RUN: %check_report json %t.json %t.scheduled.mlir
// RUN: FileCheck %s < %t.json
// RUN: %if browser %{ %browser dom %t.html %t.dom %}
// RUN: %if browser %{ %check_report dom %t.dom %t.json %}
// The exact scheduler's report says what it proved.
// RUN: %if optimal-modulo %{ morva-opt %morva_src_root/examples/kernels/fir4.mlir "--morva-schedule-loops=scheduler=optimal json=%t.optimal.json" -o /dev/null 2>/dev/null %}
// RUN: %if optimal-modulo %{ FileCheck %s --check-prefix=OPTIMAL < %t.optimal.json %}

// The FIR's II is bound by the recurrence through memory: its store may
// write what the next iteration loads; the report names the memrefs' note.
// CHECK:      "bounds":{"mii":8,"recurrence":{"bound":8,"distance":1,"latency":8,"operations":[0,1,5,7,8],
// CHECK-SAME: "name":"scf.for in @fir4"
// CHECK-SAME: "notes":["the memory dependence from memref.store ({{[^)]*}}) to memref.load ({{[^)]*}}) at distance 1 is on the bounding recurrence only because two memrefs may alias; distinct-arguments (or llvm.noalias) would remove it"]

// OPTIMAL: "provenOptimal":true
// OPTIMAL-SAME: "scheduler":"optimal"
