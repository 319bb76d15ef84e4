// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-pipeline-loops=distinct-arguments=true -o /dev/null
// RUN: morva-opt %s -split-input-file --morva-pipeline-loops=distinct-arguments=true -o /dev/null 2>/dev/null

// -verify-diagnostics exits 0 whether or not the pass failed; the second
// run checks that morva-opt succeeds, since a loop left as it is is a warning, not a failure.

// A schedule of one stage has nothing to overlap: the loop keeps its form.
func.func @one_stage(%a: memref<?xi32>, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  // expected-warning@+1 {{loop not pipelined: its schedule at II 1 has 1 stage, so no iterations overlap}}
  scf.for %i = %c0 to %n step %c1 {
    %v = arith.index_cast %i : index to i32
    memref.store %v, %a[%i] : memref<?xi32>
  }
  return
}

// -----

// An allocation in the body has effects and a memref result, for which a
// predicated prologue has no value to yield when it is skipped.
func.func @unpredicable(%a: memref<?xf32>, %b: memref<?xf32>, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %zero = arith.constant 0.0 : f32
  // expected-warning@+1 {{loop not pipelined: 'memref.alloca' has effects and a result without a zero value, so it cannot be predicated in the prologue or the epilogue}}
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%acc = %zero) -> (f32) {
    %m = memref.alloca() : memref<4xf32>
    %x = memref.load %a[%i] : memref<?xf32>
    %y = memref.load %b[%i] : memref<?xf32>
    %p = arith.mulf %x, %y : f32
    %s = arith.addf %acc, %p : f32
    scf.yield %s : f32
  }
  return %r : f32
}

// -----

// Static loops that run no iteration or fewer than their stages keep their
// form.
func.func @short(%a: memref<?xf32>, %b: memref<?xf32>) -> (f32, f32) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %c2 = arith.constant 2 : index
  %zero = arith.constant 0.0 : f32
  // expected-warning@+1 {{loop not pipelined: it runs no iteration}}
  %r = scf.for %i = %c1 to %c0 step %c1 iter_args(%acc = %zero) -> (f32) {
    %x = memref.load %a[%i] : memref<?xf32>
    %s = arith.addf %acc, %x : f32
    scf.yield %s : f32
  }
  // expected-warning@+1 {{loop not pipelined: it runs 2 iterations, fewer than its 3 stages}}
  %q = scf.for %i = %c0 to %c2 step %c1 iter_args(%acc = %zero) -> (f32) {
    %x = memref.load %a[%i] : memref<?xf32>
    %y = memref.load %b[%i] : memref<?xf32>
    %p = arith.mulf %x, %y : f32
    %s = arith.addf %acc, %p : f32
    scf.yield %s : f32
  }
  return %r, %q : f32, f32
}

// -----

// A loop that cannot be scheduled gets the warning of the scheduling and
// keeps its form; the next loop is still pipelined.
func.func @unschedulable(%a: memref<?xf32>, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %zero = arith.constant 0.0 : f32
  // expected-warning@+1 {{loop not scheduled}}
  scf.for %i = %c0 to %n step %c1 {
    // expected-note@+1 {{}}
    "test.effects"(%a) : (memref<?xf32>) -> ()
  }
  // expected-remark@+1 {{pipelined: II 3, 2 stages; prologue of 1 partial iteration predicated on the trip count, epilogue predicated in the kernel; 1 iteration or fewer run the loop as it was}}
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%acc = %zero) -> (f32) {
    %x = memref.load %a[%i] : memref<?xf32>
    %p = arith.mulf %x, %x : f32
    %s = arith.addf %acc, %p : f32
    scf.yield %s : f32
  }
  return %r : f32
}

// -----

// A top-level module without a loop is told so.
// expected-warning@+1 {{nothing to pipeline: no innermost scf.for or affine.for loop}}
module {
  func.func @straight(%a: f32) -> f32 {
    return %a : f32
  }
}

// -----

// With static bounds and a peeled epilogue nothing is predicated, so the
// same allocation is no obstacle.
func.func @unpredicable_static(%a: memref<?xf32>, %b: memref<?xf32>) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %c64 = arith.constant 64 : index
  %zero = arith.constant 0.0 : f32
  // expected-remark@+1 {{pipelined: II 3, 3 stages; prologue of 2 partial iterations, epilogue of 2 peeled}}
  %r = scf.for %i = %c0 to %c64 step %c1 iter_args(%acc = %zero) -> (f32) {
    %m = memref.alloca() : memref<4xf32>
    %x = memref.load %a[%i] : memref<?xf32>
    %y = memref.load %b[%i] : memref<?xf32>
    %p = arith.mulf %x, %y : f32
    %s = arith.addf %acc, %p : f32
    scf.yield %s : f32
  }
  return %r : f32
}
