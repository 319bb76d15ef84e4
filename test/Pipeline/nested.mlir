// RUN: morva-opt %s --pass-pipeline="builtin.module(func.func(morva-pipeline-loops{distinct-arguments=true}))" 2>&1 | FileCheck %s
// RUN: morva-opt %s --pass-pipeline="builtin.module(func.func(morva-pipeline-loops))" --dump-pass-pipeline -o /dev/null 2>&1 | FileCheck %s --check-prefix=PRINTED

// The pass runs nested on functions, on several threads: each function's
// loop is pipelined on its own, and no forwarding cast stays behind. The
// printed pipeline holds every option with its default.

// PRINTED: morva-pipeline-loops{cycle-time=0.000000e+00 distinct-arguments=false dot= epilogue=peeled json= max-live=-1 report= scheduler=sdc strict=false target= time-limit=1.000000e+01}

// CHECK: remark: pipelined: II 3, 3 stages
// CHECK: remark: pipelined: II 2, 4 stages
// CHECK-NOT: unrealized_conversion_cast
// CHECK-LABEL: func.func @dot
// CHECK: scf.for
// CHECK-LABEL: func.func @delay
// CHECK: scf.for
func.func @dot(%a: memref<?xf32>, %b: memref<?xf32>, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %zero = arith.constant 0.0 : f32
  %sum = scf.for %i = %c0 to %n step %c1 iter_args(%acc = %zero) -> (f32) {
    %x = memref.load %a[%i] : memref<?xf32>
    %y = memref.load %b[%i] : memref<?xf32>
    %p = arith.mulf %x, %y : f32
    %s = arith.addf %acc, %p : f32
    scf.yield %s : f32
  }
  return %sum : f32
}

func.func @delay(%x: memref<?xi32>, %y: memref<?xi32>) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %c64 = arith.constant 64 : index
  %zero = arith.constant 0 : i32
  %line:2 = scf.for %i = %c0 to %c64 step %c1
      iter_args(%x1 = %zero, %x2 = %zero) -> (i32, i32) {
    %x0 = memref.load %x[%i] : memref<?xi32>
    %p = arith.muli %x0, %x2 : i32
    %s = arith.addi %p, %x1 : i32
    memref.store %s, %y[%i] : memref<?xi32>
    scf.yield %x0, %x1 : i32, i32
  }
  return
}
