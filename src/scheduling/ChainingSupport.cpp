//===- ChainingSupport.cpp - Chain breaking and start times in cycle ------===//
//
// Turns the physical delays of a chaining problem into something an integer
// scheduler can use, and back.
//
// A combinational chain is a path of def-use dependences along which a value
// flows within one time step. It begins at an origin:
//   - an operation itself, whose chain starts at the beginning of its start
//     time step, or
//   - an operation with a latency other than 0, whose result starts a new
//     chain at the beginning of the step in which it becomes available,
// and passes through zero-latency operations, gaining each one's outgoing
// delay. `computeChainBreakingDependences` follows every chain in dependence
// order and, where a chain together with an operation's incoming delay would
// exceed the cycle time, produces an auxiliary dependence from the chain's
// origin to that operation; a scheduler that keeps such a destination out of
// the origin's result step breaks the chain.
//
// `computeStartTimesInCycle` takes a schedule and computes, for every
// operation, the physical time within its start step at which its last
// chained input arrives.
//
// Both traverse the operations as `handleOperationsInTopologicalOrder` does,
// by registration index over the dependences enumerated once; their callbacks
// decline an operation whose def-use predecessors are not handled yet. Auxiliary
// dependences carry no values and take no part in chains.
//
//===----------------------------------------------------------------------===//

#include "LibraryDiagnostics.h"
#include "ChainBreaking.h"
#include "ProblemInternals.h"
#include "scheduling/Algorithms.h"
#include "scheduling/Traversal.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/ADT/SmallVector.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

using namespace morva::scheduling;
using morva::scheduling::detail::Dependence;

/// Fails with a diagnostic on the containing operation unless `cycleTime` is
/// a positive finite number; the chain arithmetic means nothing otherwise.
static LogicalResult checkCycleTime(ChainingProblem &prob, float cycleTime) {
  if (std::isfinite(cycleTime) && cycleTime > 0.0f)
    return mlir::success();
  return detail::emitError(prob.getContainingOp())
         << "cycle time must be a positive finite number, got "
         << static_cast<double>(cycleTime);
}

/// Whether an input delay can take part in the chain arithmetic. An unset
/// delay counts as 0 and is fine.
static bool isUsableDelay(std::optional<float> delay) {
  return !delay || (std::isfinite(*delay) && *delay >= 0.0f);
}

/// Fails with a diagnostic when a delay of operator type `opr` is NaN,
/// infinite or negative. `check()` rejects negative delays; this guards the
/// arithmetic of a problem that has not been checked.
static LogicalResult checkUsableDelays(ChainingProblem &prob,
                                       Problem::OperatorType opr) {
  if (isUsableDelay(prob.getIncomingDelay(opr)) &&
      isUsableDelay(prob.getOutgoingDelay(opr)))
    return mlir::success();
  return detail::emitError(prob.getContainingOp())
         << "delays of operator type '" << opr.getAttr().getValue()
         << "' must be finite non-negative numbers";
}

/// Every operation is linked to a registered operator type, so that the
/// callbacks can read its delays and the delay checks have seen them. This is
/// what `check()` establishes; it is repeated here so that an unchecked
/// problem gets a diagnostic instead of a read through an empty optional.
static LogicalResult checkLinkedOperatorTypes(ChainingProblem &prob) {
  for (Operation *op : prob.getOperations())
    if (failed(prob.checkLinkedOperatorType(op)))
      return mlir::failure();
  return mlir::success();
}

/// The latency of `op`'s operator type; unset reads as 0.
static unsigned getLatencyOrZero(ChainingProblem &prob, Operation *op) {
  return prob.getLatency(*prob.getLinkedOperatorType(op)).value_or(0);
}

/// The outgoing delay of `op`'s operator type; unset reads as 0.
static float getOutgoingDelayOrZero(ChainingProblem &prob, Operation *op) {
  return prob.getOutgoingDelay(*prob.getLinkedOperatorType(op)).value_or(0.0f);
}

/// The incoming delay of `op`'s operator type; unset reads as 0.
static float getIncomingDelayOrZero(ChainingProblem &prob, Operation *op) {
  return prob.getIncomingDelay(*prob.getLinkedOperatorType(op)).value_or(0.0f);
}

namespace {
/// The latency and delays of one operation's operator type, unset ones 0.
struct OperationDelays {
  unsigned latency;
  float in, out;
};
} // namespace

/// Reads the latency and delays of every operation once, in registration
/// order. Expects every operation to be linked to an operator type.
static void readOperationDelays(ChainingProblem &prob,
                                std::vector<OperationDelays> &info) {
  info.reserve(prob.getOperations().size());
  for (Operation *op : prob.getOperations())
    info.push_back({getLatencyOrZero(prob, op), getIncomingDelayOrZero(prob, op),
                    getOutgoingDelayOrZero(prob, op)});
}

LogicalResult morva::scheduling::computeChainBreakingDependences(
    ChainingProblem &prob, float cycleTime,
    llvm::SmallVectorImpl<Dependence> &result) {
  // On a dependence cycle, the dependences found before it are appended
  // all the same.
  detail::LoopModel model = detail::LoopModel::build(prob);
  llvm::SmallVector<std::pair<unsigned, unsigned>> indices;
  LogicalResult status =
      detail::computeChainBreakingIndices(prob, cycleTime, model, indices);
  llvm::ArrayRef<Operation *> operations = prob.getOperations();
  result.reserve(result.size() + indices.size());
  for (auto [origin, dst] : indices)
    result.push_back(Dependence(operations[origin], operations[dst]));
  return status;
}

LogicalResult morva::scheduling::detail::computeChainBreakingIndices(
    ChainingProblem &prob, float cycleTime,
    const LoopModel &model,
    llvm::SmallVectorImpl<std::pair<unsigned, unsigned>> &result) {
  if (failed(checkCycleTime(prob, cycleTime)) ||
      failed(checkLinkedOperatorTypes(prob)))
    return mlir::failure();

  // No delay may exceed the cycle time on its own: such an operation could
  // not fit into any time step, however its chains are broken.
  for (Problem::OperatorType opr : prob.getOperatorTypes()) {
    float in = prob.getIncomingDelay(opr).value_or(0.0f);
    float out = prob.getOutgoingDelay(opr).value_or(0.0f);
    if (in > cycleTime || out > cycleTime)
      return detail::emitError(prob.getContainingOp())
             << "Delays of operator type '" << opr.getAttr().getValue()
             << "' exceed maximum cycle time: "
             << static_cast<double>(cycleTime);
    if (failed(checkUsableDelays(prob, opr)))
      return mlir::failure();
  }

  unsigned n = prob.getOperations().size();
  std::vector<OperationDelays> info;
  readOperationDelays(prob, info);

  // The open chains at each handled operation's input, as (origin, delay)
  // pairs: the delay after which the chain from that origin reaches the
  // input, counted from the beginning of the time step in which the chain
  // begins, the longest over all paths from the origin. The chains of
  // operation i are chains[chainStart[i] .. chainStart[i] + chainSize[i]),
  // in the order in which their origins first reached it (the operation
  // itself first), so that the dependences come out in the same order on
  // every run. An operation has chains exactly when it has been handled.
  using Chain = std::pair<unsigned, float>;
  std::vector<Chain> chains;
  std::vector<unsigned> chainStart(n, 0), chainSize(n, 0);
  std::vector<bool> handled(n, false);
  // The chains of the operation being handled, and where each origin stands
  // in them (valid while `originEpoch` holds the operation's stamp).
  std::vector<Chain> current;
  std::vector<unsigned> originPosition(n, 0), originEpoch(n, 0);
  unsigned epoch = 0;

  auto handleOp = [&](unsigned self) -> bool {
    ++epoch;
    current.clear();
    // Records that the chain from `origin` reaches `op` after `delay`,
    // keeping the longest chain when an origin is reached more than once, so
    // that the result does not depend on the order of `op`'s operands.
    auto reach = [&](unsigned origin, float delay) {
      if (originEpoch[origin] == epoch) {
        float &known = current[originPosition[origin]].second;
        known = std::max(known, delay);
        return;
      }
      originEpoch[origin] = epoch;
      originPosition[origin] = current.size();
      current.emplace_back(origin, delay);
    };
    // The chain that starts with `op` itself.
    reach(self, 0.0f);

    for (const LoopModel::Dependence &entry : model.getDependences(self)) {
      if (entry.isAuxiliary())
        continue;
      unsigned src = entry.source;
      // Not ready: nothing is left behind, so that no other operation takes
      // `op` for handled before it is offered again. `op` itself counts as
      // handled for its own uses.
      if (src != self && !handled[src])
        return false;

      float out = info[src].out;
      if (info[src].latency != 0) {
        // The source's result starts a new chain in the step in which it
        // becomes available.
        reach(src, out);
        continue;
      }
      // The source's chains pass through it. When the source is `op`
      // itself, its chains are those gathered so far, whose values `reach`
      // updates in place without adding origins.
      if (src == self) {
        for (size_t i = 0, e = current.size(); i < e; ++i)
          reach(current[i].first, current[i].second + out);
        continue;
      }
      for (unsigned i = chainStart[src], e = i + chainSize[src]; i < e; ++i)
        reach(chains[i].first, chains[i].second + out);
    }

    // Break every chain that does not leave room for `op`'s own delay, and
    // forget it here, so that `op`'s successors do not inherit it.
    float in = info[self].in;
    chainStart[self] = chains.size();
    for (const Chain &chain : current) {
      if (chain.second + in > cycleTime)
        result.emplace_back(chain.first, self);
      else
        chains.push_back(chain);
    }
    chainSize[self] = chains.size() - chainStart[self];
    handled[self] = true;
    return true;
  };

  return handleIndicesInTopologicalOrder(prob, handleOp);
}

LogicalResult
morva::scheduling::computeStartTimesInCycle(ChainingProblem &prob) {
  std::vector<unsigned> startTimes;
  startTimes.reserve(prob.getOperations().size());
  for (Operation *op : prob.getOperations())
    startTimes.push_back(prob.getStartTime(op).value_or(0));
  detail::LoopModel model = detail::LoopModel::build(prob);
  return detail::computeStartTimesInCycle(prob, model, startTimes);
}

LogicalResult morva::scheduling::detail::computeStartTimesInCycle(
    ChainingProblem &prob, const LoopModel &model,
    llvm::ArrayRef<unsigned> startTimes) {
  if (failed(checkLinkedOperatorTypes(prob)))
    return mlir::failure();
  for (Problem::OperatorType opr : prob.getOperatorTypes())
    if (failed(checkUsableDelays(prob, opr)))
      return mlir::failure();

  // Start over, so that an operation that the traversal cannot handle is left
  // without a start time in cycle instead of keeping a stale one.
  prob.clearStartTimesInCycle();

  // Start times, latencies and delays by registration index, read once;
  // an operation has a start time in cycle exactly when it is handled.
  std::vector<OperationDelays> info;
  readOperationDelays(prob, info);
  llvm::ArrayRef<Operation *> operations = prob.getOperations();
  std::vector<float> inCycle(info.size(), 0.0f);
  std::vector<bool> handled(info.size(), false);

  auto handleOp = [&](unsigned self) -> bool {
    unsigned t = startTimes[self];
    float z = 0.0f;
    for (const LoopModel::Dependence &entry : model.getDependences(self)) {
      if (entry.isAuxiliary())
        continue;
      unsigned src = entry.source;
      if (!handled[src])
        return false; // Not ready; nothing written yet.

      unsigned latency = info[src].latency;
      // A result that is available in an earlier step arrives at the
      // beginning of `op`'s step. The sum is taken without wrap-around, so
      // that a huge latency never reads as an early result.
      if (uint64_t(startTimes[src]) + latency < t)
        continue;
      float arrival = (latency == 0 ? inCycle[src] : 0.0f) + info[src].out;
      z = std::max(z, arrival);
    }
    prob.setStartTimeInCycle(operations[self], z);
    inCycle[self] = z;
    handled[self] = true;
    return true;
  };

  return handleIndicesInTopologicalOrder(prob, handleOp);
}
