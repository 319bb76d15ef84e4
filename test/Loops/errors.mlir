// RUN: morva-opt %s --morva-schedule-loops -verify-diagnostics -o /dev/null

// A loop whose body calls a function cannot be scheduled: the call's
// effects are unknown to the target model. The error is on the call, and
// the next loop is still scheduled.

func.func private @opaque(f32) -> f32

func.func @calls(%v: f32, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%a = %v) -> (f32) {
    // expected-error@+1 {{'func.call' has memory effects and no entry in the target model}}
    %s = func.call @opaque(%a) : (f32) -> f32
    scf.yield %s : f32
  }
  return %r : f32
}

func.func @adds(%v: f32, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  // expected-remark@+1 {{II 3}}
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%a = %v) -> (f32) {
    %s = arith.addf %a, %v : f32
    scf.yield %s : f32
  }
  return %r : f32
}
