// RUN: morva-opt %s --morva-schedule-loops -o /dev/null
// RUN: not morva-opt %s --morva-schedule-loops=target=%S/Inputs/missing.json -o /dev/null 2>&1 | FileCheck %s --check-prefix=MISSING --implicit-check-not=error
// RUN: not morva-opt %s --morva-schedule-loops=target=%S/Inputs/bad-latency.json -o /dev/null 2>&1 | FileCheck %s --check-prefix=BAD-KEY --implicit-check-not=error
// RUN: not morva-opt %s --morva-schedule-loops=target=%s -o /dev/null 2>&1 | FileCheck %s --check-prefix=NOT-JSON --implicit-check-not=error
// RUN: not morva-opt %s --morva-schedule-loops="cycle-time=-1" -o /dev/null 2>&1 | FileCheck %s --check-prefix=CYCLE-TIME --implicit-check-not=error
// RUN: not morva-opt %s --morva-schedule-loops="time-limit=-1" -o /dev/null 2>&1 | FileCheck %s --check-prefix=TIME-LIMIT --implicit-check-not=error
// RUN: %if optimal-modulo %{ not morva-opt %s --morva-schedule-loops="scheduler=optimal cycle-time=2" -o /dev/null 2>&1 | FileCheck %s --check-prefix=OPTIMAL-CHAINING --implicit-check-not=error %}

// Options and target models that cannot be used are reported once, however
// many loops the file holds, before any loop is touched; the message of a
// bad model names the file and the key.
// MISSING: error: {{.*}}missing.json: cannot read the target model: {{.+}}
// BAD-KEY: error: {{.*}}bad-latency.json: operations.arith.addf.latency: expected an integer in [0, 2^32)
// NOT-JSON: error: {{.*}}bad-options.mlir: invalid JSON: {{.+}}
// CYCLE-TIME: error: cycle-time must be a non-negative number, got -1
// TIME-LIMIT: error: time-limit must be a non-negative number of seconds, got -1
// OPTIMAL-CHAINING: error: the optimal scheduler does not chain operations; use scheduler=sdc or scheduler=simplex with a cycle-time

// The loops themselves schedule with the default options. (The file holds
// no expected-* annotation: MLIR's driver reports unmatched ones when the
// pipeline fails before it runs, even without -verify-diagnostics.)

func.func @two_loops(%v: f32, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%a = %v) -> (f32) {
    %s = arith.addf %a, %v : f32
    scf.yield %s : f32
  }
  %q = scf.for %i = %c0 to %n step %c1 iter_args(%a = %r) -> (f32) {
    %s = arith.mulf %a, %v : f32
    scf.yield %s : f32
  }
  return %q : f32
}
