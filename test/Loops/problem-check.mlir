// RUN: morva-opt %s -verify-diagnostics --morva-schedule-loops=target=%S/Inputs/zero-latency-store.json -o /dev/null

// A target model that the problem class cannot take is judged by the
// problem's own check: a store of latency 0 on the limited memory port. The
// error is on the loop, whose problem it is, once.

func.func @copy(%a: memref<?xi32>, %b: memref<?xi32>, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  // expected-error@+1 {{Operator type 'memref.store' using limited resource 'memory port' has zero latency.}}
  scf.for %i = %c0 to %n step %c1 {
    %v = memref.load %a[%i] : memref<?xi32>
    memref.store %v, %b[%i] : memref<?xi32>
  }
  return
}
