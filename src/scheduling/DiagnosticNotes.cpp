//===- DiagnosticNotes.cpp - The cycle behind an infeasible problem -------===//
//
// Every dependence demands t(dst) + distance * II >= t(src) + latency(src),
// with latencies of at least 0 (distances count as 0 in the acyclic
// classes; a chain-breaking dependence demands one step more than its
// origin's latency). Such constraints have a solution for some II exactly
// when no cycle of dependences has distance 0 in total and a positive
// latency in total; as distances are never negative, that is a cycle of
// dependences of distance 0 each. So a scheduler whose constraints have no
// solution has such a cycle, and the search below finds one:
//   1. The strongly connected components of the dependences that count
//      (Tarjan, on the dependences by destination, that is on the reversed
//      graph, which has the same components).
//   2. The first dependence of positive latency whose ends share a
//      component, in the order of the dependence enumeration, closes a
//      cycle with a shortest path, within the component, from its
//      destination back to its source (breadth-first, again on the
//      reversed graph).
// Both steps are linear in the operations and dependences.
//
//===----------------------------------------------------------------------===//

#include "DiagnosticNotes.h"
#include "LibraryDiagnostics.h"
#include "LoopModel.h"
#include "ProblemInternals.h"
#include "StronglyConnectedComponents.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

namespace {

/// A dependence that counts for the cycle, kept at its destination.
struct Edge {
  /// The registration index of the source.
  unsigned source;
  /// The time steps that the dependence demands between the starts.
  uint64_t latency;
  /// Whether it breaks a chain that exceeds the cycle time.
  bool chainBreaking;
};

/// The dependences that count, by destination: those that end at operation
/// i are `edges[begin[i] .. begin[i + 1])`, in enumeration order, the
/// chain-breaking ones last.
struct Graph {
  std::vector<unsigned> begin;
  std::vector<Edge> edges;

  llvm::ArrayRef<Edge> getInEdges(unsigned dst) const {
    return llvm::ArrayRef<Edge>(edges.data() + begin[dst],
                                edges.data() + begin[dst + 1]);
  }
};

/// A cycle: its operations by registration index, each with the dependence
/// that enters it from its predecessor on the cycle.
struct Cycle {
  llvm::SmallVector<unsigned> nodes;
  llvm::SmallVector<Edge> entering;
};

} // namespace

/// The dependences of `model` that count, with `withDistances` those of
/// distance 0 only, and the chain-breaking ones. A source without latency
/// counts with latency 0: the input checks report it on their own, so that
/// no cycle is blamed for it.
static Graph buildGraph(Problem &prob, const LoopModel &model,
                        bool withDistances,
                        llvm::ArrayRef<Dependence> chainBreaking) {
  unsigned numOps = model.getNumOperations();
  auto latencyOf = [&](unsigned op) -> uint64_t {
    return model.latencies[op] < 0 ? 0 : uint64_t(model.latencies[op]);
  };

  // The chain-breaking dependences by destination, stably.
  std::vector<std::pair<unsigned, unsigned>> extra;
  for (Dependence dep : chainBreaking) {
    std::optional<unsigned> src =
        ProblemInternals::lookupOperationIndex(prob, dep.getSource());
    std::optional<unsigned> dst =
        ProblemInternals::lookupOperationIndex(prob, dep.getDestination());
    assert(src && dst && "chain-breaking dependences join operations");
    extra.emplace_back(*dst, *src);
  }
  llvm::stable_sort(extra, [](const auto &lhs, const auto &rhs) {
    return lhs.first < rhs.first;
  });

  Graph graph;
  graph.begin.reserve(numOps + 1);
  graph.edges.reserve(model.dependences.size() + extra.size());
  auto nextExtra = extra.begin();
  for (unsigned dst = 0; dst < numOps; ++dst) {
    graph.begin.push_back(graph.edges.size());
    for (const LoopModel::Dependence &dep : model.getDependences(dst))
      if (!withDistances || dep.distance == 0)
        graph.edges.push_back({dep.source, latencyOf(dep.source), false});
    for (; nextExtra != extra.end() && nextExtra->first == dst; ++nextExtra)
      graph.edges.push_back(
          {nextExtra->second, latencyOf(nextExtra->second) + 1, true});
  }
  graph.begin.push_back(graph.edges.size());
  return graph;
}

/// A cycle of positive latency among the edges of `graph`, if it has one.
static std::optional<Cycle> findPositiveCycle(const Graph &graph) {
  unsigned numOps = graph.begin.size() - 1;
  // 1. The components.
  std::vector<unsigned> componentOf(numOps);
  computeStronglyConnectedComponents(
      numOps, [&](unsigned v) { return graph.getInEdges(v); },
      [](const Edge &edge) { return edge.source; }, componentOf);

  // 2. The closing dependence, source -> dst.
  std::optional<std::pair<unsigned, Edge>> closing;
  for (unsigned dst = 0; dst < numOps && !closing; ++dst)
    for (const Edge &edge : graph.getInEdges(dst))
      if (edge.latency > 0 && componentOf[edge.source] == componentOf[dst]) {
        closing.emplace(dst, edge);
        break;
      }
  if (!closing)
    return std::nullopt;
  auto [dst, closingEdge] = *closing;
  unsigned source = closingEdge.source;
  unsigned component = componentOf[dst];

  // The path dst -> ... -> source, searched backwards from source: `next[v]`
  // is the successor of v on a shortest path from v to source, and
  // `enteringNext[v]` the dependence from v to it.
  constexpr unsigned unreached = std::numeric_limits<unsigned>::max();
  std::vector<unsigned> next(numOps, unreached);
  std::vector<const Edge *> enteringNext(numOps, nullptr);
  std::vector<unsigned> queue = {source};
  next[source] = source;
  for (size_t head = 0; head < queue.size() && next[dst] == unreached;
       ++head) {
    unsigned v = queue[head];
    for (const Edge &edge : graph.getInEdges(v)) {
      unsigned u = edge.source;
      if (next[u] != unreached || componentOf[u] != component)
        continue;
      next[u] = v;
      enteringNext[u] = &edge;
      queue.push_back(u);
    }
  }
  assert(next[dst] != unreached && "a component holds a path between any "
                                   "two of its operations");

  Cycle cycle;
  cycle.nodes.push_back(dst);
  cycle.entering.push_back(closingEdge);
  for (unsigned v = dst; v != source; v = next[v]) {
    cycle.nodes.push_back(next[v]);
    cycle.entering.push_back(*enteringNext[v]);
  }
  return cycle;
}

LogicalResult
morva::scheduling::detail::emitInfeasibleError(
    Problem &prob, CyclicProblem *distances,
    llvm::ArrayRef<Dependence> chainBreaking) {
  mlir::InFlightDiagnostic diag =
      detail::emitError(prob.getContainingOp(), "problem is infeasible");
  assert((!distances || static_cast<Problem *>(distances) == &prob) &&
         "the distances are those of the problem");
  std::optional<Cycle> cycle = findPositiveCycle(
      buildGraph(prob, LoopModel::build(prob), distances, chainBreaking));
  if (!cycle)
    return diag;

  // Start at the first registered operation, so that the report does not
  // depend on where the search entered the cycle.
  unsigned length = cycle->nodes.size();
  unsigned first = std::min_element(cycle->nodes.begin(), cycle->nodes.end()) -
                   cycle->nodes.begin();
  uint64_t latency = 0;
  for (const Edge &edge : cycle->entering)
    latency += edge.latency;
  llvm::ArrayRef<Operation *> ops = prob.getOperations();
  auto position = [&](unsigned k) { return (first + k) % length; };
  attachOperationNotes(
      diag,
      [&](llvm::function_ref<void(Operation *)> note) {
        for (unsigned k = 0; k < length; ++k)
          note(ops[cycle->nodes[position(k)]]);
      },
      [&](mlir::Diagnostic &note, unsigned k) {
        note << "operation " << (k + 1) << " of " << length
             << " on a dependence cycle of latency " << latency;
        if (distances)
          note << " and distance 0";
        if (cycle->entering[position(k)].chainBreaking)
          note << "; the chain that ends here exceeds the cycle time";
      },
      "operations of the cycle");
  return diag;
}
