// --morva-verify-loops builds each scheduled loop's problem again from the
// IR and checks the schedule in its attributes. It accepts what the loop
// pass wrote, with the options the loops were scheduled with: every shipped
// kernel, by each scheduler, with and without a cycle time and distinct
// arguments, on the target with one multiplier where the kernel's
// operations have entries, in custom form and (last) in generic form. Its
// diagnostics stay empty: a loop left without a schedule would show as
// "nothing to verify".

// RUN: cd %morva_src_root/examples/kernels
// RUN: morva-opt dot-product.mlir --morva-schedule-loops="" 2>/dev/null | morva-opt --morva-verify-loops="" -o /dev/null 2>&1 | count 0
// RUN: morva-opt dot-product.mlir --morva-schedule-loops="scheduler=simplex" 2>/dev/null | morva-opt --morva-verify-loops="" -o /dev/null 2>&1 | count 0
// RUN: morva-opt dot-product.mlir --morva-schedule-loops="distinct-arguments=true" 2>/dev/null | morva-opt --morva-verify-loops="distinct-arguments=true" -o /dev/null 2>&1 | count 0
// RUN: morva-opt dot-product.mlir --morva-schedule-loops="cycle-time=1.0" 2>/dev/null | morva-opt --morva-verify-loops="cycle-time=1.0" -o /dev/null 2>&1 | count 0
// RUN: morva-opt dot-product.mlir --morva-schedule-loops="scheduler=simplex cycle-time=0.3 distinct-arguments=true" 2>/dev/null | morva-opt --morva-verify-loops="cycle-time=0.3 distinct-arguments=true" -o /dev/null 2>&1 | count 0
// RUN: morva-opt fir4.mlir --morva-schedule-loops="" 2>/dev/null | morva-opt --morva-verify-loops="" -o /dev/null 2>&1 | count 0
// RUN: morva-opt fir4.mlir --morva-schedule-loops="scheduler=simplex" 2>/dev/null | morva-opt --morva-verify-loops="" -o /dev/null 2>&1 | count 0
// RUN: morva-opt fir4.mlir --morva-schedule-loops="distinct-arguments=true" 2>/dev/null | morva-opt --morva-verify-loops="distinct-arguments=true" -o /dev/null 2>&1 | count 0
// RUN: morva-opt fir4.mlir --morva-schedule-loops="cycle-time=1.0" 2>/dev/null | morva-opt --morva-verify-loops="cycle-time=1.0" -o /dev/null 2>&1 | count 0
// RUN: morva-opt fir4.mlir --morva-schedule-loops="scheduler=simplex cycle-time=0.3 distinct-arguments=true" 2>/dev/null | morva-opt --morva-verify-loops="cycle-time=0.3 distinct-arguments=true" -o /dev/null 2>&1 | count 0
// RUN: morva-opt matvec.mlir --morva-schedule-loops="" 2>/dev/null | morva-opt --morva-verify-loops="" -o /dev/null 2>&1 | count 0
// RUN: morva-opt matvec.mlir --morva-schedule-loops="scheduler=simplex" 2>/dev/null | morva-opt --morva-verify-loops="" -o /dev/null 2>&1 | count 0
// RUN: morva-opt matvec.mlir --morva-schedule-loops="distinct-arguments=true" 2>/dev/null | morva-opt --morva-verify-loops="distinct-arguments=true" -o /dev/null 2>&1 | count 0
// RUN: morva-opt matvec.mlir --morva-schedule-loops="cycle-time=1.0" 2>/dev/null | morva-opt --morva-verify-loops="cycle-time=1.0" -o /dev/null 2>&1 | count 0
// RUN: morva-opt matvec.mlir --morva-schedule-loops="scheduler=simplex cycle-time=0.3 distinct-arguments=true" 2>/dev/null | morva-opt --morva-verify-loops="cycle-time=0.3 distinct-arguments=true" -o /dev/null 2>&1 | count 0
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops="" 2>/dev/null | morva-opt --morva-verify-loops="" -o /dev/null 2>&1 | count 0
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops="scheduler=simplex" 2>/dev/null | morva-opt --morva-verify-loops="" -o /dev/null 2>&1 | count 0
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops="distinct-arguments=true" 2>/dev/null | morva-opt --morva-verify-loops="distinct-arguments=true" -o /dev/null 2>&1 | count 0
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops="cycle-time=1.0" 2>/dev/null | morva-opt --morva-verify-loops="cycle-time=1.0" -o /dev/null 2>&1 | count 0
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops="scheduler=simplex cycle-time=0.3 distinct-arguments=true" 2>/dev/null | morva-opt --morva-verify-loops="cycle-time=0.3 distinct-arguments=true" -o /dev/null 2>&1 | count 0
// RUN: morva-opt dot-product.mlir --morva-schedule-loops="target=one-multiplier.json" 2>/dev/null | morva-opt --morva-verify-loops="target=one-multiplier.json" -o /dev/null 2>&1 | count 0
// RUN: morva-opt dot-product.mlir --morva-schedule-loops="scheduler=simplex target=one-multiplier.json" 2>/dev/null | morva-opt --morva-verify-loops="target=one-multiplier.json" -o /dev/null 2>&1 | count 0
// RUN: morva-opt fir4.mlir --morva-schedule-loops="target=one-multiplier.json" 2>/dev/null | morva-opt --morva-verify-loops="target=one-multiplier.json" -o /dev/null 2>&1 | count 0
// RUN: morva-opt fir4.mlir --morva-schedule-loops="scheduler=simplex target=one-multiplier.json" 2>/dev/null | morva-opt --morva-verify-loops="target=one-multiplier.json" -o /dev/null 2>&1 | count 0
// RUN: morva-opt dot-product.mlir --morva-schedule-loops="cycle-time=1.0" --mlir-print-op-generic 2>/dev/null | morva-opt --morva-verify-loops="cycle-time=1.0" -o /dev/null 2>&1 | count 0
// RUN: morva-opt dot-product.mlir --morva-schedule-loops="" --mlir-print-op-generic 2>/dev/null | morva-opt --morva-verify-loops="" -o /dev/null 2>&1 | count 0
// RUN: morva-opt fir4.mlir --morva-schedule-loops="cycle-time=1.0" --mlir-print-op-generic 2>/dev/null | morva-opt --morva-verify-loops="cycle-time=1.0" -o /dev/null 2>&1 | count 0
// RUN: morva-opt fir4.mlir --morva-schedule-loops="" --mlir-print-op-generic 2>/dev/null | morva-opt --morva-verify-loops="" -o /dev/null 2>&1 | count 0
// RUN: morva-opt matvec.mlir --morva-schedule-loops="cycle-time=1.0" --mlir-print-op-generic 2>/dev/null | morva-opt --morva-verify-loops="cycle-time=1.0" -o /dev/null 2>&1 | count 0
// RUN: morva-opt matvec.mlir --morva-schedule-loops="" --mlir-print-op-generic 2>/dev/null | morva-opt --morva-verify-loops="" -o /dev/null 2>&1 | count 0
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops="cycle-time=1.0" --mlir-print-op-generic 2>/dev/null | morva-opt --morva-verify-loops="cycle-time=1.0" -o /dev/null 2>&1 | count 0
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops="" --mlir-print-op-generic 2>/dev/null | morva-opt --morva-verify-loops="" -o /dev/null 2>&1 | count 0
// RUN: %if optimal-modulo %{ morva-opt fir4.mlir --morva-schedule-loops="scheduler=optimal target=one-multiplier.json" 2>/dev/null | morva-opt --morva-verify-loops=target=one-multiplier.json -o /dev/null 2>&1 | count 0 %}
// RUN: %if optimal-modulo %{ morva-opt prefix-sums.mlir --morva-schedule-loops="scheduler=optimal distinct-arguments=true" 2>/dev/null | morva-opt --morva-verify-loops=distinct-arguments=true -o /dev/null 2>&1 | count 0 %}

// Nested on functions, which MLIR runs in parallel, the two passes check
// each function's loops on their own.
// RUN: morva-opt prefix-sums.mlir --pass-pipeline="builtin.module(func.func(morva-schedule-loops,morva-verify-loops))" -o /dev/null 2>&1 \
// RUN:   | FileCheck %s --check-prefix=NESTED --implicit-check-not=error: --implicit-check-not=warning:
// NESTED-COUNT-2: remark: II

// The problem-file passes read the loop pass's output too: --morva-verify
// passes over the loops (and says that it verified nothing), and
// --morva-print-schedule shows each scheduled loop.
// RUN: morva-opt dot-product.mlir --morva-schedule-loops 2>/dev/null | morva-opt --morva-verify --morva-print-schedule -o /dev/null 2>&1 | FileCheck %s --check-prefix=READ1 --implicit-check-not=error: --implicit-check-not=loop
// RUN: morva-opt matvec.mlir --morva-schedule-loops 2>/dev/null | morva-opt --morva-verify --morva-print-schedule -o /dev/null 2>&1 | FileCheck %s --check-prefix=READ1 --implicit-check-not=error: --implicit-check-not=loop
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops=cycle-time=1.0 2>/dev/null | morva-opt --morva-verify --morva-print-schedule -o /dev/null 2>&1 | FileCheck %s --check-prefix=READ2 --implicit-check-not=error: --implicit-check-not=loop
// READ1: warning: no problem to verify; the schedules of loops are verified by --morva-verify-loops
// READ1: loop {{scf|affine}}.for at <stdin>:{{[0-9]+}}:{{[0-9]+}} (modulo)
// READ2: warning: no problem to verify; the schedules of loops are verified by --morva-verify-loops
// READ2-COUNT-2: loop {{scf|affine}}.for at <stdin>:{{[0-9]+}}:{{[0-9]+}} (chaining-cyclic)
