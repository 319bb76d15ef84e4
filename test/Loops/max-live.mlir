// RUN: morva-opt %s --morva-schedule-loops="distinct-arguments=true" -o /dev/null 2>&1 | FileCheck %s --check-prefix=FREE
// RUN: morva-opt %s --morva-schedule-loops="distinct-arguments=true max-live=2" -o /dev/null 2>&1 | FileCheck %s --check-prefix=SDC2
// RUN: %if optimal-modulo %{ morva-opt %s --morva-schedule-loops="scheduler=optimal distinct-arguments=true max-live=2" -o /dev/null 2>&1 | FileCheck %s --check-prefix=OPT2 %}
// RUN: morva-opt %s --morva-schedule-loops="distinct-arguments=true max-live=1" -o /dev/null 2>&1 | FileCheck %s --check-prefix=SDC1
// RUN: morva-opt %s --morva-schedule-loops="distinct-arguments=true max-live=0" -o /dev/null 2>&1 | FileCheck %s --check-prefix=NONE
// RUN: not morva-opt %s --morva-schedule-loops="scheduler=simplex max-live=2" -o /dev/null 2>&1 | FileCheck %s --check-prefix=SIMPLEX

// The register cap max-live: at II 2 the loaded value lives across the two
// multiplications, three copies at once. A cap below that raises the II
// until it holds, and the remark says what the cap cost. A cap that no II
// meets leaves the loop unscheduled; the tableau scheduler takes no cap.

// FREE: remark: II 2, schedule length 10; MII 2 (recurrence bound 1, resource bound 2), so II 2 is optimal; MaxLive 3{{$}}
// SDC2: remark: II 4, schedule length 10; {{.*}}; MaxLive 2; the II rose from 2 to 4 to keep MaxLive within max-live=2{{$}}
// OPT2: remark: II 4, schedule length 10; {{.*}}; MaxLive 2; schedule length 10 is not proven least at II 4, MaxLive 2 is not proven least at that length; the II rose from 2 to 4 to keep MaxLive within max-live=2{{$}}
// SDC1: remark: II 6, schedule length 10; {{.*}}; MaxLive 1; the II rose from 2 to 6 to keep MaxLive within max-live=1{{$}}
// NONE: warning: loop not scheduled: cannot find a modulo schedule with MaxLive at most 0: the schedule at II 10, where iterations no longer overlap, has MaxLive 1
// SIMPLEX: error: max-live needs scheduler=sdc or scheduler=optimal without a cycle-time
func.func @f(%a: memref<64xi32>, %b: memref<64xi32>) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %n = arith.constant 64 : index
  scf.for %i = %c0 to %n step %c1 {
    %x = memref.load %a[%i] : memref<64xi32>
    %y = arith.muli %x, %x : i32
    %z = arith.muli %y, %y : i32
    %w = arith.addi %z, %x : i32
    memref.store %w, %b[%i] : memref<64xi32>
  }
  return
}
