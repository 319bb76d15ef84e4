// RUN: morva-opt %s --morva-schedule 2>&1 | FileCheck %s
// RUN: morva-opt %s --morva-check 2>&1 | FileCheck %s --check-prefix=QUIET

// A file in the registered dialects without any problem reads, and the
// scheduling pass says that it found nothing to schedule instead of
// printing the file back silently; the other passes have nothing to say.

// CHECK: nothing-to-schedule.mlir:0:0: warning: nothing to schedule: no operation has a 'morva.problem' attribute
// CHECK: func.func @straight
// QUIET-NOT: warning
func.func @straight(%a: f32, %b: f32) -> f32 {
  %s = arith.addf %a, %b : f32
  return %s : f32
}
