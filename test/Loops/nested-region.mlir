// RUN: morva-opt %s --morva-schedule-loops 2>/dev/null | FileCheck %s

// A store inside an scf.if of the body uses the product computed before
// it: the scf.if starts when the multiplication (3 steps) is done, not when
// its condition is ready.

// CHECK-LABEL: func.func @store_if_positive
// CHECK:         arith.muli {{.*}}morva.start_time = [[#MUL:]] : i64
// CHECK:         arith.cmpi {{.*}}morva.start_time = [[#MUL]] : i64
// CHECK:         scf.if
// CHECK-NEXT:      memref.store
// CHECK-NEXT:    } {morva.start_time = [[#MUL+3]] : i64}
func.func @store_if_positive(%a: memref<?xi32>, %b: memref<?xi32>, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %zero = arith.constant 0 : i32
  scf.for %i = %c0 to %n step %c1 {
    %v = memref.load %a[%i] : memref<?xi32>
    %sq = arith.muli %v, %v : i32
    %pos = arith.cmpi sgt, %v, %zero : i32
    scf.if %pos {
      memref.store %sq, %b[%i] : memref<?xi32>
    }
  }
  return
}
