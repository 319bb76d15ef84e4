// REQUIRES: browser
// The reports of the shipped problem files as a browser shows them, after
// the page's scripts ran: a chart row per operation, the reservation cells
// naming the operations of each slot, full slots marked, the values alive
// per slot and MaxLive as the checker counts them by unrolling iterations.
// RUN: morva-opt %morva_src_root/examples/fir-filter.mlir "--morva-schedule=report=%t.fir.html json=%t.fir.json" -o /dev/null
// RUN: %browser dom %t.fir.html %t.fir.dom
// RUN: %check_report dom %t.fir.dom %t.fir.json
// RUN: FileCheck %s --check-prefix=FIR < %t.fir.dom
// RUN: morva-opt %morva_src_root/examples/accumulate.mlir "--morva-schedule=report=%t.acc.html json=%t.acc.json" -o /dev/null
// RUN: %browser dom %t.acc.html %t.acc.dom
// RUN: %check_report dom %t.acc.dom %t.acc.json
// RUN: morva-opt %morva_src_root/examples/chaining.mlir "--morva-schedule=cycle-time=5.0 report=%t.chain.html json=%t.chain.json" -o /dev/null
// RUN: %browser dom %t.chain.html %t.chain.dom
// RUN: %check_report dom %t.chain.dom %t.chain.json
// RUN: morva-opt %morva_src_root/examples/expression.mlir "--morva-schedule=scheduler=asap report=%t.expr.html json=%t.expr.json" -o /dev/null
// RUN: %browser dom %t.expr.html %t.expr.dom
// RUN: %check_report dom %t.expr.dom %t.expr.json

// Selecting an operation (here through a link, as a click does) marks its
// predecessors and successors and lists its dependences; mul1 reads the load
// of the iteration before.
// RUN: %browser dom %t.fir.html %t.select.dom op=0.5
// RUN: FileCheck %s --check-prefix=SELECT < %t.select.dom
// RUN: %browser dom %t.fir.html %t.select2.dom op=0.2
// RUN: FileCheck %s --check-prefix=SELECT2 < %t.select2.dom
// SELECT:      <g class="op-row" data-op="0">
// SELECT-SAME: <g class="op-row pred" data-op="1">
// SELECT-SAME: <g class="op-row pred" data-op="2">
// SELECT-SAME: <g class="op-row" data-op="3">
// SELECT-SAME: <g class="op-row selected" data-op="5">
// SELECT-SAME: <g class="op-row succ" data-op="7">
// SELECT-SAME: <div class="details">add0 [fir.add]: start 4, stage 2, slot 0. Depends on: mul0, mul1. Used by: add2.</div>
// SELECT2:     <div class="details">mul1 [fir.mul]: start 0, stage 0, slot 0, uses mul. Depends on: load (distance 1). Used by: add0.</div>

// A screenshot of the FIR report is drawn, not blank.
// RUN: %browser screenshot %t.fir.html %t.fir.png
// RUN: %check_report png %t.fir.png

// The FIR's reservation table: the port holds the load in slot 0 and the
// store in slot 1, each slot full at limit 1.
// FIR: <th class="rsrc">port (limit 1)</th><td class="cell full" data-slot="0">load</td><td class="cell full" data-slot="1">store</td>
// FIR: <td class="live max" data-slot="1">5</td>
