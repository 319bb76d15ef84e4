// REQUIRES: optimal-modulo
// RUN: morva-opt %s --morva-schedule-loops="scheduler=optimal time-limit=0" -verify-diagnostics -o /dev/null
// RUN: morva-opt %s --morva-schedule-loops="scheduler=optimal time-limit=0" -o /dev/null 2>/dev/null
// RUN: morva-opt %s --pass-pipeline="builtin.module(func.func(morva-schedule-loops{scheduler=optimal time-limit=0}))" -verify-diagnostics -o /dev/null

// -verify-diagnostics exits 0 whether or not the pass failed; the second
// run checks that morva-opt succeeds, since a bound given up is no failure.

// The time limit of the optimal scheduler bounds its whole call, the
// recurrence bound and the starting heuristic included, also as the loop
// pass, which takes the scheduler's bound for its remark instead of
// computing it again. With a limit of 0 the bound is given up at once:
// the remark gives what is proven of it, and the schedule is the
// heuristic's fallback, every operation on the memory port at a step of its
// own and the II its makespan.
func.func @sum(%a: memref<?xf32>, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %zero = arith.constant 0.0 : f32
  // expected-remark@+1 {{II 5, schedule length 5; MII 1 (recurrence bound at least 1, resource bound 1); IIs 1 to 4 are undecided}}
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%acc = %zero) -> (f32) {
    %x = memref.load %a[%i] : memref<?xf32>
    %s = arith.addf %acc, %x : f32
    scf.yield %s : f32
  }
  return %r : f32
}
