// RUN: not morva-opt %s --pass-pipeline="builtin.module(func.func(morva-pipeline-loops{epilogue=sometimes}))" -o /dev/null 2>&1 | FileCheck %s --check-prefix=EPILOGUE --implicit-check-not=error: --implicit-check-not=warning:
// RUN: not morva-opt %s --pass-pipeline="builtin.module(func.func(morva-pipeline-loops{scheduler=fastest}))" -o /dev/null 2>&1 | FileCheck %s --check-prefix=SCHEDULER --implicit-check-not=error: --implicit-check-not=warning:
// RUN: not morva-opt %s --pass-pipeline="builtin.module(func.func(morva-pipeline-loops{fastest=1}))" -o /dev/null 2>&1 | FileCheck %s --check-prefix=UNKNOWN --implicit-check-not=error: --implicit-check-not=warning:
// RUN: not morva-opt %s --mlir-disable-threading --pass-pipeline="builtin.module(func.func(morva-pipeline-loops{cycle-time=-1}))" -o /dev/null 2>&1 | FileCheck %s --check-prefix=CYCLE-TIME --implicit-check-not=error: --implicit-check-not=warning:
// RUN: not morva-opt %s --pass-pipeline="builtin.module(func.func(morva-pipeline-loops{target=%S/../Loops/Inputs/bad-latency.json}))" -o /dev/null 2>&1 | FileCheck %s --check-prefix=BAD-KEY --implicit-check-not=error: --implicit-check-not=warning:
// RUN: %python -c "print(''.join('func.func @f{0}() {{ return }}\n'.format(i) for i in range(64)))" > %t.many.mlir
// RUN: not morva-opt %t.many.mlir --pass-pipeline="builtin.module(func.func(morva-pipeline-loops{epilogue=sometimes}))" -o /dev/null 2>&1 | FileCheck %s --check-prefix=MANY --implicit-check-not=error:
// RUN: not morva-opt %s --morva-pipeline-loops=target=%S/../Loops/Inputs/missing.json -o /dev/null 2>&1 | FileCheck %s --check-prefix=MISSING --implicit-check-not=error: --implicit-check-not=warning:

// Options that cannot be used and target models that cannot be read are
// found when the pass is initialised and reported once, as the loop pass
// reports them: at the input, or at the fault's place in the model's file
// (shown with its line); also when the pass runs nested on each of many
// functions, threaded or not. No loop is pipelined.

// EPILOGUE:   option-errors.mlir:0:0: error: invalid value 'sometimes' of option 'epilogue': expected peeled or predicated{{$}}
// SCHEDULER:  option-errors.mlir:0:0: error: invalid value 'fastest' of option 'scheduler': expected sdc, simplex{{( or optimal)?}}{{$}}
// UNKNOWN:    option-errors.mlir:0:0: error: invalid options 'fastest=1': no such option fastest{{$}}
// CYCLE-TIME: option-errors.mlir:0:0: error: cycle-time must be a non-negative number, got -1{{$}}
// BAD-KEY:      {{^}}{{.*}}bad-latency.json:3:31: error: operations.arith.addf.latency: expected an integer in [0, 2^32){{$}}
// BAD-KEY-NEXT: {{^}}    "arith.addf": {"latency": "three"}{{$}}
// BAD-KEY-NEXT: {{^}}                              ^{{$}}
// MANY:       error: invalid value 'sometimes' of option 'epilogue'
// MISSING:    option-errors.mlir:0:0: error: {{.*}}missing.json: cannot read the target model: {{.+}}

func.func @first(%m: memref<?xf32>, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  scf.for %i = %c0 to %n step %c1 {
    %x = memref.load %m[%i] : memref<?xf32>
    %y = arith.mulf %x, %x : f32
    memref.store %y, %m[%i] : memref<?xf32>
  }
  return
}

func.func @second(%m: memref<?xf32>, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  scf.for %i = %c0 to %n step %c1 {
    %x = memref.load %m[%i] : memref<?xf32>
    %y = arith.mulf %x, %x : f32
    memref.store %y, %m[%i] : memref<?xf32>
  }
  return
}
