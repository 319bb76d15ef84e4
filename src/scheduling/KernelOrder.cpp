//===- KernelOrder.cpp - Stages and kernel order of a modulo schedule -----===//
//
// The order is a sort by (slot, stage descending, topological rank); the
// rank comes from Kahn's algorithm on the dependences of distance 0 with
// the registration index as the priority, so that it is deterministic and
// keeps the registration order wherever no dependence decides. Both read
// the problem's loop model (LoopModel.h).
//
//===----------------------------------------------------------------------===//

#include "scheduling/KernelOrder.h"

#include "LoopModel.h"

#include "llvm/ADT/STLExtras.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>
#include <vector>

using namespace morva::scheduling;
using mlir::failure;
using mlir::FailureOr;

/// The rank of each operation of `model` (by index) in a topological order
/// of its dependences of distance 0, ties to the earlier registered; fails
/// when they form a cycle.
static FailureOr<std::vector<unsigned>>
computeTopologicalRanks(const detail::LoopModel &model) {
  unsigned n = model.getNumOperations();
  // A value from outside the problem (which the model leaves out), or one of
  // an earlier iteration, orders nothing within the kernel's time step.
  std::vector<unsigned> pending(n, 0);
  std::vector<std::vector<unsigned>> successors(n);
  for (const detail::LoopModel::Dependence &dep : model.dependences) {
    if (dep.distance != 0)
      continue;
    successors[dep.source].push_back(dep.target);
    ++pending[dep.target];
  }

  std::priority_queue<unsigned, std::vector<unsigned>, std::greater<unsigned>>
      ready;
  for (unsigned i = 0; i < n; ++i)
    if (pending[i] == 0)
      ready.push(i);
  constexpr unsigned unranked = std::numeric_limits<unsigned>::max();
  std::vector<unsigned> rank(n, unranked);
  unsigned ranked = 0;
  while (!ready.empty()) {
    unsigned i = ready.top();
    ready.pop();
    rank[i] = ranked++;
    for (unsigned succ : successors[i])
      if (--pending[succ] == 0)
        ready.push(succ);
  }
  if (ranked != n)
    return failure();
  return rank;
}

FailureOr<std::vector<StagedOperation>>
morva::scheduling::computeKernelOrder(CyclicProblem &prob) {
  std::optional<unsigned> ii = prob.getInitiationInterval();
  if (!ii || *ii == 0) {
    prob.getContainingOp()->emitError()
        << "kernel order needs an initiation interval of at least 1";
    return failure();
  }
  for (Operation *op : prob.getOperations())
    if (!prob.getStartTime(op)) {
      op->emitError() << "kernel order needs a start time of every operation";
      return failure();
    }
  detail::LoopModel model = detail::LoopModel::build(prob);
  FailureOr<std::vector<unsigned>> rank = computeTopologicalRanks(model);
  if (failed(rank)) {
    prob.getContainingOp()->emitError()
        << "no kernel order: the dependences of distance 0 form a cycle";
    return failure();
  }

  // (slot, stage descending, rank): see the proof in the header.
  // The keys by operation index, read once.
  std::vector<std::tuple<unsigned, unsigned, unsigned>> keys;
  keys.reserve(model.getNumOperations());
  for (auto [i, op] : llvm::enumerate(model.operations)) {
    unsigned start = *prob.getStartTime(op);
    keys.emplace_back(start % *ii, ~(start / *ii), (*rank)[i]);
  }
  std::vector<unsigned> indices(model.getNumOperations());
  for (unsigned i = 0, e = indices.size(); i < e; ++i)
    indices[i] = i;
  std::sort(indices.begin(), indices.end(),
            [&](unsigned a, unsigned b) { return keys[a] < keys[b]; });
  std::vector<StagedOperation> order;
  order.reserve(indices.size());
  for (unsigned i : indices)
    order.emplace_back(model.operations[i],
                       *prob.getStartTime(model.operations[i]) / *ii);
  return order;
}
