// RUN: morva-opt %s --morva-schedule 2>&1 | FileCheck %s
// RUN: morva-opt %s --morva-schedule-loops 2>&1 | FileCheck %s --check-prefix=LOOPS
// RUN: morva-opt %s --morva-check 2>&1 | FileCheck %s --check-prefix=QUIET

// A file in the registered dialects without any problem or innermost
// scf.for or affine.for loop reads, and the scheduling passes say that they
// found nothing to schedule instead of printing the file back silently; the
// other passes have nothing to say.

// CHECK: nothing-to-schedule.mlir:0:0: warning: nothing to schedule: no operation has a 'morva.problem' attribute
// CHECK: func.func @straight
// LOOPS: nothing-to-schedule.mlir:0:0: warning: nothing to schedule: no innermost scf.for or affine.for loop
// LOOPS: func.func @straight
// QUIET-NOT: warning
func.func @straight(%a: f32, %b: f32) -> f32 {
  %s = arith.addf %a, %b : f32
  return %s : f32
}

func.func @count_down(%n: i32) -> i32 {
  %c1 = arith.constant 1 : i32
  %c0 = arith.constant 0 : i32
  %r = scf.while (%i = %n) : (i32) -> i32 {
    %more = arith.cmpi sgt, %i, %c0 : i32
    scf.condition(%more) %i : i32
  } do {
  ^bb0(%i: i32):
    %next = arith.subi %i, %c1 : i32
    scf.yield %next : i32
  }
  return %r : i32
}
