//===- Schedulers.cpp - The schedulers of --morva-schedule ----------------===//

#include "Schedulers.h"

#include "scheduling/Algorithms.h"
#ifdef MORVA_HAVE_OPTIMAL_MODULO
#include "scheduling/OptimalModulo.h"
#endif

#include "mlir/IR/Diagnostics.h"
#include "llvm/ADT/STLExtras.h"

#include <type_traits>

using namespace mlir;
using namespace morva::scheduling;

static LogicalResult runASAP(ProblemInstance &instance,
                             const SchedulerOptions &options) {
  if (failed(scheduleASAP(instance.getProblem())))
    return failure();
  // The ASAP scheduler ignores delays; the chaining classes get their start
  // times in cycle from the start times it found.
  if (auto *chaining = instance.getAs<ChainingProblem>())
    return computeStartTimesInCycle(*chaining);
  return success();
}

/// Refuses a chaining problem without a cycle time: the option that the
/// entry points of the chaining classes take.
static LogicalResult
requireCycleTimeForChaining(ProblemInstance &instance,
                            const SchedulerOptions &options) {
  if (!hasTrait(instance.getClass(), ClassTrait::Chaining) || options.cycleTime)
    return success();
  return instance.getContainingOp()->emitError()
         << "scheduling a '" << getProblemClassName(instance.getClass())
         << "' problem needs a cycle time: pass "
            "--morva-schedule=\"cycle-time=<float>\"";
}

/// Calls an entry point that is overloaded per problem class, through
/// `entry(prob, lastOp)`, or `entry(prob, lastOp, cycleTime)` for the
/// chaining classes. `prob` has the type of its class's row, so overload
/// resolution picks the entry point of the class.
template <typename EntryT>
static LogicalResult callPerClass(ProblemInstance &instance,
                                  const SchedulerOptions &options,
                                  EntryT entry) {
  Operation *lastOp = instance.getLastOp();
  return instance.visit([&](auto &prob) -> LogicalResult {
    using ProblemT = std::remove_reference_t<decltype(prob)>;
    if constexpr (std::is_base_of_v<ChainingProblem, ProblemT>)
      return entry(prob, lastOp, *options.cycleTime);
    else
      return entry(prob, lastOp);
  });
}

#ifdef MORVA_HAVE_OPTIMAL_MODULO
static LogicalResult checkTimeLimit(ProblemInstance &instance,
                                    const SchedulerOptions &options) {
  // NaN fails the comparison too.
  if (!options.timeLimit || *options.timeLimit >= 0.0)
    return success();
  return instance.getContainingOp()->emitError()
         << "time-limit must be a non-negative number of seconds, got "
         << *options.timeLimit;
}

/// Schedules with the exact modulo scheduler and says, as a remark on the
/// problem's operation, whether the II is proven least and which lower bound
/// the search proved.
static LogicalResult runOptimal(ProblemInstance &instance,
                                const SchedulerOptions &options) {
  OptimalModuloOptions optimalOptions;
  if (options.timeLimit)
    optimalOptions.timeLimitSeconds = *options.timeLimit;
  OptimalModuloReport report;
  if (failed(scheduleOptimalModulo(*instance.getAs<ModuloProblem>(),
                                   instance.getLastOp(), optimalOptions,
                                   &report)))
    return failure();
  instance.getContainingOp()->emitRemark()
      << "II " << report.ii << " is " << (report.proven ? "" : "not ")
      << "proven optimal (lower bound " << report.lowerBound
      << "); schedule length " << report.length << " is "
      << (report.lengthProven ? "" : "not ") << "proven least, MaxLive "
      << report.maxLive << " is " << (report.maxLiveProven ? "" : "not ")
      << "proven least at that length";
  return success();
}
#endif

// The schedulers of --morva-schedule, in the order of the option's help; the
// first one that accepts a class is the one that a refusal suggests. Adding a
// scheduler is adding an entry:
//
//   - `name` is the value of `scheduler=`, `description` its help line;
//   - `accepts` says which problem classes it takes; the pass refuses the
//     others with "the <name> scheduler cannot schedule a '<class>' problem;
//     use scheduler=<the first entry that takes it>";
//   - `checkOptions` refuses options that it cannot work with (null: none);
//   - `run` calls it. An entry point overloaded per class like
//     `scheduleSimplex` goes through `callPerClass`, which hands over the
//     problem as the type of its class (`ModuloProblem &` for a modulo
//     problem); one for a single class takes
//     `*instance.getAs<ModuloProblem>()`;
//   - an extra option is a field of `SchedulerOptions` and an `Option` of
//     the pass that fills it (Passes.cpp); `run` reads it, and when the
//     scheduler cannot do without it, `checkOptions` reports its absence.
//
// A scheduler in another library also needs that library linked to
// MORVASchedulingPasses (CMakeLists.txt).
static const SchedulerInfo schedulers[] = {
    {"asap", "As soon as possible (base and chaining problems)",
     [](ProblemClass kind) {
       return kind == ProblemClass::Base || kind == ProblemClass::Chaining;
     },
     nullptr, runASAP},
    {"simplex", "Integer dual simplex (every problem class)",
     [](ProblemClass kind) { return true; }, requireCycleTimeForChaining,
     [](ProblemInstance &instance, const SchedulerOptions &options) {
       return callPerClass(instance, options, [](auto &prob, auto... args) {
         return scheduleSimplex(prob, args...);
       });
     }},
    {"sdc",
     "Graph algorithms on the difference constraints (every problem class)",
     [](ProblemClass kind) { return true; }, requireCycleTimeForChaining,
     [](ProblemInstance &instance, const SchedulerOptions &options) {
       return callPerClass(instance, options, [](auto &prob, auto... args) {
         return scheduleSDC(prob, args...);
       });
     }},
#ifdef MORVA_HAVE_OPTIMAL_MODULO
    {"optimal", "Exact modulo scheduling on a SAT solver (modulo problems)",
     [](ProblemClass kind) { return kind == ProblemClass::Modulo; },
     checkTimeLimit, runOptimal},
#endif
};

llvm::ArrayRef<SchedulerInfo> morva::scheduling::getSchedulers() {
  return schedulers;
}

std::optional<unsigned> morva::scheduling::findScheduler(llvm::StringRef name) {
  for (auto [index, info] : llvm::enumerate(schedulers))
    if (info.name == name)
      return index;
  return std::nullopt;
}

LogicalResult
morva::scheduling::scheduleInstance(ProblemInstance &instance, unsigned index,
                                    const SchedulerOptions &options) {
  assert(index < std::size(schedulers) && "no such scheduler");
  const SchedulerInfo &scheduler = schedulers[index];
  ProblemClass kind = instance.getClass();

  // Refuse what the chosen scheduler cannot do before touching the problem.
  if (!scheduler.accepts(kind)) {
    const SchedulerInfo *other =
        llvm::find_if(schedulers, [&](const SchedulerInfo &info) {
          return info.accepts(kind);
        });
    assert(other != std::end(schedulers) &&
           "some scheduler schedules every problem class");
    return instance.getContainingOp()->emitError()
           << "the " << scheduler.name << " scheduler cannot schedule a '"
           << getProblemClassName(kind)
           << "' problem; use scheduler=" << other->name;
  }
  if (scheduler.checkOptions &&
      failed(scheduler.checkOptions(instance, options)))
    return failure();

  Problem &prob = instance.getProblem();
  if (failed(prob.check()) || failed(scheduler.run(instance, options)))
    return failure();
  // The schedulers are meant to produce valid solutions; verifying here
  // keeps a wrong one from being written as if it were a result.
  if (failed(prob.verify()))
    return failure();
  instance.writeSolution();
  return success();
}
