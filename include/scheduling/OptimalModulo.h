//===- OptimalModulo.h - Exact modulo scheduling ----------------*- C++ -*-===//
//
// The exact modulo scheduler of libMORVAOptimalModulo, a library of its own
// (CMake target `MORVA::OptimalModulo`) built on a SAT solver. It finds the
// least initiation interval at which a modulo problem has a schedule, and
// proves it least where the solver's budget allows.
//
// Terms.
//   - Slot: a start time modulo the II; a resource type of limit k holds at
//     most k units per slot.
//   - Stage: a start time divided by the II.
//   - Window: the start times [a_i, b_i] that one encoding allows operation
//     i; a_i is its earliest start at the II (the longest path), b_i either
//     a bound that keeps a least schedule of every slot assignment (so that
//     a refutation proves the II infeasible) or what a length bound allows.
//   - Length: the largest start time plus latency over the operations.
//   - MaxLive: the most values alive in one slot of the steady state, as
//     `computeMaxLive` counts them.
//   - Budget: the conflicts one SAT call may spend. Found, refuted and
//     undecided are the three ends of a call; only the wall-time cap
//     depends on the machine.
//
// The steps:
//
//   1. The lower bound is the larger of the resource bound and the recurrence
//      bound. When the solver finds no schedule there, the fast modulo
//      heuristic `scheduleSDC` gives the starting schedule and so an upper
//      bound of the II.
//   2. Each II from the lower bound up to the heuristic's II minus one is
//      decided by the SAT solver over time windows of the start times. A
//      satisfiable II ends the search with its schedule; an II proven
//      unsatisfiable raises the lower bound.
//   3. At the II found, the schedule length is shortened by a bisection
//      between the longest path at the II and the length of the schedule
//      (compacted to the least schedule with its slots), each target
//      decided by an encoding over the windows of that length alone, whose
//      refutation proves that no schedule is that short.
//   4. At that length, MaxLive (`computeMaxLive`: the most values alive in
//      one slot of the steady state) is lowered by SAT calls on an encoding
//      that also counts the live values per slot. By an option, MaxLive is
//      lowered first and the length second.
//
// The objectives are lexicographic: (II, length, MaxLive), or (II, MaxLive,
// length). The report says which of the figures is proven least.
//
// A worked example of the clauses of one II is in src/optimal/Encoding.h,
// with the literature the encoding follows (Eichenberger and Davidson's
// time-indexed formulation, Oppermann et al.'s II search for HLS).
//
// The result never has a larger II than `scheduleSDC` finds. With the
// deterministic budget (conflicts per SAT call) the same input gives the same
// schedule on every machine; only the wall-time cap, a safety net, can cut a
// search short at a point that depends on the machine.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_OPTIMALMODULO_H
#define SCHEDULING_OPTIMALMODULO_H

#include "scheduling/Export.h"
#include "scheduling/Problems.h"

#include <cstdint>
#include <optional>

namespace morva {
namespace scheduling {

/// The budgets of `scheduleOptimalModulo`.
struct OptimalModuloOptions {
  /// Safety cap on the wall time of the whole call, in seconds, its bounds
  /// and its starting schedule included. When it is reached, the best
  /// schedule found so far is written (the starting heuristic's, down to the
  /// heuristic's fallback schedule when even the recurrence bound was not
  /// known in time) and the result is not proven. Not deterministic: leave
  /// it to the conflict budget to decide the results.
  double timeLimitSeconds = 10.0;
  /// The deterministic budget: conflicts that one SAT call may spend before
  /// it gives up. An II whose call gives up is neither found nor proven
  /// infeasible.
  int64_t conflictLimit = 5000;
  /// The search ends after this many IIs that were neither found feasible
  /// nor proven infeasible, keeping the best schedule found.
  unsigned maxUndecidedIIs = 3;
  /// The budget of one SAT call of the bisection above the first undecided
  /// II: at most `conflictLimit` conflicts, and at most `bisectionWorkLimit`
  /// divided by the start-time literals of its encoding.
  int64_t bisectionWorkLimit = 200000000;
  /// The largest number of start-time literals (operations times window
  /// steps) of one II's encoding. Beyond it the windows are cut to the
  /// heuristic's schedule length, and an unsatisfiable result then does not
  /// prove the II infeasible.
  int64_t maxLiterals = 1000000;
  /// The widest window (steps of one operation's start time) of an
  /// encoding, which grows with the II and so with the latencies. The time
  /// of one SAT call can grow with the square of it, in a stretch where the
  /// solver checks neither the conflict limit nor the wall-time cap, so a
  /// wider window leaves the II undecided, as the literal budget does.
  int64_t maxWindowSteps = 8192;
  /// Whether the schedule length is shortened at the II found.
  bool shortenLastStart = true;
  /// The budget of one SAT call of the shortening: at most
  /// `shortenConflictLimit` conflicts, and at most `shortenWorkLimit`
  /// divided by the start-time literals of its encoding, since the time of
  /// a conflict grows with the encoding.
  int64_t shortenConflictLimit = 20000;
  int64_t shortenWorkLimit = 200000000;
  /// Whether MaxLive is lowered at the II found, and the conflicts that each
  /// SAT call of it may spend.
  bool minimizeMaxLive = true;
  int64_t maxLiveConflictLimit = 200;
  /// Whether MaxLive is lowered before the schedule length rather than at
  /// the least length found. MaxLive is then not proven least: the windows
  /// of the encoding hold a least schedule of every slot assignment, not
  /// every schedule with fewer live values.
  bool maxLiveBeforeLength = false;
  /// The largest number of counter literals (live-value literals times
  /// counter width) of the live-value encoding; beyond it MaxLive is left
  /// as the schedule gives it.
  int64_t maxRegisterLiterals = 2000000;
  /// The register cap: when set, a schedule with more values alive in one
  /// slot is rejected. Where the schedule found exceeds it, the II is
  /// raised: each II from it up is tried with the cap in the encoding
  /// (windows one II longer than the schedule), below the II of the capped
  /// `scheduleSDC`, whose schedule is kept when none is found. Fails with
  /// "cannot find a modulo schedule with MaxLive at most <cap>" when neither
  /// finds one. The length and MaxLive of a capped schedule are not proven.
  std::optional<uint64_t> maxLive;
};

/// What `scheduleOptimalModulo` found and proved.
struct OptimalModuloReport {
  /// The least II that is not proven infeasible: every II from the larger of
  /// the resource and recurrence bounds up to `lowerBound - 1` is proven to
  /// have no schedule.
  unsigned lowerBound = 0;
  /// The II of the schedule written.
  unsigned ii = 0;
  /// Whether `ii` is proven the least: `ii == lowerBound`.
  bool proven = false;
  /// The recurrence bound of the II (`computeRecurrenceMII`); when
  /// `recurrenceTimedOut`, only a lower bound of it, since the cap was
  /// reached first.
  unsigned recurrenceBound = 0;
  bool recurrenceTimedOut = false;
  /// The II of the starting heuristic's schedule; 0 when it found none.
  unsigned heuristicII = 0;
  /// Whether the conflict limit or the wall-time cap cut a SAT call short.
  bool budgetExhausted = false;
  /// Whether the wall-time cap was reached.
  bool timedOut = false;
  /// The schedule length of the result: the largest start time plus
  /// latency over the operations. `lengthProven`: no schedule at `ii` is
  /// shorter (with `maxLiveBeforeLength`: none with `maxLive` live values).
  unsigned length = 0;
  bool lengthProven = false;
  /// MaxLive of the result, as `computeMaxLive` counts it. `maxLiveProven`:
  /// no schedule at `ii` of length `length` or less has fewer live values.
  uint64_t maxLive = 0;
  bool maxLiveProven = false;
  /// The II found before the register cap was applied: below `ii` when
  /// the cap raised the II.
  unsigned uncappedII = 0;
  /// The number of SAT calls made.
  unsigned satCalls = 0;
  /// Wall time of the call, in seconds.
  double seconds = 0.0;
};

/// Modulo-schedules `prob` with the least II found, proven least where the
/// budget of `options` allows, and fills `report` when given. The input
/// contract and the diagnostics are those of `scheduleSimplex` for a
/// `ModuloProblem`: `check()` has passed, and `lastOp` is the problem's only
/// sink. On success the II and every start time are written and the problem
/// verifies; on failure one diagnostic has been emitted and nothing written.
MORVA_EXPORT LogicalResult
scheduleOptimalModulo(ModuloProblem &prob, Operation *lastOp,
                      const OptimalModuloOptions &options = {},
                      OptimalModuloReport *report = nullptr);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_OPTIMALMODULO_H
