// A scheduled loop whose addition lost its start time.
func.func @f(%A: memref<8xi32>) {
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] {morva.start_time = 0 : i64} : memref<8xi32>
    %s = arith.addi %v, %v : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64} : memref<8xi32>
  } {morva.ii = 2 : i64, morva.terminator = {morva.start_time = 4 : i64}}
  return
}
