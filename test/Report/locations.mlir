// RUN: morva-opt %s "--morva-schedule=json=%t.json" -o /dev/null
// RUN: FileCheck %s < %t.json

// An operation's location in the export is the first file location found
// in it: a fused location whose first part holds no file (a bare name)
// gives its second, a named location the one it names.
// CHECK: "location":"kernel.c:7","name":"a"
// CHECK: "location":"kernel.c:9","name":"b"
"case.locations"() ({
  %0 = "test.a"() {morva.name = "a", morva.opr = "t"} : () -> i32 loc(fused["tag", "kernel.c":7:3])
  "test.b"(%0) {morva.name = "b", morva.opr = "t"} : (i32) -> () loc("b"("kernel.c":9:1))
}) {morva.problem = "base", morva.name = "locations",
    morva.operator_types = [{name = "t", latency = 1}]} : () -> ()
