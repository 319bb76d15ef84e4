//===- Transforms.h - Passes that schedule MLIR programs --------*- C++ -*-===//
//
// Passes for a client's own pipeline (library MORVA::SchedulingTransforms).
//
// --morva-schedule-loops modulo-schedules the body of every innermost
// `scf.for` and `affine.for` loop (one with no loop inside) under the
// operation it runs on: it schedules each with `scheduleLoop`
// (scheduling/IR/LoopScheduling.h), on problems that the builders of
// scheduling/IR/ProblemBuilders.h build from a target model, and writes the
// schedule into the IR (`morva.start_time` on the body's operations,
// `morva.ii` on the loop). Each scheduled loop gets a remark
//
//   II 8, schedule length 8; MII 8 (recurrence bound 8, resource bound 2),
//   so II 8 is optimal
//
// where MII is the larger of the recurrence- and the resource-constrained
// minimum II, no II below it can exist, and the schedule length is the last
// time step at which an operation of one iteration ends. When the II lies
// above MII, the remark says what the optimal scheduler proved or that the
// heuristic did not reach MII. Notes name the recurrence that sets the
// recurrence bound, every memory dependence on it that stands only because
// two memrefs may alias (with the fix, `llvm.noalias` or
// `distinct-arguments=true`), and the resource type that sets the resource
// bound. With a cycle time the loops become chaining cyclic problems (delays
// chained within a time step, no resource limits) and their operations also
// get `morva.start_time_in_cycle`.
//
// A loop that cannot be scheduled (an operation without a target entry or
// with unknown effects, a failing problem check or scheduler) gets one
// warning, "loop not scheduled: " and the reason, with a note on the
// operation at fault; the other loops are scheduled and the run succeeds.
// With `strict=true` the reason is an error, once, and fails the pass after
// every loop has been tried. A top-level operation (a module that is not
// nested in anything) without any innermost loop gets a warning that there
// was nothing to schedule.
//
// `dot=FILE`, `report=FILE` and `json=FILE` (command line and textual
// pipelines only) also write every loop scheduled in the run as a Graphviz
// graph, into the HTML report and into the JSON export (scheduling/Report.h,
// docs/schedule-report.md); '-' is stdout. Each file holds the loops of the
// whole run in program order, also when the pass runs nested on functions
// in parallel.
//
// --morva-verify-loops checks such a program later, from the IR alone: it
// builds the problem of every innermost loop that carries schedule
// attributes again, with the same target model, cycle time and aliasing
// assumption the loops were scheduled with, reads the schedule back
// (`readScheduleAttributes`) and runs the problem's `verify()`; with a cycle
// time every operation must also end within its time step. Each fault is an
// error on the loop or on the operation at fault, and fails the pass;
// schedule attributes anywhere else are errors too. The loop keeps a copy of
// its terminator's attributes (`morva.terminator`), since the custom form of
// a loop without iter_args does not print the terminator.
//
// Textual form, e.g. for `mlir::parsePassPipeline` after
// `registerScheduleLoopsPass()`:
//
//   morva-schedule-loops{scheduler=optimal target=t.json time-limit=5
//                        distinct-arguments=true strict=true}
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_TRANSFORMS_H
#define SCHEDULING_TRANSFORMS_H

#include "scheduling/Export.h"

#include "mlir/Pass/Pass.h"

#include <memory>
#include <string>

namespace morva {
namespace scheduling {

/// The scheduler that --morva-schedule-loops runs on each loop, by its value
/// of the `scheduler` option.
enum class LoopScheduler {
  /// `sdc`: iterative modulo scheduling on the difference constraints
  /// (`scheduleSDC`); with a cycle time, the chaining cyclic SDC scheduler.
  SDC,
  /// `simplex`: the integer dual simplex schedulers (`scheduleSimplex`).
  Simplex,
  /// `optimal`: the exact modulo scheduler (`scheduleOptimalModulo`); only
  /// where the library was built with it, and not with a cycle time.
  Optimal,
};

/// The options of --morva-schedule-loops; the defaults are those of the
/// command line.
struct ScheduleLoopsOptions {
  /// `scheduler`: sdc (default), simplex or optimal.
  LoopScheduler scheduler = LoopScheduler::SDC;
  /// `target`: the JSON target model to read (its format is described in
  /// scheduling/IR/TargetModel.h); empty for the built-in default model.
  std::string targetFile;
  /// `cycle-time`: when positive, the loops are chaining cyclic problems
  /// scheduled for this cycle time; 0 for none.
  double cycleTime = 0.0;
  /// `time-limit`: the wall-time cap in seconds of the optimal scheduler on
  /// each loop.
  double timeLimit = 10.0;
  /// `max-live`: the register cap of the sdc and optimal schedulers (see
  /// `LoopScheduleOptions::maxLive`); -1 on the command line for none.
  std::optional<uint64_t> maxLive;
  /// `distinct-arguments`: distinct memref arguments of a function never
  /// overlap, as if each were marked `llvm.noalias` (the user's promise).
  bool distinctArguments = false;
  /// `strict`: a loop that cannot be scheduled fails the pass instead of
  /// getting a warning.
  bool strict = false;
};

/// Creates --morva-schedule-loops with `options`.
MORVA_EXPORT std::unique_ptr<mlir::Pass>
createScheduleLoopsPass(const ScheduleLoopsOptions &options = {});

/// Registers --morva-schedule-loops with the global pass registry, so that
/// command lines and textual pipelines can name it.
MORVA_EXPORT void registerScheduleLoopsPass();

/// The options of --morva-verify-loops: those of --morva-schedule-loops that
/// decide the problem a loop becomes, which must be the ones the loops were
/// scheduled with.
struct VerifyLoopsOptions {
  /// `target`: the JSON target model; empty for the built-in default model.
  std::string targetFile;
  /// `cycle-time`: when positive, the loops are chaining cyclic problems
  /// scheduled for this cycle time; 0 for none.
  double cycleTime = 0.0;
  /// `distinct-arguments`: distinct memref arguments of a function do not
  /// alias.
  bool distinctArguments = false;
};

/// Creates --morva-verify-loops with `options`.
MORVA_EXPORT std::unique_ptr<mlir::Pass>
createVerifyLoopsPass(const VerifyLoopsOptions &options = {});

/// Registers --morva-verify-loops with the global pass registry.
MORVA_EXPORT void registerVerifyLoopsPass();

/// The options of --morva-pipeline-loops: those of --morva-schedule-loops
/// and the epilogue form. (`dot=`, `report=` and `json=` describe each loop
/// as it was scheduled, before the pipelining; command line and textual
/// pipelines only, as for --morva-schedule-loops.)
struct PipelineLoopsOptions {
  /// How each loop is scheduled, as by --morva-schedule-loops.
  ScheduleLoopsOptions schedule;
  /// `epilogue=predicated`: the kernel runs the last iterations too, their
  /// late stages predicated, instead of an epilogue peeled after it
  /// (`epilogue=peeled`, the default).
  bool predicatedEpilogue = false;
};

/// Creates --morva-pipeline-loops with `options`: every innermost `scf.for`
/// and `affine.for` is scheduled as by --morva-schedule-loops and rewritten
/// by MLIR's `scf::pipelineForLoop` into a prologue, a kernel `scf.for` and
/// an epilogue, with the stages and kernel order of `computeKernelOrder`
/// (scheduling/KernelOrder.h); an `affine.for` is scheduled on its affine
/// form, then lowered to an `scf.for`. A value yielded unchanged (the delay
/// line of a FIR) is passed through an identity cast for the
/// transformation, which is folded away afterwards. Each pipelined loop gets
/// a remark
///
///   pipelined: II 3, 4 stages; prologue of 3 partial iterations, epilogue
///   of 3 peeled
///
/// (a loop with dynamic bounds runs its prologue predicated on the trip
/// count and its epilogue predicated in the kernel, which the remark says;
/// when its results are used, runs of no more iterations than stages take
/// the loop as it was). A loop whose schedule has one stage, a static loop
/// with no more iterations than stages, and a loop that the transformation
/// cannot take keep their form and get a warning with the reason. The
/// pipelined code is as correct as the schedule: memory dependences are
/// those the scheduler saw (`distinct-arguments` is the user's promise).
///
///   morva-pipeline-loops{distinct-arguments=true epilogue=predicated}
MORVA_EXPORT std::unique_ptr<mlir::Pass>
createPipelineLoopsPass(const PipelineLoopsOptions &options = {});

/// Registers --morva-pipeline-loops with the global pass registry.
MORVA_EXPORT void registerPipelineLoopsPass();

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_TRANSFORMS_H
