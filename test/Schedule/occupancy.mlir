// RUN: morva-opt %s -split-input-file --morva-schedule=scheduler=sdc | FileCheck %s --check-prefix=SDC
// RUN: %if optimal-modulo %{ not morva-opt %s -split-input-file --morva-schedule=scheduler=optimal 2>/dev/null | FileCheck %s --check-prefix=OPT %}
// RUN: not morva-opt %s -split-input-file --morva-schedule -o /dev/null 2>&1 | FileCheck %s --check-prefix=SIMPLEX

// A resource type with `occupancy = k` holds its unit for k steps from the
// start of each user. The simplex schedulers model a unit held in the start
// step only and refuse such a type.

// Two divisions on one divider that is busy for 3 steps: the second starts
// when the first frees the divider.
// SDC-LABEL: "case.shared"
// SDC: morva.name = "d0", {{.*}}morva.start_time = 0 : i64
// SDC: morva.name = "d1", {{.*}}morva.start_time = 3 : i64
// SDC: morva.name = "sum", {{.*}}morva.start_time = 7 : i64
// SIMPLEX: error: Resource type 'div' has occupancy 3; this scheduler supports an occupancy of 1 only.
"case.shared"() ({
  %a = "test.div"() {morva.name = "d0", morva.opr = "div", morva.resources = ["div"]} : () -> i32
  %b = "test.div"() {morva.name = "d1", morva.opr = "div", morva.resources = ["div"]} : () -> i32
  "test.add"(%a, %b) {morva.name = "sum", morva.opr = "add"} : (i32, i32) -> ()
}) {morva.problem = "shared-operators",
    morva.operator_types = [{name = "div", latency = 4}, {name = "add", latency = 1}],
    morva.resource_types = [{name = "div", limit = 1, occupancy = 3}]} : () -> ()

// -----

// In a loop the two divisions hold 2 x 3 slots of the one divider: II 6,
// three slots each.
// SDC-LABEL: "case.modulo"
// SDC: morva.name = "d0", {{.*}}morva.start_time = 0 : i64
// SDC: morva.name = "d1", {{.*}}morva.start_time = 3 : i64
// SDC: morva.ii = 6 : i64
// OPT-LABEL: "case.modulo"
// OPT: morva.ii = 6 : i64
// SIMPLEX: error: Resource type 'div' has occupancy 3; this scheduler supports an occupancy of 1 only.
"case.modulo"() ({
  %a = "test.div"() {morva.name = "d0", morva.opr = "div", morva.resources = ["div"]} : () -> i32
  %b = "test.div"() {morva.name = "d1", morva.opr = "div", morva.resources = ["div"]} : () -> i32
  "test.add"(%a, %b) {morva.name = "sum", morva.opr = "add"} : (i32, i32) -> ()
}) {morva.problem = "modulo",
    morva.operator_types = [{name = "div", latency = 4}, {name = "add", latency = 1}],
    morva.resource_types = [{name = "div", limit = 1, occupancy = 3}]} : () -> ()

// -----

// An occupancy of 4 at II 2 holds two units in every slot: the one user
// of two dividers fits exactly. The exact scheduler then delays a, so that
// its value is not alive while the division runs.
// SDC-LABEL: "case.full"
// SDC: morva.ii = 2 : i64
// OPT-LABEL: "case.full"
// OPT: morva.name = "a", {{.*}}morva.start_time = 4 : i64
// OPT: morva.ii = 2 : i64
// SIMPLEX: error: Resource type 'div' has occupancy 4; this scheduler supports an occupancy of 1 only.
"case.full"() ({
  %a = "test.add"() {morva.name = "a", morva.opr = "add"} : () -> i32
  %b = "test.div"() {morva.name = "d", morva.opr = "div", morva.resources = ["div"]} : () -> i32
  "test.add"(%a, %b) {morva.name = "sum", morva.opr = "add"} : (i32, i32) -> ()
}) {morva.problem = "modulo",
    morva.operator_types = [{name = "div", latency = 5}, {name = "add", latency = 1}],
    morva.resource_types = [{name = "div", limit = 2, occupancy = 4}]} : () -> ()

// -----

// An occupancy of 1, written out, is the default: the simplex scheduler
// takes it.
// SDC-LABEL: "case.unit"
// SDC: morva.ii = 2 : i64
// SIMPLEX-NOT: error
"case.unit"() ({
  %a = "test.div"() {morva.name = "d0", morva.opr = "div", morva.resources = ["div"]} : () -> i32
  %b = "test.div"() {morva.name = "d1", morva.opr = "div", morva.resources = ["div"]} : () -> i32
  "test.add"(%a, %b) {morva.name = "sum", morva.opr = "add"} : (i32, i32) -> ()
}) {morva.problem = "modulo",
    morva.operator_types = [{name = "div", latency = 4}, {name = "add", latency = 1}],
    morva.resource_types = [{name = "div", limit = 1, occupancy = 1}]} : () -> ()
