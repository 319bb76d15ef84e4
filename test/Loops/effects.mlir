// RUN: morva-opt %s -split-input-file -allow-unregistered-dialect -verify-diagnostics --morva-schedule-loops -o /dev/null
// RUN: morva-opt %s -split-input-file -allow-unregistered-dialect --morva-schedule-loops -o /dev/null 2>/dev/null

// -verify-diagnostics exits 0 whether or not the pass failed; the second
// run checks that morva-opt succeeds, since a loop left unscheduled is a warning, not a failure.

// An scf.execute_region declares no effects of its own: it costs what it
// holds (a load of 2 steps and a multiplication of 3), and its load shares
// the memory port with the store.

func.func @region(%x: memref<?xf32> {llvm.noalias}, %y: memref<?xf32> {llvm.noalias}, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  // expected-remark@+2 {{II 2, schedule length 6; MII 2 (recurrence bound 1, resource bound 2), so II 2 is optimal}}
  // expected-note@+1 {{resource bound 2: 2 operations use 'memory port', limit 1}}
  scf.for %i = %c0 to %n step %c1 {
    %v = scf.execute_region -> f32 {
      %a = memref.load %x[%i] : memref<?xf32>
      %b = arith.mulf %a, %a : f32
      scf.yield %b : f32
    }
    memref.store %v, %y[%i] : memref<?xf32>
  }
  return
}

// -----

// An unregistered operation says nothing about its effects: they are
// unknown, and said to be.

func.func @unknown(%x: memref<?xf32>, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  // expected-warning@+1 {{loop not scheduled: 'foo.bar' has unknown memory effects and no entry in the target model}}
  scf.for %i = %c0 to %n step %c1 {
    %a = memref.load %x[%i] : memref<?xf32>
    // expected-note@+1 {{the operation at fault}}
    "foo.bar"(%a) : (f32) -> ()
  }
  return
}

// -----

// A copy declares that it reads and writes memory; the target model has no
// cost for it.

func.func @copy(%x: memref<4xf32>, %y: memref<4xf32>, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  // expected-warning@+1 {{loop not scheduled: 'memref.copy' has memory effects and no entry in the target model}}
  scf.for %i = %c0 to %n step %c1 {
    // expected-note@+1 {{the operation at fault}}
    memref.copy %x, %y : memref<4xf32> to memref<4xf32>
  }
  return
}
