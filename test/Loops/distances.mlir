// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-schedule-loops -o /dev/null

// The distances of loop-carried dependences decide the recurrence bound:
// an addition (3 steps) that waits for its own result of d iterations before
// allows II ceil(3 / d). With d from iter_args: the sum yielded back, then a
// delay line that passes it on through one and two more iter_args.

func.func @sum_previous(%v: f32, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %z = arith.constant 0.0 : f32
  // expected-remark@+1 {{II 3 (lower bound 3: recurrences 3, resources 1)}}
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%a = %z) -> (f32) {
    %s = arith.addf %a, %v : f32
    scf.yield %s : f32
  }
  return
}

// -----

func.func @sum_two_back(%v: f32, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %z = arith.constant 0.0 : f32
  // expected-remark@+1 {{II 2 (lower bound 2: recurrences 2, resources 1)}}
  %r:2 = scf.for %i = %c0 to %n step %c1 iter_args(%a = %z, %b = %z) -> (f32, f32) {
    %s = arith.addf %b, %v : f32
    scf.yield %s, %a : f32, f32
  }
  return
}

// -----

func.func @sum_three_back(%v: f32, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %z = arith.constant 0.0 : f32
  // expected-remark@+1 {{II 1 (lower bound 1: recurrences 1, resources 1)}}
  %r:3 = scf.for %i = %c0 to %n step %c1 iter_args(%a = %z, %b = %z, %c = %z) -> (f32, f32, f32) {
    %s = arith.addf %c, %v : f32
    scf.yield %s, %a, %b : f32, f32, f32
  }
  return
}

// -----

// Through memory: the load, the addition and the store (2 + 3 + 1 steps)
// form the recurrence. The affine analysis finds that a[i] is read again 1
// or 2 iterations later, or that two allocations never meet.

func.func @affine_one_back(%a: memref<100xf32>, %v: f32) {
  // expected-remark@+1 {{II 6 (lower bound 6: recurrences 6, resources 2)}}
  affine.for %i = 1 to 100 {
    %x = affine.load %a[%i - 1] : memref<100xf32>
    %s = arith.addf %x, %v : f32
    affine.store %s, %a[%i] : memref<100xf32>
  }
  return
}

// -----

func.func @affine_two_back(%a: memref<100xf32>, %v: f32) {
  // expected-remark@+1 {{II 3 (lower bound 3: recurrences 3, resources 2)}}
  affine.for %i = 2 to 100 {
    %x = affine.load %a[%i - 2] : memref<100xf32>
    %s = arith.addf %x, %v : f32
    affine.store %s, %a[%i] : memref<100xf32>
  }
  return
}

// -----

func.func @affine_distinct_allocations(%v: f32) {
  %a = memref.alloc() : memref<100xf32>
  %b = memref.alloc() : memref<100xf32>
  // expected-remark@+1 {{II 2 (lower bound 2: recurrences 1, resources 2)}}
  affine.for %i = 2 to 100 {
    %x = affine.load %a[%i - 2] : memref<100xf32>
    %s = arith.addf %x, %v : f32
    affine.store %s, %b[%i] : memref<100xf32>
  }
  return
}

// -----

// Without the affine analysis the same access pattern is only known to be
// the same memref: distance 1, conservatively.

func.func @scf_two_back(%a: memref<100xf32>, %v: f32) {
  %c1 = arith.constant 1 : index
  %c2 = arith.constant 2 : index
  %c100 = arith.constant 100 : index
  // expected-remark@+1 {{II 6 (lower bound 6: recurrences 6, resources 2)}}
  scf.for %i = %c2 to %c100 step %c1 {
    %j = arith.subi %i, %c2 : index
    %x = memref.load %a[%j] : memref<100xf32>
    %s = arith.addf %x, %v : f32
    memref.store %s, %a[%i] : memref<100xf32>
  }
  return
}

// -----

// Two arguments may be one buffer: the store to y[i] may change what the
// next iteration loads from x, so the path from the load to the store is a
// recurrence. Marked llvm.noalias, the arguments never meet and only the
// memory port bounds the II.

func.func @arguments_may_alias(%x: memref<?xf32>, %y: memref<?xf32>, %v: f32, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  // expected-remark@+1 {{II 6 (lower bound 6: recurrences 6, resources 2)}}
  scf.for %i = %c0 to %n step %c1 {
    %a = memref.load %x[%i] : memref<?xf32>
    %s = arith.addf %a, %v : f32
    memref.store %s, %y[%i] : memref<?xf32>
  }
  return
}

// -----

func.func @arguments_noalias(%x: memref<?xf32> {llvm.noalias}, %y: memref<?xf32> {llvm.noalias}, %v: f32, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  // expected-remark@+1 {{II 2 (lower bound 2: recurrences 1, resources 2)}}
  scf.for %i = %c0 to %n step %c1 {
    %a = memref.load %x[%i] : memref<?xf32>
    %s = arith.addf %a, %v : f32
    memref.store %s, %y[%i] : memref<?xf32>
  }
  return
}
