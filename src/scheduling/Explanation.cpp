//===- Explanation.cpp - What bounds the initiation interval --------------===//
//
// Both bounds are read from the problem's loop model (LoopModel.h), built
// once per call. The bounding resource is the one of the largest resource
// bound (`LoopModel::computeResourceBound`). The bounding recurrence is found
// in three steps (see Explanation.h for why any positive cycle at II = R - 1
// is one):
//   1. The constraint graph at II = R - 1: one edge per dependence, in the
//      order of the model, weighted
//      latency(src) - distance * (R - 1).
//   2. Its strongly connected components; only edges within one can lie on
//      a cycle.
//   3. A queue-based Bellman-Ford relaxation for longest paths over those
//      edges, from 0 everywhere, that records the edge which last raised
//      each operation. Every `numOps` relaxations the parent graph (one
//      parent edge per operation) is scanned, operations in registration
//      order; a cycle in it with positive weight is the recurrence. The
//      relaxation does not end while a positive cycle exists, and one
//      appears in the parent graph while it runs; without one it ends.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Explanation.h"

#include "IIBounds.h"
#include "LoopModel.h"
#include "StronglyConnectedComponents.h"

#include "scheduling/Algorithms.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

namespace {

/// One constraint of the graph at a fixed II.
struct Edge {
  unsigned src;
  unsigned dst;
  int64_t weight;
  Dependence dependence;
  unsigned latency;
  unsigned distance;
};

} // namespace

/// A cycle of positive weight in the constraint graph of `prob` at II `ii`,
/// as its edges in dependence order starting at its operation registered
/// first; empty when there is none.
static llvm::SmallVector<Edge> findPositiveCycle(const LoopModel &model,
                                                 uint64_t ii) {
  unsigned numOps = model.getNumOperations();

  // 1. The edges. A distance term beyond 2^62 outweighs every latency sum
  // of fewer than 2^28 operations, so such an edge is on no positive cycle.
  // A source without latency counts with 0; a checked problem has none.
  std::vector<Edge> edges;
  edges.reserve(model.dependences.size());
  for (const LoopModel::Dependence &dep : model.dependences) {
    unsigned distance = dep.distance;
    if (distance != 0 && ii > (uint64_t(1) << 62) / distance)
      continue;
    unsigned latency = dep.latency;
    edges.push_back({dep.source, dep.target,
                     int64_t(latency) - int64_t(distance * ii),
                     model.getProblemDependence(dep), latency, distance});
  }

  // 2. The components, on the out-edges of each operation.
  std::vector<unsigned> outStart(numOps + 1, 0), outEdges(edges.size());
  for (const Edge &edge : edges)
    ++outStart[edge.src + 1];
  for (unsigned v = 0; v < numOps; ++v)
    outStart[v + 1] += outStart[v];
  {
    std::vector<unsigned> fill(outStart.begin(), outStart.end() - 1);
    for (unsigned e = 0; e < edges.size(); ++e)
      outEdges[fill[edges[e].src]++] = e;
  }
  auto getOutEdges = [&](unsigned v) {
    return llvm::ArrayRef<unsigned>(outEdges.data() + outStart[v],
                                    outEdges.data() + outStart[v + 1]);
  };
  std::vector<unsigned> componentOf(numOps);
  computeStronglyConnectedComponents(
      numOps, getOutEdges, [&](unsigned e) { return edges[e].dst; },
      componentOf);

  // 3. The relaxation, over the edges within a component.
  constexpr int64_t kMaxValue = int64_t(1) << 61;
  std::vector<int64_t> value(numOps, 0);
  std::vector<int> parent(numOps, -1);
  std::vector<bool> queued(numOps, true);
  std::deque<unsigned> queue;
  for (unsigned v = 0; v < numOps; ++v)
    queue.push_back(v);
  std::vector<unsigned> mark(numOps, 0);
  unsigned epoch = 0;

  auto scanParentGraph = [&]() -> llvm::SmallVector<Edge> {
    unsigned firstEpoch = epoch + 1;
    for (unsigned start = 0; start < numOps; ++start) {
      if (mark[start] >= firstEpoch)
        continue;
      unsigned walk = ++epoch;
      unsigned v = start;
      while (mark[v] < firstEpoch) {
        mark[v] = walk;
        if (parent[v] < 0)
          break;
        v = edges[parent[v]].src;
      }
      if (mark[v] != walk || parent[v] < 0)
        continue;
      // v lies on a cycle of the parent graph: collect it backwards.
      llvm::SmallVector<Edge> cycle;
      int64_t weight = 0;
      unsigned u = v;
      do {
        const Edge &edge = edges[parent[u]];
        cycle.push_back(edge);
        weight += edge.weight;
        u = edge.src;
      } while (u != v);
      if (weight <= 0)
        continue;
      std::reverse(cycle.begin(), cycle.end());
      auto first = std::min_element(
          cycle.begin(), cycle.end(),
          [](const Edge &a, const Edge &b) { return a.src < b.src; });
      std::rotate(cycle.begin(), first, cycle.end());
      return cycle;
    }
    return {};
  };

  for (uint64_t relaxations = 0; !queue.empty();) {
    unsigned v = queue.front();
    queue.pop_front();
    queued[v] = false;
    for (unsigned e : getOutEdges(v)) {
      const Edge &edge = edges[e];
      if (componentOf[edge.dst] != componentOf[v] ||
          value[v] + edge.weight <= value[edge.dst])
        continue;
      // Values are never negative, weights at least -2^62 and below 2^32:
      // the sum stays in range, and the cap keeps it there in a run that
      // takes long to close its cycle.
      value[edge.dst] = std::min(value[v] + edge.weight, kMaxValue);
      parent[edge.dst] = int(e);
      if (!queued[edge.dst]) {
        queued[edge.dst] = true;
        queue.push_back(edge.dst);
      }
    }
    if (++relaxations % numOps == 0)
      if (llvm::SmallVector<Edge> cycle = scanParentGraph(); !cycle.empty())
        return cycle;
  }
  return {};
}

/// The bounding recurrence of `prob`, whose recurrence bound is
/// `recurrenceMII`.
static std::optional<RecurrenceBound>
findBoundingRecurrence(const LoopModel &model, unsigned recurrenceMII) {
  llvm::SmallVector<Edge> cycle = findPositiveCycle(model, recurrenceMII - 1);
  if (cycle.empty())
    return std::nullopt;
  RecurrenceBound result;
  for (const Edge &edge : cycle) {
    result.operations.push_back(model.operations[edge.src]);
    result.steps.push_back({edge.dependence, edge.latency, edge.distance});
    result.latencySum += edge.latency;
    result.distanceSum += edge.distance;
  }
  assert(result.distanceSum > 0 && "a feasible problem has no positive cycle "
                                   "of distance 0");
  result.bound = unsigned((result.latencySum + result.distanceSum - 1) /
                          result.distanceSum);
  assert(result.bound == recurrenceMII &&
         "a positive cycle below the bound sets the bound");
  return result;
}

/// The resource type of the largest bound (`LoopModel::computeResourceBound`)
/// of `model`, the model of `prob`, the first registered among equals;
/// empty when no limited type is used.
static std::optional<ResourceBound>
findBoundingResource(ModuloProblem &prob, const LoopModel &model) {
  // The model's resources in the order that the problem registered them.
  llvm::ArrayRef<Problem::ResourceType> types = prob.getResourceTypes();
  llvm::SmallVector<std::pair<unsigned, unsigned>, 8> byRegistration;
  for (auto [index, rsrc] : llvm::enumerate(model.resources)) {
    unsigned position = llvm::find(types, rsrc.type) - types.begin();
    assert(position < types.size() && "linked types are registered");
    byRegistration.emplace_back(position, unsigned(index));
  }
  llvm::sort(byRegistration);
  std::optional<ResourceBound> best;
  for (auto [position, index] : byRegistration) {
    const LoopModel::Resource &rsrc = model.resources[index];
    unsigned bound = unsigned(
        std::min<uint64_t>(LoopModel::computeResourceBound(rsrc),
                           std::numeric_limits<unsigned>::max()));
    if (!best || bound > best->bound)
      best = ResourceBound{rsrc.type, rsrc.users, rsrc.limit, rsrc.occupancy,
                           bound};
  }
  return best;
}

/// `computeRecurrenceMII` over `model`, the model of `prob`.
static FailureOr<unsigned> computeRecurrenceMIIOf(CyclicProblem &prob,
                                                  const LoopModel &model) {
  bool timedOut;
  unsigned provenBound;
  return detail::computeRecurrenceMII(prob, model, std::nullopt, timedOut,
                                      provenBound);
}

FailureOr<IIBounds> morva::scheduling::explainIIBounds(CyclicProblem &prob) {
  if (auto *modulo = dynamic_cast<ModuloProblem *>(&prob))
    return explainIIBounds(*modulo);
  LoopModel model = LoopModel::build(prob);
  FailureOr<unsigned> recurrenceMII = computeRecurrenceMIIOf(prob, model);
  if (failed(recurrenceMII))
    return mlir::failure();
  IIBounds bounds;
  bounds.recurrenceMII = bounds.mii = *recurrenceMII;
  bounds.recurrence = findBoundingRecurrence(model, *recurrenceMII);
  return bounds;
}

FailureOr<IIBounds> morva::scheduling::explainIIBounds(ModuloProblem &prob) {
  LoopModel model = LoopModel::build(prob);
  FailureOr<unsigned> recurrenceMII = computeRecurrenceMIIOf(prob, model);
  if (failed(recurrenceMII))
    return mlir::failure();
  IIBounds bounds;
  bounds.recurrenceMII = *recurrenceMII;
  bounds.recurrence = findBoundingRecurrence(model, *recurrenceMII);
  bounds.resource = findBoundingResource(prob, model);
  bounds.resourceMII =
      bounds.resource ? std::max(1u, bounds.resource->bound) : 1;
  bounds.mii = std::max(bounds.recurrenceMII, bounds.resourceMII);
  return bounds;
}
