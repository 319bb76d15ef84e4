// Each shipped kernel is scheduled from its unmodified IR with one command,
// by each scheduler; the optimal scheduler reaches MII. On the target with
// one multiplier and one memory port the FIR filter's recurrence and its
// four multiplications both allow II 4, which the optimal and the SDC
// schedulers reach and the simplex scheduler misses by one; the simplex
// scheduler also misses the in-place prefix sums by one. The remark keeps
// the II and MII apart, and says when the II lies above MII.

// RUN: cd %morva_src_root/examples/kernels
// RUN: morva-opt dot-product.mlir --morva-schedule-loops -o /dev/null 2>&1 | FileCheck %s --check-prefix=DOT
// RUN: morva-opt dot-product.mlir --morva-schedule-loops=scheduler=simplex -o /dev/null 2>&1 | FileCheck %s --check-prefix=DOT
// RUN: %if optimal-modulo %{ morva-opt dot-product.mlir --morva-schedule-loops=scheduler=optimal -o /dev/null 2>&1 | FileCheck %s --check-prefix=DOT %}
// DOT:      dot-product.mlir:19:10: remark: II 3, schedule length 9; MII 3 (recurrence bound 3, resource bound 2), so II 3 is optimal; MaxLive 1{{(; schedule length 9 is proven least at II 3, MaxLive 1 is proven least at that length)?$}}
// DOT:      dot-product.mlir:23:10: note: recurrence bound 3: the cycle 'arith.addf' -> 'arith.addf' has latency 3 over distance 1{{$}}
// DOT:      dot-product.mlir:19:10: note: resource bound 2: 2 operations use 'memory port', limit 1{{$}}

// The FIR filter's recurrence runs from the load through a multiplication
// and two additions to the store, and from the store back to the next load
// only because %x and %y may be one buffer: the note on the store names
// both, the fix and the MII it gives. On the one-multiplier target the fix
// leaves MII where the multiplier puts it, and the note says so.
// RUN: morva-opt fir4.mlir --morva-schedule-loops -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR
// RUN: morva-opt fir4.mlir --morva-schedule-loops=scheduler=simplex -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR
// RUN: %if optimal-modulo %{ morva-opt fir4.mlir --morva-schedule-loops=scheduler=optimal -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR %}
// The exact scheduler also proves its schedule length and MaxLive least;
// at that length the filter needs one register where the SDC schedule
// keeps three.
// RUN: %if optimal-modulo %{ morva-opt fir4.mlir --morva-schedule-loops=scheduler=optimal -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR-OPT %}
// RUN: morva-opt fir4.mlir --morva-schedule-loops -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR-SDC
// FIR-OPT: fir4.mlir:27:13: remark: II 8, schedule length 8; MII 8 {{.*}}; MaxLive 1; schedule length 8 is proven least at II 8, MaxLive 1 is proven least at that length{{$}}
// FIR-SDC: fir4.mlir:27:13: remark: II 8, schedule length 8; MII 8 {{.*}}; MaxLive 3{{$}}
// FIR:      fir4.mlir:27:13: remark: II 8, schedule length 8; MII 8 (recurrence bound 8, resource bound 2), so II 8 is optimal; MaxLive {{[0-9]+}}{{(; schedule length .* at that length)?$}}
// FIR:      fir4.mlir:29:11: note: recurrence bound 8: the cycle 'memref.load' -> 'arith.muli' -> 'arith.addi' -> 'arith.addi' -> 'memref.store' -> 'memref.load' has latency 8 over distance 1{{$}}
// FIR:      fir4.mlir:37:5: note: 'memref.store' on %arg1 (argument 1) precedes 'memref.load' on %arg0 (argument 0) of the next iteration only because the two memrefs may alias; if they never overlap, mark the arguments 'llvm.noalias' or use distinct-arguments=true, which gives MII 2{{$}}
// FIR:      fir4.mlir:27:13: note: resource bound 2: 2 operations use 'memory port', limit 1{{$}}

// With the promise that distinct arguments never overlap, only the memory
// port is left: the least II, 2, and no recurrence or alias note.
// RUN: morva-opt fir4.mlir --morva-schedule-loops=distinct-arguments=true -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR-DISTINCT --implicit-check-not=recurrence --implicit-check-not=alias
// RUN: %if optimal-modulo %{ morva-opt fir4.mlir --morva-schedule-loops="scheduler=optimal distinct-arguments=true" -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR-DISTINCT --implicit-check-not=recurrence --implicit-check-not=alias %}
// FIR-DISTINCT: fir4.mlir:27:13: remark: II 2, schedule length 8; MII 2 (recurrence bound 1, resource bound 2), so II 2 is optimal; MaxLive {{[0-9]+}}{{(; schedule length .* at that length)?$}}

// RUN: morva-opt fir4.mlir --morva-schedule-loops=target=one-multiplier.json -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR1
// RUN: morva-opt fir4.mlir --morva-schedule-loops="scheduler=simplex target=one-multiplier.json" -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR1-SIMPLEX
// RUN: %if optimal-modulo %{ morva-opt fir4.mlir --morva-schedule-loops="scheduler=optimal target=one-multiplier.json" -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR1 %}
// FIR1:         remark: II 4, schedule length 5; MII 4 (recurrence bound 4, resource bound 4), so II 4 is optimal; MaxLive {{[0-9]+}}{{(; schedule length .* at that length)?$}}
// FIR1:         note: recurrence bound 4: the cycle {{.*}} has latency 4 over distance 1{{$}}
// FIR1:         note: 'memref.store' on %arg1 (argument 1) precedes 'memref.load' on %arg0 (argument 0) of the next iteration only because the two memrefs may alias; if they never overlap, mark the arguments 'llvm.noalias' or use distinct-arguments=true, though MII stays 4, which other dependences or the resources set{{$}}
// FIR1:         note: resource bound 4: 4 operations use 'multiplier', limit 1{{$}}
// FIR1-SIMPLEX: remark: II 5, schedule length 5; MII 4 (recurrence bound 4, resource bound 4); the simplex scheduler did not reach MII; MaxLive 3{{$}}

// @running's long recurrence runs through the store to %y and the next load
// of %x, which may alias; @in_memory's through one memref, where the affine
// analysis finds the distance, so no alias note.
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops -o /dev/null 2>&1 | FileCheck %s --check-prefixes=PREFIX,PREFIX-SDC
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops=scheduler=simplex -o /dev/null 2>&1 | FileCheck %s --check-prefixes=PREFIX,PREFIX-SIMPLEX
// RUN: %if optimal-modulo %{ morva-opt prefix-sums.mlir --morva-schedule-loops=scheduler=optimal -o /dev/null 2>&1 | FileCheck %s --check-prefixes=PREFIX,PREFIX-SDC %}
// PREFIX:          prefix-sums.mlir:20:12: remark: II 4, schedule length 4; MII 4 (recurrence bound 4, resource bound 2), so II 4 is optimal; MaxLive {{[0-9]+}}{{(; schedule length .* at that length)?$}}
// PREFIX-NEXT:     {{^}}  %total =
// PREFIX-NEXT:     {{^}}           ^
// PREFIX-NEXT:     prefix-sums.mlir:21:10: note: recurrence bound 4: the cycle 'memref.load' -> 'arith.addi' -> 'memref.store' -> 'memref.load' has latency 4 over distance 1{{$}}
// PREFIX:          prefix-sums.mlir:23:5: note: 'memref.store' on %arg1 (argument 1) precedes 'memref.load' on %arg0 (argument 0) of the next iteration only because the two memrefs may alias; if they never overlap, mark the arguments 'llvm.noalias' or use distinct-arguments=true, which gives MII 2{{$}}
// PREFIX:          prefix-sums.mlir:20:12: note: resource bound 2: 2 operations use 'memory port', limit 1{{$}}
// PREFIX-SDC:      prefix-sums.mlir:30:3: remark: II 4, schedule length 6; MII 4 (recurrence bound 4, resource bound 3), so II 4 is optimal; MaxLive {{[0-9]+}}{{(; schedule length .* at that length)?$}}
// PREFIX-SIMPLEX:  prefix-sums.mlir:30:3: remark: II 5, schedule length 5; MII 4 (recurrence bound 4, resource bound 3); the simplex scheduler did not reach MII; MaxLive 1{{$}}
// PREFIX-NOT:      alias
// PREFIX:          prefix-sums.mlir:31:13: note: recurrence bound 4: the cycle 'affine.load' -> 'arith.addi' -> 'affine.store' -> 'affine.load' has latency 4 over distance 1{{$}}
// PREFIX-NOT:      alias

// With distinct arguments @running waits only for its sum.
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops=distinct-arguments=true -o /dev/null 2>&1 | FileCheck %s --check-prefix=PREFIX-DISTINCT --implicit-check-not=alias
// RUN: %if optimal-modulo %{ morva-opt prefix-sums.mlir --morva-schedule-loops="scheduler=optimal distinct-arguments=true" -o /dev/null 2>&1 | FileCheck %s --check-prefix=PREFIX-DISTINCT --implicit-check-not=alias %}
// PREFIX-DISTINCT: prefix-sums.mlir:20:12: remark: II 2, schedule length 4; MII 2 (recurrence bound 1, resource bound 2), so II 2 is optimal; MaxLive {{[0-9]+}}{{(; schedule length .* at that length)?$}}
// PREFIX-DISTINCT: prefix-sums.mlir:30:3: remark: II 4, schedule length 6; MII 4 (recurrence bound 4, resource bound 3), so II 4 is optimal; MaxLive {{[0-9]+}}{{(; schedule length .* at that length)?$}}

// Only the inner loop of the matrix-vector product is scheduled: the outer
// one holds a loop.
// RUN: morva-opt matvec.mlir --morva-schedule-loops 2>&1 | FileCheck %s --check-prefix=MATVEC
// RUN: morva-opt matvec.mlir --morva-schedule-loops=scheduler=simplex -o /dev/null 2>&1 | FileCheck %s --check-prefix=MATVEC-REMARK
// RUN: %if optimal-modulo %{ morva-opt matvec.mlir --morva-schedule-loops=scheduler=optimal -o /dev/null 2>&1 | FileCheck %s --check-prefix=MATVEC-REMARK %}
// MATVEC:        matvec.mlir:18:12: remark: II 3, schedule length 9; MII 3 (recurrence bound 3, resource bound 2), so II 3 is optimal; MaxLive 1{{$}}
// MATVEC-NOT:    remark
// MATVEC:        affine.for %arg3 = 0 to 8 {
// MATVEC:          affine.for %arg4 = 0 to 8 iter_args
// MATVEC:          } {morva.ii = 3 : i64}
// MATVEC-NEXT:     affine.store
// MATVEC-NEXT:   }{{$}}
// MATVEC-REMARK: matvec.mlir:18:12: remark: II 3, schedule length 9; MII 3 (recurrence bound 3, resource bound 2), so II 3 is optimal; MaxLive {{[0-9]+}}{{(; schedule length .* at that length)?$}}
