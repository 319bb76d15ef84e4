// RUN: morva-opt %s --morva-schedule-loops=target=%S/Inputs/extends-default.json | FileCheck %s
// RUN: morva-opt %s --morva-schedule-loops | FileCheck %s --check-prefix=DEFAULT

// A target file that extends the built-in model changes what it names and
// keeps the rest: the loads and the store keep their built-in latencies, the
// addition takes 2 steps instead of 1, math.ctlz (unknown to the built-in
// model) 3, and the memory port serves three accesses per step, so the
// three accesses of an iteration fit into an II of 1.
// CHECK-LABEL: func.func @sum
// CHECK: memref.load {{.*}}morva.start_time = 0
// CHECK: memref.load {{.*}}morva.start_time = 0
// CHECK: arith.addi {{.*}}morva.start_time = 2
// CHECK: math.ctlz {{.*}}morva.start_time = 4
// CHECK: memref.store {{.*}}morva.start_time = 7
// CHECK: morva.ii = 1

// With the built-in model alone the one memory port takes three steps.
// DEFAULT: morva.ii = 3
func.func @sum(%a: memref<64xi32> {llvm.noalias}, %b: memref<64xi32> {llvm.noalias}, %c: memref<64xi32> {llvm.noalias}) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %c64 = arith.constant 64 : index
  scf.for %i = %c0 to %c64 step %c1 {
    %x = memref.load %a[%i] : memref<64xi32>
    %y = memref.load %b[%i] : memref<64xi32>
    %s = arith.addi %x, %y : i32
    %t = math.ctlz %s : i32
    memref.store %t, %c[%i] : memref<64xi32>
  }
  return
}
