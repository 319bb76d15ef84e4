//===- ModuloSimplexScheduler.h - Modulo simplex scheduler ------*- C++ -*-===//
//
// Private to the library and its tests: the modulo simplex scheduler behind
// `scheduleSimplex(ModuloProblem &, Operation *)`, with its choice of rules
// and candidate search and a trace of what one call did.
//
// The scheduler follows Rau's iterative modulo scheduling in its outer
// shape (start the II from the resource uses, place the operations one at a
// time into a modulo reservation table, raise the II when one finds no
// slot) and places by linear programming: every start time comes from the
// cyclic dual simplex tableau (DenseTableau.h), whose parameter T is the II.
//
// Terms:
//   - II: the initiation interval, the tableau's T.
//   - step, slot, stage: a start time t, t mod II, and t div II
//     (ModuloReservationTable.h).
//   - limited operation: one that uses a resource type whose limit is set
//     and not 0; only those are placed.
//   - window: an operation's latest and earliest start times among the
//     solutions that keep the current latency (the start time of the last
//     operation); its slack is their difference.
//   - fix: `scheduleAt` of an operation's start-time variable at a step.
//   - rule, run: see ModuloRun.h.
//
// One run:
//   1. The II (the tableau's T) starts at the starting II
//      (`ModuloRun::computeStartingII`): the largest quotient, fraction
//      dropped, of the uses of a limited resource type by its limit, and at
//      least 1. It is where the method starts, not a lower bound of the II
//      (that is `computeResourceMII`).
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
// The plain rule runs first and is returned where its schedule verifies;
// else the full rule runs, and a last run with a simpler II-raising path
// ends it within a bound (ModuloPlacement.cpp, `Rule` in ModuloRun.h).
//
// Example. Operations a, b, c of one operator type of latency 1, each using
// one resource type of limit 2, each with a dependence to the last
// operation z (no resource):
//   1. The starting II is 3 div 2 = 1; the first solve gives a = b = c =
//      0, z = 1 at II 1.
//   2. Every window is [0, 0], so the least slack is a tie and a, the first
//      pending, is placed: step 0, slot 0 has room, the fix holds. Then b
//      at step 0: slot 0 holds a, its second instance is free.
//   3. c: the only candidate step under II 1 is 0, whose slot is full. The
//      II-raising path moves nothing (a and b share c's slot and stage but
//      were registered before c), shifts a and b by their stage 0, sets the
//      II to 2 and fixes c at step 0 + 0 + 1 = 1, in slot 1.
//   4. The schedule, II 2 with a = b = 0, c = 1, z = 2, verifies, so the
//      plain rule's run is returned.
// With `-debug-only=morva-modulo-run,morva-modulo-placement` a build with
// assertions traces these steps.
//
// References:
//   - B. R. Rau, "Iterative Modulo Scheduling: An Algorithm for Software
//     Pipelining Loops", MICRO-27, 1994 (the resource bound, the modulo
//     reservation table, the candidate steps of one II, the II raise).
//   - B. Dupont de Dinechin, "Simplex Scheduling: More than
//     Lifetime-Sensitive Instruction Scheduling", 1994 (the start times from
//     a parametric dual simplex), and "Fast Modulo Scheduling Under the
//     Simplex Scheduling Framework", 1995 (T as the II; raising the II by
//     one while every fixed operation keeps its slot: the shift by stage
//     phi, the slot tau, the move delta).
//   - B. Dupont de Dinechin, "Insertion Scheduling: An Alternative to List
//     Scheduling for Modulo Schedulers", LCPC 1995 (making room in the
//     reservation table by inserting a slot).
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_MODULOSIMPLEXSCHEDULER_H
#define SCHEDULING_MODULOSIMPLEXSCHEDULER_H

#include "scheduling/Problems.h"

namespace morva {
namespace scheduling {
namespace detail {

/// What one call of the modulo scheduler did, for the tests.
struct ModuloTrace {
  /// Whether the schedule of the plain rule was returned.
  bool plainRuleReturned = false;
  /// Runs of the full rule, the last one included.
  unsigned runs = 0;
  /// Runs of the full rule that were given up for a fresh one.
  unsigned abandonedRuns = 0;
  /// Whether the last run, with its simpler rule, was needed.
  bool lastResort = false;
  /// Raises of the II by the II-raising path of the full rule.
  unsigned placementRaises = 0;
  /// Rebuilds of the table of the full rule after a solve raised T on its
  /// own during the placement.
  unsigned tableRebuilds = 0;
  /// Schedules of any rule that the quiet verification rejected.
  unsigned rejectedSchedules = 0;
  /// Candidate steps of the placement, all runs and rules together: slots
  /// probed in the table, and fixes tried in the tableau (each a re-solve).
  unsigned slotProbes = 0;
  unsigned candidateFixes = 0;
};

/// Which rules the modulo scheduler may use.
enum class ModuloRules {
  /// The plain rule, and the full one where the plain rule fails.
  PlainFirst,
  /// Only the full rule and its last run.
  FullOnly,
};

/// How the placement walks the candidate steps of an operation.
enum class CandidateSearch {
  /// Passes over a run of steps at which a fix would fail without changing
  /// anything in one move.
  PassOverUnchangedFailures,
  /// Tries the fix at every step whose slot has room; the same schedules,
  /// at a cost that grows with the II.
  EveryStep,
};

/// `scheduleSimplex` for a modulo problem, with a choice of rules and of
/// candidate search, and a trace of what it did.
LogicalResult scheduleSimplex(
    ModuloProblem &prob, Operation *lastOp, ModuloRules rules,
    ModuloTrace *trace,
    CandidateSearch search = CandidateSearch::PassOverUnchangedFailures);

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_MODULOSIMPLEXSCHEDULER_H
