//===- LoopSchedules.cpp - Loop schedules among problem files -----------===//

#include "LoopSchedules.h"
#include "FormatNames.h"

#include "scheduling/IR/ProblemBuilders.h"

#include "mlir/IR/Location.h"
#include "mlir/Interfaces/LoopLikeInterface.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/Support/raw_ostream.h"

using namespace mlir;
using namespace morva::scheduling;

/// The schedule attributes of a loop, and of the operations of its body.
static constexpr llvm::StringLiteral loopAttrNames[] = {
    attrs::initiationInterval, attrs::terminator};
static constexpr llvm::StringLiteral bodyAttrNames[] = {
    attrs::startTime, attrs::startTimeInCycle};

bool morva::scheduling::isLoopScheduleAttr(Operation *op,
                                           llvm::StringRef attrName) {
  if (llvm::is_contained(loopAttrNames, attrName))
    return isa<LoopLikeOpInterface>(op);
  if (llvm::is_contained(bodyAttrNames, attrName)) {
    // Only the direct parent counts: an operation inside an `scf.if` within a loop body is not in
    // the loop's own body. The null test covers an operation with no parent, such as a top-level
    // module.
    Operation *parent = op->getParentOp();
    return parent && isa<LoopLikeOpInterface>(parent);
  }
  return false;
}

bool morva::scheduling::hasLoopSchedules(Operation *root) {
  WalkResult result = root->walk<WalkOrder::PreOrder>([](Operation *op) {
    // Skipping works only because the walk is pre-order: the problem operation is met before its
    // regions, so nothing nested in it is visited.
    if (op->hasAttr(names::problem))
      return WalkResult::skip();
    for (NamedAttribute attr : op->getAttrs())
      if (isLoopScheduleAttr(op, attr.getName().getValue()))
        return WalkResult::interrupt();
    return WalkResult::advance();
  });
  return result.wasInterrupted();
}

/// Whether `loop` or an operation of its body carries schedule attributes.
static bool carriesSchedule(Operation *loop) {
  auto carries = [](Operation *op, llvm::ArrayRef<llvm::StringLiteral> names) {
    return llvm::any_of(names,
                        [&](llvm::StringRef n) { return op->hasAttr(n); });
  };
  if (carries(loop, loopAttrNames))
    return true;
  // Looks one level deep, matching the parent test of `isLoopScheduleAttr`. The body of a nested
  // loop is judged when the walk in `readLoopSchedules` reaches that loop itself.
  for (Region &region : loop->getRegions())
    for (Block &block : region)
      for (Operation &op : block)
        if (carries(&op, bodyAttrNames))
          return true;
  return false;
}

std::string LoopScheduleInstance::getHeading() const {
  std::string text;
  llvm::raw_string_ostream os(text);
  os << "loop " << loop->getName() << " at ";
  if (auto loc = dyn_cast<FileLineColLoc>(loop->getLoc()))
    os << loc.getFilename().getValue() << ":" << loc.getLine() << ":"
       << loc.getColumn();
  else
    os << loop->getLoc();
  // `readLoopSchedule` creates just two problem classes, so this one cast is enough to tell them
  // apart.
  os << " ("
     << (dynamic_cast<ChainingProblem *>(problem.get()) ? "chaining-cyclic"
                                                        : "modulo")
     << ")";
  return os.str();
}

std::string LoopScheduleInstance::getOperationName(Operation *op) const {
  // Counts from zero in block order, so the third operation of the body is named `#2`. `op` must
  // be in a block, since `getBlock()` is dereferenced.
  unsigned position = 0;
  for (Operation &other : *op->getBlock()) {
    if (&other == op)
      break;
    ++position;
  }
  return ("#" + llvm::Twine(position) + " " + op->getName().getStringRef())
      .str();
}

/// Whether the schedule of `loop` has start times in cycle, so that it was
/// computed for a chaining cyclic problem.
static bool hasStartTimesInCycle(Operation *loop) {
  // The loop's `attrs::terminator` dictionary is checked too, so a start time in cycle recorded
  // only there still selects the chaining class.
  if (auto copies = loop->getAttrOfType<DictionaryAttr>(attrs::terminator))
    if (copies.get(attrs::startTimeInCycle))
      return true;
  for (Region &region : loop->getRegions())
    for (Block &block : region)
      for (Operation &op : block)
        if (op.hasAttr(attrs::startTimeInCycle))
          return true;
  return false;
}

/// Builds the problem of `loop` with `model` as the class its schedule
/// belongs to, and reads the schedule.
static FailureOr<std::unique_ptr<Problem>>
readLoopSchedule(LoopLikeOpInterface loop, const TargetModel &model) {
  Operation *loopOp = loop.getOperation();
  // Generic over the pointer type, so that `buildProblemFromLoop` receives the concrete problem
  // class; the result is converted to the base class only once the schedule has been read.
  auto build = [&](auto prob) -> FailureOr<std::unique_ptr<Problem>> {
    if (failed(buildProblemFromLoop(*prob, loop, model)) ||
        failed(readScheduleAttributes(*prob)))
      return failure();
    return std::unique_ptr<Problem>(std::move(prob));
  };
  if (hasStartTimesInCycle(loopOp))
    return build(std::make_unique<ChainingCyclicProblem>(loopOp));
  return build(std::make_unique<ModuloProblem>(loopOp));
}

LogicalResult morva::scheduling::readLoopSchedules(
    Operation *root, const TargetModel &model,
    std::vector<std::unique_ptr<LoopScheduleInstance>> &loops) {
  // A failure is remembered here instead of interrupting the walk, so later loops are still read
  // and appended.
  bool ok = true;
  root->walk<WalkOrder::PreOrder>([&](Operation *op) {
    if (op->hasAttr(names::problem))
      return WalkResult::skip();
    auto loop = dyn_cast<LoopLikeOpInterface>(op);
    if (!loop || !carriesSchedule(op))
      return WalkResult::advance();
    FailureOr<std::unique_ptr<Problem>> prob = readLoopSchedule(loop, model);
    if (failed(prob)) {
      ok = false;
      return WalkResult::advance();
    }
    // The instance owns its problem but merely points to the loop, so it must not be used after
    // the loop is erased.
    loops.push_back(std::make_unique<LoopScheduleInstance>(
        LoopScheduleInstance{op, std::move(*prob)}));
    // Advancing into a loop already read lets a scheduled loop nested in it get its own instance,
    // placed after the outer one.
    return WalkResult::advance();
  });
  return success(ok);
}
