// RUN: morva-opt %s --morva-print-schedule -o /dev/null | FileCheck %s

// A unit held for several steps fills a cell of the reservation table in
// every slot that it holds, also across the end of the II; a slot that
// holds more units than the limit is named.

// CHECK:      reservation table (resource type x slot):
// CHECK-NEXT:   resource type                slot 0  slot 1  slot 2  slot 3  slot 4
// CHECK-NEXT:   div (limit 1, held 3 steps)  d1      d0      d0      d0, d1  d1
// CHECK-NEXT: oversubscribed: div in slot 3: 2 operations, limit 1
"test.problem"() ({
  %a = "test.div"() {morva.name = "d0", morva.opr = "div", morva.resources = ["div"], morva.start_time = 1} : () -> i32
  %b = "test.div"() {morva.name = "d1", morva.opr = "div", morva.resources = ["div"], morva.start_time = 3} : () -> i32
  "test.add"(%a, %b) {morva.name = "sum", morva.opr = "add", morva.start_time = 7} : (i32, i32) -> ()
}) {morva.problem = "modulo", morva.ii = 5,
    morva.operator_types = [{name = "div", latency = 4}, {name = "add", latency = 1}],
    morva.resource_types = [{name = "div", limit = 1, occupancy = 3}]} : () -> ()
