// REQUIRES: optimal-modulo
// RUN: morva-opt %s --morva-schedule=scheduler=optimal 2>/dev/null | head -n 1 | FileCheck %s

// stdout holds the scheduled file and nothing else. Here the windows of the
// lower bound's encoding are cut to the literal budget, and the encoding is
// false outright, which the SAT solver would announce on stdout.
// CHECK: {{^module \{$}}
"loop"() ({
  "op"() {morva.name = "b", morva.opr = "l", morva.resources = ["r2", "r0"], morva.aux_deps = [{from = "c", distance = 2}]} : () -> ()
  "op"() {morva.name = "c", morva.opr = "l", morva.resources = ["r2", "r2", "r1"], morva.aux_deps = [{from = "c", distance = 2}, "d", "b"]} : () -> ()
  "op"() {morva.name = "d", morva.opr = "l", morva.resources = ["r1", "r1", "r0"], morva.aux_deps = [{from = "z", distance = 256}]} : () -> ()
  "op"() {morva.name = "z", morva.opr = "l", morva.resources = ["r0", "r2", "r2"], morva.aux_deps = [{from = "d", distance = 2}, "c", {from = "z", distance = 1}, "b"]} : () -> ()
}) {morva.problem = "modulo", morva.last = "z",
    morva.operator_types = [{name = "l", latency = 3000}],
    morva.resource_types = [{name = "r0", limit = 3}, {name = "r1"}, {name = "r2", limit = 1}]} : () -> ()
