//===- ChainingSimplexSchedulers.cpp - Simplex schedulers with chaining ---===//
//
// The simplex schedulers of the chaining problem classes. Both work in three
// steps:
//   1. compute the chain-breaking dependences for the cycle time: where a
//      combinational chain would exceed the cycle time at an operation's
//      input, a dependence from the chain's origin to that operation;
//   2. solve the precedence problem (with distances and an initiation
//      interval for the cyclic variant) with one extra row per chain-breaking
//      dependence, which keeps its destination out of the time step in which
//      the origin's result becomes available;
//   3. compute the start times in cycle of the resulting schedule.
// The problem is written only once all three steps are known to succeed.
//
//===----------------------------------------------------------------------===//

#include "LibraryDiagnostics.h"
#include "SchedulerInputChecks.h"
#include "SimplexSchedulerBase.h"

#include "scheduling/Algorithms.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

LogicalResult morva::scheduling::detail::checkRowInputs(Problem &prob) {
  return prob.Problem::check();
}

LogicalResult morva::scheduling::detail::checkNoSelfDefUse(Problem &prob) {
  // The chain breaking accepts such an operation (its own chain is open while
  // it is handled), and with latency 0 so do the constraints.
  for (Operation *op : prob.getOperations())
    for (Dependence dep : prob.getDependences(op))
      if (dep.isDefUse() && dep.getSource() == op) {
        auto diag = detail::emitError(prob.getContainingOp())
                    << "dependence cycle detected";
        diag.attachNote(op->getLoc())
            << "this operation uses its own result within its time step";
        return diag;
      }
  return mlir::success();
}

namespace {

/// What both chaining schedulers share: the problem, the cycle time, the
/// chain-breaking rows and the flow after the input checks.
class ChainingSchedulerBase : public SimplexSchedulerBase {
public:
  ChainingSchedulerBase(ChainingProblem &prob, Operation *lastOp,
                        float cycleTime)
      : SimplexSchedulerBase(lastOp), prob(prob), cycleTime(cycleTime) {}

protected:
  Problem &getProblem() override { return prob; }
  void fillAdditionalConstraintRow(Row &row, Dependence dep) override;

  /// Steps 1 to 3 from S = 0 and T = `initialT`, with the distances of
  /// `distances` when given. `writeExtra` writes what the variant adds to
  /// the solution; it runs, before the start times are written, only once
  /// the solution is known to be complete.
  LogicalResult scheduleChains(int initialT, CyclicProblem *distances,
                               llvm::function_ref<void()> writeExtra);

  ChainingProblem &prob;
  float cycleTime;
};

/// The chaining scheduler: the base problem's rows, plus one row per
/// chain-breaking dependence.
class ChainingSimplexScheduler : public ChainingSchedulerBase {
public:
  using ChainingSchedulerBase::ChainingSchedulerBase;
  ~ChainingSimplexScheduler() override = default;
  LogicalResult schedule() override;
};

/// The chaining scheduler with distances: dependence rows with the distance
/// as T coefficient, T serving as the initiation interval.
class ChainingCyclicSimplexScheduler : public ChainingSchedulerBase {
public:
  ChainingCyclicSimplexScheduler(ChainingCyclicProblem &prob,
                                 Operation *lastOp, float cycleTime)
      : ChainingSchedulerBase(prob, lastOp, cycleTime), cyclicProb(prob) {}
  ~ChainingCyclicSimplexScheduler() override = default;
  LogicalResult schedule() override;

protected:
  void fillConstraintRow(Row &row, Dependence dep) override;

private:
  ChainingCyclicProblem &cyclicProb;
};

} // namespace

//===----------------------------------------------------------------------===//
// ChainingSchedulerBase
//===----------------------------------------------------------------------===//

/// The row of chain-breaking dependence `dep`: the destination starts at
/// least one step after the origin's result becomes available,
///   slack = t(dst) - t(src) - latency(src) - 1 >= 0.
/// A chain follows def-use dependences within one iteration, so the row never
/// takes a distance, even when the problem holds one for an auxiliary
/// dependence between the same two operations: with it, the destination could
/// fall back into the origin's step and the chain would exceed the cycle time.
void ChainingSchedulerBase::fillAdditionalConstraintRow(Row &row,
                                                        Dependence dep) {
  SimplexSchedulerBase::fillConstraintRow(row, dep);
  row[0] -= 1;
}

LogicalResult
ChainingSchedulerBase::scheduleChains(int initialT, CyclicProblem *distances,
                                      llvm::function_ref<void()> writeExtra) {
  if (failed(computeChainBreakingDependences(prob, cycleTime,
                                             extraDependences)))
    return mlir::failure();

  buildEngine(/*s=*/0, initialT);
  if (failed(getEngine().solve()))
    return reportInfeasible(distances, extraDependences);

  // Read everything before writing, so that a failure writes nothing.
  llvm::SmallVector<unsigned> startTimes;
  if (failed(readStartTimes(getEngine(), startTimes)) ||
      failed(checkNoSelfDefUse(prob)))
    return mlir::failure();

  writeExtra();
  writeStartTimes(startTimes);
  // The traversal offers the operations in the same order, with the same
  // readiness rule over the same def-use graph as the chain breaking, which
  // succeeded; with self-uses excluded above it cannot fail.
  return computeStartTimesInCycle(prob);
}

//===----------------------------------------------------------------------===//
// ChainingSimplexScheduler
//===----------------------------------------------------------------------===//

LogicalResult ChainingSimplexScheduler::schedule() {
  if (failed(checkLastOp()) || failed(checkRowInputs(prob)))
    return mlir::failure();
  return scheduleChains(/*initialT=*/0, /*distances=*/nullptr, [] {});
}

//===----------------------------------------------------------------------===//
// ChainingCyclicSimplexScheduler
//===----------------------------------------------------------------------===//

void ChainingCyclicSimplexScheduler::fillConstraintRow(Row &row,
                                                       Dependence dep) {
  SimplexSchedulerBase::fillConstraintRow(row, dep);
  fillDistanceTerm(row, cyclicProb, dep);
}

LogicalResult ChainingCyclicSimplexScheduler::schedule() {
  if (failed(checkLastOp()) || failed(checkRowInputs(prob)))
    return mlir::failure();
  // Chains follow def-use dependences within one iteration; one with a
  // distance would leave the chain breaking and the start times in cycle
  // without meaning.
  for (Operation *op : prob.getOperations())
    for (Dependence dep : prob.getDependences(op))
      if (failed(cyclicProb.checkDefUse(dep)))
        return mlir::failure();

  return scheduleChains(/*initialT=*/1, &cyclicProb, [&] {
    cyclicProb.setInitiationInterval(
        static_cast<unsigned>(getEngine().getT()));
  });
}

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

LogicalResult morva::scheduling::scheduleSimplex(ChainingProblem &prob,
                                                 Operation *lastOp,
                                                 float cycleTime) {
  return detail::scheduleSimplex(prob, lastOp, cycleTime,
                                 EngineChoice::Automatic);
}

LogicalResult morva::scheduling::detail::scheduleSimplex(ChainingProblem &prob,
                                                         Operation *lastOp,
                                                         float cycleTime,
                                                         EngineChoice choice,
                                                         EngineTrace *trace) {
  return runScheduler<ChainingSimplexScheduler>(choice, trace, prob, lastOp,
                                                cycleTime);
}

LogicalResult morva::scheduling::scheduleSimplex(ChainingCyclicProblem &prob,
                                                 Operation *lastOp,
                                                 float cycleTime) {
  return detail::scheduleSimplex(prob, lastOp, cycleTime,
                                 EngineChoice::Automatic);
}

LogicalResult
morva::scheduling::detail::scheduleSimplex(ChainingCyclicProblem &prob,
                                           Operation *lastOp, float cycleTime,
                                           EngineChoice choice,
                                           EngineTrace *trace) {
  return runScheduler<ChainingCyclicSimplexScheduler>(choice, trace, prob,
                                                      lastOp, cycleTime);
}
