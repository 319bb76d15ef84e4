// REQUIRES: optimal-modulo
// RUN: morva-opt %s -verify-diagnostics --morva-schedule="scheduler=optimal time-limit=60" | morva-opt --morva-verify | FileCheck %s

// a and b share one unit, and the recurrence of distance 2 starts b 10000
// steps after a, in a's slot at II 10000: the least II is 10001. Windows of
// 10000 steps exceed the exact scheduler's window budget, so II 10000 stays
// undecided and the heuristic's schedule is kept. Nothing but the problem
// reaches the output, which the second run parses and verifies.
// CHECK: morva.name = "b", {{.*}}morva.start_time = 10000 : i64
// CHECK: morva.ii = 10001 : i64
// expected-remark@+1 {{II 10001 is not proven optimal (lower bound 10000)}}
"case.wide"() ({
  %a = "test.op"(%b) {morva.name = "a", morva.opr = "long", morva.resources = ["fu"], morva.distances = [2]} : (i32) -> i32
  %b = "test.op"(%a) {morva.name = "b", morva.opr = "long", morva.resources = ["fu"]} : (i32) -> i32
}) {morva.problem = "modulo",
    morva.operator_types = [{name = "long", latency = 10000}],
    morva.resource_types = [{name = "fu", limit = 1}]} : () -> ()
