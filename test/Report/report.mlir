// The shipped problem files, each in its own run, with their report and
// JSON export. The export holds what the scheduled IR holds (start, stage,
// slot, resources, II).
// RUN: morva-opt %morva_src_root/examples/fir-filter.mlir "--morva-schedule=report=%t.fir.html json=%t.fir.json" -o %t.fir.mlir
// RUN: %check_report json %t.fir.json %t.fir.mlir
// RUN: morva-opt %morva_src_root/examples/accumulate.mlir "--morva-schedule=report=%t.acc.html json=%t.acc.json" -o %t.acc.mlir
// RUN: %check_report json %t.acc.json %t.acc.mlir
// RUN: morva-opt %morva_src_root/examples/chaining.mlir "--morva-schedule=cycle-time=5.0 report=%t.chain.html json=%t.chain.json" -o %t.chain.mlir
// RUN: %check_report json %t.chain.json %t.chain.mlir
// RUN: morva-opt %morva_src_root/examples/expression.mlir "--morva-schedule=scheduler=asap report=%t.expr.html json=%t.expr.json" -o %t.expr.mlir
// RUN: %check_report json %t.expr.json %t.expr.mlir
// RUN: FileCheck %s --check-prefix=FIR < %t.fir.json
// RUN: FileCheck %s --check-prefix=PAGE < %t.fir.html

// The FIR filter's II is bound by its one port (and equally by the two
// multipliers; the first registered type is named). Its register figure: the load's value lives from step 1 to
// the last multiplier's read three iterations later, [1, 7) at II 2, three
// copies in each slot; with the products read by the adders one step after
// they are ready, slot 1 holds five values.
// FIR:      "format":"morva-schedule-report"
// FIR:      "bounds":{"mii":2,"recurrenceMII":1,"resource":{"bound":2,"limit":1,"name":"port","uses":2},"resourceMII":2}
// FIR-SAME: "ii":2
// FIR-SAME: "livePerSlot":[4,5]
// FIR-SAME: "maxLive":5

// The page fetches nothing: no source or link outside it.
// PAGE:     <!DOCTYPE html>
// PAGE-NOT: src=
// PAGE-NOT: href=
// PAGE-NOT: http{{s?}}://{{[^w]}}
// PAGE:     </html>
