// A body of 10,000 loads and 10,000 stores of arguments that may alias is
// scheduled within a bound far above what linear work takes, by each
// scheduler whose size allows it. The recurrence runs through every access
// (each 'memory port' access takes 3 and 2 cycles), and its alias notes are
// printed for each store that precedes the next load.
// RUN: %python %S/Inputs/many-accesses.py 10000 > %t.mlir
// RUN: timeout 60 morva-opt %t.mlir --morva-schedule-loops -o /dev/null 2>&1 | FileCheck %s
// RUN: %if optimal-modulo %{ timeout 60 morva-opt %t.mlir --morva-schedule-loops="scheduler=optimal time-limit=1" -o /dev/null 2>&1 | FileCheck %s %}

// CHECK: remark: II 30000, schedule length 30000; MII 30000 (recurrence bound 30000, resource bound 20000)
// CHECK-COUNT-10000: only because the two memrefs may alias
// CHECK-NOT: only because
// CHECK: resource bound 20000: 20000 operations use 'memory port', limit 1
