// RUN: morva-opt %s -verify-diagnostics --morva-schedule-loops=target=%S/Inputs/zero-latency-store.json -o /dev/null
// RUN: rm -rf %t && mkdir -p %t && sed 's/expected-/EXPECTED-/' %s > %t/problem-check.mlir
// RUN: not morva-opt %t/problem-check.mlir --morva-schedule-loops="strict=true target=%S/Inputs/zero-latency-store.json" -o /dev/null 2>&1 | FileCheck %s --check-prefix=STRICT --implicit-check-not=error: --implicit-check-not=warning:

// A target model that the problem class cannot take is judged by the
// problem's own check: a store of latency 0 on the limited memory port. The
// loop, whose problem it is, is left unscheduled with one warning that gives
// the check's reason; under strict=true that reason is the error, once, and
// the run fails. (That run reads a copy without the expected-* annotations,
// with the same lines: MLIR 22 reports unmatched ones in a run that fails.)

// STRICT: problem-check.mlir:[[# @LINE + 5]]:3: error: Operator type 'memref.store' using limited resource 'memory port' has zero latency.
func.func @copy(%a: memref<?xi32>, %b: memref<?xi32>, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  // expected-warning@+1 {{loop not scheduled: Operator type 'memref.store' using limited resource 'memory port' has zero latency.}}
  scf.for %i = %c0 to %n step %c1 {
    %v = memref.load %a[%i] : memref<?xi32>
    memref.store %v, %b[%i] : memref<?xi32>
  }
  return
}
