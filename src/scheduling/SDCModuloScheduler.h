//===- SDCModuloScheduler.h - Knobs of the modulo heuristic ----*- C++ -*-===//
//
// Private to the library and its tests: the modulo heuristic behind
// `scheduleSDC(ModuloProblem &, Operation *)` with its knobs exposed, and a
// trace of what one call did, so that tests can see which path produced a
// schedule.
//
// Method: iterative modulo scheduling (B. R. Rau, "Iterative Modulo
// Scheduling: An Algorithm for Software Pipelining Loops", MICRO-27, 1994)
// over the difference constraints of the problem's loop model (LoopModel.h),
// from the MII up, with a fallback schedule that exists at every II from its
// makespan on. The numbered steps are in SDCModuloScheduler.cpp.
//
// Terms.
//   - II: the initiation interval tried; MII = max(`computeResourceMII`,
//     `computeRecurrenceMII`) is the first one.
//   - Slot: a residue of the time axis modulo the II; a limited operation
//     holds units of its resource types in the slots of its steps
//     (IterativeReservationTable.h).
//   - Height: the longest path from an operation to the end of the body at
//     the II, latency - distance * II per dependence; the priority.
//   - Attempt: one run of the iterative scheduler at one II in one priority
//     order, on the graph or on the reversed graph, which places, evicts and
//     re-places operations until all are placed or the budget of
//     `budgetRatio` placements per operation is spent.
//   - Fallback: the components of the distance-0 dependences one after the
//     other, each limited one on steps of its own; its II is its makespan.
//
// Worked example: the loop of LoopModel.h (a -> b latency 1, b -> c latency
// 3, c -> a latency 1 distance 1; b on the one multiplier). The MII is
// max(1, 5) = 5. At II 5 the heights are a 5, b 4, c 1, so the first attempt
// places a at 0, b at its earliest step 1 (slot 1 of the multiplier is free)
// and c at 4; c -> a holds as 4 + 1 <= 0 + 5. The II is 5 with start times
// (0, 1, 4), and `triedIIs` is [5].
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_SDCMODULOSCHEDULER_H
#define SCHEDULING_SDCMODULOSCHEDULER_H

#include "scheduling/Problems.h"

#include <chrono>
#include <optional>

namespace morva {
namespace scheduling {
namespace detail {

/// Knobs of the iterative modulo scheduler; the defaults are those of the
/// public entry point.
struct ModuloHeuristicKnobs {
  /// Placements allowed per attempt (one priority order at one II), in
  /// multiples of the operation count.
  unsigned budgetRatio = 8;
  /// IIs that the iterative scheduler tries before the fallback schedule is
  /// taken; each costs up to six attempts.
  unsigned maxAttempts = 40;
  /// IIs after which the next one is larger by one; from then on it is
  /// larger by an eighth.
  unsigned unitSteps = 24;
  /// When set, no II is tried after this instant, and the recurrence bound
  /// is given up at it for the fallback schedule.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  /// The least II tried, and the least of the fallback schedule; below the
  /// MII it binds nothing.
  uint64_t minII = 0;
  /// Whether the stages of the schedule found are re-chosen to shorten
  /// lifetimes (`rescheduleStages`).
  bool rescheduleStages = true;
};

/// What one call of the modulo heuristic did. Filled in on success.
struct ModuloHeuristicTrace {
  /// The resource and the recurrence bounds of the II.
  unsigned resourceMII = 0;
  unsigned recurrenceMII = 0;
  /// The II values tried by the iterative scheduler, in order; the last one
  /// succeeded unless the fallback was taken.
  llvm::SmallVector<unsigned, 4> triedIIs;
  /// The attempt that gave the schedule taken: the priority order, 0 for the
  /// first (greatest height first), plus 3 on the reversed graph.
  unsigned order = 0;
  /// Whether the schedule is the fallback schedule.
  bool usedFallback = false;
  /// The II of the fallback schedule (computed on every call).
  unsigned fallbackII = 0;
  /// Whether the deadline passed before the recurrence bound was known;
  /// `recurrenceMII` is then only a lower bound of it.
  bool recurrenceTimedOut = false;
};

/// `scheduleSDC` for the modulo class with explicit knobs; records into
/// `trace` when given.
LogicalResult scheduleSDC(ModuloProblem &prob, Operation *lastOp,
                          const ModuloHeuristicKnobs &knobs,
                          ModuloHeuristicTrace *trace);

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_SDCMODULOSCHEDULER_H
