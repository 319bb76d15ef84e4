// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-verify-loops -o /dev/null
// RUN: not morva-opt %s -split-input-file --morva-verify-loops 2>/dev/null | FileCheck %s --check-prefix=REJECTED

// Schedule attributes that are missing, malformed or out of place are
// errors on the operation that carries or lacks them. -verify-diagnostics
// exits 0 once the expected errors match, so the second run goes without
// it: morva-opt prints the module of every split it accepts and nothing for
// one it rejects, so the only modules in its output are those of the two
// splits meant to pass.

// The loop pass's output for a load, an addition and a store: accepted.
// Problem files are left to --morva-verify, and a loop without any schedule
// attribute (one the loop pass could not schedule) is not checked.
// REJECTED:      module {
// REJECTED-NEXT:   func.func @accepted
func.func @accepted(%A: memref<8xi32>) {
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] {morva.start_time = 0 : i64} : memref<8xi32>
    %s = arith.addi %v, %v {morva.start_time = 2 : i64} : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64} : memref<8xi32>
  } {morva.ii = 2 : i64, morva.terminator = {morva.start_time = 4 : i64}}
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] : memref<8xi32>
    affine.store %v, %A[%i] : memref<8xi32>
  }
  return
}
"test.problem"() ({
  "test.op"() {morva.start_time = 0} : () -> ()
}) {morva.problem = "base"} : () -> ()

// -----

// Start times are read in their whole range: the schedule above shifted
// beyond 2^31 is still accepted...
// REJECTED:      module {
// REJECTED-NEXT:   func.func @shifted
// REJECTED-NOT:  module
func.func @shifted(%A: memref<8xi32>) {
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] {morva.start_time = 4294967290 : i64} : memref<8xi32>
    %s = arith.addi %v, %v {morva.start_time = 4294967292 : i64} : i32
    affine.store %s, %A[%i] {morva.start_time = 4294967293 : i64} : memref<8xi32>
  } {morva.ii = 2 : i64, morva.terminator = {morva.start_time = 4294967294 : i64}}
  return
}

// -----

// ... and one beyond 2^32 - 1 is not.
func.func @start_time_out_of_range(%A: memref<8xi32>) {
  affine.for %i = 0 to 8 {
    // expected-error@+1 {{'morva.start_time' must be an integer in [0, 2^32), got 4294967296 : i64}}
    %v = affine.load %A[%i] {morva.start_time = 4294967296 : i64} : memref<8xi32>
    %s = arith.addi %v, %v {morva.start_time = 2 : i64} : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64} : memref<8xi32>
  } {morva.ii = 2 : i64, morva.terminator = {morva.start_time = 4 : i64}}
  return
}

// -----

// A loop whose operations have start times needs its II.
func.func @no_ii(%A: memref<8xi32>) {
  // expected-error@+1 {{has no 'morva.ii'}}
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] {morva.start_time = 0 : i64} : memref<8xi32>
    %s = arith.addi %v, %v {morva.start_time = 2 : i64} : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64} : memref<8xi32>
  } {morva.terminator = {morva.start_time = 4 : i64}}
  return
}

// -----

func.func @ii_not_integer(%A: memref<8xi32>) {
  // expected-error@+1 {{'morva.ii' must be an integer in [0, 2^32), got "two"}}
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] {morva.start_time = 0 : i64} : memref<8xi32>
    %s = arith.addi %v, %v {morva.start_time = 2 : i64} : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64} : memref<8xi32>
  } {morva.ii = "two", morva.terminator = {morva.start_time = 4 : i64}}
  return
}

// -----

// An II of 0 is read, then rejected by the problem's own verification.
func.func @ii_zero(%A: memref<8xi32>) {
  // expected-error@+1 {{Invalid initiation interval}}
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] {morva.start_time = 0 : i64} : memref<8xi32>
    %s = arith.addi %v, %v {morva.start_time = 2 : i64} : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64} : memref<8xi32>
  } {morva.ii = 0 : i64, morva.terminator = {morva.start_time = 4 : i64}}
  return
}

// -----

// Every operation of the body needs its start time.
func.func @no_start_time(%A: memref<8xi32>) {
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] {morva.start_time = 0 : i64} : memref<8xi32>
    // expected-error@+1 {{has no 'morva.start_time'}}
    %s = arith.addi %v, %v : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64} : memref<8xi32>
  } {morva.ii = 2 : i64, morva.terminator = {morva.start_time = 4 : i64}}
  return
}

// -----

func.func @negative_start_time(%A: memref<8xi32>) {
  affine.for %i = 0 to 8 {
    // expected-error@+1 {{'morva.start_time' must be an integer in [0, 2^32), got -1 : i64}}
    %v = affine.load %A[%i] {morva.start_time = -1 : i64} : memref<8xi32>
    %s = arith.addi %v, %v {morva.start_time = 2 : i64} : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64} : memref<8xi32>
  } {morva.ii = 2 : i64, morva.terminator = {morva.start_time = 4 : i64}}
  return
}

// -----

// A malformed copy of the terminator's start time is reported on the loop,
// which carries it.
func.func @terminator_copy_malformed(%A: memref<8xi32>) {
  // expected-error@+1 {{'morva.start_time' in 'morva.terminator' must be an integer in [0, 2^32), got 4.000000e+00 : f32}}
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] {morva.start_time = 0 : i64} : memref<8xi32>
    %s = arith.addi %v, %v {morva.start_time = 2 : i64} : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64} : memref<8xi32>
  } {morva.ii = 2 : i64, morva.terminator = {morva.start_time = 4.0 : f32}}
  return
}

// -----

func.func @terminator_not_dictionary(%A: memref<8xi32>) {
  // expected-error@+1 {{'morva.terminator' must be a dictionary, got 4 : i64}}
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] {morva.start_time = 0 : i64} : memref<8xi32>
    %s = arith.addi %v, %v {morva.start_time = 2 : i64} : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64} : memref<8xi32>
  } {morva.ii = 2 : i64, morva.terminator = 4 : i64}
  return
}

// -----

func.func @terminator_unknown_key(%A: memref<8xi32>) {
  // expected-error@+1 {{'morva.terminator' has unknown key 'morva.stage'; expected 'morva.start_time' or 'morva.start_time_in_cycle'}}
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] {morva.start_time = 0 : i64} : memref<8xi32>
    %s = arith.addi %v, %v {morva.start_time = 2 : i64} : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64} : memref<8xi32>
  } {morva.ii = 2 : i64, morva.terminator = {morva.start_time = 4 : i64, morva.stage = 0 : i64}}
  return
}

// -----

// Start times in cycle belong to a schedule made with a cycle time; verified
// without one, the mismatch is reported once, on the first operation.
func.func @chaining_schedule(%A: memref<8xi32>) {
  affine.for %i = 0 to 8 {
    // expected-error@+1 {{'morva.start_time_in_cycle' belongs to a chaining schedule (one computed with a cycle time), and this problem has no delays}}
    %v = affine.load %A[%i] {morva.start_time = 0 : i64, morva.start_time_in_cycle = 0.0 : f32} : memref<8xi32>
    %s = arith.addi %v, %v {morva.start_time = 2 : i64, morva.start_time_in_cycle = 0.0 : f32} : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64, morva.start_time_in_cycle = 0.2 : f32} : memref<8xi32>
  } {morva.ii = 2 : i64, morva.terminator = {morva.start_time = 4 : i64, morva.start_time_in_cycle = 0.0 : f32}}
  return
}

// -----

// The loop pass schedules only innermost scf.for and affine.for loops.
func.func @outer_loop(%A: memref<8xi32>) {
  // expected-error@+1 {{'morva.ii' is only valid on an innermost scf.for or affine.for loop}}
  affine.for %j = 0 to 8 {
    affine.for %i = 0 to 8 {
      %v = affine.load %A[%i] : memref<8xi32>
      affine.store %v, %A[%i] : memref<8xi32>
    }
  } {morva.ii = 2 : i64}
  return
}

// -----

func.func @outside_loop(%A: memref<8xi32>) {
  %c0 = arith.constant 0 : index
  // expected-error@+1 {{'morva.start_time' is only valid on an operation in the body of an innermost scf.for or affine.for loop}}
  %v = memref.load %A[%c0] {morva.start_time = 0 : i64} : memref<8xi32>
  return
}

// -----

func.func @unknown_attribute(%A: memref<8xi32>) {
  affine.for %i = 0 to 8 {
    %v = affine.load %A[%i] {morva.start_time = 0 : i64} : memref<8xi32>
    // expected-error@+1 {{'morva.stage' is not an attribute of a loop schedule}}
    %s = arith.addi %v, %v {morva.start_time = 2 : i64, morva.stage = 0 : i64} : i32
    affine.store %s, %A[%i] {morva.start_time = 3 : i64} : memref<8xi32>
  } {morva.ii = 2 : i64, morva.terminator = {morva.start_time = 4 : i64}}
  return
}
