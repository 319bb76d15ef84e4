//===- ModuloRun.h - State of one modulo scheduling run ---------*- C++ -*-===//
//
// Private to the modulo simplex scheduler: the classes that its three files
// share. `ModuloSimplexScheduler` (ModuloSimplexScheduler.cpp) builds the
// rows once and decides which runs to make; a `ModuloRun` holds the state of
// one run (its tableau, its reservation table, the pending and the placed
// operations) and runs its II loop (ModuloRun.cpp), placing one operation
// at a time by its rule (ModuloPlacement.cpp).
//
// Terms (see also ModuloSimplexScheduler.h):
//   - run: one attempt from a starting II to a verified schedule, on a fresh
//     tableau; it ends `Done`, `Failed` or `Retry` (abandoned for a fresh
//     run at a larger II).
//   - rule: how a run places an operation and raises the II (`Rule`).
//   - fix: `scheduleAt` of an operation's start-time variable at a step; a
//     fixed variable keeps its step in every later solve, until the
//     II-raising path shifts it.
//   - II bound: the II of the first solve plus the number of limited
//     operations; no run goes beyond it.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_MODULORUN_H
#define SCHEDULING_MODULORUN_H

#include "DenseTableau.h"
#include "ModuloReservationTable.h"
#include "ModuloSimplexScheduler.h"
#include "SimplexSchedulerBase.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Compiler.h"
#include "llvm/Support/ErrorHandling.h"

namespace morva {
namespace scheduling {
namespace detail {
namespace modulo {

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
  /// The steps of ModuloSimplexScheduler.h, first resource types only,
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

/// The name of `rule` in traces.
inline const char *getRuleName(Rule rule) {
  switch (rule) {
  case Rule::Plain:
    return "plain";
  case Rule::Full:
    return "full";
  case Rule::LastResort:
    return "last-resort";
  }
  llvm_unreachable("every rule has a name");
}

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

/// Modulo-schedules a `ModuloProblem` (see ModuloSimplexScheduler.h). It
/// owns the row hooks, builds the rows once and makes the runs
/// (ModuloSimplexScheduler.cpp).
class LLVM_LIBRARY_VISIBILITY ModuloSimplexScheduler
    : public CyclicSimplexScheduler {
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
/// table: its II loop is in ModuloRun.cpp, the placement of one operation
/// in ModuloPlacement.cpp.
class LLVM_LIBRARY_VISIBILITY ModuloRun {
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
  /// The II that a run starts from: the largest quotient of uses by limit,
  /// fraction dropped, over the limited resource types, and at least 1, an
  /// operation counting once per listing of a type. The algorithm prescribes
  /// this start; it is not a lower bound of the II: the floor and the double
  /// count of a type listed twice can put it below or above the resource
  /// bound (`computeResourceMII`, a ceiling over distinct uses), and the
  /// run raises T from it where the slots or a recurrence need it.
  unsigned computeStartingII();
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
    return tableau.getStartTimeOrZero(getVariable(op));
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

} // namespace modulo
} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_MODULORUN_H
