//===- ModuloSimplexScheduler.cpp - Modulo simplex scheduler --------------===//
//
// The modulo scheduler for pipelined loop bodies, on the engine of
// SimplexSchedulerBase.h, with its modulo reservation table.
//
// One run:
//   1. The II (the engine's T) starts at the resource bound: the largest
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
// Soundness. The flow above relies on steps that can fail: the moves by
// operator type need not free a slot of the operation's resource types, and
// can break a dependence between fixed operations; the fix in the slot made
// for the operation can break one of its own; and every solve may raise T on
// its own, after which the slots of the table no longer match the fixed
// start times. Every such result is consulted:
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
//     `lastResort`); only where even that fails (on input that `check()`
//     rejects) does the scheduler fail with a diagnostic, so it ends on
//     every input.
//   - Before writing, the schedule is verified quietly on a copy of the
//     problem, so success is reported only for a schedule that verifies.
// Every limited resource type of an operation is reserved, not only the
// first of its list.
//
//===----------------------------------------------------------------------===//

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
#include <utility>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

using ResourceType = Problem::ResourceType;

namespace {

/// Modulo-schedules a `ModuloProblem`; see the file comment.
class ModuloSimplexScheduler : public CyclicSimplexScheduler {
public:
  ModuloSimplexScheduler(ModuloProblem &problem, Operation *lastOp)
      : CyclicSimplexScheduler(problem, lastOp), problem(problem),
        moduloTable(*this) {
    // The time windows and the II raises work on the rows of the tableau.
    setTableauKind(TableauKind::Dense);
  }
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
  /// The modulo reservation table: for each limited resource type and each
  /// slot (a residue of the time axis modulo the II), the operations that
  /// occupy an instance of it.
  ///
  /// Invariant: op is in `occupancy[r][s]` exactly when `slotOf[r][op]` is
  /// s, and no set holds more operations than r's limit. An entered
  /// operation occupies one slot in each of its limited resource types
  /// (`getLimitedResourceTypes`). Slots are residues under the II in force
  /// when the operation was entered; the table does not renumber them when
  /// the II changes.
  class MRT {
  public:
    explicit MRT(ModuloSimplexScheduler &scheduler) : scheduler(scheduler) {}

    /// Lets `op` occupy the slot of time step `step` under the current II in
    /// every limited resource type it uses. Fails, recording nothing, when
    /// one of them is full in that slot or when `op` uses none.
    LogicalResult enter(Operation *op, unsigned step);
    /// Frees the slots that `op` occupies, as recorded when it was entered.
    /// Changes nothing when `op` is not entered.
    void release(Operation *op);

  private:
    ModuloSimplexScheduler &scheduler;
    llvm::DenseMap<ResourceType,
                   llvm::DenseMap<unsigned, llvm::SmallPtrSet<Operation *, 4>>>
        occupancy;
    llvm::DenseMap<ResourceType, llvm::DenseMap<Operation *, unsigned>> slotOf;
    /// Work list of `enter` and `release`.
    llvm::SmallVector<std::pair<ResourceType, unsigned>, 4> resources;
  };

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

  /// The largest quotient of uses by limit over the limited resource types,
  /// and at least 1.
  unsigned computeResourceBound();

  /// One run of the placement, starting at an II of at least `minII`. The
  /// first run sets `maxII`. On `Retry`, `nextII` is the II for the next run.
  Status run(unsigned minII, unsigned &maxII, unsigned &nextII);
  /// The latest and then the earliest start times that keep the current
  /// latency; leaves the tableau at the earliest ones.
  Status computeTimeWindows();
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
  /// After the engine has raised T, enters every placed operation (and
  /// `extra`, when given) anew at its current start time under the new II.
  /// Fails when the fixed start times oversubscribe a slot under it.
  LogicalResult resyncTable(Operation *extra = nullptr);
  /// Verifies the current solution quietly on a copy of the problem, and
  /// writes it into the problem when it passes.
  Status writeSchedule();

  /// The failure status of a step that did not work out: `Failed` when the
  /// engine has reported an error, else `Retry`.
  Status abandon() {
    return hasReportedError() ? Status::Failed : Status::Retry;
  }

  unsigned getVariable(Operation *op) { return operationVariables.lookup(op); }
  unsigned getStartTime(Operation *op) {
    return getCurrentStartTime(getVariable(op));
  }

  ModuloProblem &problem;
  /// Per start-time variable, the earliest and the latest start times of the
  /// last computation of time windows.
  llvm::SmallVector<unsigned> earliestTimes;
  llvm::SmallVector<unsigned> latestTimes;
  /// The limited operations not yet fixed, in registration order.
  llvm::SmallVector<Operation *> pendingOps;
  /// The limited operations fixed so far, in the order of fixing. Each is
  /// fixed in the tableau and entered into the table.
  llvm::SmallVector<Operation *> placedOps;
  MRT moduloTable;
  /// The II under which the slots of the table's entries were computed.
  unsigned tableII = 0;
  /// The II at which this run started.
  unsigned startII = 0;
  /// The largest II that the placement may raise to.
  unsigned iiLimit = 0;
  /// Set for the last run, after the runs of the full rule have reached
  /// `maxII`. It places by a simpler rule that succeeds on every checked
  /// problem without going beyond the II of the first solve plus the number
  /// of limited operations, which is `maxII`:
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
  /// Every placement thus succeeds and raises the II at most once. (Input
  /// that `check()` rejects, such as limited operations of latency 0, can
  /// still fail.)
  bool lastResort = false;
};

} // namespace

//===----------------------------------------------------------------------===//
// Modulo reservation table
//===----------------------------------------------------------------------===//

LogicalResult ModuloSimplexScheduler::MRT::enter(Operation *op, unsigned step) {
  assert(scheduler.T >= 1 && "slots need an II of at least 1");
  getLimitedResourceTypes(op, scheduler.problem, resources);
  if (resources.empty())
    return mlir::failure();
  unsigned slot = step % unsigned(scheduler.T);
  for (auto [rsrc, limit] : resources) {
    assert(!slotOf[rsrc].count(op) && "an operation is entered once");
    if (occupancy[rsrc][slot].size() >= limit)
      return mlir::failure();
  }
  for (auto [rsrc, limit] : resources) {
    occupancy[rsrc][slot].insert(op);
    slotOf[rsrc][op] = slot;
  }
  return mlir::success();
}

void ModuloSimplexScheduler::MRT::release(Operation *op) {
  getLimitedResourceTypes(op, scheduler.problem, resources);
  for (auto [rsrc, limit] : resources) {
    auto slots = slotOf.find(rsrc);
    if (slots == slotOf.end())
      continue;
    auto entry = slots->second.find(op);
    if (entry == slots->second.end())
      continue;
    occupancy[rsrc][entry->second].erase(op);
    slots->second.erase(entry);
  }
}

//===----------------------------------------------------------------------===//
// Checks and rows
//===----------------------------------------------------------------------===//

LogicalResult ModuloSimplexScheduler::checkLastOp() {
  Operation *containingOp = problem.getContainingOp();
  if (!problem.hasOperation(lastOp))
    return containingOp->emitError("problem does not include last operation");

  // Dependences with a distance of 1 or more lead into later iterations and
  // do not make their source a non-sink.
  llvm::SmallPtrSet<Operation *, 16> sinks;
  sinks.insert(problem.getOperations().begin(), problem.getOperations().end());
  for (Operation *op : problem.getOperations())
    for (Dependence dep : problem.getDependences(op))
      if (problem.getDistance(dep).value_or(0) == 0)
        sinks.erase(dep.getSource());

  if (!sinks.contains(lastOp))
    return containingOp->emitError("last operation is not a sink");
  if (sinks.size() > 1)
    return containingOp->emitError("multiple sinks detected");
  return mlir::success();
}

bool ModuloSimplexScheduler::fillObjectiveRow(Row &row,
                                              unsigned objectiveIndex) {
  if (objectiveIndex == 0) {
    row[variableLocations[getVariable(lastOp)]] = 1;
    return true;
  }
  for (Operation *op : problem.getOperations())
    if (op != lastOp)
      row[variableLocations[getVariable(op)]] = 1;
  return false;
}

unsigned ModuloSimplexScheduler::computeResourceBound() {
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
// Flow
//===----------------------------------------------------------------------===//

LogicalResult ModuloSimplexScheduler::schedule() {
  if (mlir::failed(checkLastOp()) ||
      mlir::failed(checkUnusableResourceTypes(problem)))
    return mlir::failure();

  unsigned maxII = 0;
  unsigned nextII = 0;
  Status status = run(/*minII=*/0, maxII, nextII);
  // Each retry starts above the II at which the previous run started, so
  // the loop ends at `maxII` at the latest.
  while (status == Status::Retry && nextII <= maxII) {
    ModuloSimplexScheduler retry(problem, lastOp);
    status = retry.run(nextII, maxII, nextII);
  }
  if (status == Status::Retry) {
    ModuloSimplexScheduler last(problem, lastOp);
    last.lastResort = true;
    status = last.run(/*minII=*/0, maxII, nextII);
  }
  if (status == Status::Retry)
    return problem.getContainingOp()->emitError()
           << "cannot find a modulo schedule with an initiation interval "
              "of at most "
           << maxII;
  return mlir::success(status == Status::Done);
}

ModuloSimplexScheduler::Status
ModuloSimplexScheduler::run(unsigned minII, unsigned &maxII, unsigned &nextII) {
  // 1. The resource bound, or the II that a previous run asked for.
  S = 0;
  T = int(std::max(computeResourceBound(), minII));
  startII = unsigned(T);
  buildTableau();
  if (hasReportedError())
    return Status::Failed;
  assert(tableau.size() == rowCount && "the dense tableau is built");
  earliestTimes.resize(variableLocations.size(), 0);
  latestTimes.resize(variableLocations.size(), 0);

  // 2. The two-objective solution; the solve may raise T for recurrences.
  if (mlir::failed(solveTableau())) {
    (void)reportInfeasible();
    return Status::Failed;
  }
  if (lastResort)
    canRaiseT = false;

  for (Operation *op : problem.getOperations())
    if (isLimited(op, problem))
      pendingOps.push_back(op);
  if (maxII == 0)
    maxII =
        unsigned(std::min<uint64_t>(uint64_t(T) + pendingOps.size(), INT_MAX));
  iiLimit = maxII;
  tableII = unsigned(T);

  // 3. Place the limited operations, least slack first.
  Status status = Status::Done;
  while (!pendingOps.empty()) {
    status = computeTimeWindows();
    if (status != Status::Done)
      break;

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

    status = place(op);
    if (status != Status::Done)
      break;
    placedOps.push_back(op);
  }

  // 4. Write back.
  if (status == Status::Done)
    status = writeSchedule();
  if (status == Status::Retry)
    nextII = std::max(unsigned(T), startII + 1);
  return status;
}

ModuloSimplexScheduler::Status ModuloSimplexScheduler::computeTimeWindows() {
  // The first pass maximises the sum of the other start times for the
  // current latency, the second minimises it again. A failed repair in the
  // first pass means some start time is unbounded from above; its latest
  // time is then the one reached, which only affects the order of placement.
  for (auto *times : {&latestTimes, &earliestTimes}) {
    negateObjectiveRow(1);
    (void)makeDualFeasible();
    if (mlir::failed(solveTableau()))
      return abandon();
    for (unsigned variable = 0, e = times->size(); variable < e; ++variable)
      (*times)[variable] = getCurrentStartTime(variable);
    if (hasReportedError())
      return Status::Failed;
  }
  return mlir::succeeded(resyncTable()) ? Status::Done : Status::Retry;
}

ModuloSimplexScheduler::Status ModuloSimplexScheduler::place(Operation *op) {
  unsigned variable = getVariable(op);
  // Each round that finds no step raises the II by one, up to the limit.
  while (true) {
    unsigned startTime = getCurrentStartTime(variable);
    unsigned ii = unsigned(T);
    if (hasReportedError())
      return Status::Failed;

    // The II candidate steps from the current start time on cover every
    // slot once.
    for (unsigned step = startTime; step - startTime < ii; ++step) {
      if (mlir::failed(moduloTable.enter(op, step)))
        continue;
      if (mlir::succeeded(scheduleAt(variable, step)))
        return mlir::succeeded(resyncTable(op)) ? Status::Done : Status::Retry;
      moduloTable.release(op);
      if (hasReportedError())
        return Status::Failed;
      // The fix has been withdrawn and the tableau re-solved without it;
      // that solve must have succeeded, and may have raised T.
      if (mlir::failed(solveTableau()) || mlir::failed(resyncTable()))
        return abandon();
    }

    if (unsigned(T) + 1 > iiLimit)
      return Status::Retry;
    bool isPlaced = false;
    Status status = raiseII(op, startTime, isPlaced);
    if (status != Status::Done || isPlaced)
      return status;
  }
}

void ModuloSimplexScheduler::selectMoves(
    Operation *op, unsigned startTime, bool insertSlot,
    llvm::SmallPtrSetImpl<Operation *> &moved, unsigned &deltaN) {
  unsigned ii = unsigned(T);
  unsigned variable = getVariable(op);
  unsigned phiN = startTime / ii, tauN = startTime % ii;
  std::optional<Problem::OperatorType> opr = problem.getLinkedOperatorType(op);
  moved.clear();
  deltaN = 1;
  for (Operation *placed : placedOps) {
    unsigned placedVariable = getVariable(placed);
    unsigned placedTime = getCurrentStartTime(placedVariable);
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

bool ModuloSimplexScheduler::fitsInSlots(
    Operation *op, unsigned slot,
    const llvm::SmallPtrSetImpl<Operation *> &moved, unsigned ii) {
  llvm::DenseMap<std::pair<ResourceType, unsigned>, unsigned> counts;
  llvm::SmallVector<std::pair<ResourceType, unsigned>, 4> resources;
  auto occupy = [&](Operation *user, unsigned userSlot) {
    getLimitedResourceTypes(user, problem, resources);
    return llvm::all_of(resources, [&](auto &entry) {
      return ++counts[{entry.first, userSlot}] <= entry.second;
    });
  };
  for (Operation *placed : placedOps)
    if (!occupy(placed, getStartTime(placed) % ii + moved.count(placed)))
      return false;
  return occupy(op, slot);
}

ModuloSimplexScheduler::Status
ModuloSimplexScheduler::raiseII(Operation *op, unsigned startTime,
                                bool &isPlaced) {
  unsigned variable = getVariable(op);
  unsigned oldII = unsigned(T);
  unsigned phiN = startTime / oldII, tauN = startTime % oldII;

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
      !lastResort && fitsInSlots(op, tauN + deltaN, moved, oldII);
  if (!operatorTypeMoves) {
    moved = inserted;
    deltaN = insertedDeltaN;
  }

  // 2. Shift every fixed operation by its stage, so that it keeps its slot
  //    under the II + 1, and the moved ones by one more.
  for (Operation *placed : placedOps) {
    unsigned placedVariable = getVariable(placed);
    if (!fixedStartTimes.count(placedVariable))
      return Status::Retry;
    shiftFixedVariable(placedVariable,
                       getCurrentStartTime(placedVariable) / oldII +
                           moved.count(placed));
  }
  if (hasReportedError())
    return Status::Failed;

  // 3. Raise the II and re-solve. When the operator-type moves break a
  //    dependence, or the solve raises the II further to meet one and the
  //    fixed start times do not fit the table under that II, insert the
  //    slot instead, under the II + 1.
  T = int(oldII + 1);
  LogicalResult solved = solveTableau();
  if (hasReportedError())
    return Status::Failed;
  const llvm::SmallPtrSet<Operation *, 1> none;
  bool movesFailed =
      mlir::failed(solved) ||
      (unsigned(T) != oldII + 1 &&
       !fitsInSlots(op, (startTime + phiN + deltaN) % unsigned(T), none,
                    unsigned(T)));
  if (movesFailed && operatorTypeMoves) {
    for (Operation *placed : placedOps) {
      unsigned placedVariable = getVariable(placed);
      if (moved.count(placed) && !inserted.count(placed))
        unshiftFixedVariable(placedVariable, 1);
      else if (!moved.count(placed) && inserted.count(placed))
        shiftFixedVariable(placedVariable, 1);
    }
    moved = inserted;
    deltaN = insertedDeltaN;
    T = int(oldII + 1);
    solved = solveTableau();
  }
  if (mlir::failed(solved))
    return abandon();

  // 4. Fix op in the slot that the moves have made for it. Should that
  //    break a dependence after all, op is placed afresh under the new II.
  bool placeDirectly = true;
  if (mlir::failed(scheduleAt(variable, startTime + phiN + deltaN))) {
    if (hasReportedError())
      return Status::Failed;
    placeDirectly = false;
  }

  // 5. Update the table: the shifted operations keep their slots, the moved
  //    ones go one slot further, op takes slot tauN + deltaN. When the engine
  //    has raised T beyond II + 1, every entry is made anew instead.
  if (unsigned(T) != oldII + 1) {
    if (mlir::failed(resyncTable(placeDirectly ? op : nullptr)))
      return Status::Retry;
  } else {
    tableII = unsigned(T);
    for (Operation *placed : placedOps)
      if (moved.count(placed))
        moduloTable.release(placed);
    for (Operation *placed : placedOps)
      if (moved.count(placed) &&
          mlir::failed(moduloTable.enter(placed, getStartTime(placed))))
        return Status::Retry;
    if (placeDirectly && mlir::failed(moduloTable.enter(op, tauN + deltaN)))
      return Status::Retry;
  }
  isPlaced = placeDirectly;
  return Status::Done;
}

LogicalResult ModuloSimplexScheduler::resyncTable(Operation *extra) {
  if (unsigned(T) == tableII)
    return mlir::success();
  tableII = unsigned(T);
  for (Operation *placed : placedOps)
    moduloTable.release(placed);
  if (extra)
    moduloTable.release(extra);
  for (Operation *placed : placedOps)
    if (mlir::failed(moduloTable.enter(placed, getStartTime(placed))))
      return mlir::failure();
  if (extra && mlir::failed(moduloTable.enter(extra, getStartTime(extra))))
    return mlir::failure();
  return mlir::success();
}

ModuloSimplexScheduler::Status ModuloSimplexScheduler::writeSchedule() {
  unsigned ii = unsigned(T);
  llvm::SmallVector<unsigned> startTimes;
  if (mlir::failed(readStartTimes(startTimes)) ||
      mlir::failed(checkPrecedenceRange(startTimes, ii)))
    return Status::Failed;

  // The solution is feasible and the table is within its limits, so it
  // verifies; this checks it against the problem's own rules all the same,
  // on a copy so that a rejected schedule writes nothing, and without
  // letting a diagnostic escape.
  ModuloProblem trial(problem);
  trial.setInitiationInterval(ii);
  for (auto [op, time] : llvm::zip_equal(problem.getOperations(), startTimes))
    trial.setStartTime(op, time);
  {
    mlir::ScopedDiagnosticHandler silence(
        problem.getContainingOp()->getContext(),
        [](mlir::Diagnostic &) { return mlir::success(); });
    if (mlir::failed(trial.verify()))
      return Status::Retry;
  }

  problem.setInitiationInterval(ii);
  writeStartTimes(startTimes);
  return Status::Done;
}

//===----------------------------------------------------------------------===//
// Entry point
//===----------------------------------------------------------------------===//

LogicalResult morva::scheduling::scheduleSimplex(ModuloProblem &prob,
                                                 Operation *lastOp) {
  ModuloSimplexScheduler scheduler(prob, lastOp);
  return scheduler.schedule();
}
