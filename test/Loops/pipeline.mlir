// RUN: morva-opt %s --pass-pipeline="builtin.module(func.func(morva-schedule-loops))" --dump-pass-pipeline -o /dev/null 2>&1 | FileCheck %s --check-prefix=PRINTED
// RUN: morva-opt %s -verify-diagnostics -o /dev/null --pass-pipeline="builtin.module(func.func(morva-schedule-loops{cycle-time=0.000000e+00 distinct-arguments=false dot= json= max-live=-1 report= scheduler=sdc strict=false target= time-limit=1.000000e+01}))"

// The pass runs nested on functions, and the pipeline printed with its
// default options (as a reproducer holds it) runs as the default pass: no
// chaining, no DOT file, the built-in target model. A function without a
// loop is no cause for a warning: the file as a whole has a loop.

// PRINTED: morva-schedule-loops{cycle-time=0.000000e+00 distinct-arguments=false dot= json= max-live=-1 report= scheduler=sdc strict=false target= time-limit=1.000000e+01}
func.func @sum(%a: memref<?xf32>, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %zero = arith.constant 0.0 : f32
  // expected-remark@+1 {{II 3, schedule length 5; MII 3 (recurrence bound 3, resource bound 1), so II 3 is optimal}}
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%acc = %zero) -> (f32) {
    %x = memref.load %a[%i] : memref<?xf32>
    // expected-note@+1 {{recurrence bound 3: the cycle 'arith.addf' -> 'arith.addf' has latency 3 over distance 1}}
    %s = arith.addf %acc, %x : f32
    scf.yield %s : f32
  }
  return %r : f32
}

func.func @straight(%a: f32, %b: f32) -> f32 {
  %s = arith.addf %a, %b : f32
  return %s : f32
}
