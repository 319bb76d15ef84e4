//===- SimplexSchedulers.cpp - Base, cyclic, shared-operators schedulers --===//
//
// The simplex schedulers for the base, cyclic and shared-operators problem
// classes, and `isLimited`, on the engine of SimplexSchedulerBase.h.
//
//===----------------------------------------------------------------------===//

#include "SchedulerChecks.h"
#include "SimplexSchedulerBase.h"
#include "scheduling/Algorithms.h"

#include "llvm/ADT/STLExtras.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

namespace {

/// Minimises the start time of the last operation subject to the
/// dependences of a base problem; distances are ignored, S and T stay 0.
class SimplexScheduler : public SimplexSchedulerBase {
public:
  SimplexScheduler(Problem &prob, Operation *lastOp)
      : SimplexSchedulerBase(lastOp), prob(prob) {}
  ~SimplexScheduler() override = default;
  LogicalResult schedule() override;

protected:
  Problem &getProblem() override { return prob; }

private:
  Problem &prob;
};

/// Solves the precedence problem, then fixes the operations on limited
/// resources one at a time, in order of their start times, each to the
/// earliest step at or after its current start time in which every limited
/// resource type it uses has a free instance. Each fix re-solves, so the
/// operations not yet fixed follow.
class SharedOperatorsSimplexScheduler : public SimplexSchedulerBase {
public:
  SharedOperatorsSimplexScheduler(SharedOperatorsProblem &problem,
                                  Operation *lastOp)
      : SimplexSchedulerBase(lastOp), problem(problem) {}
  ~SharedOperatorsSimplexScheduler() override = default;
  LogicalResult schedule() override;

protected:
  Problem &getProblem() override { return problem; }

private:
  SharedOperatorsProblem &problem;
};

} // namespace

//===----------------------------------------------------------------------===//
// SimplexScheduler
//===----------------------------------------------------------------------===//

LogicalResult SimplexScheduler::schedule() {
  if (mlir::failed(checkLastOp()))
    return mlir::failure();

  S = 0;
  T = 0;
  buildTableau();
  if (mlir::failed(solveTableau()))
    return reportInfeasible();

  // Read everything before writing, so that a failure writes nothing.
  llvm::SmallVector<unsigned> startTimes;
  if (mlir::failed(readStartTimes(startTimes)))
    return mlir::failure();
  writeStartTimes(startTimes);
  return mlir::success();
}

//===----------------------------------------------------------------------===//
// CyclicSimplexScheduler
//===----------------------------------------------------------------------===//

CyclicSimplexScheduler::~CyclicSimplexScheduler() = default;

void CyclicSimplexScheduler::fillConstraintRow(Row &row, Dependence dep) {
  SimplexSchedulerBase::fillConstraintRow(row, dep);
  fillDistanceTerm(row, prob, dep);
}

LogicalResult CyclicSimplexScheduler::schedule() {
  if (mlir::failed(checkLastOp()))
    return mlir::failure();

  S = 0;
  T = 1;
  buildTableau();
  if (mlir::failed(solveTableau()))
    return reportInfeasible();

  llvm::SmallVector<unsigned> startTimes;
  if (mlir::failed(readStartTimes(startTimes)) ||
      mlir::failed(checkPrecedenceRange(startTimes, unsigned(T))))
    return mlir::failure();

  prob.setInitiationInterval(unsigned(T));
  writeStartTimes(startTimes);
  return mlir::success();
}

LogicalResult CyclicSimplexScheduler::checkPrecedenceRange(
    llvm::ArrayRef<unsigned> startTimes, unsigned ii) {
  auto startTimeOf = [&](Operation *op) -> uint64_t {
    return startTimes[operationVariables.lookup(op)];
  };
  if (fitsCyclicPrecedenceRange(prob, startTimeOf, ii))
    return mlir::success();
  reportOverflow();
  return mlir::failure();
}

bool morva::scheduling::detail::fitsCyclicPrecedenceRange(
    CyclicProblem &prob, llvm::function_ref<uint64_t(Operation *)> startTimeOf,
    uint64_t ii) {
  // The precedence check computes start + latency and start + distance * II
  // in unsigned 32-bit arithmetic.
  for (Operation *op : prob.getOperations()) {
    uint64_t start = startTimeOf(op);
    for (Dependence dep : prob.getDependences(op)) {
      Operation *src = dep.getSource();
      uint64_t available = startTimeOf(src) +
                           *prob.getLatency(*prob.getLinkedOperatorType(src));
      uint64_t distance = prob.getDistance(dep).value_or(0);
      if (available > UINT32_MAX || start > UINT32_MAX ||
          (distance != 0 && ii > (UINT32_MAX - start) / distance))
        return false;
    }
  }
  return true;
}

//===----------------------------------------------------------------------===//
// SharedOperatorsSimplexScheduler
//===----------------------------------------------------------------------===//

bool morva::scheduling::detail::isLimited(Operation *op,
                                          SharedOperatorsProblem &prob) {
  std::optional<llvm::SmallVector<Problem::ResourceType>> types =
      prob.getLinkedResourceTypes(op);
  if (!types)
    return false;
  return llvm::any_of(*types, [&](Problem::ResourceType rsrc) {
    std::optional<unsigned> limit = prob.getLimit(rsrc);
    return limit && *limit != 0;
  });
}

void morva::scheduling::detail::getLimitedResourceTypes(
    Operation *op, SharedOperatorsProblem &prob,
    llvm::SmallVectorImpl<std::pair<Problem::ResourceType, unsigned>> &result) {
  result.clear();
  std::optional<llvm::SmallVector<Problem::ResourceType>> types =
      prob.getLinkedResourceTypes(op);
  if (!types)
    return;
  for (Problem::ResourceType rsrc : *types) {
    std::optional<unsigned> limit = prob.getLimit(rsrc);
    if (!limit || *limit == 0)
      continue;
    if (llvm::any_of(result, [&](auto &entry) { return entry.first == rsrc; }))
      continue;
    result.emplace_back(rsrc, *limit);
  }
}

LogicalResult morva::scheduling::detail::checkUnusableResourceTypes(
    SharedOperatorsProblem &problem) {
  for (Operation *op : problem.getOperations()) {
    std::optional<llvm::SmallVector<Problem::ResourceType>> types =
        problem.getLinkedResourceTypes(op);
    if (!types)
      continue;
    for (Problem::ResourceType rsrc : *types) {
      // Unregistered types are never verified, so their limit 0 is harmless.
      if (!problem.hasResourceType(rsrc) || problem.getLimit(rsrc) != 0u)
        continue;
      return op->emitError() << "operation uses resource type '"
                             << rsrc.getAttr().getValue()
                             << "', whose limit of 0 admits no operation";
    }
  }
  return mlir::success();
}

LogicalResult SharedOperatorsSimplexScheduler::schedule() {
  if (mlir::failed(checkLastOp()) ||
      mlir::failed(checkUnusableResourceTypes(problem)))
    return mlir::failure();

  // 1. The precedence problem.
  S = 0;
  T = 0;
  buildTableau();
  if (mlir::failed(solveTableau()))
    return reportInfeasible();

  // 2. The limited operations, stably sorted by their start times in the
  //    precedence solution.
  llvm::SmallVector<std::pair<unsigned, Operation *>> limitedOps;
  for (Operation *op : problem.getOperations())
    if (isLimited(op, problem))
      limitedOps.emplace_back(
          getCurrentStartTime(operationVariables.lookup(op)), op);
  if (hasReportedError())
    return mlir::failure();
  std::stable_sort(limitedOps.begin(), limitedOps.end(),
                   [](const auto &lhs, const auto &rhs) {
                     return lhs.first < rhs.first;
                   });

  // 3. Place them. Each fixed operation takes one instance of each of its
  //    limited resource types in its start step, so no count exceeds its
  //    limit. At most one step per placed operation can be full for a type,
  //    so the search for a step with room ends.
  llvm::DenseMap<Problem::ResourceType, llvm::DenseMap<unsigned, unsigned>>
      uses;
  llvm::SmallVector<std::pair<Problem::ResourceType, unsigned>, 4> resources;
  for (auto &entry : limitedOps) {
    Operation *op = entry.second;
    getLimitedResourceTypes(op, problem, resources);
    unsigned variable = operationVariables.lookup(op);
    unsigned time = getCurrentStartTime(variable);
    if (hasReportedError())
      return mlir::failure();
    auto isFull = [&](const std::pair<Problem::ResourceType, unsigned> &r) {
      return uses[r.first].lookup(time) >= r.second;
    };
    while (llvm::any_of(resources, isFull))
      ++time;

    // The steps at which the operation can be fixed without breaking a
    // dependence form an interval that contains its current start time, so
    // when this step fails every later one fails too. This happens only for
    // input that `check()` rejects (a limited operation of latency 0 with a
    // successor fixed before it).
    if (mlir::failed(scheduleAt(variable, time))) {
      if (!hasReportedError())
        op->emitError("cannot place operation on its limited resources "
                      "without violating a dependence");
      return mlir::failure();
    }
    for (auto &r : resources)
      ++uses[r.first][time];
  }

  // 4. Write back.
  llvm::SmallVector<unsigned> startTimes;
  if (mlir::failed(readStartTimes(startTimes)))
    return mlir::failure();
  writeStartTimes(startTimes);
  return mlir::success();
}

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

LogicalResult morva::scheduling::scheduleSimplex(Problem &prob,
                                                 Operation *lastOp) {
  return detail::scheduleSimplex(prob, lastOp, TableauKind::Automatic);
}

LogicalResult morva::scheduling::detail::scheduleSimplex(Problem &prob,
                                                         Operation *lastOp,
                                                         TableauKind kind) {
  return runScheduler<SimplexScheduler>(kind, prob, lastOp);
}

LogicalResult morva::scheduling::scheduleSimplex(CyclicProblem &prob,
                                                 Operation *lastOp) {
  return detail::scheduleSimplex(prob, lastOp, TableauKind::Automatic);
}

LogicalResult morva::scheduling::detail::scheduleSimplex(CyclicProblem &prob,
                                                         Operation *lastOp,
                                                         TableauKind kind) {
  return runScheduler<CyclicSimplexScheduler>(kind, prob, lastOp);
}

LogicalResult morva::scheduling::scheduleSimplex(SharedOperatorsProblem &prob,
                                                 Operation *lastOp) {
  return detail::scheduleSimplex(prob, lastOp, TableauKind::Automatic);
}

LogicalResult
morva::scheduling::detail::scheduleSimplex(SharedOperatorsProblem &prob,
                                           Operation *lastOp,
                                           TableauKind kind) {
  return runScheduler<SharedOperatorsSimplexScheduler>(kind, prob, lastOp);
}
