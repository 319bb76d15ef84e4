// A loop that yields only block arguments besides its stores: two iter_args
// swapped each iteration (a cycle of values passed on unchanged) and the
// induction variable.
func.func @yields(%x: memref<?xi32>, %y: memref<?xi32>, %n: index) -> (i32, i32) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %zero = arith.constant 0 : i32
  %one = arith.constant 1 : i32
  %r:3 = scf.for %i = %c0 to %n step %c1
      iter_args(%a = %zero, %b = %one, %last = %c0) -> (i32, i32, index) {
    %v = memref.load %x[%i] : memref<?xi32>
    %s = arith.addi %v, %a : i32
    %k = arith.index_cast %last : index to i32
    %t = arith.muli %s, %b : i32
    %u = arith.addi %t, %k : i32
    memref.store %u, %y[%i] : memref<?xi32>
    scf.yield %b, %a, %i : i32, i32, index
  }
  return %r#0, %r#1 : i32, i32
}
