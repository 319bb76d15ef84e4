// RUN: morva-opt %s --morva-schedule-loops=cycle-time=1.0 2>&1 | FileCheck %s --check-prefix=WIDE
// RUN: morva-opt %s --morva-schedule-loops="scheduler=simplex cycle-time=0.3" 2>&1 | FileCheck %s --check-prefix=NARROW

// With a cycle time the loop is a chaining cyclic problem: the logic
// operations (no latency, delays of 0.1 to 0.2) chain within one time step
// while their delays fit, the start times in cycle are written, and the
// remark has no resource bound. In a cycle of 0.3 the chain of xor, shift
// and or no longer fits into one step, and one iteration takes a step more.

// WIDE:   remark: II 1, schedule length 2; MII 1 (recurrence bound 1), so II 1 is optimal; MaxLive 0{{$}}
// WIDE:   arith.ori {{.*}}{morva.start_time = 2 : i64, morva.start_time_in_cycle = 5.000000e-01 : f32}
// NARROW: remark: II 1, schedule length 3; MII 1 (recurrence bound 1), so II 1 is optimal; MaxLive 1{{$}}
// NARROW: arith.ori {{.*}}{morva.start_time = 3 : i64, morva.start_time_in_cycle = 2.000000e-01 : f32}
func.func @mix(%a: memref<?xi32>, %n: index, %k: i32) -> i32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %z = arith.constant 0 : i32
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%h = %z) -> (i32) {
    %v = memref.load %a[%i] : memref<?xi32>
    %x = arith.xori %h, %v : i32
    %s = arith.shli %x, %k : i32
    %o = arith.ori %s, %x : i32
    scf.yield %o : i32
  }
  return %r : i32
}
