// RUN: morva-opt %s --morva-schedule-loops="distinct-arguments=true" 2>&1 | FileCheck %s
// RUN: morva-opt %s --morva-schedule-loops="distinct-arguments=true max-live=1" -o /dev/null 2>&1 | FileCheck %s --check-prefix=CAP1

// The sdc scheduler re-stages its schedule: the load of %a, placed at step 2
// (slot 2), moves two stages later to step 8, still slot 2, which shortens
// the lifetime of its value, read by the add at step 11, by two IIs. MaxLive
// falls from 3 to 1 at the same II and length, so a cap of one register
// costs no II.

// CHECK: remark: II 3, schedule length 14; {{.*}}; MaxLive 1{{$}}
// CHECK: memref.load %arg0[%arg3] {morva.start_time = 8 : i64}
// CHECK: memref.load %arg1[%arg3] {morva.start_time = 0 : i64}
// CHECK: arith.addi {{.*}} {morva.start_time = 11 : i64}
// CAP1: remark: II 3, schedule length 14; {{.*}}; MaxLive 1{{$}}
func.func @f(%a: memref<64xi32>, %b: memref<64xi32>, %c: memref<64xi32>) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %n = arith.constant 64 : index
  scf.for %i = %c0 to %n step %c1 {
    %x = memref.load %a[%i] : memref<64xi32>
    %y = memref.load %b[%i] : memref<64xi32>
    %p = arith.muli %y, %y : i32
    %q = arith.muli %p, %p : i32
    %r = arith.muli %q, %q : i32
    %w = arith.addi %r, %x : i32
    memref.store %w, %c[%i] : memref<64xi32>
  }
  return
}
