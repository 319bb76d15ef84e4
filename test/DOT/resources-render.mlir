// REQUIRES: dot
// Graphviz lays out the graph with resources and time ranks.
// RUN: morva-opt %morva_src_root/examples/fir-filter.mlir --morva-schedule "--morva-dump-dot=resources=true rank-by-start-time=true" -o /dev/null | dot -Tsvg -o %t.svg
// RUN: morva-opt %morva_src_root/examples/chaining.mlir "--morva-schedule=cycle-time=5.0" "--morva-dump-dot=resources=true rank-by-start-time=true" -o /dev/null | dot -Tsvg -o %t.chain.svg
