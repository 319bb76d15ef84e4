//===- ScheduleAttributes.cpp - A problem's solution as IR attributes -----===//
//
// Writes the solution of a problem built from the IR into attributes of its
// operations, and reads it back into a problem built again from the same IR,
// so that a tool can check a schedule it wrote earlier.
//
// The terminator of a loop body needs a second place: the custom form of
// `scf.for` and `affine.for` without iter_args does not print the body's
// terminator, and a parser recreates it without attributes. A custom form
// can only elide a terminator without operands (their values would be
// lost), so the schedule attributes of such a terminator are copied into
// one dictionary on the loop (`attrs::terminator`), which every form
// prints; the reader takes the terminator's own attributes where they
// survived and the copies otherwise, and rejects the two when they
// disagree (as in the generic form, which prints both).
//
//===----------------------------------------------------------------------===//

#include "scheduling/IR/ProblemBuilders.h"

#include "mlir/IR/Builders.h"
#include "mlir/IR/BuiltinAttributes.h"
#include "mlir/IR/Diagnostics.h"
#include "llvm/ADT/STLExtras.h"

#include <cmath>

using namespace mlir;
using namespace morva::scheduling;

/// The block of the containing operation that holds the operations of
/// `prob` (a loop's body); null when they are not held by one of its blocks.
static Block *getBody(Problem &prob) {
  if (prob.getOperations().empty())
    return nullptr;
  Block *block = prob.getOperations().front()->getBlock();
  if (!block || block->getParentOp() != prob.getContainingOp())
    return nullptr;
  return block;
}

/// The terminator of the body of `prob` when it is an operation of `prob`.
static Operation *getBodyTerminator(Problem &prob) {
  Block *body = getBody(prob);
  if (!body || !body->mightHaveTerminator())
    return nullptr;
  Operation *terminator = &body->back();
  return prob.hasOperation(terminator) ? terminator : nullptr;
}

/// The attributes of an operation that hold its part of the solution, in
/// the order of `attrs::terminator`'s entries.
static constexpr llvm::StringLiteral operationAttrNames[] = {
    attrs::startTime, attrs::startTimeInCycle};

//===----------------------------------------------------------------------===//
// Writing
//===----------------------------------------------------------------------===//

void morva::scheduling::writeScheduleAttributes(Problem &prob) {
  Operation *containingOp = prob.getContainingOp();
  Builder builder(containingOp->getContext());
  auto setOrRemove = [](Operation *op, llvm::StringRef name, Attribute value) {
    if (value)
      op->setAttr(name, value);
    else
      op->removeAttr(name);
  };

  for (Operation *op : prob.getOperations()) {
    std::optional<unsigned> time = prob.getStartTime(op);
    setOrRemove(op, attrs::startTime,
                time ? builder.getI64IntegerAttr(*time) : Attribute());
  }
  if (auto *chaining = dynamic_cast<ChainingProblem *>(&prob))
    for (Operation *op : prob.getOperations()) {
      std::optional<float> time = chaining->getStartTimeInCycle(op);
      setOrRemove(op, attrs::startTimeInCycle,
                  time ? builder.getF32FloatAttr(*time) : Attribute());
    }
  if (auto *cyclic = dynamic_cast<CyclicProblem *>(&prob)) {
    std::optional<unsigned> ii = cyclic->getInitiationInterval();
    setOrRemove(containingOp, attrs::initiationInterval,
                ii ? builder.getI64IntegerAttr(*ii) : Attribute());
  }

  // The copies of the attributes of a terminator that a custom form may
  // elide, just written.
  if (!getBody(prob))
    return;
  NamedAttrList copies;
  Operation *terminator = getBodyTerminator(prob);
  if (terminator && terminator->getNumOperands() == 0)
    for (llvm::StringRef name : operationAttrNames)
      if (Attribute value = terminator->getAttr(name))
        copies.append(name, value);
  setOrRemove(containingOp, attrs::terminator,
              copies.empty() ? Attribute()
                             : copies.getDictionary(builder.getContext()));
}

void morva::scheduling::removeScheduleAttributes(Operation *containingOp) {
  containingOp->removeAttr(attrs::initiationInterval);
  containingOp->removeAttr(attrs::terminator);
  for (Region &region : containingOp->getRegions())
    for (Block &block : region)
      for (Operation &op : block)
        for (llvm::StringRef name : operationAttrNames)
          op.removeAttr(name);
}

//===----------------------------------------------------------------------===//
// Reading
//===----------------------------------------------------------------------===//

namespace {

/// One read of the schedule attributes of a problem. Every fault is
/// reported where it is found and noted, and reading goes on, so that one
/// run shows every fault.
class ScheduleReader {
public:
  explicit ScheduleReader(Problem &prob)
      : prob(prob), containingOp(prob.getContainingOp()),
        cyclic(dynamic_cast<CyclicProblem *>(&prob)),
        chaining(dynamic_cast<ChainingProblem *>(&prob)) {}

  LogicalResult read();

private:
  /// Reads `attrs::terminator`: a dictionary of the terminator's
  /// attributes, on a problem that has a body terminator.
  void readTerminatorCopies();
  void readInitiationInterval();
  void readStartTimes();
  void readStartTimesInCycle();

  /// The attribute `name` of `op`, or its copy in `attrs::terminator` for
  /// the terminator; `carrier` is set to the operation that holds it. Null
  /// when neither is there (`reportMissing`) or a copy differs from the
  /// terminator's own attribute, reported either way.
  Attribute lookUp(Operation *op, llvm::StringRef name, Operation *&carrier);
  /// How the attribute `name` of `carrier` is named in a message.
  std::string describe(Operation *carrier, llvm::StringRef name) const;

  std::optional<unsigned> readUnsigned(Operation *carrier, llvm::StringRef name,
                                       Attribute attr);
  /// Reports that `op` has no attribute `name`; for the terminator, whose
  /// custom form may not be printed, on the containing operation, and not
  /// at all when `attrs::terminator` was malformed, which is the fault.
  void reportMissing(Operation *op, llvm::StringRef name);

  void fail() { ok = false; }

  Problem &prob;
  Operation *containingOp;
  CyclicProblem *cyclic;
  ChainingProblem *chaining;
  Operation *terminator = nullptr;
  DictionaryAttr copies;
  /// Whether `attrs::terminator` is there but could not be read.
  bool copiesMalformed = false;
  bool ok = true;
};

} // namespace

std::string ScheduleReader::describe(Operation *carrier,
                                     llvm::StringRef name) const {
  // The containing operation carries the body's attributes only as copies.
  if (carrier == containingOp && llvm::is_contained(operationAttrNames, name))
    return ("'" + name + "' in '" + attrs::terminator + "'").str();
  return ("'" + name + "'").str();
}

void ScheduleReader::reportMissing(Operation *op, llvm::StringRef name) {
  fail();
  if (op != terminator) {
    op->emitError() << "has no '" << name << "'";
    return;
  }
  if (!copiesMalformed)
    containingOp->emitError() << "its terminator has no '" << name
                              << "', nor has '" << attrs::terminator << "' one";
}

Attribute ScheduleReader::lookUp(Operation *op, llvm::StringRef name,
                                 Operation *&carrier) {
  carrier = op;
  Attribute own = op->getAttr(name);
  Attribute copy = op == terminator && copies ? copies.get(name) : Attribute();
  if (own && copy && own != copy) {
    op->emitError() << "'" << name << "' is " << own << ", but its copy in '"
                    << attrs::terminator << "' of the containing operation is "
                    << copy;
    fail();
    return {};
  }
  if (own)
    return own;
  if (!copy) {
    reportMissing(op, name);
    return {};
  }
  carrier = containingOp;
  return copy;
}

std::optional<unsigned> ScheduleReader::readUnsigned(Operation *carrier,
                                                     llvm::StringRef name,
                                                     Attribute attr) {
  auto intAttr = dyn_cast<IntegerAttr>(attr);
  if (intAttr && !intAttr.getType().isInteger(1)) {
    llvm::APInt value = intAttr.getValue();
    bool negative =
        !intAttr.getType().isUnsignedInteger() && value.isNegative();
    if (!negative && value.getActiveBits() <= 32)
      return static_cast<unsigned>(value.getZExtValue());
  }
  carrier->emitError() << describe(carrier, name)
                       << " must be an integer in [0, 2^32), got " << attr;
  fail();
  return std::nullopt;
}

void ScheduleReader::readTerminatorCopies() {
  Attribute attr = containingOp->getAttr(attrs::terminator);
  if (!attr)
    return;
  copiesMalformed = true;
  auto dict = dyn_cast<DictionaryAttr>(attr);
  if (!dict) {
    containingOp->emitError()
        << "'" << attrs::terminator << "' must be a dictionary, got " << attr;
    return fail();
  }
  if (!terminator) {
    containingOp->emitError()
        << "'" << attrs::terminator
        << "' is only valid on an operation whose body's terminator is "
           "scheduled";
    return fail();
  }
  bool keysOk = true;
  for (NamedAttribute entry : dict)
    if (!llvm::is_contained(operationAttrNames, entry.getName().getValue())) {
      containingOp->emitError()
          << "'" << attrs::terminator << "' has unknown key '"
          << entry.getName().getValue() << "'; expected '" << attrs::startTime
          << "' or '" << attrs::startTimeInCycle << "'";
      keysOk = false;
    }
  if (!keysOk)
    return fail();
  copies = dict;
  copiesMalformed = false;
}

void ScheduleReader::readInitiationInterval() {
  Attribute attr = containingOp->getAttr(attrs::initiationInterval);
  if (!cyclic) {
    if (attr) {
      containingOp->emitError()
          << "'" << attrs::initiationInterval
          << "' belongs to a cyclic problem, which this one is not";
      fail();
    }
    return;
  }
  if (!attr) {
    containingOp->emitError() << "has no '" << attrs::initiationInterval << "'";
    return fail();
  }
  if (std::optional<unsigned> ii =
          readUnsigned(containingOp, attrs::initiationInterval, attr))
    cyclic->setInitiationInterval(*ii);
}

void ScheduleReader::readStartTimes() {
  for (Operation *op : prob.getOperations()) {
    Operation *carrier;
    Attribute attr = lookUp(op, attrs::startTime, carrier);
    if (!attr)
      continue;
    if (std::optional<unsigned> time =
            readUnsigned(carrier, attrs::startTime, attr))
      prob.setStartTime(op, *time);
  }
}

void ScheduleReader::readStartTimesInCycle() {
  auto hasInCycle = [&](Operation *op) {
    return op->hasAttr(attrs::startTimeInCycle) ||
           (op == terminator && copies && copies.get(attrs::startTimeInCycle));
  };
  auto withInCycle = llvm::find_if(prob.getOperations(), hasInCycle);
  if (!chaining) {
    // One fault however many operations carry it: the schedule is of
    // another class than the problem.
    if (withInCycle != prob.getOperations().end()) {
      Operation *op = *withInCycle;
      Operation *carrier =
          op->hasAttr(attrs::startTimeInCycle) ? op : containingOp;
      carrier->emitError()
          << describe(carrier, attrs::startTimeInCycle)
          << " belongs to a chaining schedule (one computed with a cycle "
             "time), and this problem has no delays";
      fail();
    }
    return;
  }
  if (withInCycle == prob.getOperations().end()) {
    containingOp->emitError()
        << "no operation has a '" << attrs::startTimeInCycle
        << "', which a chaining problem (one with a cycle time) needs";
    return fail();
  }

  for (Operation *op : prob.getOperations()) {
    Operation *carrier;
    Attribute attr = lookUp(op, attrs::startTimeInCycle, carrier);
    if (!attr)
      continue;
    auto floatAttr = dyn_cast<FloatAttr>(attr);
    // No scheduler writes a time that is not finite, and the solution check,
    // which only asks for a non-negative one, would let +inf through.
    float time =
        floatAttr ? static_cast<float>(floatAttr.getValueAsDouble()) : 0.0f;
    if (!floatAttr || !std::isfinite(time)) {
      carrier->emitError() << describe(carrier, attrs::startTimeInCycle)
                           << " must be a finite 32-bit float, got " << attr;
      fail();
      continue;
    }
    chaining->setStartTimeInCycle(op, time);
  }
}

LogicalResult ScheduleReader::read() {
  terminator = getBodyTerminator(prob);
  readTerminatorCopies();
  readInitiationInterval();
  readStartTimes();
  readStartTimesInCycle();
  return success(ok);
}

LogicalResult morva::scheduling::readScheduleAttributes(Problem &prob) {
  return ScheduleReader(prob).read();
}
