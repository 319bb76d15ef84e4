// RUN: not morva-opt %s --morva-schedule-loops=scheduler=fastest -o /dev/null 2>&1 | FileCheck %s --check-prefix=SCHEDULER --implicit-check-not=error: --implicit-check-not=remark
// RUN: not morva-opt %s --morva-schedule-loops=time-limit=soon -o /dev/null 2>&1 | FileCheck %s --check-prefix=TIME-LIMIT --implicit-check-not=error: --implicit-check-not=remark
// RUN: not morva-opt %s --morva-schedule-loops=distinct-arguments=maybe -o /dev/null 2>&1 | FileCheck %s --check-prefix=DISTINCT --implicit-check-not=error: --implicit-check-not=remark
// RUN: not morva-opt %s --morva-schedule-loops=fastest=1 -o /dev/null 2>&1 | FileCheck %s --check-prefix=UNKNOWN --implicit-check-not=error: --implicit-check-not=remark
// RUN: not morva-opt %s --morva-schedule-loops=target=%S/Inputs/missing.json -o /dev/null 2>&1 | FileCheck %s --check-prefix=TARGET --implicit-check-not=error: --implicit-check-not=remark
// RUN: not morva-opt %s --pass-pipeline="builtin.module(func.func(morva-schedule-loops{cycle-time=-1}))" -o /dev/null 2>&1 | FileCheck %s --check-prefix=NESTED --implicit-check-not=error: --implicit-check-not=remark
// RUN: not morva-opt %s --morva-schedule-loops=cycle-time=-0.1 -o /dev/null 2>&1 | FileCheck %s --check-prefix=TENTH --implicit-check-not=error: --implicit-check-not=remark
// RUN: not morva-opt %s --morva-schedule-loops=time-limit=-2.5e10 -o /dev/null 2>&1 | FileCheck %s --check-prefix=LARGE --implicit-check-not=error: --implicit-check-not=remark
// RUN: not morva-opt %s --mlir-disable-threading --pass-pipeline="builtin.module(func.func(morva-schedule-loops{scheduler=fastest}))" -o /dev/null 2>&1 | FileCheck %s --check-prefix=SCHEDULER --implicit-check-not=error: --implicit-check-not=remark

// An option that does not exist, a value that an option cannot take and a
// target model that cannot be read are errors on the input's top-level operation, at the file, once:
// neither a message without location nor an empty one, also when the pass
// runs on each of several functions, threaded or not. No loop is scheduled.

// SCHEDULER:  option-errors.mlir:0:0: error: invalid value 'fastest' of option 'scheduler': expected sdc, simplex{{( or optimal)?}}{{$}}
// TIME-LIMIT: option-errors.mlir:0:0: error: invalid value 'soon' of option 'time-limit': expected a number{{$}}
// DISTINCT:   option-errors.mlir:0:0: error: invalid value 'maybe' of option 'distinct-arguments': expected true or false{{$}}
// UNKNOWN:    option-errors.mlir:0:0: error: invalid options 'fastest=1': no such option fastest{{$}}
// TARGET:     option-errors.mlir:0:0: error: {{.*}}missing.json: cannot read the target model: {{.+}}
// NESTED:     option-errors.mlir:0:0: error: cycle-time must be a non-negative number, got -1{{$}}

// A number out of range is shown in the fewest digits that read back as it.
// TENTH:      option-errors.mlir:0:0: error: cycle-time must be a non-negative number, got -0.1{{$}}
// LARGE:      option-errors.mlir:0:0: error: time-limit must be a non-negative number of seconds, got -2.5e+10{{$}}

func.func @first(%v: f32, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%a = %v) -> (f32) {
    %s = arith.addf %a, %v : f32
    scf.yield %s : f32
  }
  return %r : f32
}

func.func @second(%v: f32, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%a = %v) -> (f32) {
    %s = arith.addf %a, %v : f32
    scf.yield %s : f32
  }
  return %r : f32
}
