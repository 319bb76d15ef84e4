//===- ScheduleLoops.cpp - --morva-schedule-loops -------------------------===//
//
// Schedules the innermost loops of a program, one problem per loop:
//
//   1. The options are checked and the target model is read once, when the
//      pass is initialised, so that a fault is found once however many loops
//      there are. Nothing is scheduled yet then, so the fault waits for the
//      first run of the pass, which reports it as an error on the top-level
//      operation (once, whatever the nesting and threading) and fails.
//   2. The innermost `scf.for` and `affine.for` loops are collected in
//      program order.
//   3. Each loop is scheduled by `scheduleLoop` (LoopScheduling.h), written
//      back and reported in a remark. A loop that fails has reported why, as
//      a warning (an error under `strict`); the others are still scheduled.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Transforms.h"

#include "LoopOutputs.h"
#include "PassSetup.h"

#include "scheduling/IR/LoopScheduling.h"
#include "scheduling/IR/TargetModel.h"
#include "scheduling/Utilities.h"

#include "mlir/Dialect/Affine/IR/AffineOps.h"
#include "mlir/Dialect/SCF/IR/SCF.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/Location.h"
#include "mlir/Pass/PassRegistry.h"
#include "llvm/Support/raw_ostream.h"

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

namespace {

struct ScheduleLoopsPass
    : public PassWrapper<ScheduleLoopsPass, OperationPass<>> {
  MLIR_DEFINE_EXPLICIT_INTERNAL_INLINE_TYPE_ID(ScheduleLoopsPass)

  ScheduleLoopsPass() = default;
  ScheduleLoopsPass(const ScheduleLoopsPass &other)
      : PassWrapper(other), setup(other.setup), parseFault(other.parseFault),
        outputs(other.outputs) {}
  explicit ScheduleLoopsPass(const ScheduleLoopsOptions &options);

  StringRef getArgument() const final { return "morva-schedule-loops"; }
  StringRef getDescription() const final {
    return "Modulo-schedule the body of every innermost scf.for and "
           "affine.for loop and write the schedule into the IR";
  }

  Option<LoopScheduler, QuietParser<LoopScheduler>> scheduler{
      *this, "scheduler", llvm::cl::desc("The scheduler to run on each loop"),
      llvm::cl::init(LoopScheduler::SDC),
      llvm::cl::values(
          clEnumValN(LoopScheduler::SDC, "sdc",
                     "Iterative modulo scheduling on the difference "
                     "constraints (default)"),
          clEnumValN(LoopScheduler::Simplex, "simplex", "Integer dual simplex")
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
  Option<double, QuietParser<double>> cycleTime{
      *this, "cycle-time",
      llvm::cl::desc("Chain operations within time steps of this cycle time "
                     "(chaining cyclic problems, without resource limits); "
                     "0 for none"),
      llvm::cl::init(0.0)};
  Option<double, QuietParser<double>> timeLimit{
      *this, "time-limit",
      llvm::cl::desc("Wall-time cap in seconds of the optimal scheduler per "
                     "loop"),
      llvm::cl::init(10.0)};
  Option<int64_t> maxLive{
      *this, "max-live",
      llvm::cl::desc("Register cap of the sdc and optimal schedulers: "
                     "schedules with more values alive in one slot are "
                     "rejected, raising the II; -1 for none"),
      llvm::cl::init(-1)};
  Option<bool, QuietParser<bool>> distinctArguments{
      *this, "distinct-arguments",
      llvm::cl::desc("Promise that distinct memref arguments of a function "
                     "never overlap, as if each were marked llvm.noalias"),
      llvm::cl::init(false)};
  Option<bool, QuietParser<bool>> strict{
      *this, "strict",
      llvm::cl::desc("Fail on a loop that cannot be scheduled (by default it "
                     "gets a warning and is left unscheduled)"),
      llvm::cl::init(false)};
  Option<std::string> dotFile{
      *this, "dot",
      llvm::cl::desc("Also write every scheduled loop's problem as a Graphviz "
                     "DOT graph to this file ('-' for stdout)")};
  Option<std::string> reportFile{
      *this, "report",
      llvm::cl::desc("Also write every scheduled loop into this HTML report "
                     "('-' for stdout)")};
  Option<std::string> jsonFile{
      *this, "json",
      llvm::cl::desc("Also write every scheduled loop into this JSON file "
                     "('-' for stdout)")};

  LogicalResult initializeOptions(
      StringRef options,
      function_ref<LogicalResult(const Twine &)> errorHandler) override;
  LogicalResult initialize(MLIRContext *context) override;
  void runOnOperation() override;

private:
  LoopScheduleOptions getLoopScheduleOptions() const {
    LoopScheduleOptions options;
    options.scheduler = scheduler;
    options.cycleTime = cycleTime;
    options.timeLimit = timeLimit;
    if (maxLive >= 0)
      options.maxLive = uint64_t(maxLive);
    options.distinctArguments = distinctArguments;
    options.strict = strict;
    return options;
  }

  /// Why the options cannot be used, or the target model read.
  void setUp();
  /// Reports the fault of the setup on the top-level operation around the
  /// one the pass runs on, unless a run on it did already.
  void reportFault();

  std::shared_ptr<PassSetup> setup;
  /// Why the option text could not be parsed (an unknown option, a missing
  /// value), kept for `initialize` as a fault to report.
  std::optional<std::string> parseFault;
  /// The dot, report and json files of the run, shared by the copies that a
  /// multi-threaded pass manager makes, so that each holds the loops of
  /// every copy; null when none is written.
  std::shared_ptr<LoopOutputs> outputs;
};

} // namespace

ScheduleLoopsPass::ScheduleLoopsPass(const ScheduleLoopsOptions &options) {
  scheduler = options.scheduler;
  if (!options.targetFile.empty())
    target = options.targetFile;
  cycleTime = options.cycleTime;
  timeLimit = options.timeLimit;
  maxLive = options.maxLive ? int64_t(*options.maxLive) : -1;
  distinctArguments = options.distinctArguments;
  strict = options.strict;
}

LogicalResult ScheduleLoopsPass::initializeOptions(
    StringRef options, function_ref<LogicalResult(const Twine &)>) {
  parseFault = parsePassOptions(*this, options);
  return success();
}

LogicalResult ScheduleLoopsPass::initialize(MLIRContext *) {
  setup = std::make_shared<PassSetup>();
  setUp();
  if (!outputs && (!dotFile.empty() || !reportFile.empty() ||
                   !jsonFile.empty()))
    outputs = std::make_shared<LoopOutputs>(dotFile, reportFile, jsonFile);
  return success();
}

void ScheduleLoopsPass::setUp() {
  if ((setup->fault = parseFault))
    return;
  // A value that the parser could not read comes next: the option holds
  // its default meanwhile.
  auto checkValue = [&](auto &option, llvm::StringRef expected) {
    noteInvalidValue(*setup, option, expected);
  };
#ifdef MORVA_HAVE_OPTIMAL_MODULO
  checkValue(scheduler, "sdc, simplex or optimal");
#else
  checkValue(scheduler, "sdc or simplex");
#endif
  checkValue(cycleTime, "a number");
  checkValue(timeLimit, "a number");
  checkValue(distinctArguments, "true or false");
  checkValue(strict, "true or false");
  if (setup->fault)
    return;
  if ((setup->fault = checkLoopScheduleOptions(getLoopScheduleOptions())))
    return;

  readTargetModel(*setup, target);
}

void ScheduleLoopsPass::reportFault() {
  reportSetupFault(*setup, getOperation());
}

void ScheduleLoopsPass::runOnOperation() {
  if (setup->fault) {
    reportFault();
    return signalPassFailure();
  }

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
    if (outputs &&
        failed(outputs->add(getOperation(), {}, getLoopScheduleOptions())))
      signalPassFailure();
    return;
  }

  bool ok = true;
  LoopScheduleOptions options = getLoopScheduleOptions();
  std::vector<LoopSchedule> scheduled;
  for (LoopLikeOpInterface loop : loops) {
    FailureOr<LoopSchedule> schedule =
        scheduleLoop(loop, *setup->model, options);
    if (failed(schedule)) {
      // Outside strict mode the loop has its warning and stays unscheduled,
      // without the schedule of an earlier run.
      removeScheduleAttributes(loop);
      ok &= !options.strict;
      continue;
    }
    writeLoopSchedule(*schedule);
    emitLoopScheduleRemark(*schedule);
    if (outputs)
      scheduled.push_back(std::move(*schedule));
  }

  if (outputs && failed(outputs->add(getOperation(), scheduled, options)))
    ok = false;
  if (!ok)
    signalPassFailure();
}

std::unique_ptr<Pass>
morva::scheduling::createScheduleLoopsPass(const ScheduleLoopsOptions &options) {
  return std::make_unique<ScheduleLoopsPass>(options);
}

void morva::scheduling::registerScheduleLoopsPass() {
  PassRegistration<ScheduleLoopsPass>();
}
