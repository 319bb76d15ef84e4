//===- LoopScheduling.cpp - Schedule one loop of an MLIR program ----------===//
//
// Builds, checks, schedules, verifies and explains the problem of one loop.
// Outside strict mode a failure becomes one warning on the loop: the errors
// that the steps emit on the calling thread are held back by a handler of
// this call's own, and the first one is reported as the warning's reason.
//
//===----------------------------------------------------------------------===//

#include "scheduling/IR/LoopScheduling.h"

#include "scheduling/Algorithms.h"
#ifdef MORVA_HAVE_OPTIMAL_MODULO
#include "scheduling/OptimalModulo.h"
#endif

#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"
#include "llvm/Support/raw_ostream.h"

#include <cmath>
#include <thread>

using namespace mlir;
using namespace morva::scheduling;

std::optional<std::string>
morva::scheduling::checkLoopScheduleOptions(const LoopScheduleOptions &options) {
  std::string text;
  llvm::raw_string_ostream os(text);
#ifndef MORVA_HAVE_OPTIMAL_MODULO
  if (options.scheduler == LoopScheduler::Optimal)
    return std::string("the optimal scheduler is not built into this library");
#endif
  if (!(std::isfinite(options.cycleTime) && options.cycleTime >= 0.0)) {
    os << "cycle-time must be a non-negative number, got "
       << options.cycleTime;
    return text;
  }
  if (options.cycleTime > 0.0 && options.scheduler == LoopScheduler::Optimal)
    return std::string("the optimal scheduler does not chain operations; use "
                       "scheduler=sdc or scheduler=simplex with a cycle-time");
  // NaN fails the comparison too.
  if (!(options.timeLimit >= 0.0)) {
    os << "time-limit must be a non-negative number of seconds, got "
       << options.timeLimit;
    return text;
  }
  return std::nullopt;
}

/// The last time step at which an operation of one iteration ends.
static unsigned computeScheduleLength(Problem &prob) {
  unsigned length = 0;
  for (Operation *op : prob.getOperations()) {
    unsigned latency = *prob.getLatency(*prob.getLinkedOperatorType(op));
    length = std::max(length, *prob.getStartTime(op) + latency);
  }
  return length;
}

/// The steps of `scheduleLoop` that report their own errors.
static FailureOr<LoopSchedule> buildAndSchedule(LoopLikeOpInterface loop,
                                                const TargetModel &model,
                                                const LoopScheduleOptions &options) {
  Operation *loopOp = loop.getOperation();
  ProblemBuildOptions buildOptions;
  buildOptions.distinctArguments = options.distinctArguments;
  ProblemBuildNotes notes;

  LoopSchedule result;
  result.loop = loopOp;
  FailureOr<IIBounds> bounds = failure();
  if (options.cycleTime > 0.0) {
    auto prob = std::make_unique<ChainingCyclicProblem>(loopOp);
    FailureOr<Operation *> lastOp =
        buildProblemFromLoop(*prob, loop, model, buildOptions, &notes);
    if (failed(lastOp) || failed(prob->check()))
      return failure();
    float cycle = static_cast<float>(options.cycleTime);
    LogicalResult scheduled =
        options.scheduler == LoopScheduler::Simplex
            ? scheduleSimplex(*prob, *lastOp, cycle)
            : scheduleSDC(*prob, *lastOp, cycle);
    if (failed(scheduled) || failed(prob->verify()))
      return failure();
    bounds = explainIIBounds(*prob);
    result.lastOp = *lastOp;
    result.problem = std::move(prob);
  } else {
    auto prob = std::make_unique<ModuloProblem>(loopOp);
    FailureOr<Operation *> lastOp =
        buildProblemFromLoop(*prob, loop, model, buildOptions, &notes);
    if (failed(lastOp) || failed(prob->check()))
      return failure();
    LogicalResult scheduled = failure();
    switch (options.scheduler) {
    case LoopScheduler::SDC:
      scheduled = scheduleSDC(*prob, *lastOp);
      break;
    case LoopScheduler::Simplex:
      scheduled = scheduleSimplex(*prob, *lastOp);
      break;
    case LoopScheduler::Optimal: {
#ifdef MORVA_HAVE_OPTIMAL_MODULO
      OptimalModuloOptions optimalOptions;
      optimalOptions.timeLimitSeconds = options.timeLimit;
      OptimalModuloReport report;
      scheduled = scheduleOptimalModulo(*prob, *lastOp, optimalOptions, &report);
      if (succeeded(scheduled))
        result.provenLowerBound = report.lowerBound;
#else
      llvm_unreachable("checkLoopScheduleOptions refuses the optimal "
                       "scheduler");
#endif
      break;
    }
    }
    if (failed(scheduled) || failed(prob->verify()))
      return failure();
    bounds = explainIIBounds(*prob);
    result.lastOp = *lastOp;
    result.problem = std::move(prob);
  }
  if (failed(bounds))
    return failure();

  result.bounds = std::move(*bounds);
  result.ii = *result.problem->getInitiationInterval();
  if (result.provenLowerBound)
    result.provenLowerBound =
        std::max(*result.provenLowerBound, result.bounds.mii);
  result.provenOptimal =
      result.ii == result.bounds.mii ||
      (result.provenLowerBound && result.ii == *result.provenLowerBound);
  result.scheduleLength = computeScheduleLength(*result.problem);
  if (result.bounds.recurrence)
    for (const RecurrenceStep &step : result.bounds.recurrence->steps) {
      if (!step.dependence.isAuxiliary())
        continue;
      const MemoryDependence *memory = notes.lookupMemoryDependence(
          step.dependence.getSource(), step.dependence.getDestination());
      if (memory && memory->mayAlias && memory->distance == step.distance)
        result.aliasNotes.push_back(*memory);
    }
  return result;
}

FailureOr<LoopSchedule>
morva::scheduling::scheduleLoop(LoopLikeOpInterface loop,
                                const TargetModel &model,
                                const LoopScheduleOptions &options) {
  if (std::optional<std::string> fault = checkLoopScheduleOptions(options))
    return loop->emitError() << *fault;
  if (options.strict)
    return buildAndSchedule(loop, model, options);

  // Hold back the errors of this thread's steps; every other diagnostic,
  // and everything another thread emits meanwhile, passes on.
  std::optional<Diagnostic> reason;
  std::thread::id self = std::this_thread::get_id();
  FailureOr<LoopSchedule> result = failure();
  {
    ScopedDiagnosticHandler handler(
        loop->getContext(), [&](Diagnostic &diag) -> LogicalResult {
          if (std::this_thread::get_id() != self ||
              diag.getSeverity() != DiagnosticSeverity::Error)
            return failure();
          if (!reason)
            reason.emplace(std::move(diag));
          return success();
        });
    result = buildAndSchedule(loop, model, options);
  }
  if (succeeded(result))
    return result;

  InFlightDiagnostic warning = loop->emitWarning("loop not scheduled");
  if (!reason)
    return failure();
  warning << ": " << reason->str();
  if (reason->getLocation() != loop->getLoc())
    warning.attachNote(reason->getLocation()) << "the operation at fault";
  for (Diagnostic &note : reason->getNotes())
    warning.attachNote(note.getLocation()) << note.str();
  return failure();
}

void morva::scheduling::writeLoopSchedule(const LoopSchedule &schedule) {
  writeScheduleAttributes(*schedule.problem);
}

void morva::scheduling::emitLoopScheduleRemark(const LoopSchedule &schedule) {
  const IIBounds &bounds = schedule.bounds;
  InFlightDiagnostic diag = schedule.loop->emitRemark();
  diag << "II " << schedule.ii << " (lower bound " << bounds.mii
       << ": recurrences " << bounds.recurrenceMII;
  if (dynamic_cast<ModuloProblem *>(schedule.problem.get()))
    diag << ", resources " << bounds.resourceMII;
  diag << "), schedule length " << schedule.scheduleLength;
  if (schedule.provenLowerBound)
    diag << ", II " << (schedule.provenOptimal ? "proven" : "not proven")
         << " optimal";
}
