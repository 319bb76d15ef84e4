// The dot product of two vectors, with the running sum in a loop-carried
// value (iter_args):
//
//   acc = 0
//   for (i = 0; i < n; ++i)
//     acc = acc + a[i] * b[i]
//
//   morva-opt examples/kernels/dot-product.mlir --morva-schedule-loops
//
// The addition waits for the sum of the previous iteration, so the latency
// of one floating-point addition bounds the II from below; the two loads
// share the one memory port of the default target model, which allows a new
// iteration every two steps at best.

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
