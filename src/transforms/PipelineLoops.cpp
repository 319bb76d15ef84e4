//===- PipelineLoops.cpp - --morva-pipeline-loops -------------------------===//
//
// Turns the modulo schedule of every innermost loop into a software-
// pipelined `scf.for` with MLIR's `scf::pipelineForLoop`. Its options and
// target model are checked once, when it is initialised, as the loop pass
// does (PassSetup.h): the first run reports a fault on the input's top-level
// operation. Then
//
//   1. Every loop is scheduled by `scheduleLoop`, as --morva-schedule-loops
//      does (an `affine.for` on its affine form, so that the distances of
//      the affine dependence analysis hold), and the `dot`, `report` and
//      `json` files are written; then each loop goes through steps 2 to 5.
//   2. A schedule of one stage is left alone: there is nothing to overlap.
//      So is a loop with an operation that cannot be predicated (prologues
//      and epilogues of loops with dynamic bounds run predicated).
//   3. The transformation takes only yielded values that an operation of
//      the body computes. A value yielded as it came in (the induction
//      variable, an iter_arg: the delay line of a FIR) is passed through an
//      identity cast, scheduled at the earliest step its uses allow, and
//      folded away after the transformation.
//   4. The stages and the kernel order come from `computeKernelOrder`. An
//      `affine.for` is lowered to an `scf.for` here: each operation the
//      lowering makes takes the stage and place of the affine operation it
//      came from.
//   5. The transformation runs with a peeled (default) or a predicated
//      epilogue. A loop with dynamic bounds gets a prologue predicated on
//      the trip count and an epilogue predicated in the kernel (MLIR 19
//      peels none of such loops); when its results are used, it is
//      versioned on the trip count, the loop as it was running when there
//      are no more iterations than stages. A static loop that short is
//      left alone in step 2.
//
// Every loop left alone gets a warning that names the reason; every
// pipelined loop gets a remark with its II, stages, prologue and epilogue.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Transforms.h"

#include "LoopSchedulePass.h"

#include "scheduling/IR/LoopScheduling.h"
#include "scheduling/IR/TargetModel.h"
#include "scheduling/KernelOrder.h"

#include "mlir/Conversion/AffineToStandard/AffineToStandard.h"
#include "mlir/Dialect/Affine/IR/AffineOps.h"
#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/MemRef/IR/MemRef.h"
#include "mlir/Dialect/SCF/IR/SCF.h"
#include "mlir/Dialect/SCF/Transforms/Transforms.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/PatternMatch.h"
#include "mlir/Interfaces/SideEffectInterfaces.h"
#include "mlir/Pass/PassRegistry.h"
#include "mlir/Transforms/DialectConversion.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/Config/llvm-config.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>

using namespace mlir;
using namespace morva::scheduling;

/// Creates an `OpTy` at the builder's insertion point: `OpTy::create` from
/// LLVM 21 on, where the builder's own `create` is deprecated.
template <typename OpTy, typename... Args>
static OpTy createOp(OpBuilder &builder, Location loc, Args &&...args) {
#if LLVM_VERSION_MAJOR >= 21
  return OpTy::create(builder, loc, std::forward<Args>(args)...);
#else
  return builder.create<OpTy>(loc, std::forward<Args>(args)...);
#endif
}

/// Marks the identity casts that carry a value yielded unchanged; their
/// clones in the prologue, kernel and epilogue carry it too.
static constexpr llvm::StringLiteral forwardAttrName = "morva.forward";

/// The trip count of `loop` when its bounds and step are constants.
static std::optional<int64_t> getConstantTripCount(Operation *loop) {
  if (auto forOp = dyn_cast<affine::AffineForOp>(loop)) {
    if (!forOp.hasConstantBounds())
      return std::nullopt;
    int64_t range =
        forOp.getConstantUpperBound() - forOp.getConstantLowerBound();
    return range <= 0 ? 0 : llvm::divideCeil(range, forOp.getStepAsInt());
  }
  auto forOp = cast<scf::ForOp>(loop);
  std::optional<int64_t> lb = getConstantIntValue(forOp.getLowerBound());
  std::optional<int64_t> ub = getConstantIntValue(forOp.getUpperBound());
  std::optional<int64_t> step = getConstantIntValue(forOp.getStep());
  if (!lb || !ub || !step || *step <= 0)
    return std::nullopt;
  return *ub <= *lb ? 0 : llvm::divideCeil(*ub - *lb, *step);
}

/// The first operation of `body` that a predicated prologue or epilogue
/// could not guard (an operation with effects whose result has no zero
/// value for the skipped case), or null.
static Operation *findUnpredicable(Block &body) {
  Builder builder(body.getParentOp()->getContext());
  for (Operation &op : body.without_terminator()) {
    if (isPure(&op))
      continue;
    for (Type type : op.getResultTypes())
      if (!builder.getZeroAttr(type))
        return &op;
  }
  return nullptr;
}

/// Leaves both branches of `ifOp` one empty block, for the yields that the
/// caller makes: the builder leaves them without a block or ends them in an
/// empty yield, depending on the result types.
static void clearBranches(RewriterBase &rewriter, scf::IfOp ifOp) {
  for (Region *region : {&ifOp.getThenRegion(), &ifOp.getElseRegion()}) {
    if (region->empty())
      rewriter.createBlock(region);
    Block &block = region->front();
    if (!block.empty())
      rewriter.eraseOp(&block.back());
  }
}

/// Guards `op` by `pred`: an `scf.if` that runs it when `pred` holds and
/// yields zeros otherwise. Operations free of effects run unguarded, since
/// a value computed for a skipped iteration is never used.
static Operation *predicateOperation(RewriterBase &rewriter, Operation *op,
                                     Value pred) {
  if (isPure(op))
    return op;
  Location loc = op->getLoc();
  rewriter.setInsertionPoint(op);
  auto ifOp = createOp<scf::IfOp>(rewriter, loc, op->getResultTypes(), pred,
                                  /*withElseRegion=*/true);
  clearBranches(rewriter, ifOp);
  Block *thenBlock = &ifOp.getThenRegion().front();
  op->moveBefore(thenBlock, thenBlock->end());
  rewriter.setInsertionPointToEnd(thenBlock);
  auto thenYield = createOp<scf::YieldOp>(rewriter, loc, op->getResults());
  rewriter.setInsertionPointToEnd(&ifOp.getElseRegion().front());
  SmallVector<Value> zeros;
  for (Type type : op->getResultTypes())
    zeros.push_back(
        createOp<arith::ConstantOp>(rewriter, loc, rewriter.getZeroAttr(type)));
  createOp<scf::YieldOp>(rewriter, loc, zeros);
  for (auto [result, guarded] : llvm::zip(op->getResults(), ifOp.getResults()))
    result.replaceAllUsesExcept(guarded, thenYield);
  return ifOp;
}

/// The latency of `op`'s operator type in `prob`.
static unsigned getLatency(Problem &prob, Operation *op) {
  return prob.getLatency(*prob.getLinkedOperatorType(op)).value_or(0);
}

/// Step 3: replaces every yielded block argument of `body` by an identity
/// cast of it, registered in `prob` with latency 0 at the earliest start
/// time its value allows. The cast reads the argument one iteration after
/// the value it holds was made, so it starts no earlier than that value's
/// end less one II; its users read it one iteration later still, and the
/// original dependence (one more iteration apart) already held them that
/// far. Both ends are registered as dependences of distance 1. Returns the
/// casts in the order made.
static SmallVector<Operation *>
forwardYieldedArguments(CyclicProblem &prob, Block &body, Operation *yield) {
  SmallVector<Operation *> casts;
  unsigned ii = *prob.getInitiationInterval();
  unsigned numArgs = body.getNumArguments();
  // The iter_args follow the induction variable.
  unsigned firstIterArg = numArgs - yield->getNumOperands();
  OpBuilder builder(yield);
  Problem::OperatorType opr = prob.getOrInsertOperatorType(
      UnrealizedConversionCastOp::getOperationName());
  prob.setLatency(opr, 0);
  auto *chaining = dynamic_cast<ChainingProblem *>(&prob);
  if (chaining) {
    chaining->setIncomingDelay(opr, 0.0f);
    chaining->setOutgoingDelay(opr, 0.0f);
  }

  // An argument that holds another yielded argument waits for that one's
  // cast, so that its own cast can depend on it; a cycle of arguments alone
  // (`yield %b, %a`) is broken at its first member, all of them then being
  // free to start at 0.
  auto isBodyArgument = [&](Value value) {
    auto arg = dyn_cast<BlockArgument>(value);
    return arg && arg.getOwner() == &body;
  };
  bool force = false;
  while (true) {
    bool pending = false, progress = false;
    for (OpOperand &operand : yield->getOpOperands()) {
      if (!isBodyArgument(operand.get()))
        continue;
      pending = true;
      auto arg = cast<BlockArgument>(operand.get());
      Value held;
      if (arg.getArgNumber() >= firstIterArg)
        held = yield->getOperand(arg.getArgNumber() - firstIterArg);
      if (held && isBodyArgument(held) && !force)
        continue;
      force = false;
      // Without a source (the induction variable, a value from outside the
      // loop) the value is there from the start.
      Operation *source = held ? held.getDefiningOp() : nullptr;
      if (source && !prob.hasOperation(source))
        source = nullptr;
      unsigned start = 0;
      if (source) {
        unsigned ready = *prob.getStartTime(source) + getLatency(prob, source);
        start = ready > ii ? ready - ii : 0;
      }
      auto forward = createOp<UnrealizedConversionCastOp>(
          builder, arg.getLoc(), arg.getType(), ValueRange{arg});
      forward->setAttr(forwardAttrName, builder.getUnitAttr());
      prob.insertOperation(forward);
      prob.setLinkedOperatorType(forward, opr);
      prob.setStartTime(forward, start);
      if (chaining)
        chaining->setStartTimeInCycle(forward, 0.0f);
      if (source) {
        morva::scheduling::detail::Dependence dep(source, forward);
        (void)prob.insertDependence(dep);
        prob.setDistance(dep, 1);
      }
      // The iter_arg that the cast's value is yielded into is read one
      // iteration later; the dependences let `verify` check the start time.
      Value next = body.getArgument(firstIterArg + operand.getOperandNumber());
      for (Operation *user : next.getUsers()) {
        Operation *reader = body.findAncestorOpInBlock(*user);
        if (!reader || reader == yield || !prob.hasOperation(reader))
          continue;
        morva::scheduling::detail::Dependence dep(forward, reader);
        (void)prob.insertDependence(dep);
        prob.setDistance(dep, 1);
      }
      operand.set(forward->getResult(0));
      casts.push_back(forward);
      progress = true;
    }
    if (!pending)
      break;
    force = !progress;
  }
  return casts;
}

/// Undoes `forwardYieldedArguments` on a loop that stays as it was.
static void removeForwards(ArrayRef<Operation *> casts) {
  for (Operation *cast : casts) {
    cast->getResult(0).replaceAllUsesWith(cast->getOperand(0));
    cast->erase();
  }
}

/// Folds every forwarding cast nested in `root` into its operand.
static void foldForwards(Operation *root) {
  SmallVector<Operation *> casts;
  root->walk([&](UnrealizedConversionCastOp cast) {
    if (cast->hasAttr(forwardAttrName))
      casts.push_back(cast);
  });
  removeForwards(casts);
}

/// Step 4 for an `affine.for`: lowers `loop` to an `scf.for` and gives each
/// operation of the new body the stage of the affine operation it came
/// from, in the kernel order of `order` (the operations made from one, in
/// program order). The body's operations are told apart by their
/// locations, tagged with their place in `order` while the lowering runs.
static FailureOr<scf::ForOp>
lowerAffineLoop(affine::AffineForOp loop, ArrayRef<StagedOperation> order,
                std::vector<StagedOperation> &lowered) {
  MLIRContext *context = loop.getContext();
  Block *body = loop.getBody();
  llvm::DenseMap<Operation *, unsigned> place;
  for (auto [i, staged] : llvm::enumerate(order))
    place[staged.first] = i;
  for (Operation &op : body->without_terminator())
    op.setLoc(FusedLoc::get(
        context, {op.getLoc()},
        IntegerAttr::get(IndexType::get(context), place.lookup(&op))));
  auto untag = [](Location loc) -> std::optional<std::pair<Location, int64_t>> {
    auto fused = dyn_cast<FusedLoc>(loc);
    if (!fused || fused.getLocations().size() != 1)
      return std::nullopt;
    auto index = dyn_cast_or_null<IntegerAttr>(fused.getMetadata());
    if (!index || !index.getType().isIndex())
      return std::nullopt;
    return std::make_pair(fused.getLocations().front(), index.getInt());
  };

  Operation *next = loop->getNextNode();
  RewritePatternSet patterns(context);
  populateAffineToStdConversionPatterns(patterns);
  ConversionTarget target(*context);
  target.addIllegalDialect<affine::AffineDialect>();
  target.markUnknownOpDynamicallyLegal([](Operation *) { return true; });
  LogicalResult converted =
      applyPartialConversion(loop.getOperation(), target, std::move(patterns));
  // Whatever happened, no tag stays in the IR.
  Operation *scope = next->getParentOp();
  SmallVector<std::tuple<int64_t, unsigned, Operation *>> groups;
  auto forOp = dyn_cast_or_null<scf::ForOp>(next->getPrevNode());
  scope->walk([&](Operation *op) {
    if (auto tag = untag(op->getLoc())) {
      op->setLoc(tag->first);
      if (forOp && op->getBlock() == forOp.getBody())
        groups.emplace_back(tag->second, groups.size(), op);
    }
  });
  if (failed(converted) || !forOp)
    return failure();
  std::sort(groups.begin(), groups.end());
  lowered.clear();
  for (auto [index, position, op] : groups)
    lowered.emplace_back(op, order[index].second);
  if (lowered.size() != forOp.getBody()->getOperations().size() - 1)
    return failure();
  return forOp;
}

/// Puts `forOp` into the then-branch of an `scf.if` on whether it runs more
/// than `maxStage` iterations, with a copy of it in the else-branch, and
/// hands the results out of the `scf.if`.
static void versionByTripCount(RewriterBase &rewriter, scf::ForOp forOp,
                               unsigned maxStage) {
  Location loc = forOp.getLoc();
  rewriter.setInsertionPoint(forOp);
  // lb + maxStage * step < ub; the step of an scf.for is positive.
  Value stages = createOp<arith::MulIOp>(
      rewriter, loc, forOp.getStep(),
      createOp<arith::ConstantOp>(
          rewriter, loc,
          rewriter.getIntegerAttr(forOp.getStep().getType(), maxStage)));
  Value last =
      createOp<arith::AddIOp>(rewriter, loc, forOp.getLowerBound(), stages);
  Value enough = createOp<arith::CmpIOp>(
      rewriter, loc, arith::CmpIPredicate::slt, last, forOp.getUpperBound());
  auto ifOp = createOp<scf::IfOp>(rewriter, loc, forOp.getResultTypes(), enough,
                                  /*withElseRegion=*/true);
  clearBranches(rewriter, ifOp);
  rewriter.replaceAllUsesWith(forOp.getResults(), ifOp.getResults());
  Block *thenBlock = &ifOp.getThenRegion().front();
  Block *elseBlock = &ifOp.getElseRegion().front();
  rewriter.setInsertionPointToEnd(elseBlock);
  Operation *copy = rewriter.clone(*forOp);
  createOp<scf::YieldOp>(rewriter, loc, copy->getResults());
  forOp->moveBefore(thenBlock, thenBlock->end());
  rewriter.setInsertionPointToEnd(thenBlock);
  createOp<scf::YieldOp>(rewriter, loc, forOp.getResults());
}

namespace {

/// The epilogue form: peeled after the kernel, or predicated inside it.
enum class EpilogueForm { Peeled, Predicated };

/// The name of `form` as the `epilogue` option spells it.
llvm::StringRef getOptionValueName(EpilogueForm form) {
  return form == EpilogueForm::Peeled ? "peeled" : "predicated";
}

struct PipelineLoopsPass : public LoopSchedulePass<PipelineLoopsPass> {
  MLIR_DEFINE_EXPLICIT_INTERNAL_INLINE_TYPE_ID(PipelineLoopsPass)

  PipelineLoopsPass() = default;
  PipelineLoopsPass(const PipelineLoopsPass &other) : LoopSchedulePass(other) {}
  explicit PipelineLoopsPass(const PipelineLoopsOptions &options);

  StringRef getArgument() const final { return "morva-pipeline-loops"; }
  StringRef getDescription() const final {
    return "Modulo-schedule every innermost scf.for and affine.for loop and "
           "software-pipeline it by its schedule";
  }

  void getDependentDialects(DialectRegistry &registry) const override {
    // The lowering of affine loops, the predication and the casts.
    registry
        .insert<arith::ArithDialect, memref::MemRefDialect, scf::SCFDialect>();
  }

  Option<EpilogueForm, QuietParser<EpilogueForm>> epilogue{
      *this, "epilogue", llvm::cl::desc("The form of the epilogue"),
      llvm::cl::init(EpilogueForm::Peeled),
      llvm::cl::values(
          clEnumValN(EpilogueForm::Peeled, "peeled",
                     "Peeled after the kernel (default)"),
          clEnumValN(EpilogueForm::Predicated, "predicated",
                     "Run by the kernel, its late stages predicated"))};

  void runOnOperation() override;

private:
  void noteOwnInvalidValues() override {
    noteInvalidValue(*setup, epilogue, "peeled or predicated");
  }

  /// Pipelines the loop of `schedule`; false when it failed in a way that
  /// fails the pass.
  bool pipelineLoop(LoopSchedule &schedule);
};

} // namespace

PipelineLoopsPass::PipelineLoopsPass(const PipelineLoopsOptions &options)
    : LoopSchedulePass(options.schedule) {
  epilogue = options.predicatedEpilogue ? EpilogueForm::Predicated
                                        : EpilogueForm::Peeled;
}

void PipelineLoopsPass::runOnOperation() {
  if (reportSetupFault())
    return;
  // Step 1 for every loop first: the files describe the loops as they were
  // scheduled, and the transformation erases the operations that a problem
  // refers to.
  std::vector<LoopSchedule> scheduled;
  bool ok = scheduleLoops(
      "pipeline", scheduled, [](const LoopSchedule &) {},
      [](LoopLikeOpInterface) {});
  for (LoopSchedule &schedule : scheduled)
    ok &= pipelineLoop(schedule);
  if (!ok)
    signalPassFailure();
}

bool PipelineLoopsPass::pipelineLoop(LoopSchedule &schedule) {
  Operation *loopOp = schedule.loop;
  CyclicProblem &prob = *schedule.problem;
  unsigned ii = schedule.ii;
  Block &body = loopOp->getRegion(0).front();
  Operation *yield = body.getTerminator();

  // Step 2.
  std::optional<int64_t> tripCount = getConstantTripCount(loopOp);
  if (tripCount == 0) {
    loopOp->emitWarning() << "loop not pipelined: it runs no iteration";
    return true;
  }
  unsigned maxStage = 0;
  for (Operation *op : prob.getOperations())
    if (op != yield)
      maxStage = std::max(maxStage, *prob.getStartTime(op) / ii);
  if (maxStage == 0) {
    loopOp->emitWarning() << "loop not pipelined: its schedule at II " << ii
                          << " has 1 stage, so no iterations overlap";
    return true;
  }
  // Without a full kernel iteration nothing overlaps; MLIR 19 also hands
  // out wrong loop results for such trip counts.
  if (tripCount && *tripCount <= int64_t(maxStage)) {
    loopOp->emitWarning() << "loop not pipelined: it runs " << *tripCount
                          << (*tripCount == 1 ? " iteration" : " iterations")
                          << ", fewer than its " << maxStage + 1 << " stages";
    return true;
  }
  // Only a dynamic trip count or a predicated epilogue predicates anything.
  bool predicated = !tripCount || epilogue == EpilogueForm::Predicated;
  if (Operation *op = predicated ? findUnpredicable(body) : nullptr) {
    loopOp->emitWarning()
        << "loop not pipelined: '" << op->getName()
        << "' has effects and a result without a zero value, so it cannot "
           "be predicated in the prologue or the epilogue";
    return true;
  }

  // Step 3 and 4.
  SmallVector<Operation *> casts = forwardYieldedArguments(prob, body, yield);
  // The casts' start times are derived above; the problem confirms them.
  if (failed(prob.verify())) {
    removeForwards(casts);
    return false;
  }
  FailureOr<std::vector<StagedOperation>> order = computeKernelOrder(prob);
  if (failed(order)) {
    removeForwards(casts);
    return false;
  }
  std::vector<StagedOperation> kernel;
  for (StagedOperation &staged : *order)
    if (staged.first != yield)
      kernel.push_back(staged);

  scf::ForOp forOp;
  if (auto affineFor = dyn_cast<affine::AffineForOp>(loopOp)) {
    std::vector<StagedOperation> lowered;
    FailureOr<scf::ForOp> converted =
        lowerAffineLoop(affineFor, kernel, lowered);
    if (failed(converted)) {
      removeForwards(casts);
      loopOp->emitError() << "loop not pipelined: its affine operations "
                             "could not be lowered to scf and arith";
      return false;
    }
    forOp = *converted;
    kernel = std::move(lowered);
  } else {
    forOp = cast<scf::ForOp>(loopOp);
  }

  // Step 5.
  scf::PipeliningOption options;
  options.getScheduleFn =
      [&](scf::ForOp, std::vector<std::pair<Operation *, unsigned>> &fill) {
        fill = kernel;
      };
  // A loop whose trip count is unknown runs its prologue predicated on it;
  // MLIR 19 peels no epilogue of such a loop, so its epilogue is predicated
  // in the kernel.
  bool guarded = !tripCount;
  bool peeled = epilogue == EpilogueForm::Peeled && !guarded;
  options.peelEpilogue = peeled;
  options.supportDynamicLoops = true;
  options.predicateFn = predicateOperation;

  Location loc = forOp.getLoc();
  Operation *scope = forOp->getParentOp();
  IRRewriter rewriter(forOp.getContext());
  // With fewer iterations than stages, the predicated form of MLIR 19
  // stores what it should but returns loop results of iterations that did
  // not run: a loop whose results are used runs as it was then.
  bool versioned = guarded && !forOp->use_empty();
  if (versioned)
    versionByTripCount(rewriter, forOp, maxStage);
  // The transformation emits the prologue where the rewriter stands.
  rewriter.setInsertionPoint(forOp);
  bool modified = false;
  FailureOr<scf::ForOp> pipelined =
      scf::pipelineForLoop(rewriter, forOp, options, &modified);
  if (failed(pipelined)) {
    if (modified) {
      emitError(loc) << "loop pipelining failed after it changed the loop";
      return false;
    }
    removeForwards(casts);
    emitWarning(loc) << "loop not pipelined: MLIR's pipelining "
                        "transformation refused the schedule";
    return true;
  }
  foldForwards(scope);

  InFlightDiagnostic remark = emitRemark(loc);
  remark << "pipelined: II " << ii << ", " << maxStage + 1
         << " stages; prologue of " << maxStage
         << (maxStage == 1 ? " partial iteration" : " partial iterations");
  if (guarded)
    remark << " predicated on the trip count";
  if (peeled) {
    remark << ", epilogue of " << maxStage << " peeled";
  } else {
    remark << ", epilogue predicated in the kernel";
  }
  if (versioned)
    remark << "; " << maxStage << (maxStage == 1 ? " iteration" : " iterations")
           << " or fewer run the loop as it was";
  return true;
}

std::unique_ptr<Pass> morva::scheduling::createPipelineLoopsPass(
    const PipelineLoopsOptions &options) {
  return std::make_unique<PipelineLoopsPass>(options);
}

void morva::scheduling::registerPipelineLoopsPass() {
  PassRegistration<PipelineLoopsPass>();
}
