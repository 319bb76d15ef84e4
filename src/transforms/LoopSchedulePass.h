//===- LoopSchedulePass.h - Base of the loop-scheduling passes --*- C++ -*-===//
//
// --morva-schedule-loops and --morva-pipeline-loops schedule every innermost
// loop with `scheduleLoop` and share what comes with it: the options of
// `ScheduleLoopsOptions` and the `dot`, `report` and `json` files, checked
// and read once when the pass is initialised (PassSetup.h), and the files
// shared by the copies that a multi-threaded pass manager makes
// (LoopOutputs.h), and the scheduling of every loop. `LoopSchedulePass`
// holds them; a pass derives from it with itself as `DerivedT`, as from
// `PassWrapper`, begins its run with `reportSetupFault` and schedules with
// `scheduleLoops`.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_TRANSFORMS_LOOPSCHEDULEPASS_H
#define SCHEDULING_TRANSFORMS_LOOPSCHEDULEPASS_H

#include "InnermostLoops.h"
#include "LoopOutputs.h"
#include "PassSetup.h"

#include "scheduling/IR/LoopScheduling.h"
#include "scheduling/Transforms.h"

#include "mlir/Pass/Pass.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morva {
namespace scheduling {

/// The options, setup and output files of a pass `DerivedT` that schedules
/// loops with `scheduleLoop`.
template <typename DerivedT>
class LoopSchedulePass
    : public mlir::PassWrapper<DerivedT, mlir::OperationPass<>> {
  template <typename DataType>
  using QuietOption = mlir::Pass::Option<DataType, QuietParser<DataType>>;
  using BaseT = mlir::PassWrapper<DerivedT, mlir::OperationPass<>>;

public:
  QuietOption<LoopScheduler> scheduler{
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
  mlir::Pass::Option<std::string> target{
      *this, "target",
      llvm::cl::desc("JSON target model (default: the built-in model)")};
  // The defaults are values, so that a printed pipeline (a reproducer, say)
  // reads back as the same pass.
  QuietOption<double> cycleTime{
      *this, "cycle-time",
      llvm::cl::desc("Chain operations within time steps of this cycle time "
                     "(chaining cyclic problems, without resource limits); "
                     "0 for none"),
      llvm::cl::init(0.0)};
  QuietOption<double> timeLimit{
      *this, "time-limit",
      llvm::cl::desc("Wall-time cap in seconds of the optimal scheduler per "
                     "loop"),
      llvm::cl::init(10.0)};
  mlir::Pass::Option<int64_t> maxLive{
      *this, "max-live",
      llvm::cl::desc("Register cap of the sdc and optimal schedulers: "
                     "schedules with more values alive in one slot are "
                     "rejected, raising the II; -1 for none"),
      llvm::cl::init(-1)};
  QuietOption<bool> distinctArguments{
      *this, "distinct-arguments",
      llvm::cl::desc("Promise that distinct memref arguments of a function "
                     "never overlap, as if each were marked llvm.noalias"),
      llvm::cl::init(false)};
  QuietOption<bool> strict{
      *this, "strict",
      llvm::cl::desc("Fail on a loop that cannot be scheduled (by default it "
                     "gets a warning and is left as it was)"),
      llvm::cl::init(false)};
  mlir::Pass::Option<std::string> dotFile{
      *this, "dot",
      llvm::cl::desc("Also write every scheduled loop's problem, as it was "
                     "scheduled, as a Graphviz DOT graph to this file ('-' "
                     "for stdout)")};
  mlir::Pass::Option<std::string> reportFile{
      *this, "report",
      llvm::cl::desc("Also write every scheduled loop into this HTML report "
                     "('-' for stdout)")};
  mlir::Pass::Option<std::string> jsonFile{
      *this, "json",
      llvm::cl::desc("Also write every scheduled loop into this JSON file "
                     "('-' for stdout)")};

  /// The options of `scheduleLoop`, as the pass's options give them.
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

  mlir::LogicalResult initializeOptions(
      llvm::StringRef options,
      llvm::function_ref<mlir::LogicalResult(const llvm::Twine &)>) final {
    parseFault = parsePassOptions(*this, options);
    return mlir::success();
  }

  /// Notes the first fault of the options (the option text, a value that
  /// could not be read, the check of `checkLoopScheduleOptions`) or of the
  /// target model in the setup, and opens the files to write.
  mlir::LogicalResult initialize(mlir::MLIRContext *) final {
    setup = std::make_shared<PassSetup>();
    setUp();
    if (!outputs &&
        (!dotFile.empty() || !reportFile.empty() || !jsonFile.empty()))
      outputs = std::make_shared<LoopOutputs>(dotFile, reportFile, jsonFile);
    return mlir::success();
  }

protected:
  LoopSchedulePass() = default;
  LoopSchedulePass(const LoopSchedulePass &other)
      : BaseT(other), setup(other.setup), parseFault(other.parseFault),
        outputs(other.outputs) {}
  explicit LoopSchedulePass(const ScheduleLoopsOptions &options) {
    scheduler = options.scheduler;
    if (!options.targetFile.empty())
      target = options.targetFile;
    cycleTime = options.cycleTime;
    timeLimit = options.timeLimit;
    maxLive = options.maxLive ? int64_t(*options.maxLive) : -1;
    distinctArguments = options.distinctArguments;
    strict = options.strict;
  }

  /// Notes in the setup a value of the pass's own options that could not be
  /// read (`noteInvalidValue`), unless a fault is noted already.
  virtual void noteOwnInvalidValues() {}

  /// Reports the setup's fault, if any, once for the input (PassSetup.h),
  /// and fails the run; whether there was one.
  bool reportSetupFault() {
    if (!setup->fault)
      return false;
    scheduling::reportSetupFault(*setup, this->getOperation());
    this->signalPassFailure();
    return true;
  }

  /// Schedules the loops that the loop passes work on under the pass's
  /// operation (InnermostLoops.h), in program order, with `scheduleLoop`,
  /// and appends the schedules to `scheduled`: `onScheduled` sees each as it
  /// is found, `onFailed` each loop that failed (and has reported why). The
  /// output files get the schedules. Without loops, a run on the whole input
  /// warns "nothing to <verb>: ..." (nested on functions, it would warn
  /// about every function without a loop). Returns whether the run may
  /// succeed: not when a loop failed under `strict` or a file could not be
  /// written.
  bool scheduleLoops(
      llvm::StringRef verb, std::vector<LoopSchedule> &scheduled,
      llvm::function_ref<void(const LoopSchedule &)> onScheduled,
      llvm::function_ref<void(mlir::LoopLikeOpInterface)> onFailed) {
    mlir::Operation *root = this->getOperation();
    llvm::SmallVector<mlir::LoopLikeOpInterface> loops =
        collectInnermostForLoops(root);
    if (loops.empty() && !root->getParentOp())
      root->emitWarning() << "nothing to " << verb
                          << ": no innermost scf.for or affine.for loop";
    bool ok = true;
    LoopScheduleOptions options = getLoopScheduleOptions();
    for (mlir::LoopLikeOpInterface loop : loops) {
      mlir::FailureOr<LoopSchedule> schedule =
          scheduleLoop(loop, *setup->model, options);
      if (mlir::failed(schedule)) {
        onFailed(loop);
        ok &= !options.strict;
        continue;
      }
      onScheduled(*schedule);
      scheduled.push_back(std::move(*schedule));
    }
    if (outputs && mlir::failed(outputs->add(root, scheduled, options)))
      ok = false;
    return ok;
  }

  /// What `initialize` found: the target model, or why the options or the
  /// model cannot be used.
  std::shared_ptr<PassSetup> setup;
  /// Why the option text could not be parsed, kept for `initialize`.
  std::optional<std::string> parseFault;
  /// The dot, report and json files of the run, so that each holds the
  /// loops of every copy; null when none is written.
  std::shared_ptr<LoopOutputs> outputs;

private:
  void setUp() {
    if ((setup->fault = parseFault))
      return;
    // A value that the parser could not read comes next: the option holds
    // its default meanwhile.
#ifdef MORVA_HAVE_OPTIMAL_MODULO
    noteInvalidValue(*setup, scheduler, "sdc, simplex or optimal");
#else
    noteInvalidValue(*setup, scheduler, "sdc or simplex");
#endif
    noteInvalidValue(*setup, cycleTime, "a number");
    noteInvalidValue(*setup, timeLimit, "a number");
    noteInvalidValue(*setup, distinctArguments, "true or false");
    noteInvalidValue(*setup, strict, "true or false");
    noteOwnInvalidValues();
    if (setup->fault)
      return;
    if ((setup->fault = checkLoopScheduleOptions(getLoopScheduleOptions())))
      return;
    readTargetModel(*setup, target);
  }
};

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_TRANSFORMS_LOOPSCHEDULEPASS_H
