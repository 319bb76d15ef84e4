// RUN: morva-opt %s "--morva-schedule=report=%t.html json=%t.json" -o /dev/null
// RUN: %python -c "import json, sys; d = json.load(open(sys.argv[1])); print(d['schedules'][0]['name']); print(d['schedules'][0]['operations'][0]['op'])" %t.json | FileCheck %s --check-prefix=JSON
// RUN: FileCheck %s --check-prefix=PAGE < %t.html
// RUN: %if browser %{ %browser dom %t.html %t.dom %}
// RUN: %if browser %{ %check_report dom %t.dom %t.json %}

// Names that would end the page's data block or are not UTF-8 still give a
// page that holds them as data: every `<` is escaped inside the data, bytes
// that are not UTF-8 become U+FFFD, and the browser draws the schedule.
// JSON: </script><!--x
// JSON: test.{{.}}
// PAGE-NOT: </script><!--x
// PAGE:     \u003c/script>\u003c!--x
"case.report"() ({
  %0 = "test.\FF"() {morva.name = "</script><!--y", morva.opr = "a", morva.resources = ["r"]} : () -> i32
  "test.op"(%0) {morva.name = "b", morva.opr = "a", morva.resources = ["r"]} : (i32) -> ()
}) {morva.problem = "modulo", morva.name = "</script><!--x",
    morva.operator_types = [{name = "a", latency = 1}],
    morva.resource_types = [{name = "r", limit = 1}]} : () -> ()
