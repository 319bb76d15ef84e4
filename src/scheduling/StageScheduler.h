//===- StageScheduler.h - Stages that shorten lifetimes ---------*- C++ -*-===//
//
// Private to the library and its tests: the last step of the modulo
// heuristic behind `scheduleSDC(ModuloProblem &, ...)`, which re-chooses the
// stages of a modulo schedule to shorten the lifetimes of its values
// (stage scheduling; A. E. Eichenberger and E. S. Davidson, "Stage
// Scheduling: A Technique to Reduce the Register Requirements of a Modulo
// Schedule", MICRO-28, 1995).
//
// Terms. In a schedule with initiation interval II, an operation starting at
// step t sits in *row* t mod II of the reservation table and in *stage*
// floor(t / II). Moving an operation by a whole number of stages keeps its
// row, so it keeps every slot it holds of every resource type (also with an
// occupancy above 1): the reservation table, and with it the II, stay as
// they are. What changes is when its values are produced and read, and so
// the *sum of lifetimes*: over every value (see `Lifetimes.h`; auxiliary
// dependences constrain moves but carry none), its last read, start +
// distance * II of its latest consumer, minus its producer's start +
// latency. MaxLive is at least the sum divided by the II, so a shorter sum
// lowers the bound that the registers must meet.
//
// The pass, on a valid schedule:
//   1. Read from the loop model (`LoopModel.h`) every dependence with its
//      source's latency, every value with its consumers, and the bounds that
//      a move must keep: a start of at least 0, start + latency of at most
//      the schedule's length (the largest start + latency), the last
//      operation no later than it starts, and start + distance * II within
//      the unsigned 32-bit range of the problem's checks.
//   2. Local search over moves by one stage. For each operation in
//      registration order and each direction (one stage later, then one
//      earlier), the move set is the operation plus, transitively, every
//      operation whose dependence with the set would break: the successors
//      of a set moved later whose slack is below II, the predecessors of one
//      moved earlier likewise. The move is made when the whole set stays
//      within the bounds and the sum of lifetimes of the values it touches
//      drops. Sweeps repeat until one makes no move, at most 32 of them.
//      Each move keeps every dependence, so the schedule stays valid
//      throughout; each lowers the sum by at least one step, so the search
//      ends.
//   3. The new stages are written only when MaxLive (`computeMaxLive`) does
//      not grow; otherwise the schedule is left as it was. No loop gets a
//      longer schedule, a larger II or more registers.
//
// Example. II 2; a load `a` (latency 1) at step 0 feeds an add `b` (latency
// 1) at step 4, and a store `c` (latency 1) at step 5 reads `b`: length 6.
// Value `a` lives [1, 4), three steps, so slot 1 holds two copies of it and
// MaxLive is 2; `b` lives [5, 5), no step. Moving `a` one stage later, to
// step 2 (row 0 still), breaks no dependence, since `b` reads it three steps
// after it is ready, more than the II: `a` then lives [3, 4), the sum of
// lifetimes drops from 3 to 1 and MaxLive to 1, at the same II and length.
//
// What the search finds. A move that does not pay for its set at one stage
// does not pay at more (the sum of lifetimes is convex in the number of
// stages one set moves), so steps of one lose nothing for a given set. Over
// all combinations of stages the search is a local one, among the simplest
// of the stage-scheduling heuristics that Eichenberger and Davidson weigh
// against the optimum of the same choice. It never makes a schedule worse.
// Deterministic.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_STAGESCHEDULER_H
#define SCHEDULING_STAGESCHEDULER_H

#include "scheduling/Problems.h"

#include <cstdint>

namespace morva {
namespace scheduling {
namespace detail {

struct LoopModel;

/// What one call of `rescheduleStages` found.
/// The work budget of the search: the operations and dependences its move
/// sets may visit, the larger of a floor and a multiple of the loop's
/// operations and dependences. It keeps the search near linear on loops of
/// 10^4 operations and more, whose move sets can span the loop.
constexpr uint64_t kStageWorkFloor = uint64_t(1) << 21;
constexpr uint64_t kStageWorkPerElement = 16;

struct StageScheduleReport {
  /// The sum of lifetimes and MaxLive of the schedule given.
  uint64_t lifetimesBefore = 0;
  uint64_t maxLiveBefore = 0;
  /// The same of the schedule that the local search reached; equal to the
  /// figures before when it made no move.
  uint64_t lifetimesAfter = 0;
  uint64_t maxLiveAfter = 0;
  /// The moves made.
  unsigned moves = 0;
  /// The operations and dependences that the move sets visited; the search
  /// stops once it passes the budget above.
  uint64_t work = 0;
  /// Whether the new stages were written: some move was made and MaxLive
  /// did not grow.
  bool applied = false;
};

/// Re-chooses the stages of the valid modulo schedule of `prob` (an II and
/// a start time for every operation, every dependence held) to shorten the
/// lifetimes of its values; see the file comment. `lastOp`, when given,
/// starts no later than before. Leaves the problem as it is when any
/// operation lacks a start time or any dependence source lacks a latency;
/// emits no diagnostic.
StageScheduleReport rescheduleStages(ModuloProblem &prob, Operation *lastOp);
/// The same over `model`, the loop model of `prob` (`LoopModel.h`), for a
/// caller that has built it already.
StageScheduleReport rescheduleStages(ModuloProblem &prob,
                                     const LoopModel &model, Operation *lastOp);

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_STAGESCHEDULER_H
