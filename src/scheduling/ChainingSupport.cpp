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
// Both run on `handleOperationsInTopologicalOrder`; their callbacks decline an
// operation whose def-use predecessors are not handled yet. Auxiliary
// dependences carry no values and take no part in chains.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Algorithms.h"
#include "scheduling/Utilities.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/ADT/SmallVector.h"

#include <cmath>
#include <cstdint>

using namespace morva::scheduling;
using morva::scheduling::detail::Dependence;

/// Fails with a diagnostic on the containing operation unless `cycleTime` is
/// a positive finite number; the chain arithmetic means nothing otherwise.
static LogicalResult checkCycleTime(ChainingProblem &prob, float cycleTime) {
  if (std::isfinite(cycleTime) && cycleTime > 0.0f)
    return mlir::success();
  return prob.getContainingOp()->emitError()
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
  return prob.getContainingOp()->emitError()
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

LogicalResult morva::scheduling::computeChainBreakingDependences(
    ChainingProblem &prob, float cycleTime,
    llvm::SmallVectorImpl<Dependence> &result) {
  if (failed(checkCycleTime(prob, cycleTime)) ||
      failed(checkLinkedOperatorTypes(prob)))
    return mlir::failure();

  // No delay may exceed the cycle time on its own: such an operation could
  // not fit into any time step, however its chains are broken.
  for (Problem::OperatorType opr : prob.getOperatorTypes()) {
    float in = prob.getIncomingDelay(opr).value_or(0.0f);
    float out = prob.getOutgoingDelay(opr).value_or(0.0f);
    if (in > cycleTime || out > cycleTime)
      return prob.getContainingOp()->emitError()
             << "Delays of operator type '" << opr.getAttr().getValue()
             << "' exceed maximum cycle time: "
             << static_cast<double>(cycleTime);
    if (failed(checkUsableDelays(prob, opr)))
      return mlir::failure();
  }

  // The open chains at each handled operation's input: origin -> delay after
  // which the chain from that origin reaches the input, counted from the
  // beginning of the time step in which the chain begins. Each entry is the
  // longest such delay over all paths from the origin. The maps keep
  // insertion order, so that the dependences come out in the same order on
  // every run. An operation has an entry exactly when it has been handled.
  using ChainMap = llvm::SmallMapVector<Operation *, float, 4>;
  llvm::DenseMap<Operation *, ChainMap> openChains;

  auto handleOp = [&](Operation *op) -> LogicalResult {
    // The chain that starts with `op` itself. The reference stays valid
    // below: sources are only looked up, which never inserts into
    // `openChains`.
    ChainMap &chains = openChains[op];
    chains[op] = 0.0f;

    // Records that the chain from `origin` reaches `op` after `delay`,
    // keeping the longest chain when an origin is reached more than once, so
    // that the result does not depend on the order of `op`'s operands.
    auto reach = [&chains](Operation *origin, float delay) {
      auto [it, inserted] = chains.insert({origin, delay});
      if (!inserted)
        it->second = std::max(it->second, delay);
    };

    for (Dependence dep : prob.getDependences(op)) {
      if (dep.isAuxiliary())
        continue;
      Operation *src = dep.getSource();
      auto srcChains = openChains.find(src);
      if (srcChains == openChains.end()) {
        // Not ready: leave nothing behind, so that no other operation takes
        // `op` for handled before it is offered again.
        openChains.erase(op);
        return mlir::failure();
      }

      float out = getOutgoingDelayOrZero(prob, src);
      if (getLatencyOrZero(prob, src) != 0) {
        // The source's result starts a new chain in the step in which it
        // becomes available.
        reach(src, out);
        continue;
      }
      // The source's chains pass through it. When the source is `op` itself,
      // `reach` updates the map being walked, but only the values of origins
      // it already holds, which leaves the walk intact.
      for (auto [origin, delay] : srcChains->second)
        reach(origin, delay + out);
    }

    // Break every chain that does not leave room for `op`'s own delay, and
    // forget it here, so that `op`'s successors do not inherit it.
    float in = getIncomingDelayOrZero(prob, op);
    chains.remove_if([&](const std::pair<Operation *, float> &chain) {
      bool tooLong = chain.second + in > cycleTime;
      if (tooLong)
        result.push_back(Dependence(chain.first, op));
      return tooLong;
    });
    return mlir::success();
  };

  return handleOperationsInTopologicalOrder(prob, handleOp);
}

LogicalResult
morva::scheduling::computeStartTimesInCycle(ChainingProblem &prob) {
  if (failed(checkLinkedOperatorTypes(prob)))
    return mlir::failure();
  for (Problem::OperatorType opr : prob.getOperatorTypes())
    if (failed(checkUsableDelays(prob, opr)))
      return mlir::failure();

  // Start over, so that an operation that the traversal cannot handle is left
  // without a start time in cycle instead of keeping a stale one.
  prob.clearStartTimesInCycle();

  auto handleOp = [&](Operation *op) -> LogicalResult {
    unsigned t = prob.getStartTime(op).value_or(0);
    float z = 0.0f;
    for (Dependence dep : prob.getDependences(op)) {
      if (dep.isAuxiliary())
        continue;
      Operation *src = dep.getSource();
      std::optional<float> srcZ = prob.getStartTimeInCycle(src);
      if (!srcZ)
        return mlir::failure(); // Not ready; nothing written yet.

      unsigned srcT = prob.getStartTime(src).value_or(0);
      unsigned latency = getLatencyOrZero(prob, src);
      // A result that is available in an earlier step arrives at the
      // beginning of `op`'s step. The sum is taken without wrap-around, so
      // that a huge latency never reads as an early result.
      if (uint64_t(srcT) + latency < t)
        continue;
      float arrival =
          (latency == 0 ? *srcZ : 0.0f) + getOutgoingDelayOrZero(prob, src);
      z = std::max(z, arrival);
    }
    prob.setStartTimeInCycle(op, z);
    return mlir::success();
  };

  return handleOperationsInTopologicalOrder(prob, handleOp);
}
