// REQUIRES: mlir-runner
// RUN: morva-opt %s --morva-schedule-loops -o %t.scheduled.mlir
// RUN: %mlir_opt %t.scheduled.mlir --convert-scf-to-cf --convert-cf-to-llvm \
// RUN:   --convert-arith-to-llvm --convert-func-to-llvm --reconcile-unrealized-casts \
// RUN:   | %mlir_runner -e main -entry-point-result=void \
// RUN:       -shared-libs=%mlir_lib_dir/libmlir_runner_utils.so,%mlir_lib_dir/libmlir_c_runner_utils.so \
// RUN:   | FileCheck %s

// The execution tests' tools are those of the MLIR that morva-opt is built
// against: that release's mlir-opt reads what morva-opt writes, schedule
// attributes included, lowers it, and its runner runs it with its runtime
// libraries. 0 + 1 + ... + 9 = 45.
// CHECK: 45

func.func private @printI64(i64)
func.func private @printNewline()

func.func @sum(%n: index) -> i64 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %zero = arith.constant 0 : i64
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%a = %zero) -> (i64) {
    %v = arith.index_cast %i : index to i64
    %s = arith.addi %a, %v : i64
    scf.yield %s : i64
  }
  return %r : i64
}

func.func @main() {
  %c10 = arith.constant 10 : index
  %r = call @sum(%c10) : (index) -> i64
  call @printI64(%r) : (i64) -> ()
  call @printNewline() : () -> ()
  return
}
