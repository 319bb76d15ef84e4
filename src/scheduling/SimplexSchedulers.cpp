//===- SimplexSchedulers.cpp - Base, cyclic, shared-operators schedulers --===//
//
// The simplex schedulers for the base, cyclic and shared-operators problem
// classes, on the engine of SimplexSchedulerBase.h, and the checks and
// resource helpers that other scheduler files share (SchedulerInputChecks.h,
// `isLimited` and its kin).
//
//===----------------------------------------------------------------------===//

#include "LibraryDiagnostics.h"
#include "SchedulerInputChecks.h"
#include "SimplexSchedulerBase.h"
#include "scheduling/Algorithms.h"

#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"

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
/// earliest step at or after its current start time in which its resources
/// have a free instance. Each fix re-solves, so the operations not yet fixed
/// follow.
///
/// Two rules decide what "its resources" are. The plain rule reserves the
/// first resource type of an operation's list only and does not consult the
/// fixes. It runs first, without diagnostics, and its schedule is returned
/// when it passes `verify()`. Otherwise (an operation whose further types
/// are oversubscribed, one whose first type has no limit, a fix that breaks
/// a dependence on unchecked input, an error of the engine), a fresh run
/// reserves every limited resource type of an operation and consults every
/// fix, reporting the failure of one.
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
  /// The plain rule; writes the schedule and succeeds only when it passes
  /// `verify()`. Emits nothing.
  LogicalResult schedulePlainly();
  /// The rule that reserves every limited resource type.
  LogicalResult scheduleEveryResource();
  /// The precedence solution and the limited operations, stably sorted by
  /// their start times in it.
  LogicalResult solvePrecedence(
      llvm::SmallVectorImpl<std::pair<unsigned, Operation *>> &limitedOps);

  SharedOperatorsProblem &problem;
};

} // namespace

//===----------------------------------------------------------------------===//
// SimplexScheduler
//===----------------------------------------------------------------------===//

LogicalResult SimplexScheduler::schedule() {
  if (mlir::failed(checkLastOp()))
    return mlir::failure();

  buildEngine(/*s=*/0, /*t=*/0);
  if (mlir::failed(getEngine().solve()))
    return reportInfeasible();

  // Read everything before writing, so that a failure writes nothing.
  llvm::SmallVector<unsigned> startTimes;
  if (mlir::failed(readStartTimes(getEngine(), startTimes)))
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

  buildEngine(/*s=*/0, /*t=*/1);
  SimplexEngine &engine = getEngine();
  if (mlir::failed(engine.solve()))
    return reportInfeasible(&prob);

  llvm::SmallVector<unsigned> startTimes;
  unsigned ii = unsigned(engine.getT());
  if (mlir::failed(readStartTimes(engine, startTimes)) ||
      mlir::failed(checkPrecedenceRange(startTimes, ii, errors)))
    return mlir::failure();

  prob.setInitiationInterval(ii);
  writeStartTimes(startTimes);
  return mlir::success();
}

LogicalResult CyclicSimplexScheduler::checkPrecedenceRange(
    llvm::ArrayRef<unsigned> startTimes, unsigned ii,
    EngineErrors &runErrors) {
  auto startTimeOf = [&](Operation *op) -> uint64_t {
    return startTimes[getVariable(op)];
  };
  if (fitsCyclicPrecedenceRange(prob, startTimeOf, ii))
    return mlir::success();
  runErrors.reportOverflow();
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
      return detail::emitError(op) << "operation uses resource type '"
                             << rsrc.getAttr().getValue()
                             << "', whose limit of 0 admits no operation";
    }
  }
  return mlir::success();
}

LogicalResult SharedOperatorsSimplexScheduler::solvePrecedence(
    llvm::SmallVectorImpl<std::pair<unsigned, Operation *>> &limitedOps) {
  buildEngine(/*s=*/0, /*t=*/0);
  SimplexEngine &engine = getEngine();
  if (mlir::failed(engine.solve()))
    return reportInfeasible();
  for (Operation *op : problem.getOperations()) {
    if (!isLimited(op, problem))
      continue;
    FailureOr<unsigned> time = engine.getStartTime(getVariable(op));
    if (mlir::failed(time))
      return mlir::failure();
    limitedOps.emplace_back(*time, op);
  }
  std::stable_sort(limitedOps.begin(), limitedOps.end(),
                   [](const auto &lhs, const auto &rhs) {
                     return lhs.first < rhs.first;
                   });
  return mlir::success();
}

LogicalResult SharedOperatorsSimplexScheduler::schedule() {
  if (mlir::failed(checkLastOp()) ||
      mlir::failed(checkUnusableResourceTypes(problem)))
    return mlir::failure();

  {
    SharedOperatorsSimplexScheduler plain(problem, lastOp);
    plain.setEngineChoice(getEngineChoice());
    plain.setTrace(trace);
    if (mlir::succeeded(plain.schedulePlainly()))
      return mlir::success();
  }
  if (trace)
    *trace = EngineTrace();
  return scheduleEveryResource();
}

LogicalResult SharedOperatorsSimplexScheduler::schedulePlainly() {
  // A failure falls back on the full rule; it reports nothing, and leaves
  // the diagnostics of other threads alone.
  QuietDiagnostics quiet;
  llvm::SmallVector<std::pair<unsigned, Operation *>> limitedOps;
  if (mlir::failed(solvePrecedence(limitedOps)))
    return mlir::failure();

  // Each operation takes one instance of the first type of its list in its
  // start step; a count never exceeds the type's limit, so the search for a
  // step with room ends, but only for a type with a positive limit.
  SimplexEngine &engine = getEngine();
  llvm::DenseMap<Problem::ResourceType, llvm::DenseMap<unsigned, unsigned>>
      uses;
  for (auto &entry : limitedOps) {
    Operation *op = entry.second;
    Problem::ResourceType rsrc = problem.getLinkedResourceTypes(op)->front();
    unsigned limit = problem.getLimit(rsrc).value_or(0);
    if (limit == 0)
      return mlir::failure();
    unsigned variable = getVariable(op);
    FailureOr<unsigned> time = engine.getStartTime(variable);
    if (mlir::failed(time))
      return mlir::failure();
    llvm::DenseMap<unsigned, unsigned> &typeUses = uses[rsrc];
    while (typeUses.lookup(*time) == limit)
      ++*time;
    (void)engine.scheduleAt(variable, *time);
    ++typeUses[*time];
  }

  llvm::SmallVector<unsigned> startTimes;
  if (mlir::failed(readStartTimes(engine, startTimes)))
    return mlir::failure();
  SharedOperatorsProblem trial(problem);
  for (auto [op, time] : llvm::zip_equal(problem.getOperations(), startTimes))
    trial.setStartTime(op, time);
  if (mlir::failed(trial.verify()))
    return mlir::failure();
  writeStartTimes(startTimes);
  return mlir::success();
}

LogicalResult SharedOperatorsSimplexScheduler::scheduleEveryResource() {
  // 1. The precedence problem and the limited operations.
  llvm::SmallVector<std::pair<unsigned, Operation *>> limitedOps;
  if (mlir::failed(solvePrecedence(limitedOps)))
    return mlir::failure();
  SimplexEngine &engine = getEngine();

  // 2. Place them. Each fixed operation takes one instance of each of its
  //    limited resource types in its start step, so no count exceeds its
  //    limit. At most one step per placed operation can be full for a type,
  //    so the search for a step with room ends.
  llvm::DenseMap<Problem::ResourceType, llvm::DenseMap<unsigned, unsigned>>
      uses;
  llvm::SmallVector<std::pair<Problem::ResourceType, unsigned>, 4> resources;
  for (auto &entry : limitedOps) {
    Operation *op = entry.second;
    getLimitedResourceTypes(op, problem, resources);
    unsigned variable = getVariable(op);
    FailureOr<unsigned> start = engine.getStartTime(variable);
    if (mlir::failed(start))
      return mlir::failure();
    unsigned time = *start;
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
    if (mlir::failed(engine.scheduleAt(variable, time))) {
      if (!hasReportedError())
        detail::emitError(op, "cannot place operation on its limited resources "
                      "without violating a dependence");
      return mlir::failure();
    }
    for (auto &r : resources)
      ++uses[r.first][time];
  }

  // 3. Write back.
  llvm::SmallVector<unsigned> startTimes;
  if (mlir::failed(readStartTimes(engine, startTimes)))
    return mlir::failure();
  writeStartTimes(startTimes);
  return mlir::success();
}

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

LogicalResult morva::scheduling::scheduleSimplex(Problem &prob,
                                                 Operation *lastOp) {
  return detail::scheduleSimplex(prob, lastOp, EngineChoice::Automatic);
}

LogicalResult morva::scheduling::detail::scheduleSimplex(Problem &prob,
                                                         Operation *lastOp,
                                                         EngineChoice choice,
                                                         EngineTrace *trace) {
  return runScheduler<SimplexScheduler>(choice, trace, prob, lastOp);
}

LogicalResult morva::scheduling::scheduleSimplex(CyclicProblem &prob,
                                                 Operation *lastOp) {
  return detail::scheduleSimplex(prob, lastOp, EngineChoice::Automatic);
}

LogicalResult morva::scheduling::detail::scheduleSimplex(CyclicProblem &prob,
                                                         Operation *lastOp,
                                                         EngineChoice choice,
                                                         EngineTrace *trace) {
  return runScheduler<CyclicSimplexScheduler>(choice, trace, prob, lastOp);
}

LogicalResult morva::scheduling::scheduleSimplex(SharedOperatorsProblem &prob,
                                                 Operation *lastOp) {
  return detail::scheduleSimplex(prob, lastOp, EngineChoice::Automatic);
}

LogicalResult
morva::scheduling::detail::scheduleSimplex(SharedOperatorsProblem &prob,
                                           Operation *lastOp,
                                           EngineChoice choice,
                                                         EngineTrace *trace) {
  if (failed(checkUnitOccupancy(prob)))
    return mlir::failure();
  return runScheduler<SharedOperatorsSimplexScheduler>(choice, trace, prob,
                                                         lastOp);
}
