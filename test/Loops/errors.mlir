// RUN: morva-opt %s --morva-schedule-loops -verify-diagnostics -o /dev/null
// RUN: not morva-opt %S/Inputs/two-loops.mlir --morva-schedule-loops=target=%S/Inputs/missing.json -o /dev/null 2>&1 | FileCheck %s --check-prefix=MISSING --implicit-check-not=error:
// RUN: not morva-opt %S/Inputs/two-loops.mlir --morva-schedule-loops=target=%S/Inputs/bad-latency.json -o /dev/null 2>&1 | FileCheck %s --check-prefix=BAD-KEY --implicit-check-not=error:
// RUN: not morva-opt %S/Inputs/two-loops.mlir --morva-schedule-loops=target=%s -o /dev/null 2>&1 | FileCheck %s --check-prefix=NOT-JSON --implicit-check-not=error:
// RUN: not morva-opt %S/Inputs/two-loops.mlir --morva-schedule-loops="cycle-time=-1" -o /dev/null 2>&1 | FileCheck %s --check-prefix=CYCLE-TIME --implicit-check-not=error:
// RUN: not morva-opt %S/Inputs/two-loops.mlir --morva-schedule-loops="time-limit=-1" -o /dev/null 2>&1 | FileCheck %s --check-prefix=TIME-LIMIT --implicit-check-not=error:
// RUN: %if optimal-modulo %{ not morva-opt %S/Inputs/two-loops.mlir --morva-schedule-loops="scheduler=optimal cycle-time=2" -o /dev/null 2>&1 | FileCheck %s --check-prefix=OPTIMAL-CHAINING --implicit-check-not=error: %}

// Options and target models that cannot be used are reported once, however
// many loops the file holds, before any loop is touched; the message of a
// bad model stands at its line and column in the model's file and names the
// key; a model that cannot be read at all is reported on the input.
// MISSING: two-loops.mlir:0:0: error: {{.*}}missing.json: cannot read the target model: {{.+}}
// BAD-KEY: {{^}}{{.*}}bad-latency.json:3:31: error: operations.arith.addf.latency: expected an integer in [0, 2^32){{$}}
// NOT-JSON: {{^}}{{.*}}errors.mlir:1:1: error: invalid JSON: expected a value, found '/'{{$}}
// CYCLE-TIME: error: cycle-time must be a non-negative number, got -1{{$}}
// TIME-LIMIT: error: time-limit must be a non-negative number of seconds, got -1{{$}}
// OPTIMAL-CHAINING: error: the optimal scheduler does not chain operations; use scheduler=sdc or scheduler=simplex with a cycle-time

// A loop whose body calls a function cannot be scheduled: the call's
// effects are unknown, and the target model has no entry for it. The loop
// gets the warning, with a note on the call, and the next loop is still
// scheduled.

func.func private @opaque(f32) -> f32

func.func @calls(%v: f32, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  // expected-warning@+1 {{loop not scheduled: 'func.call' has unknown memory effects and no entry in the target model}}
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%a = %v) -> (f32) {
    // expected-note@+1 {{the operation at fault}}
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
    // expected-note@+1 {{recurrence bound 3: the cycle 'arith.addf' -> 'arith.addf' has latency 3 over distance 1}}
    %s = arith.addf %a, %v : f32
    scf.yield %s : f32
  }
  return %r : f32
}
