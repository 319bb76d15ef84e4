// RUN: morva-opt %s --morva-schedule-loops -o /dev/null 2>&1 | FileCheck %s

// The alias note names the fix only where it would help: here the load
// reads through a memref selected from both arguments, so %y escapes and
// marking it llvm.noalias (or distinct-arguments=true) would not make the
// store and the next load independent.

// CHECK:      remark: II 6, schedule length 6; MII 6 (recurrence bound 6, resource bound 2), so II 6 is optimal; MaxLive 0{{$}}
// CHECK:      note: recurrence bound 6: the cycle 'memref.load' -> 'arith.addf' -> 'memref.store' -> 'memref.load' has latency 6 over distance 1{{$}}
// CHECK:      note: 'memref.store' on %arg1 (argument 1) precedes 'memref.load' on %0 of the next iteration only because the two memrefs may alias{{$}}
func.func @escaping(%x: memref<?xf32>, %y: memref<?xf32>, %p: i1, %v: f32, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %s = arith.select %p, %x, %y : memref<?xf32>
  scf.for %i = %c0 to %n step %c1 {
    %a = memref.load %s[%i] : memref<?xf32>
    %b = arith.addf %a, %v : f32
    memref.store %b, %y[%i] : memref<?xf32>
  }
  return
}
