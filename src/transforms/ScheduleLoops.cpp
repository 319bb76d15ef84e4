//===- ScheduleLoops.cpp - --morva-schedule-loops -------------------------===//
//
// Schedules the innermost loops of a program, one problem per loop:
//
//   1. The options are checked and the target model is read once, when the
//      pass is initialised, so that a fault is found once however many loops
//      there are.
//   2. The innermost `scf.for` and `affine.for` loops are collected in
//      program order.
//   3. Each loop is scheduled by `scheduleLoop` (LoopScheduling.h), written
//      back and reported in a remark. A loop that fails has reported why, as
//      a warning (an error under `strict`); the others are still scheduled.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Transforms.h"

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
  Option<bool> distinctArguments{
      *this, "distinct-arguments",
      llvm::cl::desc("Promise that distinct memref arguments of a function "
                     "never overlap, as if each were marked llvm.noalias"),
      llvm::cl::init(false)};
  Option<bool> strict{
      *this, "strict",
      llvm::cl::desc("Fail on a loop that cannot be scheduled (by default it "
                     "gets a warning and is left unscheduled)"),
      llvm::cl::init(false)};
  Option<std::string> dotFile{
      *this, "dot",
      llvm::cl::desc("Also write every scheduled loop's problem as a Graphviz "
                     "DOT graph to this file ('-' for stdout)")};

  LogicalResult initialize(MLIRContext *context) override;
  void runOnOperation() override;

private:
  LoopScheduleOptions getLoopScheduleOptions() const {
    LoopScheduleOptions options;
    options.scheduler = scheduler;
    options.cycleTime = cycleTime;
    options.timeLimit = timeLimit;
    options.distinctArguments = distinctArguments;
    options.strict = strict;
    return options;
  }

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
  distinctArguments = options.distinctArguments;
  strict = options.strict;
}

LogicalResult ScheduleLoopsPass::initialize(MLIRContext *context) {
  // Nothing is scheduled yet, so the option errors have no operation to be
  // on; each is reported once.
  auto fail = [&]() { return emitError(UnknownLoc::get(context)); };
  if (std::optional<std::string> fault =
          checkLoopScheduleOptions(getLoopScheduleOptions()))
    return fail() << *fault;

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
  LoopScheduleOptions options = getLoopScheduleOptions();
  std::vector<std::unique_ptr<CyclicProblem>> scheduled;
  for (LoopLikeOpInterface loop : loops) {
    FailureOr<LoopSchedule> schedule = scheduleLoop(loop, *model, options);
    if (failed(schedule)) {
      // Outside strict mode the loop has its warning and stays unscheduled.
      ok &= !options.strict;
      continue;
    }
    writeLoopSchedule(*schedule);
    emitLoopScheduleRemark(*schedule);
    scheduled.push_back(std::move(schedule->problem));
  }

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

std::unique_ptr<Pass>
morva::scheduling::createScheduleLoopsPass(const ScheduleLoopsOptions &options) {
  return std::make_unique<ScheduleLoopsPass>(options);
}

void morva::scheduling::registerScheduleLoopsPass() {
  PassRegistration<ScheduleLoopsPass>();
}
