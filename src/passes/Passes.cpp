//===- Passes.cpp - morva-opt passes ------------------------------------===//
//
// Each pass reads every problem of the IR it runs on (ProblemFormat.h), so
// passes compose through the file: --morva-schedule writes the solution as
// attributes, and a later --morva-verify or --morva-print-schedule reads it
// back. A malformed problem file fails the pass before any problem is
// processed.
//
//===----------------------------------------------------------------------===//

#include "FormatNames.h"
#include "LoopSchedules.h"
#include "PassSetup.h"
#include "Passes.h"
#include "ProblemFormat.h"
#include "ScheduleReport.h"
#include "ScheduleView.h"
#include "Schedulers.h"

#include "scheduling/IR/TargetModel.h"
#include "scheduling/OutputCollector.h"
#include "scheduling/Report.h"
#include "scheduling/Scheduling.h"

#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/Pass/Pass.h"
#include "mlir/Pass/PassRegistry.h"
#include "llvm/Support/raw_ostream.h"

using namespace mlir;
using namespace morva::scheduling;

using ProblemList = std::vector<std::unique_ptr<ProblemInstance>>;

/// Reads the problems of `root`, then runs `fun` on each of them. Every
/// problem is processed, so that one run reports the failures of all of
/// them; the result is failure when reading or any call of `fun` failed.
static LogicalResult
forEachProblem(Operation *root,
               llvm::function_ref<LogicalResult(ProblemInstance &)> fun) {
  ProblemList problems;
  if (failed(readProblems(root, problems)))
    return failure();
  bool ok = true;
  for (auto &instance : problems)
    if (failed(fun(*instance)))
      ok = false;
  return success(ok);
}

namespace {

//===----------------------------------------------------------------------===//
// --morva-check
//===----------------------------------------------------------------------===//

struct CheckPass : public PassWrapper<CheckPass, OperationPass<>> {
  MLIR_DEFINE_EXPLICIT_INTERNAL_INLINE_TYPE_ID(CheckPass)

  StringRef getArgument() const final { return "morva-check"; }
  StringRef getDescription() const final {
    return "Check the input of every scheduling problem";
  }

  void runOnOperation() override {
    if (failed(forEachProblem(getOperation(), [](ProblemInstance &instance) {
          return instance.getProblem().check();
        })))
      signalPassFailure();
  }
};

//===----------------------------------------------------------------------===//
// --morva-schedule
//===----------------------------------------------------------------------===//

/// A scheduler of --morva-schedule, by its position in `getSchedulers()`.
enum class SchedulerId : unsigned {};

/// Lists every scheduler of the table as a value of the `scheduler` option,
/// as `llvm::cl::values` does for a fixed list.
struct SchedulerValues {
  template <typename OptionT> void apply(OptionT &option) const {
    for (auto [index, info] : llvm::enumerate(getSchedulers()))
      option.getParser().addLiteralOption(info.name, SchedulerId(index),
                                          info.description);
  }
};

static SchedulerId getDefaultScheduler() {
  std::optional<unsigned> index = findScheduler("simplex");
  assert(index && "the default scheduler is in the table");
  return SchedulerId(*index);
}

struct SchedulePass : public PassWrapper<SchedulePass, OperationPass<>> {
  MLIR_DEFINE_EXPLICIT_INTERNAL_INLINE_TYPE_ID(SchedulePass)

  SchedulePass() = default;
  SchedulePass(const SchedulePass &other)
      : PassWrapper(other), reportOutput(other.reportOutput),
        jsonOutput(other.jsonOutput) {}

  StringRef getArgument() const final { return "morva-schedule"; }
  StringRef getDescription() const final {
    return "Check, schedule and verify every scheduling problem, and write "
           "the solution back as attributes";
  }

  Option<SchedulerId> scheduler{
      *this, "scheduler", llvm::cl::desc("The scheduler to run"),
      llvm::cl::init(getDefaultScheduler()), SchedulerValues()};
  Option<double> cycleTime{
      *this, "cycle-time",
      llvm::cl::desc("Cycle time for the simplex schedulers of the chaining "
                     "problem classes (required there)")};
  Option<double> timeLimit{
      *this, "time-limit",
      llvm::cl::desc("Wall-time cap in seconds of the optimal scheduler "
                     "(default 10); its results come from a deterministic "
                     "solver budget")};
  Option<std::string> reportFile{
      *this, "report",
      llvm::cl::desc("Also write every scheduled problem of the run into "
                     "this HTML report ('-' for stdout)")};
  Option<std::string> jsonFile{
      *this, "json",
      llvm::cl::desc("Also write every scheduled problem of the run into "
                     "this JSON file ('-' for stdout)")};

  /// The collectors of the report and JSON files, shared by the copies that
  /// a multi-threaded pass manager makes, so that one file holds the run.
  std::shared_ptr<OutputCollector> reportOutput, jsonOutput;

  LogicalResult initialize(MLIRContext *) override {
    if (!reportFile.empty() && !reportOutput)
      reportOutput = std::make_shared<OutputCollector>(
          reportFile, "report", writeScheduleHTML, /*writeWhenEmpty=*/true);
    if (!jsonFile.empty() && !jsonOutput)
      jsonOutput = std::make_shared<OutputCollector>(
          jsonFile, "JSON", writeScheduleJSON, /*writeWhenEmpty=*/true);
    return success();
  }

  /// Hands the texts of the scheduled problems to the collectors.
  LogicalResult collect(std::vector<std::string> texts, Operation *errorOp) {
    bool ok = true;
    if (jsonOutput && failed(jsonOutput->add(getOperation(), texts, errorOp)))
      ok = false;
    if (reportOutput &&
        failed(reportOutput->add(getOperation(), std::move(texts), errorOp)))
      ok = false;
    return success(ok);
  }

  void runOnOperation() override {
    SchedulerOptions options;
    if (cycleTime.hasValue())
      options.cycleTime = static_cast<float>(cycleTime.getValue());
    if (timeLimit.hasValue())
      options.timeLimit = timeLimit.getValue();
    unsigned index = static_cast<unsigned>(scheduler.getValue());
    ProblemList problems;
    if (failed(readProblems(getOperation(), problems)))
      return signalPassFailure();
    // A file without problems is most likely not what the user meant to
    // schedule (a loop nest wants --morva-schedule-loops): say so rather than
    // print it back unchanged.
    if (problems.empty()) {
      getOperation()->emitWarning()
          << "nothing to schedule: no operation has a '" << names::problem
          << "' attribute";
      if (failed(collect({}, nullptr)))
        signalPassFailure();
      return;
    }
    bool ok = true;
    std::vector<std::string> texts;
    for (auto &instance : problems) {
      if (failed(scheduleInstance(*instance, index, options))) {
        ok = false;
        continue;
      }
      if (!reportOutput && !jsonOutput)
        continue;
      FailureOr<std::string> text = describeInstance(
          *instance, getSchedulers()[index].name, options.cycleTime);
      if (failed(text))
        ok = false;
      else
        texts.push_back(std::move(*text));
    }
    if (failed(collect(std::move(texts), problems.front()->getContainingOp())))
      ok = false;
    if (!ok)
      signalPassFailure();
  }
};

//===----------------------------------------------------------------------===//
// --morva-verify
//===----------------------------------------------------------------------===//

struct VerifyPass : public PassWrapper<VerifyPass, OperationPass<>> {
  MLIR_DEFINE_EXPLICIT_INTERNAL_INLINE_TYPE_ID(VerifyPass)

  StringRef getArgument() const final { return "morva-verify"; }
  StringRef getDescription() const final {
    return "Verify the schedule written in the file of every scheduling "
           "problem";
  }

  void runOnOperation() override {
    // verify() reads latencies and linked operator types without testing
    // them, so the input is checked first.
    unsigned count = 0;
    if (failed(forEachProblem(getOperation(), [&](ProblemInstance &instance) {
          ++count;
          Problem &prob = instance.getProblem();
          return success(succeeded(prob.check()) && succeeded(prob.verify()));
        })))
      return signalPassFailure();
    // Passing a file of scheduled loops unverified must not look like a
    // verified schedule.
    if (count == 0 && !getOperation()->getParentOp() &&
        hasLoopSchedules(getOperation()))
      getOperation()->emitWarning()
          << "no problem to verify; the schedules of loops are verified by "
             "--morva-verify-loops";
  }
};

//===----------------------------------------------------------------------===//
// --morva-print-schedule
//===----------------------------------------------------------------------===//

struct PrintSchedulePass
    : public PassWrapper<PrintSchedulePass, OperationPass<>> {
  MLIR_DEFINE_EXPLICIT_INTERNAL_INLINE_TYPE_ID(PrintSchedulePass)

  PrintSchedulePass() = default;
  PrintSchedulePass(const PrintSchedulePass &other)
      : PassWrapper(other), setup(other.setup), parseFault(other.parseFault),
        output(other.output) {}

  StringRef getArgument() const final { return "morva-print-schedule"; }
  StringRef getDescription() const final {
    return "Print a text view of the schedule of every scheduling problem "
           "and every loop scheduled by --morva-schedule-loops to stdout";
  }

  Option<std::string> target{
      *this, "target",
      llvm::cl::desc("JSON target model the loops were scheduled for, whose "
                     "resource types the view shows (default: the built-in "
                     "model)")};

  LogicalResult initializeOptions(
      StringRef options,
      function_ref<LogicalResult(const Twine &)> errorHandler) override {
    parseFault = parsePassOptions(*this, options);
    return success();
  }

  LogicalResult initialize(MLIRContext *) override {
    // As the loop passes read it: a fault is reported on the input.
    setup = std::make_shared<PassSetup>();
    if (!(setup->fault = parseFault))
      readTargetModel(*setup, target);
    // The views of every copy go to stdout together, in program order,
    // whether the pass runs on the module or on each function in parallel;
    // one blank line stands between two views.
    if (!output)
      output = std::make_shared<OutputCollector>(
          "-", "schedule view",
          [](llvm::ArrayRef<std::string> views, llvm::raw_ostream &os) {
            llvm::interleave(views, os, "\n");
          },
          /*writeWhenEmpty=*/false);
    return success();
  }

  void runOnOperation() override {
    if (setup->fault) {
      reportSetupFault(*setup, getOperation());
      return signalPassFailure();
    }
    ProblemList problems;
    std::vector<std::unique_ptr<LoopScheduleInstance>> loops;
    // Both kinds are read before anything is printed, so that a fault in
    // one leaves no partial view.
    bool ok = succeeded(readProblems(getOperation(), problems));
    ok = succeeded(readLoopSchedules(getOperation(), *setup->model, loops)) &&
         ok;
    if (!ok)
      return signalPassFailure();

    // Problems and loops in program order: both lists are in pre-order.
    llvm::DenseMap<Operation *, ProblemInstance *> problemAt;
    for (auto &instance : problems)
      problemAt[instance->getContainingOp()] = instance.get();
    llvm::DenseMap<Operation *, LoopScheduleInstance *> loopAt;
    for (auto &loop : loops)
      loopAt[loop->loop] = loop.get();
    std::vector<std::string> views;
    getOperation()->walk<WalkOrder::PreOrder>([&](Operation *op) {
      if (ProblemInstance *instance = problemAt.lookup(op)) {
        llvm::raw_string_ostream os(views.emplace_back());
        printScheduleView(*instance, os);
        return WalkResult::skip();
      }
      if (LoopScheduleInstance *loop = loopAt.lookup(op)) {
        llvm::raw_string_ostream os(views.emplace_back());
        printScheduleView(
            *loop->problem, loop->getHeading(),
            [&](Operation *inner) { return loop->getOperationName(inner); },
            os);
      }
      return WalkResult::advance();
    });
    if (failed(output->add(getOperation(), std::move(views))))
      signalPassFailure();
  }

private:
  std::shared_ptr<PassSetup> setup;
  /// Why the option text could not be parsed, for `initialize`.
  std::optional<std::string> parseFault;
  /// The views of every copy that a multi-threaded pass manager makes.
  std::shared_ptr<OutputCollector> output;
};

//===----------------------------------------------------------------------===//
// --morva-dump-dot
//===----------------------------------------------------------------------===//

struct DumpDOTPass : public PassWrapper<DumpDOTPass, OperationPass<>> {
  MLIR_DEFINE_EXPLICIT_INTERNAL_INLINE_TYPE_ID(DumpDOTPass)

  DumpDOTPass() = default;
  DumpDOTPass(const DumpDOTPass &other)
      : PassWrapper(other), output(other.output) {}

  StringRef getArgument() const final { return "morva-dump-dot"; }
  StringRef getDescription() const final {
    return "Write every scheduling problem as a Graphviz DOT graph";
  }

  Option<std::string> file{
      *this, "file",
      llvm::cl::desc("Output file, replaced; '-' is stdout. Several problems "
                     "are written one graph after another"),
      llvm::cl::init("-")};
  Option<bool> resources{
      *this, "resources",
      llvm::cl::desc("Also show the resource types with their limits and "
                     "each operation's resources"),
      llvm::cl::init(false)};
  Option<bool> rankByStartTime{
      *this, "rank-by-start-time",
      llvm::cl::desc("Place the operations in ranks by start time, along a "
                     "column of time steps"),
      llvm::cl::init(false)};

  /// The file's graphs from every copy that a multi-threaded pass manager
  /// makes, so that the file holds the whole run.
  std::shared_ptr<OutputCollector> output;

  LogicalResult initialize(MLIRContext *) override {
    // Several graphs go into one file, one after another; Graphviz reads
    // them all. Without problems the file is left alone.
    if (!output)
      output = std::make_shared<OutputCollector>(
          file, "DOT",
          [](llvm::ArrayRef<std::string> graphs, llvm::raw_ostream &os) {
            for (const std::string &graph : graphs)
              os << graph;
          },
          /*writeWhenEmpty=*/false);
    return success();
  }

  void runOnOperation() override;
};

void DumpDOTPass::runOnOperation() {
  ProblemList problems;
  if (failed(readProblems(getOperation(), problems)))
    return signalPassFailure();
  DOTOptions options;
  options.showResources = resources;
  options.rankByStartTime = rankByStartTime;
  std::vector<std::string> graphs;
  for (auto &instance : problems) {
    llvm::raw_string_ostream os(graphs.emplace_back());
    dumpAsDOT(instance->getProblem(), os, options);
  }
  // A file that cannot be written is reported on the first problem.
  Operation *errorOp =
      problems.empty() ? nullptr : problems.front()->getContainingOp();
  if (failed(output->add(getOperation(), std::move(graphs), errorOp)))
    signalPassFailure();
}

} // namespace

void morva::scheduling::registerSchedulingPasses() {
  PassRegistration<CheckPass>();
  PassRegistration<SchedulePass>();
  PassRegistration<VerifyPass>();
  PassRegistration<PrintSchedulePass>();
  PassRegistration<DumpDOTPass>();
}
