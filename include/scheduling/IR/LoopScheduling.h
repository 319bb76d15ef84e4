//===- LoopScheduling.h - Schedule one loop of an MLIR program --*- C++ -*-===//
//
// The one entry that schedules the body of one loop (library
// MORVA::SchedulingTransforms): --morva-schedule-loops calls it for every
// innermost loop, and a client that wants the schedule rather than the
// attributes calls it directly. `scheduleLoop`
//
//   1. builds the loop's problem with the builders of ProblemBuilders.h: a
//      `ModuloProblem`, or a `ChainingCyclicProblem` with a cycle time;
//   2. checks it, schedules it with the chosen scheduler and verifies the
//      schedule;
//   3. explains the II: its bounds and what sets them (Explanation.h), what
//      the exact scheduler proved, and which memory dependences of the
//      bounding recurrence stand only because two memrefs may alias.
//
// It writes nothing into the IR; `writeLoopSchedule` does, and
// `emitLoopScheduleRemark` reports the result as the pass does. Three
// numbers are kept apart there: the II of the schedule; MII, the larger of
// the recurrence and the resource bound, below which no II can exist; and
// what the exact scheduler proved beyond MII:
//
//   II 8, schedule length 8; MII 8 (recurrence bound 8, resource bound 2),
//   so II 8 is optimal
//   II 5, schedule length 5; MII 4 (...); the simplex scheduler did not
//   reach MII
//   II 4, schedule length 5; MII 3 (...); every II below 4 is proven
//   infeasible, so II 4 is optimal; MaxLive 2; schedule length 5 is proven
//   least at II 4, MaxLive 2 is proven least at that length
//
// Every remark ends with MaxLive (`computeMaxLive`); the exact scheduler
// adds whether the schedule length and MaxLive are proven least.
//
// Notes name the recurrence that sets the recurrence bound (its operations
// in order, with its latency and distance), each memory dependence on it
// that stands only because two memrefs may alias (both memrefs, and the fix
// when the user knows better: `llvm.noalias` or distinct-arguments=true,
// with the MII the fix would give),
// and the resource type that sets the resource bound.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_IR_LOOPSCHEDULING_H
#define SCHEDULING_IR_LOOPSCHEDULING_H

#include "scheduling/Explanation.h"
#include "scheduling/Export.h"
#include "scheduling/IR/ProblemBuilders.h"
#include "scheduling/IR/TargetModel.h"
#include "scheduling/Problems.h"
#include "scheduling/Transforms.h"

#include "mlir/IR/Diagnostics.h"
#include "mlir/Interfaces/LoopLikeInterface.h"
#include "llvm/ADT/SmallVector.h"

#include <memory>
#include <optional>
#include <string>

namespace morva {
namespace scheduling {

/// How `scheduleLoop` schedules a loop; the defaults are those of
/// --morva-schedule-loops.
struct LoopScheduleOptions {
  /// The scheduler to run.
  LoopScheduler scheduler = LoopScheduler::SDC;
  /// When positive, the loop is a chaining cyclic problem scheduled for
  /// this cycle time (sdc or simplex only); 0 for a modulo problem.
  double cycleTime = 0.0;
  /// The wall-time cap in seconds of the exact scheduler.
  double timeLimit = 10.0;
  /// As `ProblemBuildOptions::distinctArguments`: distinct memref arguments
  /// of the function do not alias.
  bool distinctArguments = false;
  /// Whether a loop that cannot be scheduled is an error (true) or a
  /// warning on the loop that names the operation and the reason (false).
  bool strict = false;
  /// The register cap of the modulo schedulers (sdc, optimal): schedules
  /// with more values alive in one slot are rejected, raising the II.
  std::optional<uint64_t> maxLive;
};

/// The name of `scheduler` as the `scheduler` option spells it: "sdc",
/// "simplex" or "optimal".
MORVA_EXPORT llvm::StringRef getLoopSchedulerName(LoopScheduler scheduler);

/// Why a given `options` cannot be used: a text such as "cycle-time must be
/// a non-negative number, got -1"; empty when they can.
MORVA_EXPORT std::optional<std::string>
checkLoopScheduleOptions(const LoopScheduleOptions &options);

/// A scheduled loop.
struct LoopSchedule {
  /// The loop, which contains the problem.
  mlir::Operation *loop = nullptr;
  /// The scheduler that found the schedule.
  LoopScheduler scheduler = LoopScheduler::SDC;
  /// The problem that was scheduled and verified, its solution set: a
  /// `ModuloProblem`, or a `ChainingCyclicProblem` with a cycle time.
  std::unique_ptr<CyclicProblem> problem;
  /// The body's terminator, the problem's last operation.
  mlir::Operation *lastOp = nullptr;
  /// The initiation interval of the schedule.
  unsigned ii = 0;
  /// The lower bounds of the II and what sets them.
  IIBounds bounds;
  /// Set by the exact scheduler: every II below it is proven infeasible
  /// (at least `bounds.mii`).
  std::optional<unsigned> provenLowerBound;
  /// Whether `ii` is proven the least: it equals `bounds.mii` or
  /// `provenLowerBound`.
  bool provenOptimal = false;
  /// The last time step at which an operation of one iteration ends: the
  /// largest start time plus latency.
  unsigned scheduleLength = 0;
  /// The most values alive in one slot of the steady state
  /// (`computeMaxLive`).
  uint64_t maxLive = 0;
  /// Set by the exact scheduler: whether no schedule at `ii` is shorter,
  /// and whether none of that length has fewer live values.
  std::optional<bool> lengthProven;
  std::optional<bool> maxLiveProven;
  /// The register cap the schedule was held to, and the II the scheduler
  /// found without it (below `ii` when the cap raised the II).
  std::optional<uint64_t> maxLiveCap;
  unsigned uncappedII = 0;
  /// The memory dependences among the steps of `bounds.recurrence` that
  /// stand only because two memrefs may alias, in the recurrence's order.
  llvm::SmallVector<MemoryDependence> aliasNotes;
  /// Where an alias note could be removed by a noalias mark: the MII that the
  /// loop would have with `distinctArguments`.
  std::optional<unsigned> miiWithDistinctArguments;
};

/// Builds, schedules, verifies and explains the problem of `loop`'s body
/// (an `scf.for`, `affine.for` or another loop with one region of one
/// block) on `model` with `options`. Writes nothing into the IR. On failure
/// one diagnostic has been emitted: with `options.strict` the error of the
/// builder, the problem's check, the scheduler or the verifier, on the
/// operation it names; otherwise a warning on the loop, "loop not
/// scheduled: " and that error's text, with a note on that operation.
MORVA_EXPORT FailureOr<LoopSchedule>
scheduleLoop(mlir::LoopLikeOpInterface loop, const TargetModel &model,
             const LoopScheduleOptions &options);

/// Writes the schedule into the IR, as `writeScheduleAttributes` does.
MORVA_EXPORT void writeLoopSchedule(const LoopSchedule &schedule);

/// Emits the remark of --morva-schedule-loops on the loop: the II, the
/// schedule length and the bounds, with notes on the recurrence, the
/// memrefs that may alias, the resource type and what the exact scheduler
/// proved.
MORVA_EXPORT void emitLoopScheduleRemark(const LoopSchedule &schedule);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_IR_LOOPSCHEDULING_H
