// REQUIRES: asserts
// RUN: morva-opt %S/stages.mlir --morva-schedule-loops="distinct-arguments=true" \
// RUN:   -debug-only=morva-stage-scheduler -o /dev/null 2>&1 | FileCheck %s

// The trace of the re-staging of stages.mlir: the load of %a (operation #0
// of the loop body) moves one stage later twice, each move shortening the
// lifetime of its value by the II, and the new stages are written since
// MaxLive falls.
// CHECK:      move 1 operation(s) from #0 'memref.load' one stage later: lifetimes touched 7 -> 4
// CHECK-NEXT: move 1 operation(s) from #0 'memref.load' one stage later: lifetimes touched 4 -> 1
// CHECK-NEXT: stages written: lifetimes 8 -> 2, MaxLive 3 -> 1
