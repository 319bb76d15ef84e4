//===- BenchGraph.h - Scheduling problems as plain graphs -------*- C++ -*-===//
//
// The benchmarks describe every problem first as a plain graph: operations
// with an operator type each, operator types with a latency, delays and at
// most one limited resource, and edges with a distance. The graph is cheap to
// keep in the driving process; a forked child turns it into MLIR operations
// and a problem object of the wanted class (Instance.h), and the references
// (longest path, LP solver) and the lower bounds work on it directly.
//
//===----------------------------------------------------------------------===//

#ifndef MORVA_BENCH_BENCHGRAPH_H
#define MORVA_BENCH_BENCHGRAPH_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morva {
namespace bench {

/// An operator type of a benchmark graph.
struct BenchOperator {
  std::string name;
  unsigned latency = 0;
  /// Incoming and outgoing delay for the chaining classes; equal for
  /// latency 0, as the chaining check demands.
  float incomingDelay = 0.0f;
  float outgoingDelay = 0.0f;
  /// Index into `BenchGraph::resources`, or -1 when the type uses no limited
  /// resource.
  int resource = -1;
};

/// A limited resource type.
struct BenchResource {
  std::string name;
  unsigned limit = 1;
};

/// A dependence. A def-use edge becomes an SSA operand of its destination
/// and needs `src < dst` (operations are created in index order); every
/// other edge becomes an auxiliary dependence.
struct BenchEdge {
  unsigned src = 0;
  unsigned dst = 0;
  unsigned distance = 0;
  bool defUse = false;
};

/// A whole problem. `lastOp` is the operation whose start time the
/// schedulers minimise; the generator and the loop reader make it the only
/// sink of the distance-0 edges.
struct BenchGraph {
  std::string name;
  std::vector<BenchOperator> operators;
  std::vector<BenchResource> resources;
  /// Operator type of each operation.
  std::vector<unsigned> opTypes;
  std::vector<BenchEdge> edges;
  unsigned lastOp = 0;

  size_t numOps() const { return opTypes.size(); }
  unsigned latency(unsigned op) const { return operators[opTypes[op]].latency; }
  int resource(unsigned op) const { return operators[opTypes[op]].resource; }

  /// Appends an operation of operator type `type` and returns its index.
  unsigned addOp(unsigned type) {
    opTypes.push_back(type);
    return static_cast<unsigned>(opTypes.size() - 1);
  }
  void addEdge(unsigned src, unsigned dst, unsigned distance, bool defUse) {
    edges.push_back({src, dst, distance, defUse});
  }
  /// The number of operations on a limited resource.
  size_t numLimitedOps() const;
};

/// The optimum of the base problem in linear time: the length of the longest
/// path to `lastOp` over the distance-0 edges, each edge weighing its
/// source's latency. Empty when the distance-0 edges contain a cycle.
std::optional<uint64_t> longestPathToLast(const BenchGraph &graph);

/// Resource bound of the initiation interval: the maximum over limited
/// resources of ceil(uses / limit), at least 1.
unsigned resourceBound(const BenchGraph &graph);

/// Recurrence bound of the initiation interval: the smallest II >= 1 for
/// which no cycle has a positive weight sum(latency) - II * sum(distance),
/// found by binary search over a Bellman-Ford test. Empty when no II works
/// (a cycle of distance 0 with a positive latency).
std::optional<unsigned> recurrenceBound(const BenchGraph &graph);

/// Whether the cyclic constraints admit `ii`: no cycle of positive weight.
bool admitsInitiationInterval(const BenchGraph &graph, unsigned ii);

} // namespace bench
} // namespace morva

#endif // MORVA_BENCH_BENCHGRAPH_H
