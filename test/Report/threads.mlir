// The dot, report and json files of a run hold every loop of the run once,
// in program order, whether the pass runs on the module or nested on each
// function, threaded or not: 400 functions with 0, 1 or 2 loops each.
// RUN: %python %S/Inputs/many-functions.py 400 > %t.in.mlir
// RUN: morva-opt %t.in.mlir -o /dev/null 2>/dev/null --pass-pipeline="builtin.module(func.func(morva-schedule-loops{dot=%t.thr.dot report=%t.thr.html json=%t.thr.json}))"
// RUN: morva-opt %t.in.mlir -o /dev/null 2>/dev/null --mlir-disable-threading --pass-pipeline="builtin.module(func.func(morva-schedule-loops{dot=%t.seq.dot report=%t.seq.html json=%t.seq.json}))"
// RUN: morva-opt %t.in.mlir -o /dev/null 2>/dev/null "--morva-schedule-loops=dot=%t.mod.dot report=%t.mod.html json=%t.mod.json"
// RUN: cmp %t.thr.dot %t.seq.dot
// RUN: cmp %t.thr.dot %t.mod.dot
// RUN: cmp %t.thr.json %t.seq.json
// RUN: cmp %t.thr.json %t.mod.json
// RUN: cmp %t.thr.html %t.seq.html
// RUN: cmp %t.thr.html %t.mod.html
// RUN: grep -c "^digraph G {" %t.thr.dot | FileCheck %s --check-prefix=GRAPHS
// RUN: grep -o '"name":"scf.for in @f[0-9]*"' %t.thr.json | FileCheck %s --check-prefix=ORDER
// Standard output gets the same graphs, once the run is over.
// RUN: morva-opt %t.in.mlir -o /dev/null 2>/dev/null --pass-pipeline="builtin.module(func.func(morva-schedule-loops{dot=-}))" > %t.thr.out
// RUN: morva-opt %t.in.mlir -o /dev/null 2>/dev/null --mlir-disable-threading --pass-pipeline="builtin.module(func.func(morva-schedule-loops{dot=-}))" > %t.seq.out
// RUN: cmp %t.thr.out %t.thr.dot
// RUN: cmp %t.seq.out %t.thr.dot

// 133 functions with one loop and 133 with two.
// GRAPHS: 399

// ORDER:      "name":"scf.for in @f1"
// ORDER-NEXT: "name":"scf.for in @f2"
// ORDER-NEXT: "name":"scf.for in @f2"
// ORDER-NEXT: "name":"scf.for in @f4"
// ORDER-NEXT: "name":"scf.for in @f5"
// ORDER-NEXT: "name":"scf.for in @f5"
// ORDER-NEXT: "name":"scf.for in @f7"
// ORDER:      "name":"scf.for in @f397"
// ORDER-NEXT: "name":"scf.for in @f398"
// ORDER-NEXT: "name":"scf.for in @f398"
// ORDER-NOT:  "name"

// A file that cannot be written fails the run with one error, on the first
// loop of the instance that wrote last, however many instances there are.
// RUN: not morva-opt %t.in.mlir -o /dev/null --pass-pipeline="builtin.module(func.func(morva-schedule-loops{report=%t.missing/r.html}))" 2>&1 | grep -c "error:" | FileCheck %s --check-prefix=ONE-ERROR
// RUN: not morva-opt %t.in.mlir -o /dev/null --pass-pipeline="builtin.module(func.func(morva-schedule-loops{report=%t.missing/r.html}))" 2>&1 | FileCheck %s --check-prefix=UNWRITABLE
// ONE-ERROR:  1
// UNWRITABLE: error: cannot open report file '{{.*}}r.html': {{.+}}
