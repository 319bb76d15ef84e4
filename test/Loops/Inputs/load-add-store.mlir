// A load, an addition and a store on one array.
func.func @f(%A: memref<8xi32>) {
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] : memref<8xi32>
    %s = arith.addi %v, %v : i32
    affine.store %s, %A[%i] : memref<8xi32>
  }
  return
}
