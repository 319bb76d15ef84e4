// The FIR filter of examples/kernels/fir4.mlir that also returns its delay
// line: the last three samples, which the pipelined loop must hand out as
// the original does, whichever stage loaded them.
func.func @fir4_line(%x: memref<?xi32>, %y: memref<?xi32>, %n: index) -> (i32, i32, i32) {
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
  return %line#0, %line#1, %line#2 : i32, i32, i32
}
