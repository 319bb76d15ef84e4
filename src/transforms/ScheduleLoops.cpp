//===- ScheduleLoops.cpp - --morva-schedule-loops -------------------------===//
//
// Schedules the innermost loops of a program, one problem per loop:
//
//   1. The target model is read once, when the pass is initialised, so that
//      a bad model file is reported once however many loops there are.
//   2. The innermost `scf.for` and `affine.for` loops are collected in
//      program order.
//   3. Each loop's body becomes a modulo problem (a chaining cyclic one with
//      a cycle time), which is checked, scheduled, verified and written
//      back; a remark gives its II, the lower bound and the length of one
//      iteration's schedule. A loop that fails has reported why; the others
//      are still scheduled.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Transforms.h"

#include "scheduling/Algorithms.h"
#include "scheduling/IR/ProblemBuilders.h"
#include "scheduling/IR/TargetModel.h"
#include "scheduling/Utilities.h"
#ifdef MORVA_HAVE_OPTIMAL_MODULO
#include "scheduling/OptimalModulo.h"
#endif

#include "mlir/Dialect/Affine/IR/AffineOps.h"
#include "mlir/Dialect/SCF/IR/SCF.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/Location.h"
#include "mlir/Pass/PassRegistry.h"
#include "llvm/Support/raw_ostream.h"

#include <cmath>

using namespace mlir;
using namespace morva::scheduling;

/// Whether `op` is a loop kind whose body the pass schedules.
static bool isSchedulableLoop(Operation *op) {
  return isa<scf::ForOp, affine::AffineForOp>(op);
}

/// Whether a loop of any kind is nested anywhere in `loop`'s body.
static bool holdsLoop(Operation *loop) {
  WalkResult result = loop->walk([&](LoopLikeOpInterface inner) {
    return inner.getOperation() == loop ? WalkResult::advance()
                                        : WalkResult::interrupt();
  });
  return result.wasInterrupted();
}

/// The last time step at which an operation of one iteration ends: the
/// largest start time plus latency.
static unsigned computeScheduleLength(Problem &prob) {
  unsigned length = 0;
  for (Operation *op : prob.getOperations()) {
    unsigned latency = *prob.getLatency(*prob.getLinkedOperatorType(op));
    length = std::max(length, *prob.getStartTime(op) + latency);
  }
  return length;
}

namespace {

struct ScheduleLoopsPass
    : public PassWrapper<ScheduleLoopsPass, OperationPass<>> {
  MLIR_DEFINE_EXPLICIT_INTERNAL_INLINE_TYPE_ID(ScheduleLoopsPass)

  ScheduleLoopsPass() = default;
  ScheduleLoopsPass(const ScheduleLoopsPass &other)
      : PassWrapper(other), model(other.model) {}
  explicit ScheduleLoopsPass(const ScheduleLoopsOptions &options);

  StringRef getArgument() const final { return "morva-schedule-loops"; }
  StringRef getDescription() const final {
    return "Modulo-schedule the body of every innermost scf.for and "
           "affine.for loop and write the schedule into the IR";
  }

  Option<LoopScheduler> scheduler{
      *this, "scheduler", llvm::cl::desc("The scheduler to run on each loop"),
      llvm::cl::init(LoopScheduler::SDC),
      llvm::cl::values(
          clEnumValN(LoopScheduler::SDC, "sdc",
                     "Iterative modulo scheduling on the difference "
                     "constraints (default)"),
          clEnumValN(LoopScheduler::Simplex, "simplex",
                     "Integer dual simplex")
#ifdef MORVA_HAVE_OPTIMAL_MODULO
              ,
          clEnumValN(LoopScheduler::Optimal, "optimal",
                     "Exact modulo scheduling on a SAT solver: the least II, "
                     "said whether proven least")
#endif
              )};
  Option<std::string> target{
      *this, "target",
      llvm::cl::desc("JSON target model (default: the built-in model)")};
  // The defaults are values, so that a printed pipeline (a reproducer, say)
  // reads back as the same pass.
  Option<double> cycleTime{
      *this, "cycle-time",
      llvm::cl::desc("Chain operations within time steps of this cycle time "
                     "(chaining cyclic problems, without resource limits); "
                     "0 for none"),
      llvm::cl::init(0.0)};
  Option<double> timeLimit{
      *this, "time-limit",
      llvm::cl::desc("Wall-time cap in seconds of the optimal scheduler per "
                     "loop"),
      llvm::cl::init(10.0)};
  Option<std::string> dotFile{
      *this, "dot",
      llvm::cl::desc("Also write every scheduled loop's problem as a Graphviz "
                     "DOT graph to this file ('-' for stdout)")};

  LogicalResult initialize(MLIRContext *context) override;
  void runOnOperation() override;

private:
  /// Whether the loops are chaining cyclic problems.
  bool isChaining() const { return cycleTime.getValue() > 0.0; }

  /// Builds, schedules, verifies and writes back the problem of `loop`, and
  /// reports it in a remark; appends the problem to `scheduled` on success.
  LogicalResult scheduleLoop(LoopLikeOpInterface loop,
                             std::vector<std::unique_ptr<Problem>> &scheduled);

  /// The model read by `initialize`, shared by the copies that a
  /// multi-threaded pass manager makes.
  std::shared_ptr<const TargetModel> model;
};

} // namespace

ScheduleLoopsPass::ScheduleLoopsPass(const ScheduleLoopsOptions &options) {
  scheduler = options.scheduler;
  if (!options.targetFile.empty())
    target = options.targetFile;
  cycleTime = options.cycleTime;
  timeLimit = options.timeLimit;
}

LogicalResult ScheduleLoopsPass::initialize(MLIRContext *context) {
  // Nothing is scheduled yet, so the option errors have no operation to be
  // on; each is reported once.
  auto fail = [&]() { return emitError(UnknownLoc::get(context)); };
#ifndef MORVA_HAVE_OPTIMAL_MODULO
  if (scheduler == LoopScheduler::Optimal)
    return fail() << "the optimal scheduler is not built into this library";
#endif
  if (!(std::isfinite(cycleTime.getValue()) && cycleTime.getValue() >= 0.0))
    return fail() << "cycle-time must be a non-negative number, got "
                  << cycleTime.getValue();
  if (isChaining() && scheduler == LoopScheduler::Optimal)
    return fail() << "the optimal scheduler does not chain operations; use "
                     "scheduler=sdc or scheduler=simplex with a cycle-time";
  // NaN fails the comparison too.
  if (!(timeLimit.getValue() >= 0.0))
    return fail() << "time-limit must be a non-negative number of seconds, "
                     "got "
                  << timeLimit.getValue();

  if (target.empty()) {
    model = std::make_shared<const TargetModel>(TargetModel::getDefault());
    return success();
  }
  llvm::Expected<TargetModel> read = TargetModel::readJSONFile(target);
  // The message names the file and the offending key.
  if (!read)
    return fail() << llvm::toString(read.takeError());
  model = std::make_shared<const TargetModel>(std::move(*read));
  return success();
}

void ScheduleLoopsPass::runOnOperation() {
  llvm::SmallVector<LoopLikeOpInterface> loops;
  getOperation()->walk<WalkOrder::PreOrder>([&](LoopLikeOpInterface loop) {
    if (isSchedulableLoop(loop) && !holdsLoop(loop))
      loops.push_back(loop);
  });
  // Said of the whole input only: nested on functions, the pass would warn
  // about every function without a loop.
  if (loops.empty()) {
    if (!getOperation()->getParentOp())
      getOperation()->emitWarning()
          << "nothing to schedule: no innermost scf.for or affine.for loop";
    return;
  }

  bool ok = true;
  std::vector<std::unique_ptr<Problem>> scheduled;
  for (LoopLikeOpInterface loop : loops)
    if (failed(scheduleLoop(loop, scheduled)))
      ok = false;

  if (!dotFile.empty() && !scheduled.empty()) {
    if (dotFile == "-") {
      for (auto &prob : scheduled)
        dumpAsDOT(*prob, llvm::outs());
      llvm::outs().flush();
    } else {
      // The library reports a file that cannot be written as an error on
      // the first problem; note it on its way to fail the pass.
      llvm::SmallVector<Problem *> graphs;
      for (auto &prob : scheduled)
        graphs.push_back(prob.get());
      ScopedDiagnosticHandler handler(&getContext(), [&](Diagnostic &diag) {
        if (diag.getSeverity() == DiagnosticSeverity::Error)
          ok = false;
        return failure();
      });
      dumpAsDOT(graphs, llvm::StringRef(dotFile));
    }
  }
  if (!ok)
    signalPassFailure();
}

/// Streams "II <ii> (lower bound ...), schedule length <length>" for `prob`,
/// whose recurrence bound is `recurrenceMII` (only a lower bound of it when
/// `recurrenceCut`) and whose resource bound, when it has resources, is
/// `resourceMII`.
static void describeSchedule(InFlightDiagnostic &diag, CyclicProblem &prob,
                             unsigned recurrenceMII, bool recurrenceCut,
                             std::optional<unsigned> resourceMII) {
  unsigned lowerBound = std::max(recurrenceMII, resourceMII.value_or(0));
  diag << "II " << *prob.getInitiationInterval() << " (lower bound "
       << lowerBound << ": recurrences " << (recurrenceCut ? "at least " : "")
       << recurrenceMII;
  if (resourceMII)
    diag << ", resources " << *resourceMII;
  diag << "), schedule length " << computeScheduleLength(prob);
}

/// The recurrence bound that a scheduler computed within its time cap, or
/// only a lower bound of it (`cut`) when the cap was reached first.
struct KnownRecurrenceBound {
  unsigned bound;
  bool cut;
};

/// The steps after a scheduler ran on the problem of `loopOp`: verifies the
/// schedule, writes it into the IR, reports it in a remark (with whether the
/// II is proven least, when the scheduler tells) and keeps the problem. The
/// recurrence bound is computed unless the scheduler gave it.
template <typename ProblemT>
static LogicalResult
finishLoop(Operation *loopOp, std::unique_ptr<ProblemT> prob,
           LogicalResult scheduled, std::optional<unsigned> resourceMII,
           std::optional<bool> proven,
           std::vector<std::unique_ptr<Problem>> &problems,
           std::optional<KnownRecurrenceBound> known = std::nullopt) {
  if (failed(scheduled) || failed(prob->verify()))
    return failure();
  FailureOr<unsigned> recurrenceMII =
      known ? FailureOr<unsigned>(known->bound) : computeRecurrenceMII(*prob);
  if (failed(recurrenceMII))
    return failure();
  writeScheduleAttributes(*prob);
  InFlightDiagnostic diag = loopOp->emitRemark();
  describeSchedule(diag, *prob, *recurrenceMII, known && known->cut,
                   resourceMII);
  if (proven)
    diag << ", II " << (*proven ? "proven" : "not proven") << " optimal";
  diag.report();
  problems.push_back(std::move(prob));
  return success();
}

LogicalResult ScheduleLoopsPass::scheduleLoop(
    LoopLikeOpInterface loop,
    std::vector<std::unique_ptr<Problem>> &scheduled) {
  Operation *loopOp = loop.getOperation();

  if (isChaining()) {
    auto prob = std::make_unique<ChainingCyclicProblem>(loopOp);
    FailureOr<Operation *> lastOp = buildProblemFromLoop(*prob, loop, *model);
    if (failed(lastOp) || failed(prob->check()))
      return failure();
    float cycle = static_cast<float>(cycleTime.getValue());
    LogicalResult result =
        scheduler == LoopScheduler::Simplex
            ? scheduleSimplex(*prob, *lastOp, cycle)
            : scheduleSDC(*prob, *lastOp, cycle);
    return finishLoop(loopOp, std::move(prob), result, std::nullopt,
                      std::nullopt, scheduled);
  }

  auto prob = std::make_unique<ModuloProblem>(loopOp);
  FailureOr<Operation *> lastOp = buildProblemFromLoop(*prob, loop, *model);
  if (failed(lastOp) || failed(prob->check()))
    return failure();
  LogicalResult result = failure();
  std::optional<bool> proven;
  std::optional<KnownRecurrenceBound> recurrence;
  switch (scheduler.getValue()) {
  case LoopScheduler::SDC:
    result = scheduleSDC(*prob, *lastOp);
    break;
  case LoopScheduler::Simplex:
    result = scheduleSimplex(*prob, *lastOp);
    break;
  case LoopScheduler::Optimal: {
#ifdef MORVA_HAVE_OPTIMAL_MODULO
    OptimalModuloOptions options;
    options.timeLimitSeconds = timeLimit.getValue();
    OptimalModuloReport report;
    result = scheduleOptimalModulo(*prob, *lastOp, options, &report);
    proven = report.proven;
    // The scheduler's bound, which its time cap bounds too; the heuristic
    // alone knows none.
    if (report.recurrenceBound != 0)
      recurrence = KnownRecurrenceBound{report.recurrenceBound,
                                        report.recurrenceTimedOut};
#else
    llvm_unreachable("initialize refuses the optimal scheduler");
#endif
    break;
  }
  }
  std::optional<unsigned> resourceMII = computeResourceMII(*prob);
  return finishLoop(loopOp, std::move(prob), result, resourceMII, proven,
                    scheduled, recurrence);
}

std::unique_ptr<Pass>
morva::scheduling::createScheduleLoopsPass(const ScheduleLoopsOptions &options) {
  return std::make_unique<ScheduleLoopsPass>(options);
}

void morva::scheduling::registerScheduleLoopsPass() {
  PassRegistration<ScheduleLoopsPass>();
}
