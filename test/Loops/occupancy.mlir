// RUN: morva-opt %s --morva-schedule-loops=target=%S/Inputs/non-pipelined-multiplier.json -o /dev/null 2>&1 | FileCheck %s
// RUN: %if optimal-modulo %{ morva-opt %s --morva-schedule-loops="scheduler=optimal target=%S/Inputs/non-pipelined-multiplier.json" -o /dev/null 2>&1 | FileCheck %s %}

// A target model's resource type may hold its unit for several steps: here
// the one multiplier is busy for 2 steps per multiplication, so the two
// multiplications of an iteration need 4 slots, and the resource bound
// that the remark explains says so.

// CHECK: remark: II 4, schedule length 4; MII 4 (recurrence bound 2, resource bound 4), so II 4 is optimal; MaxLive {{[0-9]+}}
// CHECK: note: resource bound 4: 2 operations use 'multiplier', limit 1, each holding it for 2 steps{{$}}
func.func @two_products(%v: i32, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%a = %v) -> (i32) {
    %m1 = arith.muli %a, %v : i32
    %m2 = arith.muli %v, %v : i32
    %s = arith.addi %m1, %m2 : i32
    scf.yield %s : i32
  }
  return
}
