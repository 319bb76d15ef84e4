// A matrix-vector product, y = A x, on an 8x8 matrix:
//
//   for (i = 0; i < 8; ++i) {
//     acc = 0
//     for (j = 0; j < 8; ++j)
//       acc = acc + A[i][j] * x[j]
//     y[i] = acc
//   }
//
//   morva-opt examples/kernels/matvec.mlir --morva-schedule-loops
//
// Only the innermost loop is scheduled: the outer one holds a loop. Its
// body is a dot product of one row with x.

func.func @matvec(%A: memref<8x8xf32>, %x: memref<8xf32>, %y: memref<8xf32>) {
  %zero = arith.constant 0.0 : f32
  affine.for %i = 0 to 8 {
    %row = affine.for %j = 0 to 8 iter_args(%acc = %zero) -> (f32) {
      %a = affine.load %A[%i, %j] : memref<8x8xf32>
      %v = affine.load %x[%j] : memref<8xf32>
      %p = arith.mulf %a, %v : f32
      %s = arith.addf %acc, %p : f32
      affine.yield %s : f32
    }
    affine.store %row, %y[%i] : memref<8xf32>
  }
  return
}
