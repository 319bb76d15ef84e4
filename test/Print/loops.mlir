// RUN: morva-opt %s --morva-print-schedule -o /dev/null | FileCheck %s --match-full-lines --strict-whitespace
// RUN: morva-opt %s --morva-verify -o /dev/null 2>&1 | count 0
// RUN: cd %morva_src_root/examples/kernels
// RUN: morva-opt fir4.mlir --morva-schedule-loops=target=one-multiplier.json --mlir-print-debuginfo 2>/dev/null \
// RUN:   | morva-opt --morva-print-schedule=target=one-multiplier.json -o /dev/null | FileCheck %s --check-prefix=FIR --match-full-lines --strict-whitespace
// RUN: morva-opt fir4.mlir --morva-schedule-loops 2>/dev/null | morva-opt --morva-verify -o /dev/null 2>&1 | FileCheck %s --check-prefix=ONLY-LOOPS
// RUN: not morva-opt %S/Inputs/bad-loop-schedule.mlir --morva-print-schedule 2>&1 | FileCheck %s --check-prefix=BAD --implicit-check-not=error: --implicit-check-not="loop affine.for"

// --morva-print-schedule shows the loops that the loop pass scheduled
// beside the problems of a file, in program order: the loop's problem is
// built again from the IR with the target model (the built-in one unless
// `target=` names another), and its operations are named by their position
// in the body. The FIR on one multiplier: four multiplications in four
// slots.
// FIR:loop scf.for at fir4.mlir:27:13 (modulo)
// FIR-NEXT:  II: 4
// FIR-NEXT:  step 0: #2 arith.muli
// FIR-NEXT:  step 1: #0 memref.load, #3 arith.muli
// FIR-NEXT:  step 2: #4 arith.muli
// FIR-NEXT:  step 3: #1 arith.muli, #6 arith.addi
// FIR-NEXT:  step 4: #5 arith.addi, #7 arith.addi, #8 memref.store
// FIR-NEXT:  step 5: #9 scf.yield
// FIR-NEXT:  reservation table (resource type x slot):
// FIR-NEXT:    resource type          slot 0           slot 1          slot 2         slot 3
// FIR-NEXT:    memory port (limit 1)  #8 memref.store  #0 memref.load  -              -
// FIR-NEXT:    multiplier (limit 1)   #2 arith.muli    #3 arith.muli   #4 arith.muli  #1 arith.muli

// A loop whose elided terminator's start time is its copy on the loop, a
// problem, and a loop scheduled with a cycle time, whose steps show the
// start times in cycle, shown in this order; --morva-verify checks the
// problem and passes over the loops without a word.
// CHECK:loop affine.for at {{.*}}loops.mlir:[[# @LINE + 10]]:3 (modulo)
// CHECK-NEXT:  II: 2
// CHECK-NEXT:  step 0: #0 affine.load
// CHECK-NEXT:  step 2: #1 arith.addi
// CHECK-NEXT:  step 3: #2 affine.store
// CHECK-NEXT:  step 4: #3 affine.yield
// CHECK-NEXT:  reservation table (resource type x slot):
// CHECK-NEXT:    resource type          slot 0          slot 1
// CHECK-NEXT:    memory port (limit 1)  #0 affine.load  #2 affine.store
func.func @modulo(%A: memref<8xi32>) {
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] {morva.start_time = 0 : i64} : memref<8xi32>
    %s = arith.addi %v, %v {morva.start_time = 2 : i64} : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64} : memref<8xi32>
  } {morva.ii = 2 : i64, morva.terminator = {morva.start_time = 4 : i64}}
  return
}

// CHECK-EMPTY:
// CHECK-NEXT:problem 'between' (base)
// CHECK-NEXT:  step 0: a
"test.problem"() ({
  "test.op"() {morva.name = "a", morva.opr = "t", morva.start_time = 0} : () -> ()
}) {morva.problem = "base", morva.name = "between", morva.operator_types = [{name = "t", latency = 1}]} : () -> ()

// CHECK-EMPTY:
// CHECK-NEXT:loop affine.for at {{.*}}loops.mlir:[[# @LINE + 7]]:3 (chaining-cyclic)
// CHECK-NEXT:  II: 1
// CHECK-NEXT:  step 0: #0 affine.load (z=0)
// CHECK-NEXT:  step 2: #1 arith.addi (z=0.2)
// CHECK-NEXT:  step 3: #2 affine.store (z=0.2)
// CHECK-NEXT:  step 4: #3 affine.yield (z=0)
func.func @chaining(%A: memref<8xi32>, %B: memref<8xi32>) {
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] {morva.start_time = 0 : i64, morva.start_time_in_cycle = 0.0 : f32} : memref<8xi32>
    %s = arith.addi %v, %v {morva.start_time = 2 : i64, morva.start_time_in_cycle = 0.2 : f32} : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64, morva.start_time_in_cycle = 0.2 : f32} : memref<8xi32>
  } {morva.ii = 1 : i64, morva.terminator = {morva.start_time = 4 : i64, morva.start_time_in_cycle = 0.0 : f32}}
  return
}

// A file of loop schedules alone holds nothing that --morva-verify checks;
// it says so, and points at the pass that does.
// ONLY-LOOPS: warning: no problem to verify; the schedules of loops are verified by --morva-verify-loops

// A malformed loop schedule fails the view, which then prints nothing.
// BAD: bad-loop-schedule.mlir:5:10: error: has no 'morva.start_time'
