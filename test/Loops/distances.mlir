// RUN: morva-opt %s -split-input-file -verify-diagnostics --morva-schedule-loops -o /dev/null
// RUN: morva-opt %s -split-input-file --morva-schedule-loops -o /dev/null 2>/dev/null

// -verify-diagnostics exits 0 whether or not the pass failed; the second
// run checks that morva-opt succeeds, since a remark is no failure.

// The distances of loop-carried dependences decide the recurrence bound:
// an addition (3 steps) that waits for its own result of d iterations before
// allows II ceil(3 / d). With d from iter_args: the sum yielded back, then a
// delay line that passes it on through one and two more iter_args.

func.func @sum_previous(%v: f32, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %z = arith.constant 0.0 : f32
  // expected-remark@+1 {{II 3, schedule length 3; MII 3 (recurrence bound 3, resource bound 1), so II 3 is optimal}}
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%a = %z) -> (f32) {
    // expected-note@+1 {{recurrence bound 3: the cycle 'arith.addf' -> 'arith.addf' has latency 3 over distance 1}}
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
  // expected-remark@+1 {{MII 2 (recurrence bound 2, resource bound 1)}}
  %r:2 = scf.for %i = %c0 to %n step %c1 iter_args(%a = %z, %b = %z) -> (f32, f32) {
    // expected-note@+1 {{recurrence bound 2: the cycle 'arith.addf' -> 'arith.addf' has latency 3 over distance 2}}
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
  // expected-remark@+1 {{II 1, schedule length 3; MII 1 (recurrence bound 1, resource bound 1), so II 1 is optimal}}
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
  // expected-remark@+2 {{MII 6 (recurrence bound 6, resource bound 2)}}
  // expected-note@+1 {{resource bound 2: 2 operations use 'memory port', limit 1}}
  affine.for %i = 1 to 100 {
    // expected-note@+1 {{recurrence bound 6: the cycle 'affine.load' -> 'arith.addf' -> 'affine.store' -> 'affine.load' has latency 6 over distance 1}}
    %x = affine.load %a[%i - 1] : memref<100xf32>
    %s = arith.addf %x, %v : f32
    affine.store %s, %a[%i] : memref<100xf32>
  }
  return
}

// -----

func.func @affine_two_back(%a: memref<100xf32>, %v: f32) {
  // expected-remark@+2 {{MII 3 (recurrence bound 3, resource bound 2)}}
  // expected-note@+1 {{resource bound 2}}
  affine.for %i = 2 to 100 {
    // expected-note@+1 {{recurrence bound 3: the cycle 'affine.load' -> 'arith.addf' -> 'affine.store' -> 'affine.load' has latency 6 over distance 2}}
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
  // expected-remark@+2 {{MII 2 (recurrence bound 1, resource bound 2)}}
  // expected-note@+1 {{resource bound 2}}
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
  // expected-remark@+2 {{MII 6 (recurrence bound 6, resource bound 2)}}
  // expected-note@+1 {{resource bound 2}}
  scf.for %i = %c2 to %c100 step %c1 {
    %j = arith.subi %i, %c2 : index
    // expected-note@+1 {{recurrence bound 6: the cycle 'memref.load' -> 'arith.addf' -> 'memref.store' -> 'memref.load' has latency 6 over distance 1}}
    %x = memref.load %a[%j] : memref<100xf32>
    %s = arith.addf %x, %v : f32
    memref.store %s, %a[%i] : memref<100xf32>
  }
  return
}

// -----

// Two arguments may be one buffer: the store to y[i] may change what the
// next iteration loads from x, so the path from the load to the store is a
// recurrence, and the note on the store says that it stands on aliasing
// alone. Marked llvm.noalias, the arguments never meet and only the memory
// port bounds the II.

func.func @arguments_may_alias(%x: memref<?xf32>, %y: memref<?xf32>, %v: f32, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  // expected-remark@+2 {{MII 6 (recurrence bound 6, resource bound 2)}}
  // expected-note@+1 {{resource bound 2}}
  scf.for %i = %c0 to %n step %c1 {
    // expected-note@+1 {{recurrence bound 6: the cycle 'memref.load' -> 'arith.addf' -> 'memref.store' -> 'memref.load' has latency 6 over distance 1}}
    %a = memref.load %x[%i] : memref<?xf32>
    %s = arith.addf %a, %v : f32
    // expected-note@+1 {{'memref.store' on %arg1 (argument 1) precedes 'memref.load' on %arg0 (argument 0) of the next iteration only because the two memrefs may alias; if they never overlap, mark the arguments 'llvm.noalias' or use distinct-arguments=true}}
    memref.store %s, %y[%i] : memref<?xf32>
  }
  return
}

// -----

func.func @arguments_noalias(%x: memref<?xf32> {llvm.noalias}, %y: memref<?xf32> {llvm.noalias}, %v: f32, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  // expected-remark@+2 {{MII 2 (recurrence bound 1, resource bound 2)}}
  // expected-note@+1 {{resource bound 2}}
  scf.for %i = %c0 to %n step %c1 {
    %a = memref.load %x[%i] : memref<?xf32>
    %s = arith.addf %a, %v : f32
    memref.store %s, %y[%i] : memref<?xf32>
  }
  return
}

// -----

// A recurrence through 17 additions: the note names the first 16 of its
// operations and counts the one after them.

func.func @long_recurrence(%v: f32, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %z = arith.constant 0.0 : f32
  // expected-remark@+1 {{II 51, schedule length 51; MII 51 (recurrence bound 51, resource bound 1), so II 51 is optimal; MaxLive 0}}
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%s0 = %z) -> (f32) {
    // expected-note@+1 {{recurrence bound 51: the cycle 'arith.addf' -> 'arith.addf' -> 'arith.addf' -> 'arith.addf' -> 'arith.addf' -> 'arith.addf' -> 'arith.addf' -> 'arith.addf' -> 'arith.addf' -> 'arith.addf' -> 'arith.addf' -> 'arith.addf' -> 'arith.addf' -> 'arith.addf' -> 'arith.addf' -> 'arith.addf' -> (1 more) -> 'arith.addf' has latency 51 over distance 1}}
    %s1 = arith.addf %s0, %v : f32
    %s2 = arith.addf %s1, %v : f32
    %s3 = arith.addf %s2, %v : f32
    %s4 = arith.addf %s3, %v : f32
    %s5 = arith.addf %s4, %v : f32
    %s6 = arith.addf %s5, %v : f32
    %s7 = arith.addf %s6, %v : f32
    %s8 = arith.addf %s7, %v : f32
    %s9 = arith.addf %s8, %v : f32
    %s10 = arith.addf %s9, %v : f32
    %s11 = arith.addf %s10, %v : f32
    %s12 = arith.addf %s11, %v : f32
    %s13 = arith.addf %s12, %v : f32
    %s14 = arith.addf %s13, %v : f32
    %s15 = arith.addf %s14, %v : f32
    %s16 = arith.addf %s15, %v : f32
    %s17 = arith.addf %s16, %v : f32
    scf.yield %s17 : f32
  }
  return
}
