// RUN: %python -c 'n = 10000; print("\"case.deep\"() ({\n  \"t.a\"() ({\n" + "\"t.o\"() ({\n" * n + "}) : () -> ()\n" * n + "  }) {morva.opr = \"t\"} : () -> ()\n}) {morva.problem = \"base\", morva.operator_types = [{name = \"t\", latency = 1}]} : () -> ()")' > %t.deep.mlir
// RUN: morva-opt %t.deep.mlir --morva-schedule --morva-verify --morva-print-schedule -o /dev/null | FileCheck %s --check-prefix=DEEP
// RUN: %python -c 'n = 100000; print("\"case.deeper\"() ({\n  \"t.a\"() ({\n" + "\"t.o\"() ({\n" * n + "}) : () -> ()\n" * n + "  }) : () -> ()\n}) : () -> ()")' > %t.deeper.mlir
// RUN: rm -f %t.out
// RUN: not morva-opt %t.deeper.mlir -o %t.out 2>&1 | FileCheck %s --check-prefix=TOO-DEEP -DFILE=%t.deeper.mlir
// RUN: not ls %t.out
// RUN: not morva-opt < %t.deeper.mlir 2>&1 | FileCheck %s --check-prefix=TOO-DEEP -DFILE="<stdin>"
// RUN: %python -c 'print("!t0 = i32"); [print("!t%d = tuple<!t%d>" % (i, i - 1)) for i in range(1, 40001)]' > %t.aliases.mlir
// RUN: not morva-opt %t.aliases.mlir 2>&1 | FileCheck %s --check-prefix=ALIASES

// Operations nest 15,000 deep in generic form (two brackets per level, out
// of 30,000): a problem whose operation holds 10,000 levels is read,
// scheduled, verified and printed.
// DEEP:      problem at {{.*}}:1:1 (base)
// DEEP-NEXT:   step 0: op0

// Deeper input is refused before it is parsed, with an error at the first
// bracket too deep and no output, whether it comes from a file or from
// standard input.
// TOO-DEEP:     [[FILE]]:15001:6: error: nesting depth exceeds 30000
// TOO-DEEP-NOT: error

// Types built by aliases nest as deep as the chain is long, though no line
// of the file is deep.
// ALIASES: aliases.mlir:30002:17: error: nesting depth exceeds 30000
