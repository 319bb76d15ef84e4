//===- KernelOrder.cpp - Stages and kernel order of a modulo schedule -----===//
//
// The order is a sort by (slot, stage descending, topological rank); the
// rank comes from Kahn's algorithm on the dependences of distance 0 with
// the registration index as the priority, so that it is deterministic and
// keeps the registration order wherever no dependence decides.
//
//===----------------------------------------------------------------------===//

#include "scheduling/KernelOrder.h"

#include "llvm/ADT/DenseMap.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <tuple>

using namespace morva::scheduling;
using mlir::failure;
using mlir::FailureOr;

/// The rank of each operation of `prob` in a topological order of its
/// dependences of distance 0; fails when they form a cycle.
static FailureOr<llvm::DenseMap<Operation *, unsigned>>
computeTopologicalRanks(CyclicProblem &prob) {
  llvm::ArrayRef<Operation *> ops = prob.getOperations();
  llvm::DenseMap<Operation *, unsigned> index;
  for (auto [i, op] : llvm::enumerate(ops))
    index[op] = i;

  std::vector<unsigned> pending(ops.size(), 0);
  std::vector<std::vector<unsigned>> successors(ops.size());
  for (auto [i, dst] : llvm::enumerate(ops))
    for (detail::Dependence dep : prob.getDependences(dst)) {
      Operation *src = dep.getSource();
      auto it = index.find(src);
      // A value from outside the problem, or one of an earlier iteration,
      // orders nothing within the kernel's time step.
      if (it == index.end() || prob.getDistance(dep).value_or(0) != 0)
        continue;
      successors[it->second].push_back(i);
      ++pending[i];
    }

  std::priority_queue<unsigned, std::vector<unsigned>, std::greater<unsigned>>
      ready;
  for (unsigned i = 0; i < ops.size(); ++i)
    if (pending[i] == 0)
      ready.push(i);
  llvm::DenseMap<Operation *, unsigned> rank;
  while (!ready.empty()) {
    unsigned i = ready.top();
    ready.pop();
    rank[ops[i]] = rank.size();
    for (unsigned succ : successors[i])
      if (--pending[succ] == 0)
        ready.push(succ);
  }
  if (rank.size() != ops.size())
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
  FailureOr<llvm::DenseMap<Operation *, unsigned>> rank =
      computeTopologicalRanks(prob);
  if (failed(rank)) {
    prob.getContainingOp()->emitError()
        << "no kernel order: the dependences of distance 0 form a cycle";
    return failure();
  }

  // (slot, stage descending, rank): see the proof in the header.
  auto key = [&](Operation *op) {
    unsigned start = *prob.getStartTime(op);
    return std::make_tuple(start % *ii, ~(start / *ii), (*rank)[op]);
  };
  std::vector<StagedOperation> order;
  order.reserve(prob.getOperations().size());
  for (Operation *op : prob.getOperations())
    order.emplace_back(op, *prob.getStartTime(op) / *ii);
  std::sort(order.begin(), order.end(),
            [&](const StagedOperation &a, const StagedOperation &b) {
              return key(a.first) < key(b.first);
            });
  return order;
}
