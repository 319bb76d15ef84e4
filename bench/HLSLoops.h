//===- HLSLoops.h - Reader of the real HLS loop graphs ----------*- C++ -*-===//
//
// Reads the data-flow graphs of real loops (GraphML, with an XML resource
// model beside each) into benchmark graphs for the modulo problem:
//
//   - operator type = the resource named by a node, with the resource's
//     latency and its physical delay as incoming and outgoing delay;
//   - a resource with a limit of at least 1 and a blocking time of 1 becomes
//     a limited resource type of the operations that use it; the others are
//     unlimited;
//   - a `Data` edge of distance 0 becomes a def-use dependence (an SSA
//     operand), every other edge an auxiliary one with its distance; an
//     auxiliary edge given twice keeps its smallest distance;
//   - an edge with a delay d > 0 is routed through a fresh operation of an
//     operator type with latency d and no resource;
//   - one sink of latency 0 depends on every operation without a distance-0
//     successor and becomes the last operation.
//
// Operations are created in a topological order of the distance-0 edges, so
// that every def-use edge points forward.
//
//===----------------------------------------------------------------------===//

#ifndef MORVA_BENCH_HLSLOOPS_H
#define MORVA_BENCH_HLSLOOPS_H

#include "BenchGraph.h"

#include <string>
#include <vector>

namespace morva {
namespace bench {

/// One loop: its suite (the top-level folder), a name, and its two files.
struct LoopFile {
  std::string suite;
  std::string name;
  std::string graphPath;
  std::string resourcePath;
};

/// Finds every loop under `root`: `<suite>/<program>/graphN.graphml` with
/// `graphN_RM.xml`, and `<suite>/<name>.graphml` with `<name>RM.xml`. The
/// `.200MHz` variants are left out. Sorted by suite and name.
std::vector<LoopFile> findLoops(const std::string &root);

/// Reads one loop. Returns false with a message in `error` when a file
/// cannot be read or is inconsistent.
bool readLoop(const LoopFile &loop, BenchGraph &graph, std::string &error);

} // namespace bench
} // namespace morva

#endif // MORVA_BENCH_HLSLOOPS_H
