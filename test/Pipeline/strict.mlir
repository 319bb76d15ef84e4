// RUN: not morva-opt %s --morva-pipeline-loops=strict=true -o /dev/null 2>&1 | FileCheck %s

// Under strict, a loop that cannot be scheduled fails the run with the
// scheduling error, and the other loops are still pipelined.

// CHECK: error: 'test.effects' has unknown memory effects and no entry in the target model
// CHECK: remark: pipelined: II 3, 3 stages
func.func @unschedulable(%a: memref<?xf32>, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %zero = arith.constant 0.0 : f32
  scf.for %i = %c0 to %n step %c1 {
    "test.effects"(%a) : (memref<?xf32>) -> ()
  }
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%acc = %zero) -> (f32) {
    %x = memref.load %a[%i] : memref<?xf32>
    %y = memref.load %a[%c0] : memref<?xf32>
    %p = arith.mulf %x, %y : f32
    %s = arith.addf %acc, %p : f32
    scf.yield %s : f32
  }
  return %r : f32
}
