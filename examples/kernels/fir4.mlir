// A 4-tap FIR filter on integer samples,
//
//   y[i] = 3 * x[i] + 5 * x[i-1] + 5 * x[i-2] + 3 * x[i-3]
//
// that loads each sample once: the three older samples travel in a delay
// line of loop-carried values. The sample loaded in one iteration is
// yielded into %x1, passed on from %x1 to %x2 and from %x2 to %x3, so the
// multiplications by %x1, %x2 and %x3 use the loads of 1, 2 and 3
// iterations before.
//
//   morva-opt examples/kernels/fir4.mlir --morva-schedule-loops
//   morva-opt examples/kernels/fir4.mlir --morva-schedule-loops="scheduler=optimal target=examples/kernels/one-multiplier.json"
//
// %x and %y are arguments, which may be the same buffer: the store of y[i]
// may change the next iteration's sample, so the path from the load through
// the arithmetic to the store is a recurrence (II 8); distinct-arguments=true
// promises they never overlap (II 2). one-multiplier.json describes a target
// with one multiplier and one memory port, where that path and the four
// multiplications on the one multiplier both allow II 4.

func.func @fir4(%x: memref<?xi32>, %y: memref<?xi32>, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %zero = arith.constant 0 : i32
  %h0 = arith.constant 3 : i32
  %h1 = arith.constant 5 : i32
  %line:3 = scf.for %i = %c0 to %n step %c1
      iter_args(%x1 = %zero, %x2 = %zero, %x3 = %zero) -> (i32, i32, i32) {
    %x0 = memref.load %x[%i] : memref<?xi32>
    %p0 = arith.muli %x0, %h0 : i32
    %p1 = arith.muli %x1, %h1 : i32
    %p2 = arith.muli %x2, %h1 : i32
    %p3 = arith.muli %x3, %h0 : i32
    %s0 = arith.addi %p0, %p1 : i32
    %s1 = arith.addi %p2, %p3 : i32
    %s = arith.addi %s0, %s1 : i32
    memref.store %s, %y[%i] : memref<?xi32>
    scf.yield %x0, %x1, %x2 : i32, i32, i32
  }
  return
}
