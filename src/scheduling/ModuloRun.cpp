//===- ModuloRun.cpp - One run of the modulo simplex scheduler ------------===//
//
// The II loop of one run (see ModuloSimplexScheduler.h for the steps): the
// starting II, the first solve, the loop of time windows, least-slack
// choice and placement, and the write-back. Before writing, the schedule is
// verified quietly on a copy of the problem, so a run succeeds only with a
// schedule that verifies. The placement of one operation is in
// ModuloPlacement.cpp.
//
//===----------------------------------------------------------------------===//

#include "ModuloRun.h"
#include "DiagnosticNotes.h"
#include "LibraryDiagnostics.h"
#include "SchedulerInputChecks.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/Support/Debug.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

#define DEBUG_TYPE "morva-modulo-run"

using namespace morva::scheduling;
using namespace morva::scheduling::detail;
using namespace morva::scheduling::detail::modulo;

using ResourceType = Problem::ResourceType;

unsigned ModuloRun::computeStartingII() {
  // An operation that lists a resource type twice counts twice.
  llvm::DenseMap<ResourceType, unsigned> uses;
  for (Operation *op : problem.getOperations()) {
    std::optional<llvm::SmallVector<ResourceType>> types =
        problem.getLinkedResourceTypes(op);
    if (!types)
      continue;
    for (ResourceType rsrc : *types) {
      std::optional<unsigned> limit = problem.getLimit(rsrc);
      if (limit && *limit != 0)
        ++uses[rsrc];
    }
  }
  unsigned bound = 1;
  for (auto [rsrc, count] : uses)
    bound = std::max(bound, count / *problem.getLimit(rsrc));
  return bound;
}

RunResult ModuloRun::run(unsigned minII, unsigned iiBound) {
  // 1. The starting II, or the II that a previous run asked for.
  unsigned startII = std::max(computeStartingII(), minII);
  tableau.setT(int(startII));
  earliestTimes.resize(problem.getOperations().size(), 0);
  latestTimes.resize(problem.getOperations().size(), 0);

  // 2. The two-objective solution; the solve may raise T for recurrences.
  if (mlir::failed(tableau.solve())) {
    if (!errors.hasReported())
      (void)emitInfeasibleError(problem, &problem);
    return {Status::Failed};
  }
  LLVM_DEBUG(llvm::dbgs() << getRuleName(rule) << " run from II " << startII
                          << ": first solve at II " << getT() << "\n");
  if (rule == Rule::LastResort)
    tableau.setCanRaiseT(false);

  for (Operation *op : problem.getOperations())
    if (isLimited(op, problem))
      pendingOps.push_back(op);
  if (iiBound == 0)
    iiBound = unsigned(
        std::min<uint64_t>(uint64_t(getT()) + pendingOps.size(), INT_MAX));
  iiLimit = iiBound;
  table.setII(getT());

  // 3. Place the limited operations, least slack first.
  Status status = Status::Done;
  while (!pendingOps.empty()) {
    status = computeTimeWindows();
    if (status != Status::Done)
      break;
    Operation *op = takeLeastSlack();
    status = rule == Rule::Plain ? placePlainly(op) : place(op);
    if (status != Status::Done)
      break;
    placedOps.push_back(op);
  }

  // 4. Write back.
  if (status == Status::Done)
    status = writeSchedule();
  RunResult result{status, 0, iiBound};
  if (status == Status::Retry)
    result.nextII = std::max(getT(), startII + 1);
  return result;
}

Status ModuloRun::computeTimeWindows() {
  // The first pass maximises the sum of the other start times for the
  // current latency, the second minimises it again. A failed repair in the
  // first pass means some start time is unbounded from above; its latest
  // time is then the one reached, which only affects the order of placement.
  for (auto *times : {&latestTimes, &earliestTimes}) {
    tableau.negateObjectiveRow(1);
    (void)tableau.makeDualFeasible();
    if (mlir::failed(tableau.solve()) && rule != Rule::Plain)
      return abandon();
    for (unsigned variable = 0, e = times->size(); variable < e; ++variable)
      (*times)[variable] = tableau.getStartTimeOrZero(variable);
    if (errors.hasReported())
      return Status::Failed;
  }
  if (rule == Rule::Plain)
    return Status::Done;
  return mlir::succeeded(resyncTable()) ? Status::Done : Status::Retry;
}

Operation *ModuloRun::takeLeastSlack() {
  // Slack is compared as an unsigned difference; on equal slack the first
  // pending operation wins.
  auto *chosen = pendingOps.begin();
  unsigned leastSlack = UINT_MAX;
  for (auto *it = pendingOps.begin(); it != pendingOps.end(); ++it) {
    unsigned variable = getVariable(*it);
    unsigned slack = latestTimes[variable] - earliestTimes[variable];
    if (it == pendingOps.begin() || slack < leastSlack) {
      chosen = it;
      leastSlack = slack;
    }
  }
  Operation *op = *chosen;
  LLVM_DEBUG(llvm::dbgs() << "choose variable " << getVariable(op)
                          << ": window [" << earliestTimes[getVariable(op)]
                          << ", " << latestTimes[getVariable(op)] << "], slack "
                          << leastSlack << "\n");
  pendingOps.erase(chosen);
  return op;
}

Status ModuloRun::writeSchedule() {
  unsigned ii = getT();
  llvm::SmallVector<unsigned> startTimes;
  for (Operation *op : problem.getOperations()) {
    FailureOr<unsigned> time = tableau.getStartTime(getVariable(op));
    if (mlir::failed(time))
      return Status::Failed;
    startTimes.push_back(*time);
  }
  if (errors.hasReported() ||
      mlir::failed(scheduler.checkPrecedenceRange(startTimes, ii, errors)))
    return Status::Failed;

  // Under the full rules the solution is feasible and the table is within
  // its limits, so it verifies; this checks it against the problem's own
  // rules all the same, on a copy so that a rejected schedule writes
  // nothing, and without letting a diagnostic escape.
  ModuloProblem trial(problem);
  trial.setInitiationInterval(ii);
  for (auto [op, time] : llvm::zip_equal(problem.getOperations(), startTimes))
    trial.setStartTime(op, time);
  {
    QuietDiagnostics quiet;
    if (mlir::failed(trial.verify())) {
      LLVM_DEBUG(llvm::dbgs()
                 << "schedule at II " << ii << " does not verify\n");
      if (trace)
        ++trace->rejectedSchedules;
      return Status::Retry;
    }
  }

  LLVM_DEBUG({
    llvm::dbgs() << "schedule at II " << ii << ":";
    for (unsigned time : startTimes)
      llvm::dbgs() << " " << time;
    llvm::dbgs() << "\n";
  });
  problem.setInitiationInterval(ii);
  scheduler.writeStartTimes(startTimes);
  return Status::Done;
}
