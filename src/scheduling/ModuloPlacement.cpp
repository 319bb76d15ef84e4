//===- ModuloPlacement.cpp - Placement rules of the modulo scheduler ------===//
//
// The placement of one limited operation, by the rule of its run: the walk
// over its candidate steps (a probe of the slot in the reservation table,
// then a fix in the tableau), and the II-raising path where no step works
// (shift every fixed operation by its stage, move some one slot further,
// release and re-enter the moved ones, fix the operation in the slot made).
//
// The plain rule does exactly the steps of ModuloSimplexScheduler.h,
// reserving the first resource type of an operation only and consulting
// none of the steps that the flow relies on. Where a step it does not
// consult has failed, it goes on without applying what has lost its
// footing: an operation whose fix failed is not shifted, one that is not in
// the table is not released, and one whose first resource type has no
// limit is never entered, so it takes the II-raising path each time it is
// placed.
//
// The full rule reserves every limited resource type of an operation, and
// consults every step that can fail: the moves by operator type need not
// free a slot of the operation's resource types, and can break a
// dependence between fixed operations; the fix in the slot made for the
// operation can break one of its own; and every solve may raise T on its
// own, after which the slots of the table no longer match the fixed start
// times.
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
//     fails, the run is abandoned (`Status::Retry`).
//   - The raising path goes no further than the II bound; the last run's
//     rule always inserts a slot and never lets a solve raise T
//     (`Rule::LastResort`).
//
//===----------------------------------------------------------------------===//

#include "ModuloRun.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Support/Debug.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <string>
#include <utility>

#define DEBUG_TYPE "morva-modulo-placement"

using namespace morva::scheduling;
using namespace morva::scheduling::detail;
using namespace morva::scheduling::detail::modulo;

bool ModuloRun::probeSlot(Operation *op, unsigned step) {
  if (trace)
    ++trace->slotProbes;
  bool fits = table.fits(op, step);
  LLVM_DEBUG(if (!fits) llvm::dbgs() << "  step " << step << ": slot "
                                     << step % table.getII() << " full\n");
  return fits;
}

unsigned ModuloRun::fixAt(Operation *op, unsigned step, LogicalResult &fixed) {
  if (trace)
    ++trace->candidateFixes;
  unsigned unchangedUntil;
  fixed = tableau.scheduleAt(getVariable(op), step, unchangedUntil);
  LLVM_DEBUG({
    llvm::dbgs() << "  step " << step << ": ";
    if (mlir::succeeded(fixed))
      llvm::dbgs() << "fixed\n";
    else if (unchangedUntil > step)
      llvm::dbgs() << "fix fails alike up to step " << unchangedUntil << "\n";
    else
      llvm::dbgs() << "fix fails\n";
  });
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
  for (unsigned step = startTime; admissible && step - startTime < ii; ++step) {
    table.setII(getT());
    if (!probeSlot(op, step))
      continue;
    (void)table.enter(op, step);
    LogicalResult fixed = mlir::failure();
    unsigned unchangedUntil = fixAt(op, step, fixed);
    if (mlir::succeeded(fixed))
      return Status::Done;
    table.release(op);
    // An error (a step beyond the tableau's range) fails the run, and every
    // later step would only fail the same way without changing anything.
    if (errors.hasReported())
      return Status::Failed;
    step = std::max(step, std::min(unchangedUntil, startTime + (ii - 1)));
  }

  // 2. Raise the II by one and make room: every fixed operation keeps its
  //    slot, those of op's operator type in or after op's slot move one
  //    further.
  LLVM_DEBUG(llvm::dbgs() << "  no step: raise II " << ii << " -> " << ii + 1
                          << "\n");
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
    unsigned placedTime = tableau.getStartTimeOrZero(placedVariable);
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
  LLVM_DEBUG(llvm::dbgs() << "  no step: raise II " << oldII << " -> "
                          << oldII + 1 << ", "
                          << (operatorTypeMoves ? "moves by operator type"
                                                : "slot inserted after slot ")
                          << (operatorTypeMoves ? "" : std::to_string(tauN))
                          << " (" << moved.size() << " moved)\n");

  // 2. Shift every fixed operation by its stage, so that it keeps its slot
  //    under the II + 1, and the moved ones by one more.
  for (Operation *placed : placedOps) {
    unsigned placedVariable = getVariable(placed);
    if (!tableau.isFixed(placedVariable))
      return Status::Retry;
    tableau.shiftFixedVariable(
        placedVariable, tableau.getStartTimeOrZero(placedVariable) / oldII +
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
    LLVM_DEBUG(llvm::dbgs() << "  moves by operator type break a dependence: "
                               "slot inserted after slot "
                            << tauN << " instead\n");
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
    LLVM_DEBUG(llvm::dbgs() << "  fix in the made slot fails: placed afresh "
                               "under II "
                            << getT() << "\n");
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
  LLVM_DEBUG(llvm::dbgs() << "  the tableau raised T to " << getT()
                          << ": table rebuilt\n");
  llvm::SmallVector<std::pair<Operation *, unsigned>> entries;
  for (Operation *placed : placedOps)
    entries.emplace_back(placed, getStartTime(placed));
  if (extra)
    entries.emplace_back(extra, getStartTime(extra));
  return table.rebuild(getT(), entries);
}
