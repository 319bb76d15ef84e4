//===- ModuloSimplexScheduler.cpp - Modulo simplex scheduler --------------===//
//
// The modulo scheduler for pipelined loop bodies, in three parts: the
// modulo reservation table (ModuloReservationTable.cpp), one run of the
// placement on its own dense tableau (`ModuloRun`), and the driver that
// decides which runs to make (`ModuloSimplexScheduler`).
//
// One run:
//   1. The II (the tableau's T) starts at the resource bound: the largest
//      quotient, fraction dropped, of the uses of a limited resource type by
//      its limit, and at least 1.
//   2. The tableau has two objectives: the start time of the last operation,
//      then the sum of the other start times. The first solve may raise T
//      where a recurrence needs it.
//   3. While operations on limited resources are pending: compute every
//      operation's window of start times that keeps the current latency
//      (latest, then earliest), take the pending operation with the least
//      slack, and fix it to the first of the II steps from its current start
//      time on whose slot has room and where the tableau stays feasible.
//   4. When no step works, raise the II by one: every fixed operation is
//      shifted by its stage, so it keeps its slot under the new II, and those
//      of the operation's operator type in or after the wanted slot move one
//      slot further to make room.
//   5. Write the II and the start times.
//
// The plain rule does exactly this, reserving the first resource type of an
// operation only and consulting none of the steps that the flow relies on.
// It runs first, without diagnostics, and its schedule is returned whenever
// it passes `verify()`. Where a step it does not consult has failed, it goes
// on without applying what has lost its footing: an operation whose fix
// failed is not shifted, one that is not in the table is not released, and
// one whose first resource type has no limit is never entered, so it takes
// the II-raising path each time it is placed.
//
// Where it does not, the full rule runs. It reserves every limited
// resource type of an operation, and consults every step that can fail: the
// moves by operator type need not free a slot of the operation's resource
// types, and can break a dependence between fixed operations; the fix in
// the slot made for the operation can break one of its own; and every solve
// may raise T on its own, after which the slots of the table no longer
// match the fixed start times.
//   - When the moves by operator type would leave the operation no room, or
//     break a dependence (also one that the solve would meet by raising the
//     II further, where the fixed start times do not fit the table under
//     that II), a slot is inserted after the operation's slot instead: every
//     fixed operation in a later slot moves one slot further. Such an
//     insertion never shrinks the distance between two steps and commutes
//     with shifts by whole stages, so every dependence that held still
//     holds, and the inserted slot is empty.
//   - When the fix in the made slot fails, the operation is placed afresh
//     under the raised II.
//   - After an engine raise of T the table is rebuilt from the fixed start
//     times under the new II. When they oversubscribe a slot, or a solve
//     fails, the run is abandoned and a fresh one starts at a larger II.
//   - The II of the runs and of the raising path is bounded by the II of the
//     first solve plus the number of limited operations. When the runs reach
//     that bound, a last run starts afresh at the II of the first solve with
//     a simpler rule that always succeeds within the bound (see
//     `Rule::LastResort`); only where even that fails (on input that
//     `check()` rejects) does the scheduler fail with a diagnostic, so it
//     ends on every input.
//   - Before writing, the schedule is verified quietly on a copy of the
//     problem, so success is reported only for a schedule that verifies.
//
//===----------------------------------------------------------------------===//

#include "SchedulerInputChecks.h"
#include "DenseTableau.h"
#include "LibraryDiagnostics.h"
#include "DiagnosticNotes.h"
#include "ModuloScheduling.h"
#include "SimplexSchedulerBase.h"
#include "scheduling/Algorithms.h"

#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallPtrSet.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <optional>
#include <utility>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

using ResourceType = Problem::ResourceType;

namespace {

/// How a run or one of its steps ended.
enum class Status {
  /// Done; for a run: the problem holds the schedule.
  Done,
  /// Failed with a diagnostic.
  Failed,
  /// A step did not work out; the state is abandoned and a fresh run
  /// starts at a larger II.
  Retry,
};

/// The rule of a run.
enum class Rule {
  /// The steps as stated in the file comment, first resource types only,
  /// no step consulted. Where a step has failed, the II-raising path skips
  /// what would apply an operation of the table or the tableau outside its
  /// precondition: an operation that is not fixed keeps its free start time
  /// instead of being shifted, and one that is not entered is not released
  /// (it is entered at its new step like the other moved ones). The
  /// verification of the schedule decides whether it is returned.
  Plain,
  /// Every step consulted, every limited resource type reserved.
  Full,
  /// The full rule with the simpler II-raising path below; used for the
  /// last run, after the runs of the full rule have reached the II bound.
  /// It succeeds on every checked problem without going beyond the II of
  /// the first solve plus the number of limited operations, the II bound:
  ///   - After the first solve, T changes only on the II-raising path: a
  ///     solve that only a larger T would repair fails instead, so a
  ///     candidate step that needs a larger II is just not taken, and the
  ///     table always matches the fixed start times.
  ///   - The II-raising path always inserts a slot after the operation's
  ///     slot tauN: every fixed operation at stage phi and slot tau is
  ///     shifted to phi * (II + 1) + tau, plus 1 where tau > tauN. This map
  ///     f of time steps is monotone, never shrinks the distance between two
  ///     steps, and f(t + d * II) = f(t) + d * (II + 1), so applied to a
  ///     solution with the operation n at its start time s (the one before
  ///     its candidate steps were tried, with the same fixed operations) it
  ///     gives a solution under II + 1. Placing n one step after f(s), in
  ///     the inserted slot tauN + 1, keeps it: a predecessor ends by f(s),
  ///     and a successor w with w + d * II >= s + latency(n) > s (limited
  ///     operations have a latency of at least 1) lies in a later stage or a
  ///     later slot, so f(w + d * II) >= f(s) + 1 + latency(n). The inserted
  ///     slot is empty in every resource type, so n enters it.
  ///   Every placement thus succeeds and raises the II at most once. (Input
  ///   that `check()` rejects, such as limited operations of latency 0, can
  ///   still fail.)
  LastResort,
};

/// What a run returns.
struct RunResult {
  Status status;
  /// On `Retry`: the II at which the next run starts.
  unsigned nextII = 0;
  /// The II bound: the II of the first solve plus the number of limited
  /// operations (set by every run that got past its first solve).
  unsigned iiBound = 0;
};

class ModuloRun;

/// Modulo-schedules a `ModuloProblem`; see the file comment. It owns the
/// row hooks, builds the rows once and makes the runs.
class ModuloSimplexScheduler : public CyclicSimplexScheduler {
public:
  ModuloSimplexScheduler(ModuloProblem &problem, Operation *lastOp,
                         ModuloRules rules, ModuloTrace *moduloTrace,
                         CandidateSearch search)
      : CyclicSimplexScheduler(problem, lastOp), problem(problem), rules(rules),
        moduloTrace(moduloTrace), search(search) {}
  ~ModuloSimplexScheduler() override = default;

  LogicalResult schedule() override;

protected:
  Problem &getProblem() override { return problem; }
  /// The last operation is registered and the only sink: the only operation
  /// without an outgoing dependence of distance 0.
  LogicalResult checkLastOp() override;
  /// Objective 0: the start time of the last operation; objective 1: the sum
  /// of the other start times.
  bool fillObjectiveRow(Row &row, unsigned objectiveIndex) override;

private:
  friend class ModuloRun;

  /// One run by `rule` from an II of at least `minII`, within the II bound
  /// `iiBound` (0: the run sets it).
  RunResult makeRun(const TableauRows &rows, Rule rule, unsigned minII,
                    unsigned iiBound, EngineErrors &runErrors);

  ModuloProblem &problem;
  ModuloRules rules;
  ModuloTrace *moduloTrace;
  CandidateSearch search;
};

/// One run of the placement, on its own dense tableau and reservation
/// table.
class ModuloRun {
public:
  ModuloRun(ModuloSimplexScheduler &scheduler, const TableauRows &rows,
            Rule rule, EngineErrors &errors)
      : scheduler(scheduler), problem(scheduler.problem), errors(errors),
        rule(rule), tableau(rows, errors),
        table(problem, 1,
              rule == Rule::Plain ? ReservationRule::FirstResourceType
                                  : ReservationRule::EveryLimitedResourceType),
        trace(scheduler.moduloTrace) {}

  /// Runs from an II of at least `minII`; `iiBound` as for `makeRun`.
  RunResult run(unsigned minII, unsigned iiBound);

private:
  /// The largest quotient of uses by limit over the limited resource types,
  /// and at least 1.
  unsigned computeResourceBound();
  /// The latest and then the earliest start times that keep the current
  /// latency; leaves the tableau at the earliest ones.
  Status computeTimeWindows();
  /// The limited operation of `pendingOps` with the least slack, removed
  /// from it.
  Operation *takeLeastSlack();
  /// Fixes limited operation `op` into a slot with room, raising the II when
  /// there is none.
  Status place(Operation *op);
  /// The II-raising path for `op`, whose current start time was `startTime`.
  /// Sets `isPlaced` when it has fixed `op`; else `op` is to be placed
  /// afresh under the raised II.
  Status raiseII(Operation *op, unsigned startTime, bool &isPlaced);
  /// The fixed operations that move one slot further when the II is raised
  /// for `op`, and whether op's slot moves too (`deltaN`): those in or after
  /// op's slot that share its operator type, or with `insertSlot` all those
  /// in a later slot.
  void selectMoves(Operation *op, unsigned startTime, bool insertSlot,
                   llvm::SmallPtrSetImpl<Operation *> &moved, unsigned &deltaN);
  /// Whether the fixed operations in the slots of their current start times
  /// modulo `ii` (the `moved` ones one further) and `op` in `slot` keep every
  /// limit.
  bool fitsInSlots(Operation *op, unsigned slot,
                   const llvm::SmallPtrSetImpl<Operation *> &moved,
                   unsigned ii);
  /// After the tableau has raised T, enters every placed operation (and
  /// `extra`, when given) anew at its current start time under the new II.
  /// Fails when the fixed start times oversubscribe a slot under it.
  LogicalResult resyncTable(Operation *extra = nullptr);

  /// Whether `op` fits into the slot of `step` in the table.
  bool probeSlot(Operation *op, unsigned step);
  /// Tries to fix `op` at `step`, setting `fixed`; returns the last step of
  /// the run from `step` on at which every try would fail in the same way,
  /// changing nothing (`DenseTableau::scheduleAt`).
  unsigned fixAt(Operation *op, unsigned step, LogicalResult &fixed);

  /// The placement and II raise of the plain rule.
  Status placePlainly(Operation *op);

  /// Verifies the current solution quietly on a copy of the problem, and
  /// writes it into the problem when it passes.
  Status writeSchedule();

  /// The failure status of a step that did not work out: `Failed` when the
  /// engine has reported an error, else `Retry`.
  Status abandon() {
    return errors.hasReported() ? Status::Failed : Status::Retry;
  }

  unsigned getVariable(Operation *op) { return scheduler.getVariable(op); }
  unsigned getStartTime(Operation *op) {
    return tableau.getCurrentStartTime(getVariable(op));
  }
  unsigned getT() const { return unsigned(tableau.getT()); }

  ModuloSimplexScheduler &scheduler;
  ModuloProblem &problem;
  EngineErrors &errors;
  Rule rule;
  /// The modulo-only operations work on the rows, so the run holds the
  /// dense tableau by type.
  DenseTableau tableau;
  ModuloReservationTable table;
  ModuloTrace *trace;
  /// Per start-time variable, the earliest and the latest start times of the
  /// last computation of time windows.
  llvm::SmallVector<unsigned> earliestTimes;
  llvm::SmallVector<unsigned> latestTimes;
  /// The limited operations not yet fixed, in registration order.
  llvm::SmallVector<Operation *> pendingOps;
  /// The limited operations fixed so far, in the order of fixing. Under the
  /// full rules each is fixed in the tableau and entered into the table.
  llvm::SmallVector<Operation *> placedOps;
  /// The largest II that the placement may raise to.
  unsigned iiLimit = 0;
};

} // namespace

//===----------------------------------------------------------------------===//
// Checks and rows
//===----------------------------------------------------------------------===//

LogicalResult ModuloSimplexScheduler::checkLastOp() {
  return checkModuloLastOp(problem, lastOp);
}

bool ModuloSimplexScheduler::fillObjectiveRow(Row &row,
                                              unsigned objectiveIndex) {
  if (objectiveIndex == 0) {
    row[getColumn(lastOp)] = 1;
    return true;
  }
  for (Operation *op : problem.getOperations())
    if (op != lastOp)
      row[getColumn(op)] = 1;
  return false;
}

unsigned ModuloRun::computeResourceBound() {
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

//===----------------------------------------------------------------------===//
// Driver
//===----------------------------------------------------------------------===//

RunResult ModuloSimplexScheduler::makeRun(const TableauRows &rows, Rule rule,
                                          unsigned minII, unsigned iiBound,
                                          EngineErrors &runErrors) {
  if (rule != Rule::Plain && moduloTrace) {
    ++moduloTrace->runs;
    moduloTrace->lastResort |= rule == Rule::LastResort;
  }
  ModuloRun run(*this, rows, rule, runErrors);
  RunResult result = run.run(minII, iiBound);
  if (rule != Rule::Plain && moduloTrace && result.status == Status::Retry)
    ++moduloTrace->abandonedRuns;
  return result;
}

LogicalResult ModuloSimplexScheduler::schedule() {
  if (mlir::failed(checkLastOp()) ||
      mlir::failed(checkUnusableResourceTypes(problem)))
    return mlir::failure();

  // The rows do not depend on T; each run starts its own tableau from them.
  TableauRows rows = buildRows(/*s=*/0, /*t=*/0);
  if (hasReportedError())
    return mlir::failure();

  // 1. The plain rule, without diagnostics and with errors of its own.
  if (rules == ModuloRules::PlainFirst) {
    QuietDiagnostics quiet;
    EngineErrors plainErrors;
    plainErrors.setContainingOp(problem.getContainingOp());
    RunResult plain = makeRun(rows, Rule::Plain, 0, 0, plainErrors);
    if (plain.status == Status::Done) {
      if (moduloTrace)
        moduloTrace->plainRuleReturned = true;
      return mlir::success();
    }
  }

  // 2. The full rule: the first run, then retries at larger IIs. Each retry
  //    starts above the II at which the previous run started, so the loop
  //    ends at the II bound at the latest.
  RunResult result =
      makeRun(rows, Rule::Full, /*minII=*/0, /*iiBound=*/0, errors);
  unsigned iiBound = result.iiBound;
  while (result.status == Status::Retry && result.nextII <= iiBound)
    result = makeRun(rows, Rule::Full, result.nextII, iiBound, errors);

  // 3. The last run.
  if (result.status == Status::Retry)
    result = makeRun(rows, Rule::LastResort, /*minII=*/0, iiBound, errors);
  if (result.status == Status::Retry)
    return problem.getContainingOp()->emitError()
           << "cannot find a modulo schedule with an initiation interval "
              "of at most "
           << iiBound;
  return mlir::success(result.status == Status::Done);
}

//===----------------------------------------------------------------------===//
// One run
//===----------------------------------------------------------------------===//

RunResult ModuloRun::run(unsigned minII, unsigned iiBound) {
  // 1. The resource bound, or the II that a previous run asked for.
  unsigned startII = std::max(computeResourceBound(), minII);
  tableau.setT(int(startII));
  earliestTimes.resize(problem.getOperations().size(), 0);
  latestTimes.resize(problem.getOperations().size(), 0);

  // 2. The two-objective solution; the solve may raise T for recurrences.
  if (mlir::failed(tableau.solve())) {
    if (!errors.hasReported())
      (void)emitInfeasibleError(problem, &problem);
    return {Status::Failed};
  }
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
      (*times)[variable] = tableau.getCurrentStartTime(variable);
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
  pendingOps.erase(chosen);
  return op;
}

bool ModuloRun::probeSlot(Operation *op, unsigned step) {
  if (trace)
    ++trace->slotProbes;
  return table.fits(op, step);
}

unsigned ModuloRun::fixAt(Operation *op, unsigned step, LogicalResult &fixed) {
  if (trace)
    ++trace->candidateFixes;
  unsigned unchangedUntil;
  fixed = tableau.scheduleAt(getVariable(op), step, unchangedUntil);
  return scheduler.search == CandidateSearch::EveryStep ? step : unchangedUntil;
}

Status ModuloRun::placePlainly(Operation *op) {
  unsigned variable = getVariable(op);
  unsigned startTime = getStartTime(op);
  unsigned ii = getT();
  if (errors.hasReported())
    return Status::Failed;

  // 1. The II candidate steps from the current start time on; each entry
  //    computes its slot under the tableau's T at that moment.
  //    A full slot is passed over, and so is, in one move, the run of steps
  //    at which the fix would fail as it just did, changing nothing. No slot
  //    admits an operation whose first resource type has no limit, so its
  //    steps are passed over all at once.
  bool admissible =
      problem.getLimit(problem.getLinkedResourceTypes(op)->front())
          .value_or(0) != 0;
  for (unsigned step = startTime; admissible && step - startTime < ii;
       ++step) {
    table.setII(getT());
    if (!probeSlot(op, step))
      continue;
    (void)table.enter(op, step);
    LogicalResult fixed = mlir::failure();
    unsigned unchangedUntil = fixAt(op, step, fixed);
    if (mlir::succeeded(fixed))
      return Status::Done;
    table.release(op);
    step = std::max(step, std::min(unchangedUntil, startTime + (ii - 1)));
  }

  // 2. Raise the II by one and make room: every fixed operation keeps its
  //    slot, those of op's operator type in or after op's slot move one
  //    further.
  unsigned phiN = startTime / ii, tauN = startTime % ii, deltaN = 1;
  std::optional<Problem::OperatorType> opr = problem.getLinkedOperatorType(op);
  llvm::SmallVector<Operation *> moved;
  for (Operation *placed : placedOps) {
    unsigned placedVariable = getVariable(placed);
    unsigned placedTime = getStartTime(placed);
    unsigned phiJ = placedTime / ii, tauJ = placedTime % ii, deltaJ = 0;
    if (problem.getLinkedOperatorType(placed) == opr &&
        (tauN < tauJ || (tauN == tauJ && phiN > phiJ) ||
         (tauN == tauJ && phiN == phiJ && variable < placedVariable))) {
      moved.push_back(placed);
      deltaJ = 1;
      if (tauN == tauJ)
        deltaN = 0;
    }
    // An operation whose fix in an earlier raise failed is free: the solve
    // places it.
    if (tableau.isFixed(placedVariable))
      tableau.shiftFixedVariable(placedVariable, phiJ + deltaJ);
  }
  tableau.setT(int(ii + 1));
  (void)tableau.solve();
  table.setII(getT());
  // Releasing an operation that is not entered changes nothing.
  for (Operation *m : moved)
    table.release(m);
  for (Operation *m : moved)
    (void)table.enter(m, getStartTime(m));
  (void)tableau.scheduleAt(variable, startTime + phiN + deltaN);
  (void)table.enter(op, tauN + deltaN);
  return errors.hasReported() ? Status::Failed : Status::Done;
}

Status ModuloRun::place(Operation *op) {
  // Each round that finds no step raises the II by one, up to the limit.
  while (true) {
    unsigned startTime = getStartTime(op);
    unsigned ii = getT();
    if (errors.hasReported())
      return Status::Failed;
    assert(table.getII() == ii && "the table follows the tableau's T");

    // The II candidate steps from the current start time on cover every
    // slot once. A full slot is passed over, and so is, in one move, the run
    // of steps at which the fix would fail as it just did, changing nothing:
    // the steps of the run would each enter op, fail, release it and find
    // the tableau solved and T unchanged.
    for (unsigned step = startTime; step - startTime < ii; ++step) {
      if (!probeSlot(op, step) || mlir::failed(table.enter(op, step)))
        continue;
      LogicalResult fixed = mlir::failure();
      unsigned unchangedUntil = fixAt(op, step, fixed);
      if (mlir::succeeded(fixed))
        return mlir::succeeded(resyncTable(op)) ? Status::Done : Status::Retry;
      table.release(op);
      if (errors.hasReported())
        return Status::Failed;
      // The fix has been withdrawn and the tableau re-solved without it;
      // that solve must have succeeded, and may have raised T.
      if (mlir::failed(tableau.solve()) || mlir::failed(resyncTable()))
        return abandon();
      step = std::max(step, std::min(unchangedUntil, startTime + (ii - 1)));
    }

    if (getT() + 1 > iiLimit)
      return Status::Retry;
    bool isPlaced = false;
    Status status = raiseII(op, startTime, isPlaced);
    if (status != Status::Done || isPlaced)
      return status;
  }
}

void ModuloRun::selectMoves(Operation *op, unsigned startTime, bool insertSlot,
                            llvm::SmallPtrSetImpl<Operation *> &moved,
                            unsigned &deltaN) {
  unsigned ii = getT();
  unsigned variable = getVariable(op);
  unsigned phiN = startTime / ii, tauN = startTime % ii;
  std::optional<Problem::OperatorType> opr = problem.getLinkedOperatorType(op);
  moved.clear();
  deltaN = 1;
  for (Operation *placed : placedOps) {
    unsigned placedVariable = getVariable(placed);
    unsigned placedTime = tableau.getCurrentStartTime(placedVariable);
    unsigned phiJ = placedTime / ii, tauJ = placedTime % ii;
    if (insertSlot) {
      if (tauJ > tauN)
        moved.insert(placed);
      continue;
    }
    if (problem.getLinkedOperatorType(placed) == opr &&
        (tauN < tauJ || (tauN == tauJ && phiN > phiJ) ||
         (tauN == tauJ && phiN == phiJ && variable < placedVariable))) {
      moved.insert(placed);
      if (tauN == tauJ)
        deltaN = 0;
    }
  }
}

bool ModuloRun::fitsInSlots(Operation *op, unsigned slot,
                            const llvm::SmallPtrSetImpl<Operation *> &moved,
                            unsigned ii) {
  // The moved operations may go to slot ii, which is a slot of its own under
  // the II + 1 that they are moved for.
  llvm::SmallVector<std::pair<Operation *, unsigned>> entries;
  for (Operation *placed : placedOps)
    entries.emplace_back(placed,
                         getStartTime(placed) % ii + moved.count(placed));
  entries.emplace_back(op, slot);
  ModuloReservationTable scratch(problem, ii + 1,
                                 ReservationRule::EveryLimitedResourceType);
  return mlir::succeeded(scratch.rebuild(ii + 1, entries));
}

Status ModuloRun::raiseII(Operation *op, unsigned startTime, bool &isPlaced) {
  unsigned variable = getVariable(op);
  unsigned oldII = getT();
  unsigned phiN = startTime / oldII, tauN = startTime % oldII;
  if (trace)
    ++trace->placementRaises;

  // 1. Choose the fixed operations that move one slot further: those of
  //    op's operator type in or after op's slot (in its slot: from an
  //    earlier stage, or registered after op). When their moves would not
  //    make room for op in the table, or break a dependence, a slot is
  //    inserted after op's slot instead: every fixed operation in a later
  //    slot moves. That never shrinks the distance between two steps and
  //    commutes with a shift by whole stages, so every dependence that held
  //    still holds, and the inserted slot is empty for op.
  llvm::SmallPtrSet<Operation *, 8> moved, inserted;
  unsigned deltaN, insertedDeltaN;
  selectMoves(op, startTime, /*insertSlot=*/false, moved, deltaN);
  selectMoves(op, startTime, /*insertSlot=*/true, inserted, insertedDeltaN);
  bool operatorTypeMoves =
      rule != Rule::LastResort && fitsInSlots(op, tauN + deltaN, moved, oldII);
  if (!operatorTypeMoves) {
    moved = inserted;
    deltaN = insertedDeltaN;
  }

  // 2. Shift every fixed operation by its stage, so that it keeps its slot
  //    under the II + 1, and the moved ones by one more.
  for (Operation *placed : placedOps) {
    unsigned placedVariable = getVariable(placed);
    if (!tableau.isFixed(placedVariable))
      return Status::Retry;
    tableau.shiftFixedVariable(
        placedVariable, tableau.getCurrentStartTime(placedVariable) / oldII +
                            moved.count(placed));
  }
  if (errors.hasReported())
    return Status::Failed;

  // 3. Raise the II and re-solve. When the operator-type moves break a
  //    dependence, or the solve raises the II further to meet one and the
  //    fixed start times do not fit the table under that II, insert the
  //    slot instead, under the II + 1.
  tableau.setT(int(oldII + 1));
  LogicalResult solved = tableau.solve();
  if (errors.hasReported())
    return Status::Failed;
  const llvm::SmallPtrSet<Operation *, 1> none;
  bool movesFailed =
      mlir::failed(solved) ||
      (getT() != oldII + 1 &&
       !fitsInSlots(op, (startTime + phiN + deltaN) % getT(), none, getT()));
  if (movesFailed && operatorTypeMoves) {
    for (Operation *placed : placedOps) {
      unsigned placedVariable = getVariable(placed);
      if (moved.count(placed) && !inserted.count(placed))
        tableau.unshiftFixedVariable(placedVariable, 1);
      else if (!moved.count(placed) && inserted.count(placed))
        tableau.shiftFixedVariable(placedVariable, 1);
    }
    moved = inserted;
    deltaN = insertedDeltaN;
    tableau.setT(int(oldII + 1));
    solved = tableau.solve();
  }
  if (mlir::failed(solved))
    return abandon();

  // 4. Fix op in the slot that the moves have made for it. Should that
  //    break a dependence after all, op is placed afresh under the new II.
  bool placeDirectly = true;
  if (mlir::failed(tableau.scheduleAt(variable, startTime + phiN + deltaN))) {
    if (errors.hasReported())
      return Status::Failed;
    placeDirectly = false;
  }

  // 5. Update the table: the shifted operations keep their slots, the moved
  //    ones go one slot further, op takes slot tauN + deltaN. When the
  //    tableau has raised T beyond II + 1, every entry is made anew instead.
  if (getT() != oldII + 1) {
    if (mlir::failed(resyncTable(placeDirectly ? op : nullptr)))
      return Status::Retry;
  } else {
    table.setII(getT());
    for (Operation *placed : placedOps)
      if (moved.count(placed))
        table.release(placed);
    for (Operation *placed : placedOps)
      if (moved.count(placed) &&
          mlir::failed(table.enter(placed, getStartTime(placed))))
        return Status::Retry;
    if (placeDirectly && mlir::failed(table.enter(op, tauN + deltaN)))
      return Status::Retry;
  }
  isPlaced = placeDirectly;
  return Status::Done;
}

LogicalResult ModuloRun::resyncTable(Operation *extra) {
  if (getT() == table.getII())
    return mlir::success();
  if (trace)
    ++trace->tableRebuilds;
  llvm::SmallVector<std::pair<Operation *, unsigned>> entries;
  for (Operation *placed : placedOps)
    entries.emplace_back(placed, getStartTime(placed));
  if (extra)
    entries.emplace_back(extra, getStartTime(extra));
  return table.rebuild(getT(), entries);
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
      if (trace)
        ++trace->rejectedSchedules;
      return Status::Retry;
    }
  }

  problem.setInitiationInterval(ii);
  scheduler.writeStartTimes(startTimes);
  return Status::Done;
}

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

LogicalResult morva::scheduling::scheduleSimplex(ModuloProblem &prob,
                                                 Operation *lastOp) {
  return detail::scheduleSimplex(prob, lastOp, ModuloRules::PlainFirst,
                                 nullptr);
}

LogicalResult morva::scheduling::detail::scheduleSimplex(
    ModuloProblem &prob, Operation *lastOp, ModuloRules rules,
    ModuloTrace *trace, CandidateSearch search) {
  if (failed(checkUnitOccupancy(prob)))
    return mlir::failure();
  ModuloSimplexScheduler scheduler(prob, lastOp, rules, trace, search);
  return scheduler.schedule();
}
