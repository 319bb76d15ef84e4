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
#include "scheduling/Lifetimes.h"
#ifdef MORVA_HAVE_OPTIMAL_MODULO
#include "scheduling/OptimalModulo.h"
#endif

#include "mlir/IR/AsmState.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/OperationSupport.h"
#include "mlir/Interfaces/FunctionInterfaces.h"
#include "llvm/Support/raw_ostream.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace mlir;
using namespace morva::scheduling;

/// `value` in the fewest significant digits that read back as it ("-1",
/// "0.1", "1e-300"), as a user would write it; "nan", "inf" or "-inf" when
/// it is not finite.
static std::string formatNumber(double value) {
  char text[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof(text), "%.*g", digits, value);
    if (!std::isfinite(value) || std::strtod(text, nullptr) == value)
      break;
  }
  return text;
}

std::optional<std::string> morva::scheduling::checkLoopScheduleOptions(
    const LoopScheduleOptions &options) {
  std::string text;
  llvm::raw_string_ostream os(text);
#ifndef MORVA_HAVE_OPTIMAL_MODULO
  if (options.scheduler == LoopScheduler::Optimal)
    return std::string("the optimal scheduler is not built into this library");
#endif
  if (!(std::isfinite(options.cycleTime) && options.cycleTime >= 0.0)) {
    os << "cycle-time must be a non-negative number, got "
       << formatNumber(options.cycleTime);
    return text;
  }
  if (options.cycleTime > 0.0 && options.scheduler == LoopScheduler::Optimal)
    return std::string("the optimal scheduler does not chain operations; use "
                       "scheduler=sdc or scheduler=simplex with a cycle-time");
  if (options.maxLive &&
      (options.scheduler == LoopScheduler::Simplex || options.cycleTime > 0.0))
    return std::string("max-live needs scheduler=sdc or scheduler=optimal "
                       "without a cycle-time");
  // NaN fails the comparison too.
  if (!(options.timeLimit >= 0.0)) {
    os << "time-limit must be a non-negative number of seconds, got "
       << formatNumber(options.timeLimit);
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

/// The MII of `loop`'s problem built with distinct arguments; empty when
/// it cannot be computed. The problem was built and checked with the same
/// model before, and fewer dependences cannot fail the check or the bounds.
static std::optional<unsigned>
computeMIIWithDistinctArguments(LoopLikeOpInterface loop,
                                const TargetModel &model,
                                const LoopScheduleOptions &options) {
  ProblemBuildOptions buildOptions;
  buildOptions.distinctArguments = true;
  auto explain = [&](auto &prob) -> std::optional<unsigned> {
    if (failed(buildProblemFromLoop(prob, loop, model, buildOptions)) ||
        failed(prob.check()))
      return std::nullopt;
    FailureOr<IIBounds> bounds = explainIIBounds(prob);
    if (failed(bounds))
      return std::nullopt;
    return bounds->mii;
  };
  if (options.cycleTime > 0.0) {
    ChainingCyclicProblem prob(loop.getOperation());
    return explain(prob);
  }
  ModuloProblem prob(loop.getOperation());
  return explain(prob);
}

/// The steps of `scheduleLoop` that report their own errors.
static FailureOr<LoopSchedule>
buildAndSchedule(LoopLikeOpInterface loop, const TargetModel &model,
                 const LoopScheduleOptions &options) {
  Operation *loopOp = loop.getOperation();
  ProblemBuildOptions buildOptions;
  buildOptions.distinctArguments = options.distinctArguments;
  ProblemBuildNotes notes;

  LoopSchedule result;
  result.loop = loopOp;
  result.scheduler = options.scheduler;
  FailureOr<IIBounds> bounds = failure();
  if (options.cycleTime > 0.0) {
    auto prob = std::make_unique<ChainingCyclicProblem>(loopOp);
    FailureOr<Operation *> lastOp =
        buildProblemFromLoop(*prob, loop, model, buildOptions, &notes);
    if (failed(lastOp) || failed(prob->check()))
      return failure();
    float cycle = static_cast<float>(options.cycleTime);
    LogicalResult scheduled = options.scheduler == LoopScheduler::Simplex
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
      if (options.maxLive) {
        // The II without the cap, to report what the cap cost.
        ModuloProblem uncapped(*prob);
        if (succeeded(scheduleSDC(uncapped, *lastOp)))
          result.uncappedII = *uncapped.getInitiationInterval();
        SDCModuloOptions sdcOptions;
        sdcOptions.maxLive = options.maxLive;
        scheduled = scheduleSDC(*prob, *lastOp, sdcOptions);
      } else {
        scheduled = scheduleSDC(*prob, *lastOp);
      }
      break;
    case LoopScheduler::Simplex:
      scheduled = scheduleSimplex(*prob, *lastOp);
      break;
    case LoopScheduler::Optimal: {
#ifdef MORVA_HAVE_OPTIMAL_MODULO
      OptimalModuloOptions optimalOptions;
      optimalOptions.timeLimitSeconds = options.timeLimit;
      optimalOptions.maxLive = options.maxLive;
      OptimalModuloReport report;
      scheduled =
          scheduleOptimalModulo(*prob, *lastOp, optimalOptions, &report);
      if (succeeded(scheduled)) {
        result.provenLowerBound = report.lowerBound;
        result.lengthProven = report.lengthProven;
        result.maxLiveProven = report.maxLiveProven;
        result.uncappedII = report.uncappedII;
      }
      // The time cap bounds the recurrence bound too: when the scheduler
      // gave it up, so does the explanation, with what is proven of it.
      if (succeeded(scheduled) && report.recurrenceTimedOut) {
        if (failed(prob->verify()))
          return failure();
        IIBounds cut;
        cut.recurrenceMII = report.recurrenceBound;
        cut.recurrenceCut = true;
        cut.resourceMII = computeResourceMII(*prob);
        cut.mii = std::max(cut.recurrenceMII, cut.resourceMII);
        bounds = std::move(cut);
      }
#else
      llvm_unreachable("checkLoopScheduleOptions refuses the optimal "
                       "scheduler");
#endif
      break;
    }
    }
    if (failed(bounds)) {
      if (failed(scheduled) || failed(prob->verify()))
        return failure();
      bounds = explainIIBounds(*prob);
    }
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
  FailureOr<LiveValues> live = computeMaxLive(*result.problem);
  if (failed(live))
    return failure();
  result.maxLive = live->maxLive;
  result.maxLiveCap = options.maxLive;
  if (!result.uncappedII)
    result.uncappedII = result.ii;
  if (result.bounds.recurrence)
    for (const RecurrenceStep &step : result.bounds.recurrence->steps) {
      if (!step.dependence.isAuxiliary())
        continue;
      const MemoryDependence *memory = notes.lookupMemoryDependence(
          step.dependence.getSource(), step.dependence.getDestination());
      if (memory && memory->mayAlias && memory->distance == step.distance)
        result.aliasNotes.push_back(*memory);
    }
  if (llvm::any_of(result.aliasNotes, [](const MemoryDependence &alias) {
        return alias.separableByNoAlias;
      }))
    result.miiWithDistinctArguments =
        computeMIIWithDistinctArguments(loop, model, options);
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

llvm::StringRef
morva::scheduling::getLoopSchedulerName(LoopScheduler scheduler) {
  switch (scheduler) {
  case LoopScheduler::SDC:
    return "sdc";
  case LoopScheduler::Simplex:
    return "simplex";
  case LoopScheduler::Optimal:
    return "optimal";
  }
  llvm_unreachable("a scheduler of the enumeration");
}

/// Streams `memref` as the IR prints it, and a function argument also by
/// its position: "%arg1 (argument 1)". The names are those of the
/// function's own scope, so that only the function is read.
/// `state` numbers the values of the operation isolated from above around
/// the loop, as a local-scope print would, once for all the notes: printing
/// each memref on its own would number the whole function per note.
static void printMemref(Diagnostic &diag, Value memref, AsmState &state) {
  std::string text;
  llvm::raw_string_ostream os(text);
  memref.printAsOperand(os, state);
  diag << text;
  if (auto arg = dyn_cast<BlockArgument>(memref))
    if (arg.getOwner()->isEntryBlock() &&
        isa_and_nonnull<FunctionOpInterface>(arg.getOwner()->getParentOp()))
      diag << " (argument " << arg.getArgNumber() << ")";
}

/// Streams which iteration a dependence of `distance` reaches.
static void printIterations(Diagnostic &diag, unsigned distance) {
  if (distance == 0)
    diag << "in the same iteration";
  else if (distance == 1)
    diag << "of the next iteration";
  else
    diag << distance << " iterations later";
}

/// The most operations that the recurrence note names one by one.
static constexpr unsigned kMaxNamedOperations = 16;

void morva::scheduling::emitLoopScheduleRemark(const LoopSchedule &schedule) {
  const IIBounds &bounds = schedule.bounds;
  bool hasResources =
      dynamic_cast<ModuloProblem *>(schedule.problem.get()) != nullptr;
  InFlightDiagnostic diag = schedule.loop->emitRemark();
  diag << "II " << schedule.ii << ", schedule length "
       << schedule.scheduleLength << "; MII " << bounds.mii
       << " (recurrence bound " << (bounds.recurrenceCut ? "at least " : "")
       << bounds.recurrenceMII;
  if (hasResources)
    diag << ", resource bound " << bounds.resourceMII;
  diag << ")";
  // What is known of the IIs between MII and the II.
  auto printUndecided = [&](unsigned from) {
    if (from + 1 == schedule.ii)
      diag << "II " << from << " is undecided";
    else
      diag << "IIs " << from << " to " << (schedule.ii - 1) << " are undecided";
  };
  if (schedule.ii == bounds.mii) {
    diag << ", so II " << schedule.ii << " is optimal";
  } else if (schedule.provenOptimal) {
    diag << "; every II below " << schedule.ii
         << " is proven infeasible, so II " << schedule.ii << " is optimal";
  } else if (schedule.provenLowerBound &&
             *schedule.provenLowerBound > bounds.mii) {
    diag << "; every II below " << *schedule.provenLowerBound
         << " is proven infeasible, ";
    printUndecided(*schedule.provenLowerBound);
  } else if (schedule.provenLowerBound) {
    diag << "; ";
    printUndecided(bounds.mii);
  } else {
    diag << "; the " << getLoopSchedulerName(schedule.scheduler)
         << " scheduler did not reach MII";
  }
  diag << "; MaxLive " << schedule.maxLive;
  auto printProven = [&](bool proven) {
    diag << (proven ? " is proven least" : " is not proven least");
  };
  if (schedule.lengthProven) {
    diag << "; schedule length " << schedule.scheduleLength;
    printProven(*schedule.lengthProven);
    diag << " at II " << schedule.ii;
  }
  if (schedule.maxLiveProven) {
    diag << ", MaxLive " << schedule.maxLive;
    printProven(*schedule.maxLiveProven);
    diag << " at that length";
  }
  if (schedule.maxLiveCap && schedule.uncappedII < schedule.ii)
    diag << "; the II rose from " << schedule.uncappedII << " to "
         << schedule.ii << " to keep MaxLive within max-live="
         << *schedule.maxLiveCap;

  // The recurrence, where it bounds the II at all.
  if (bounds.recurrence && bounds.recurrenceMII > 1) {
    const RecurrenceBound &recurrence = *bounds.recurrence;
    Diagnostic &note = diag.attachNote(recurrence.operations.front()->getLoc());
    note << "recurrence bound " << recurrence.bound << ": the cycle ";
    unsigned count = recurrence.operations.size();
    for (unsigned i = 0; i < std::min(count, kMaxNamedOperations); ++i)
      note << "'" << recurrence.operations[i]->getName() << "' -> ";
    if (count > kMaxNamedOperations)
      note << "(" << (count - kMaxNamedOperations) << " more) -> ";
    note << "'" << recurrence.operations.front()->getName() << "' has latency "
         << recurrence.latencySum << " over distance "
         << recurrence.distanceSum;
    std::optional<AsmState> asmState;
    if (!schedule.aliasNotes.empty()) {
      // Number the values within the loop's function only: the pass may run
      // on the function while other threads change its neighbours. (A
      // trait's TypeID taken in this library is not libMLIR's, so
      // `IsIsolatedFromAbove` cannot be asked here; the interface can.) The
      // printer is told the IR is verified, since it would otherwise verify
      // the scope and drop this thread's diagnostics meanwhile.
      Operation *scope = schedule.loop;
      while (scope->getParentOp() && !isa<FunctionOpInterface>(scope))
        scope = scope->getParentOp();
      asmState.emplace(scope,
                       OpPrintingFlags().useLocalScope().assumeVerified());
    }
    for (const MemoryDependence &alias : schedule.aliasNotes) {
      Diagnostic &aliasNote = diag.attachNote(alias.sourceAccess->getLoc());
      aliasNote << "'" << alias.sourceAccess->getName() << "' on ";
      printMemref(aliasNote, alias.sourceMemref, *asmState);
      aliasNote << " precedes '" << alias.destinationAccess->getName()
                << "' on ";
      printMemref(aliasNote, alias.destinationMemref, *asmState);
      aliasNote << " ";
      printIterations(aliasNote, alias.distance);
      aliasNote << " only because the two memrefs may alias";
      if (!alias.separableByNoAlias)
        continue;
      aliasNote << "; if they never overlap, mark the arguments "
                   "'llvm.noalias' or use distinct-arguments=true";
      if (!schedule.miiWithDistinctArguments)
        continue;
      if (*schedule.miiWithDistinctArguments < bounds.mii)
        aliasNote << ", which gives MII " << *schedule.miiWithDistinctArguments;
      else
        aliasNote << ", though MII stays " << bounds.mii
                  << ", which other dependences or the resources set";
    }
  }
  if (bounds.resource && bounds.resourceMII > 1) {
    const ResourceBound &resource = *bounds.resource;
    diag.attachNote() << "resource bound " << resource.bound << ": "
                      << resource.uses << " operations use '"
                      << resource.type.attr.getValue() << "', limit "
                      << resource.limit
                      << (resource.occupancy > 1
                              ? ", each holding it for " +
                                    std::to_string(resource.occupancy) +
                                    " steps"
                              : std::string());
  }
}
