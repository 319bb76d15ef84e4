// Faults planted in the loop pass's own output of the shipped kernels, one
// per run: --morva-verify-loops fails and says why, on the loop whose
// schedule broke (the debug locations keep the kernel's lines).

// RUN: cd %morva_src_root/examples/kernels

// The FIR's memory recurrence (store of y[i] to the next load of x) takes
// 8 steps; at II 7 the next load starts before the store ends.
// RUN: morva-opt fir4.mlir --morva-schedule-loops --mlir-print-debuginfo 2>/dev/null \
// RUN:   | sed -e 's/morva.ii = 8 /morva.ii = 7 /' \
// RUN:   | not morva-opt --morva-verify-loops -o /dev/null 2>&1 | FileCheck %s --check-prefix=II
// II:      fir4.mlir:27:13: error: Precedence violated for dependence.
// II-NEXT:   from: "memref.store"{{.*}}result available in t=8
// II-NEXT:   to:   {{.*}}"memref.load"{{.*}}starts in t=0
// II-NEXT:   dist: 1, II=7

// The store starts at 7, when the sum is ready; one step earlier it would
// store a value not yet computed.
// RUN: morva-opt fir4.mlir --morva-schedule-loops --mlir-print-debuginfo 2>/dev/null \
// RUN:   | sed -e 's/morva.start_time = 7 /morva.start_time = 6 /' \
// RUN:   | not morva-opt --morva-verify-loops -o /dev/null 2>&1 | FileCheck %s --check-prefix=START
// START:      fir4.mlir:27:13: error: Precedence violated for dependence.
// START-NEXT:   from: {{.*}}"arith.addi"{{.*}}result available in t=7
// START-NEXT:   to:   "memref.store"{{.*}}starts in t=6

// On one multiplier, II 4 gives each multiplication a slot of its own;
// moving the one in slot 1 into slot 2 keeps every dependence but puts two
// multiplications on the one multiplier.
// RUN: morva-opt fir4.mlir --morva-schedule-loops=target=one-multiplier.json --mlir-print-debuginfo 2>/dev/null \
// RUN:   | sed -e 's/arith.muli %arg5, %c5_i32 {morva.start_time = 1 /arith.muli %arg5, %c5_i32 {morva.start_time = 2 /' \
// RUN:   | not morva-opt --morva-verify-loops=target=one-multiplier.json -o /dev/null 2>&1 | FileCheck %s --check-prefix=SLOT
// SLOT:      fir4.mlir:27:13: error: Resource type 'multiplier' is oversubscribed.
// SLOT-NEXT:   congruence class: 2
// SLOT-NEXT:   #operations: 2
// SLOT-NEXT:   limit: 1

// The in-place prefix sum's affine.for has no iter_args, so its custom
// form elides the terminator; the loop keeps the terminator's start time
// (6, when the store ends), which is checked like any other.
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops --mlir-print-debuginfo 2>/dev/null | FileCheck %s --check-prefix=COPY
// COPY: } {morva.ii = 4 : i64, morva.terminator = {morva.start_time = 6 : i64}}
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops --mlir-print-debuginfo 2>/dev/null \
// RUN:   | sed -e 's/morva.terminator = {morva.start_time = 6 /morva.terminator = {morva.start_time = 5 /' \
// RUN:   | not morva-opt --morva-verify-loops -o /dev/null 2>&1 | FileCheck %s --check-prefix=TERMINATOR
// TERMINATOR:      prefix-sums.mlir:30:3: error: Precedence violated for dependence.
// TERMINATOR-NEXT:   from: "affine.store"{{.*}}result available in t=6
// TERMINATOR-NEXT:   to:   "affine.yield"() : () -> (), starts in t=5

// Without its copy the elided terminator's start time is lost, which is an
// error, not a schedule that passes unchecked.
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops --mlir-print-debuginfo 2>/dev/null \
// RUN:   | sed -e 's/, morva.terminator = {morva.start_time = 6 : i64}//' \
// RUN:   | not morva-opt --morva-verify-loops -o /dev/null 2>&1 | FileCheck %s --check-prefix=LOST --implicit-check-not=error:
// LOST: prefix-sums.mlir:30:3: error: its terminator has no 'morva.start_time', nor has 'morva.terminator' one

// The generic form prints the terminator and the copy; they must agree.
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops --mlir-print-op-generic --mlir-print-debuginfo 2>/dev/null \
// RUN:   | sed -e 's/morva.terminator = {morva.start_time = 6 /morva.terminator = {morva.start_time = 7 /' \
// RUN:   | not morva-opt --morva-verify-loops -o /dev/null 2>&1 | FileCheck %s --check-prefix=DISAGREE --implicit-check-not=error:
// DISAGREE: prefix-sums.mlir:30:3: error: 'morva.start_time' is 6 : i64, but its copy in 'morva.terminator' of the containing operation is 7 : i64

// With a cycle time, each operation must also end within its time step: the
// store (incoming delay 0.2) cannot start at z=0.9 of a cycle of 1.
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops=cycle-time=1.0 --mlir-print-debuginfo 2>/dev/null \
// RUN:   | sed -e 's/affine.store \(.*\)morva.start_time_in_cycle = 2.000000e-01/affine.store \1morva.start_time_in_cycle = 9.000000e-01/' \
// RUN:   | not morva-opt --morva-verify-loops=cycle-time=1.0 -o /dev/null 2>&1 | FileCheck %s --check-prefix=CYCLE --implicit-check-not=error:
// CYCLE: prefix-sums.mlir:34:5: error: starts at z=0.9 with an incoming delay of 0.2, which ends after the cycle time 1

// A loop scheduled with distinct arguments reaches II 2, which the default
// assumption (arguments may alias) rejects: the options must be the same.
// RUN: morva-opt fir4.mlir --morva-schedule-loops=distinct-arguments=true 2>/dev/null \
// RUN:   | not morva-opt --morva-verify-loops -o /dev/null 2>&1 | FileCheck %s --check-prefix=ALIAS
// ALIAS: error: Precedence violated for dependence.
// ALIAS: dist: 1, II=2

// A schedule made without a cycle time has no start times in cycle, which
// a verification with one needs; said once, on the loop.
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops --mlir-print-debuginfo 2>/dev/null \
// RUN:   | not morva-opt --morva-verify-loops=cycle-time=1.0 -o /dev/null 2>&1 | FileCheck %s --check-prefix=NO-CYCLE --implicit-check-not=error:
// NO-CYCLE: prefix-sums.mlir:20:12: error: no operation has a 'morva.start_time_in_cycle', which a chaining problem (one with a cycle time) needs
// NO-CYCLE: prefix-sums.mlir:30:3: error: no operation has a 'morva.start_time_in_cycle', which a chaining problem (one with a cycle time) needs

// Unusable options and target models are reported once, on the input,
// before any loop is read (also when the pass runs on each of the two
// functions of prefix-sums.mlir), as the loop pass reports them; so does
// the view.
// RUN: not morva-opt fir4.mlir --morva-verify-loops=cycle-time=-1 -o /dev/null 2>&1 | FileCheck %s --check-prefix=OPTION --implicit-check-not=error:
// RUN: not morva-opt fir4.mlir --morva-verify-loops=distinct-arguments=maybe -o /dev/null 2>&1 | FileCheck %s --check-prefix=VALUE --implicit-check-not=error:
// RUN: not morva-opt prefix-sums.mlir --pass-pipeline="builtin.module(func.func(morva-verify-loops{target=missing.json}))" -o /dev/null 2>&1 | FileCheck %s --check-prefix=TARGET --implicit-check-not=error:
// RUN: not morva-opt fir4.mlir --morva-print-schedule=target=missing.json -o /dev/null 2>&1 | FileCheck %s --check-prefix=TARGET --implicit-check-not=error:
// RUN: not morva-opt fir4.mlir --morva-verify-loops=strict=true -o /dev/null 2>&1 | FileCheck %s --check-prefix=UNKNOWN --implicit-check-not=error:
// RUN: not morva-opt fir4.mlir --morva-print-schedule=cycle-time=1 -o /dev/null 2>&1 | FileCheck %s --check-prefix=UNKNOWN-VIEW --implicit-check-not=error:
// OPTION: fir4.mlir:0:0: error: cycle-time must be a non-negative number, got -1{{$}}
// VALUE:  fir4.mlir:0:0: error: invalid value 'maybe' of option 'distinct-arguments': expected true or false{{$}}
// TARGET: {{fir4|prefix-sums}}.mlir:0:0: error: missing.json: cannot read the target model: {{.+}}
// UNKNOWN: fir4.mlir:0:0: error: invalid options 'strict=true': no such option strict{{$}}
// UNKNOWN-VIEW: fir4.mlir:0:0: error: invalid options 'cycle-time=1': no such option cycle-time{{$}}

// A file without a scheduled loop passes, with a warning that nothing was
// verified.
// RUN: morva-opt fir4.mlir --morva-verify-loops -o /dev/null 2>&1 | FileCheck %s --check-prefix=NOTHING
// NOTHING: warning: nothing to verify: no scf.for or affine.for loop carries a schedule ('morva.ii')

// A result that arrives after the end of its time step is a fault of its
// own, besides the chained store that starts too late: verified at a
// shorter cycle time than it was scheduled for, the addition's outgoing
// delay of 0.8 does not fit a cycle of 0.5.
// RUN: morva-opt %S/Inputs/load-add-store.mlir --morva-schedule-loops="cycle-time=1.0 target=%S/Inputs/slow-adder.json" --mlir-print-debuginfo 2>/dev/null \
// RUN:   | not morva-opt --morva-verify-loops="cycle-time=0.5 target=%S/Inputs/slow-adder.json" -o /dev/null 2>&1 | FileCheck %s --check-prefix=OUTGOING --implicit-check-not=error:
// OUTGOING: load-add-store.mlir:5:10: error: has an outgoing delay of 0.8, longer than the cycle time 0.5
// OUTGOING: load-add-store.mlir:6:5: error: starts at z=0.8 with an incoming delay of 0.2, which ends after the cycle time 0.5

// A loop that a later run of the loop pass leaves unscheduled loses the
// schedule of the earlier run, which the check would judge by the later
// options: on the one-multiplier target the in-place prefix sum's
// affine.load has no entry.
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops 2>/dev/null \
// RUN:   | morva-opt --morva-schedule-loops=target=one-multiplier.json | FileCheck %s --check-prefix=RESCHEDULED
// RUN: morva-opt prefix-sums.mlir --morva-schedule-loops 2>/dev/null \
// RUN:   | morva-opt --morva-schedule-loops=target=one-multiplier.json \
// RUN:   | morva-opt --morva-verify-loops=target=one-multiplier.json -o /dev/null 2>&1 | count 0
// RESCHEDULED-LABEL: func.func @running
// RESCHEDULED:       } {morva.ii = 3 : i64}
// RESCHEDULED-LABEL: func.func @in_memory
// RESCHEDULED-NOT:   morva.
