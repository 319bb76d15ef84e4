// RUN: morva-opt %s --morva-schedule-loops -o %t.mlir 2> %t.err
// RUN: FileCheck %s --check-prefix=OUT < %t.mlir
// RUN: FileCheck %s --check-prefix=DIAG --implicit-check-not=warning: --implicit-check-not=error: < %t.err
// RUN: morva-opt %s --pass-pipeline="builtin.module(func.func(morva-schedule-loops))" -o %t.nested.mlir 2> %t.nested.err
// RUN: FileCheck %s --check-prefix=OUT < %t.nested.mlir
// RUN: FileCheck %s --check-prefix=DIAG --implicit-check-not=warning: --implicit-check-not=error: < %t.nested.err
// RUN: not morva-opt %s --morva-schedule-loops=strict=true -o /dev/null 2>&1 | FileCheck %s --check-prefix=STRICT --implicit-check-not=warning: --implicit-check-not=error:

// One loop that cannot be scheduled loses nothing else: the loop calling a
// function gets one warning that names the call and the reason, the run
// succeeds, and the loops before and after it are written. Under
// strict=true the reason is an error, once, and the run fails. Nested on
// the functions, threaded, the run reports the same.

// OUT-LABEL: func.func @before
// OUT:         } {morva.ii = 3 : i64}
// OUT-LABEL: func.func @calls
// OUT-NOT:     morva.
// OUT-LABEL: func.func @after
// OUT:         } {morva.ii = 3 : i64}

// DIAG:   unschedulable.mlir:34:8: remark: II 3
// DIAG:   unschedulable.mlir:44:8: warning: loop not scheduled: 'func.call' has unknown memory effects and no entry in the target model
// DIAG:   unschedulable.mlir:45:10: note: the operation at fault
// DIAG:   unschedulable.mlir:54:8: remark: II 3

// STRICT: unschedulable.mlir:45:10: error: 'func.call' has unknown memory effects and no entry in the target model

func.func private @opaque(f32) -> f32

func.func @before(%v: f32, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%a = %v) -> (f32) {
    %s = arith.addf %a, %v : f32
    scf.yield %s : f32
  }
  return %r : f32
}

func.func @calls(%v: f32, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%a = %v) -> (f32) {
    %s = func.call @opaque(%a) : (f32) -> f32
    scf.yield %s : f32
  }
  return %r : f32
}

func.func @after(%v: f32, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%a = %v) -> (f32) {
    %s = arith.addf %a, %v : f32
    scf.yield %s : f32
  }
  return %r : f32
}
