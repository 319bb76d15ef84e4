// Prefix sums, y[i] = x[0] + ... + x[i], written two ways.
//
//   morva-opt examples/kernels/prefix-sums.mlir --morva-schedule-loops
//
// @running keeps the sum so far in a loop-carried value: the addition
// waits for the previous iteration's sum (distance 1). Since %x and %y may
// be the same buffer, the store of y[i] may also change what the next
// iteration loads, which is the longer recurrence.
//
// @in_memory sums in place, y[i] = y[i] + y[i-1], reading the previous sum
// back from memory. The affine dependence analysis finds that the store of
// y[i] is the load of y[i-1] of the next iteration, distance 1 exactly, and
// that it is no later load of y[i]: the recurrence runs from the load of
// y[i-1] through the addition and the store.

func.func @running(%x: memref<?xi32>, %y: memref<?xi32>, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %zero = arith.constant 0 : i32
  %total = scf.for %i = %c0 to %n step %c1 iter_args(%sum = %zero) -> (i32) {
    %v = memref.load %x[%i] : memref<?xi32>
    %s = arith.addi %sum, %v : i32
    memref.store %s, %y[%i] : memref<?xi32>
    scf.yield %s : i32
  }
  return
}

func.func @in_memory(%y: memref<1024xi32>) {
  affine.for %i = 1 to 1024 {
    %prev = affine.load %y[%i - 1] : memref<1024xi32>
    %v = affine.load %y[%i] : memref<1024xi32>
    %s = arith.addi %v, %prev : i32
    affine.store %s, %y[%i] : memref<1024xi32>
  }
  return
}
