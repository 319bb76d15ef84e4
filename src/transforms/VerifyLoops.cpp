//===- VerifyLoops.cpp - --morva-verify-loops -----------------------------===//
//
// Checks the schedules that --morva-schedule-loops wrote into a program,
// from the program alone:
//
//   1. The options are checked and the target model is read once, when the
//      pass is initialised, as the loop pass does (PassSetup.h); the first
//      run reports a fault on the input's top-level operation.
//   2. The operations outside problem files are walked once: the innermost
//      `scf.for` and `affine.for` loops that carry schedule attributes (on
//      the loop or on an operation of its body) are collected, and schedule
//      attributes anywhere else are reported.
//   3. Each collected loop's problem is built again from the IR as the loop
//      pass built it (same target model, cycle time and aliasing
//      assumption) and checked; the schedule is read from the attributes
//      and verified by the problem's own `verify()`. With a cycle time,
//      every operation must also fit into its time step: its start time in
//      cycle plus its incoming delay, and its outgoing delay, at most the
//      cycle time, which the problem classes leave to the schedulers.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Transforms.h"

#include "InnermostLoops.h"
#include "PassSetup.h"

#include "scheduling/IR/ProblemBuilders.h"

#include "mlir/IR/Diagnostics.h"
#include "mlir/Pass/PassRegistry.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"

using namespace mlir;
using namespace morva::scheduling;

/// The attribute that marks a problem file's problem operation; problem
/// files are read and verified by the problem-file passes.
static constexpr llvm::StringLiteral problemAttrName = "morva.problem";
static constexpr llvm::StringLiteral attrPrefix = "morva.";

/// The schedule attributes of a loop, and of the operations of its body.
static constexpr llvm::StringLiteral loopAttrNames[] = {
    attrs::initiationInterval, attrs::terminator};
static constexpr llvm::StringLiteral bodyAttrNames[] = {
    attrs::startTime, attrs::startTimeInCycle};

static bool hasAnyAttr(Operation *op,
                       llvm::ArrayRef<llvm::StringLiteral> names) {
  return llvm::any_of(
      names, [&](llvm::StringLiteral name) { return op->hasAttr(name); });
}

namespace {

struct VerifyLoopsPass : public PassWrapper<VerifyLoopsPass, OperationPass<>> {
  MLIR_DEFINE_EXPLICIT_INTERNAL_INLINE_TYPE_ID(VerifyLoopsPass)

  VerifyLoopsPass() = default;
  VerifyLoopsPass(const VerifyLoopsPass &other)
      : PassWrapper(other), setup(other.setup), parseFault(other.parseFault) {}
  explicit VerifyLoopsPass(const VerifyLoopsOptions &options);

  StringRef getArgument() const final { return "morva-verify-loops"; }
  StringRef getDescription() const final {
    return "Verify the schedules that --morva-schedule-loops wrote into the "
           "IR, on the problems built again from the IR";
  }

  Option<std::string> target{
      *this, "target",
      llvm::cl::desc("JSON target model the loops were scheduled for "
                     "(default: the built-in model)")};
  Option<double, QuietParser<double>> cycleTime{
      *this, "cycle-time",
      llvm::cl::desc("The cycle time the loops were scheduled with (chaining "
                     "cyclic problems); 0 for none"),
      llvm::cl::init(0.0)};
  Option<bool, QuietParser<bool>> distinctArguments{
      *this, "distinct-arguments",
      llvm::cl::desc("The loops were scheduled with the promise that distinct "
                     "memref arguments of a function never overlap"),
      llvm::cl::init(false)};

  LogicalResult initializeOptions(
      StringRef options,
      function_ref<LogicalResult(const Twine &)> errorHandler) override {
    parseFault = parsePassOptions(*this, options);
    return success();
  }
  LogicalResult initialize(MLIRContext *context) override;
  void runOnOperation() override;

private:
  bool isChaining() const { return cycleTime.getValue() > 0.0; }

  /// Collects the loops under the pass's operation that carry a schedule,
  /// in program order; reports schedule attributes out of place.
  LogicalResult
  collectScheduledLoops(llvm::SmallVectorImpl<LoopLikeOpInterface> &loops);
  /// Builds the problem of `loop` again, reads its schedule and verifies it.
  LogicalResult verifyLoop(LoopLikeOpInterface loop);
  /// Whether every operation of `prob` fits into its time step.
  LogicalResult verifyCycleTime(ChainingCyclicProblem &prob);

  std::shared_ptr<PassSetup> setup;
  /// Why the option text could not be parsed, for `initialize`.
  std::optional<std::string> parseFault;
};

} // namespace

VerifyLoopsPass::VerifyLoopsPass(const VerifyLoopsOptions &options) {
  if (!options.targetFile.empty())
    target = options.targetFile;
  cycleTime = options.cycleTime;
  distinctArguments = options.distinctArguments;
}

LogicalResult VerifyLoopsPass::initialize(MLIRContext *) {
  setup = std::make_shared<PassSetup>();
  if ((setup->fault = parseFault))
    return success();
  noteInvalidValue(*setup, cycleTime, "a number");
  noteInvalidValue(*setup, distinctArguments, "true or false");
  if (setup->fault)
    return success();
  // The loop pass's own check of the options that both passes have.
  LoopScheduleOptions options;
  options.cycleTime = cycleTime;
  options.distinctArguments = distinctArguments;
  if ((setup->fault = checkLoopScheduleOptions(options)))
    return success();
  readTargetModel(*setup, target);
  return success();
}

LogicalResult VerifyLoopsPass::collectScheduledLoops(
    llvm::SmallVectorImpl<LoopLikeOpInterface> &loops) {
  bool ok = true;
  // The walk is in pre-order and a loop that the pass schedules holds no
  // loop, so a loop found through its body is still found in program order.
  llvm::SmallPtrSet<Operation *, 8> collected;
  llvm::DenseMap<Operation *, bool> schedulable;
  auto isSchedulable = [&](Operation *op) {
    auto [it, inserted] = schedulable.try_emplace(op, false);
    if (inserted)
      it->second = isInnermostForLoop(op);
    return it->second;
  };
  getOperation()->walk<WalkOrder::PreOrder>([&](Operation *op) {
    if (op->hasAttr(problemAttrName))
      return WalkResult::skip();
    bool schedulableLoop = isSchedulable(op);
    if (schedulableLoop && hasAnyAttr(op, loopAttrNames) &&
        collected.insert(op).second)
      loops.push_back(cast<LoopLikeOpInterface>(op));

    Operation *parent = op->getParentOp();
    bool inSchedulableLoop = parent && isSchedulable(parent);
    for (NamedAttribute attr : op->getAttrs()) {
      llvm::StringRef name = attr.getName().getValue();
      if (!name.starts_with(attrPrefix))
        continue;
      if (llvm::is_contained(loopAttrNames, name)) {
        if (!schedulableLoop) {
          op->emitError() << "'" << name
                          << "' is only valid on an innermost scf.for or "
                             "affine.for loop";
          ok = false;
        }
      } else if (llvm::is_contained(bodyAttrNames, name)) {
        if (!inSchedulableLoop) {
          op->emitError() << "'" << name
                          << "' is only valid on an operation in the body of "
                             "an innermost scf.for or affine.for loop";
          ok = false;
        } else if (collected.insert(parent).second) {
          // A loop that lost its own attributes is still one to verify,
          // whose reading reports what is missing.
          loops.push_back(cast<LoopLikeOpInterface>(parent));
        }
      } else {
        op->emitError() << "'" << name
                        << "' is not an attribute of a loop schedule";
        ok = false;
      }
    }
    return WalkResult::advance();
  });
  return success(ok);
}

/// A time within a cycle as short as "%g" writes it.
static std::string formatTime(float time) {
  std::string text;
  llvm::raw_string_ostream(text) << llvm::format("%g", double(time));
  return text;
}

LogicalResult VerifyLoopsPass::verifyCycleTime(ChainingCyclicProblem &prob) {
  float cycle = static_cast<float>(cycleTime.getValue());
  bool ok = true;
  for (Operation *op : prob.getOperations()) {
    Problem::OperatorType opr = *prob.getLinkedOperatorType(op);
    float incoming = prob.getIncomingDelay(opr).value_or(0.0f);
    float outgoing = prob.getOutgoingDelay(opr).value_or(0.0f);
    float start = *prob.getStartTimeInCycle(op);
    // The same float sum as the chain breaking of the schedulers, so that
    // a chain they let through passes.
    if (start + incoming > cycle) {
      op->emitError() << "starts at z=" << formatTime(start)
                      << " with an incoming delay of " << formatTime(incoming)
                      << ", which ends after the cycle time "
                      << formatTime(cycle);
      ok = false;
    } else if (outgoing > cycle) {
      op->emitError() << "has an outgoing delay of " << formatTime(outgoing)
                      << ", longer than the cycle time " << formatTime(cycle);
      ok = false;
    }
  }
  return success(ok);
}

LogicalResult VerifyLoopsPass::verifyLoop(LoopLikeOpInterface loop) {
  Operation *loopOp = loop.getOperation();
  ProblemBuildOptions options;
  options.distinctArguments = distinctArguments;
  // verify() reads latencies and linked operator types without testing
  // them, so the rebuilt input is checked first.
  if (isChaining()) {
    ChainingCyclicProblem prob(loopOp);
    if (failed(buildProblemFromLoop(prob, loop, *setup->model, options)) ||
        failed(prob.check()) || failed(readScheduleAttributes(prob)) ||
        failed(prob.verify()))
      return failure();
    return verifyCycleTime(prob);
  }
  ModuloProblem prob(loopOp);
  if (failed(buildProblemFromLoop(prob, loop, *setup->model, options)) ||
      failed(prob.check()) || failed(readScheduleAttributes(prob)))
    return failure();
  return prob.verify();
}

void VerifyLoopsPass::runOnOperation() {
  if (setup->fault) {
    reportSetupFault(*setup, getOperation());
    return signalPassFailure();
  }
  llvm::SmallVector<LoopLikeOpInterface> loops;
  bool ok = succeeded(collectScheduledLoops(loops));
  if (ok && loops.empty() && !getOperation()->getParentOp())
    getOperation()->emitWarning()
        << "nothing to verify: no scf.for or affine.for loop carries a "
           "schedule ('"
        << attrs::initiationInterval << "')";
  for (LoopLikeOpInterface loop : loops)
    if (failed(verifyLoop(loop)))
      ok = false;
  if (!ok)
    signalPassFailure();
}

std::unique_ptr<Pass>
morva::scheduling::createVerifyLoopsPass(const VerifyLoopsOptions &options) {
  return std::make_unique<VerifyLoopsPass>(options);
}

void morva::scheduling::registerVerifyLoopsPass() {
  PassRegistration<VerifyLoopsPass>();
}
