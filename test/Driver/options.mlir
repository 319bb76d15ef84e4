// RUN: morva-opt %s --morva-check | FileCheck %s
// RUN: morva-opt %s --allow-unregistered-dialect --morva-check | FileCheck %s
// RUN: not morva-opt %s --allow-unregistered-dialect=false 2>&1 | FileCheck %s --check-prefix=STRICT
// RUN: morva-opt %s --pass-pipeline="builtin.module(morva-schedule{scheduler=asap},morva-verify)" | FileCheck %s --check-prefix=PIPE
// RUN: rm -f %t.out && morva-opt %s --morva-check -o %t.out
// RUN: FileCheck %s --input-file=%t.out
// RUN: not morva-opt %s --morva-check -o %t.missing/out.mlir 2>&1 | FileCheck %s --check-prefix=NO-OUTPUT --implicit-check-not='{{.}}'

// Problem files use unregistered dialects, which morva-opt allows unless
// told otherwise; the passes also compose in a textual pipeline.
// The module goes to the output file when one is given; an output file
// that cannot be opened fails the run with one error and nothing else,
// though the input is fine.

// CHECK-LABEL: "case.driver"
// STRICT: error: {{.*}}unregistered
// NO-OUTPUT: cannot open output file '{{.*}}out.mlir': {{.+}}
// PIPE: morva.name = "a", {{.*}}morva.start_time = 0 : i64
// PIPE: morva.name = "b", {{.*}}morva.start_time = 1 : i64
"case.driver"() ({
  %a = "test.op"() {morva.name = "a", morva.opr = "t"} : () -> i32
  "test.op"(%a) {morva.name = "b", morva.opr = "t"} : (i32) -> ()
}) {morva.problem = "base", morva.operator_types = [{name = "t", latency = 1}]} : () -> ()
