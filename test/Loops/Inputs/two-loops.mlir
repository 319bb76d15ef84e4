// Input of the runs of errors.mlir whose options or target model cannot be
// used: two loops that schedule with the default options, and no expected-*
// annotation, since MLIR 22's driver reports the unmatched ones of a run
// that fails, even without -verify-diagnostics.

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
