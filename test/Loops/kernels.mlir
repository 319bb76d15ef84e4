// Each shipped kernel is scheduled from its unmodified IR with one command,
// by each scheduler; the optimal scheduler reaches the lower bound and
// proves it. On the target with one multiplier and one memory port the FIR
// filter's recurrence and its four multiplications both allow II 4, which
// the optimal and the SDC schedulers reach and the simplex scheduler misses
// by one; the simplex scheduler also misses the in-place prefix sums by one.

// RUN: cd %morva_src_root/examples/kernels
// RUN: morva-opt dot-product.mlir --morva-schedule-loops -o /dev/null 2>&1 | FileCheck %s --check-prefix=DOT
// RUN: morva-opt dot-product.mlir --morva-schedule-loops=scheduler=simplex -o /dev/null 2>&1 | FileCheck %s --check-prefix=DOT
// RUN: %if optimal-modulo %{ morva-opt dot-product.mlir --morva-schedule-loops=scheduler=optimal -o /dev/null 2>&1 | FileCheck %s --check-prefix=DOT-OPT %}
// DOT:     dot-product.mlir:19:10: remark: II 3 (lower bound 3: recurrences 3, resources 2), schedule length 9{{$}}
// DOT-OPT: dot-product.mlir:19:10: remark: II 3 (lower bound 3: recurrences 3, resources 2), schedule length 9, II proven optimal

// RUN: morva-opt fir4.mlir --morva-schedule-loops -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR
// RUN: morva-opt fir4.mlir --morva-schedule-loops=scheduler=simplex -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR
// RUN: %if optimal-modulo %{ morva-opt fir4.mlir --morva-schedule-loops=scheduler=optimal -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR-OPT %}
// FIR:     fir4.mlir:27:13: remark: II 8 (lower bound 8: recurrences 8, resources 2), schedule length 8{{$}}
// FIR-OPT: fir4.mlir:27:13: remark: II 8 (lower bound 8: recurrences 8, resources 2), schedule length 8, II proven optimal

// RUN: morva-opt fir4.mlir --morva-schedule-loops=target=one-multiplier.json -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR1-SDC
// RUN: morva-opt fir4.mlir --morva-schedule-loops="scheduler=simplex target=one-multiplier.json" -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR1-SIMPLEX
// RUN: %if optimal-modulo %{ morva-opt fir4.mlir --morva-schedule-loops="scheduler=optimal target=one-multiplier.json" -o /dev/null 2>&1 | FileCheck %s --check-prefix=FIR1-OPT %}
// FIR1-SDC:     remark: II 4 (lower bound 4: recurrences 4, resources 4), schedule length 5{{$}}
// FIR1-SIMPLEX: remark: II 5 (lower bound 4: recurrences 4, resources 4), schedule length 5{{$}}
// FIR1-OPT:     remark: II 4 (lower bound 4: recurrences 4, resources 4), schedule length 5, II proven optimal

// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops -o /dev/null 2>&1 | FileCheck %s --check-prefix=PREFIX-SDC
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops=scheduler=simplex -o /dev/null 2>&1 | FileCheck %s --check-prefix=PREFIX-SIMPLEX
// RUN: %if optimal-modulo %{ morva-opt prefix-sums.mlir --morva-schedule-loops=scheduler=optimal -o /dev/null 2>&1 | FileCheck %s --check-prefix=PREFIX-OPT %}
// PREFIX-SDC:          prefix-sums.mlir:20:12: remark: II 4 (lower bound 4: recurrences 4, resources 2), schedule length 4{{$}}
// PREFIX-SDC:          prefix-sums.mlir:30:3: remark: II 4 (lower bound 4: recurrences 4, resources 3), schedule length 6{{$}}
// PREFIX-SIMPLEX:      prefix-sums.mlir:20:12: remark: II 4 (lower bound 4: recurrences 4, resources 2), schedule length 4{{$}}
// PREFIX-SIMPLEX:      prefix-sums.mlir:30:3: remark: II 5 (lower bound 4: recurrences 4, resources 3), schedule length 5{{$}}
// PREFIX-OPT:          prefix-sums.mlir:20:12: remark: II 4 (lower bound 4: recurrences 4, resources 2), schedule length 4, II proven optimal
// PREFIX-OPT:          prefix-sums.mlir:30:3: remark: II 4 (lower bound 4: recurrences 4, resources 3), schedule length 6, II proven optimal

// Only the inner loop of the matrix-vector product is scheduled: the outer
// one holds a loop.
// RUN: morva-opt matvec.mlir --morva-schedule-loops 2>&1 | FileCheck %s --check-prefix=MATVEC
// RUN: morva-opt matvec.mlir --morva-schedule-loops=scheduler=simplex -o /dev/null 2>&1 | FileCheck %s --check-prefix=MATVEC-REMARK
// RUN: %if optimal-modulo %{ morva-opt matvec.mlir --morva-schedule-loops=scheduler=optimal -o /dev/null 2>&1 | FileCheck %s --check-prefix=MATVEC-OPT %}
// MATVEC:        matvec.mlir:18:12: remark: II 3 (lower bound 3: recurrences 3, resources 2), schedule length 9{{$}}
// MATVEC-NOT:    remark
// MATVEC:        affine.for %arg3 = 0 to 8 {
// MATVEC:          affine.for %arg4 = 0 to 8 iter_args
// MATVEC:          } {morva.ii = 3 : i64}
// MATVEC-NEXT:     affine.store
// MATVEC-NEXT:   }{{$}}
// MATVEC-REMARK: matvec.mlir:18:12: remark: II 3 (lower bound 3: recurrences 3, resources 2), schedule length 9{{$}}
// MATVEC-OPT:    matvec.mlir:18:12: remark: II 3 (lower bound 3: recurrences 3, resources 2), schedule length 9, II proven optimal
