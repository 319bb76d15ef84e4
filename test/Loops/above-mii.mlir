// RUN: morva-opt %s --morva-schedule-loops=target=%S/Inputs/slow-multiplier.json -o /dev/null 2>&1 | FileCheck %s --check-prefix=SDC
// RUN: %if optimal-modulo %{ morva-opt %s --morva-schedule-loops="scheduler=optimal target=%S/Inputs/slow-multiplier.json" -o /dev/null 2>&1 | FileCheck %s --check-prefix=PROVEN %}
// RUN: %if optimal-modulo %{ morva-opt %s --morva-schedule-loops="scheduler=optimal time-limit=0 target=%S/Inputs/slow-multiplier.json" -o /dev/null 2>&1 | FileCheck %s --check-prefix=UNDECIDED %}

// Where no schedule meets MII the remark says what is known of the IIs in
// between. Each multiplication takes 2 steps on the one multiplier, and the
// first uses the second's result of two iterations before: 4 steps over
// distance 2 and two uses of the multiplier both give MII 2. At II 2 the
// second multiplication must start exactly 2 steps after the first, in the
// same slot of the multiplier, so the least II is 3. A heuristic says that
// it did not reach MII; the exact scheduler proves II 2 infeasible, or with
// no time at all leaves it undecided: its cap bounds the recurrence bound
// and the heuristic too, which then takes its fallback schedule.

// SDC:       remark: II 3, schedule length 4; MII 2 (recurrence bound 2, resource bound 2); the sdc scheduler did not reach MII; MaxLive 0{{$}}
// PROVEN:    remark: II 3, schedule length 4; MII 2 (recurrence bound 2, resource bound 2); every II below 3 is proven infeasible, so II 3 is optimal; MaxLive 0; schedule length 4 is proven least at II 3, MaxLive 0 is proven least at that length{{$}}
// UNDECIDED: remark: II 4, schedule length 4; MII 2 (recurrence bound at least 1, resource bound 2); IIs 2 to 3 are undecided; MaxLive 0; schedule length 4 is not proven least at II 4, MaxLive 0 is proven least at that length{{$}}
func.func @square_twice(%v: i32, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %r:2 = scf.for %i = %c0 to %n step %c1 iter_args(%a = %v, %b = %v) -> (i32, i32) {
    %m1 = arith.muli %b, %b : i32
    %m2 = arith.muli %m1, %m1 : i32
    scf.yield %m2, %a : i32, i32
  }
  return
}
