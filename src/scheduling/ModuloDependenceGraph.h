//===- ModuloDependenceGraph.h - Graph of the modulo heuristic --*- C++ -*-===//
//
// Private to the library: the dependences of the iterative modulo scheduler
// (SDCModuloScheduler.cpp), copied from the loop model (LoopModel.h) with
// adjacency lists by source and by target, the topological order of the
// components of its distance-0 edges, and the reversed graph on which the
// scheduler also places from the sinks back.
//
// Worked example: the loop of LoopModel.h (a -> b, b -> c with distance 0,
// c -> a with distance 1). Its distance-0 edges form no cycle, so every
// operation is a component of its own, in topological order a, b, c
// (`topoOrder` = [0, 1, 2]). Reversed, the edges are b -> a, c -> b and
// a -> c with distance 1, and the order is c, b, a; a schedule u of the
// reversed graph gives max(u) - u on the graph.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_MODULODEPENDENCEGRAPH_H
#define SCHEDULING_MODULODEPENDENCEGRAPH_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/Support/Compiler.h"

#include <cstdint>
#include <vector>

namespace morva {
namespace scheduling {
namespace detail {

/// A dependence between operation indices, with its source's latency.
struct ModuloEdge {
  unsigned src;
  unsigned dst;
  int64_t latency;
  uint64_t distance;
};

/// The dependences between operation indices, with adjacency lists.
struct LLVM_LIBRARY_VISIBILITY ModuloDependenceGraph {
  /// The edges; `inEdges` and `outEdges` list their indices per destination
  /// and per source, each in the order of `edges`, with `inStarts` and
  /// `outStarts` as offsets (one more entry than operations).
  std::vector<ModuloEdge> edges;
  std::vector<unsigned> inStarts, inEdges, outStarts, outEdges;
  /// The operations in a topological order of the distance-0 edges (the
  /// operations of a cycle of latency 0 together), and each operation's
  /// position in it.
  std::vector<unsigned> topoOrder;
  std::vector<unsigned> topoPositions;

  llvm::ArrayRef<unsigned> getInEdges(unsigned op) const {
    return llvm::ArrayRef<unsigned>(inEdges).slice(
        inStarts[op], inStarts[op + 1] - inStarts[op]);
  }
  llvm::ArrayRef<unsigned> getOutEdges(unsigned op) const {
    return llvm::ArrayRef<unsigned>(outEdges).slice(
        outStarts[op], outStarts[op + 1] - outStarts[op]);
  }

  /// Builds the adjacency lists of `edges` over `n` operations.
  void buildAdjacency(unsigned n);
  /// The graph with every edge turned around, keeping its latency and
  /// distance, and the topological order reversed. A schedule u of it gives
  /// the schedule max(u) - u of this graph, with the same conflicts of
  /// slots.
  ModuloDependenceGraph reverse() const;
  /// Numbers the strongly connected components of the distance-0 edges in
  /// topological order into `components` (one entry per operation) and
  /// fills `topoOrder` and `topoPositions` with the operations grouped by
  /// component, a ready component with the earliest operation first (Kahn's
  /// algorithm over Tarjan's components), so that independent operations
  /// keep their registration order. Returns whether no component holds a
  /// distance-0 edge of positive latency, that is whether some II is
  /// feasible.
  bool orderComponents(std::vector<unsigned> &components);
};

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_MODULODEPENDENCEGRAPH_H
