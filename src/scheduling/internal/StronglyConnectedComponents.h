//===- StronglyConnectedComponents.h - Tarjan's SCCs, iterative -*- C++ -*-===//
//
// Private to the schedulers: the strongly connected components of a graph
// of dense node numbers, by Tarjan's algorithm with an explicit stack, so
// that deep graphs cannot overflow the call stack. Header-only, so that a
// library built on MORVAScheduling can use it without a new export.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_STRONGLYCONNECTEDCOMPONENTS_H
#define SCHEDULING_STRONGLYCONNECTEDCOMPONENTS_H

#include "llvm/ADT/ArrayRef.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>
#include <vector>

namespace morva {
namespace scheduling {
namespace detail {

/// What `getTarget` of `computeStronglyConnectedComponents` returns for an
/// out-edge that is not part of the graph.
constexpr unsigned kSkippedEdge = std::numeric_limits<unsigned>::max();

/// Numbers the strongly connected components of the graph on the nodes
/// `0 .. numNodes - 1` and returns how many there are. `getOutEdges(v)`
/// returns a random-access range of the out-edges of `v` (any handle type),
/// and `getTarget(edge)` the node that an edge enters, or `kSkippedEdge` to
/// leave the edge out. `componentOf` must hold `numNodes` entries; it
/// receives the number of each node's component.
///
/// The components are numbered in the order Tarjan's algorithm completes
/// them: roots in ascending node order, out-edges in range order. A
/// component completes after every component it reaches, so every edge
/// between two components enters one of a smaller number (reverse
/// topological order). The numbering depends on nothing but the graph and
/// the order of its edges.
template <typename OutEdgesFn, typename TargetFn>
unsigned computeStronglyConnectedComponents(unsigned numNodes,
                                            OutEdgesFn &&getOutEdges,
                                            TargetFn &&getTarget,
                                            llvm::MutableArrayRef<unsigned>
                                                componentOf) {
  assert(componentOf.size() == numNodes && "one entry per node");
  constexpr unsigned unvisited = std::numeric_limits<unsigned>::max();
  std::vector<unsigned> visitIndex(numNodes, unvisited), lowLink(numNodes, 0);
  std::vector<bool> onStack(numNodes, false);
  std::vector<unsigned> stack;
  // The depth-first path: a node and the position of its next out-edge.
  std::vector<std::pair<unsigned, unsigned>> path;
  unsigned nextIndex = 0, count = 0;

  auto enter = [&](unsigned v) {
    visitIndex[v] = lowLink[v] = nextIndex++;
    stack.push_back(v);
    onStack[v] = true;
    path.push_back({v, 0});
  };

  for (unsigned root = 0; root < numNodes; ++root) {
    if (visitIndex[root] != unvisited)
      continue;
    enter(root);
    while (!path.empty()) {
      unsigned v = path.back().first;
      unsigned &next = path.back().second;
      auto &&outEdges = getOutEdges(v);
      if (next < outEdges.size()) {
        unsigned w = getTarget(outEdges[next++]);
        if (w == kSkippedEdge)
          continue;
        assert(w < numNodes && "edge target out of range");
        // `enter` may move the path: `next` is not touched after it.
        if (visitIndex[w] == unvisited)
          enter(w);
        else if (onStack[w])
          lowLink[v] = std::min(lowLink[v], visitIndex[w]);
        continue;
      }
      path.pop_back();
      if (!path.empty())
        lowLink[path.back().first] =
            std::min(lowLink[path.back().first], lowLink[v]);
      if (lowLink[v] != visitIndex[v])
        continue;
      unsigned member;
      do {
        member = stack.back();
        stack.pop_back();
        onStack[member] = false;
        componentOf[member] = count;
      } while (member != v);
      ++count;
    }
  }
  return count;
}

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_STRONGLYCONNECTEDCOMPONENTS_H
