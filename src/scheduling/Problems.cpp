//===- Problems.cpp - Modelling of scheduling problems --------------------===//
//
// Components, properties, input checks, solution checks and property reports
// of the six problem classes.
//
// The checks compare sums and products of unsigned 32-bit properties. They
// are computed in 64 bits, where they cannot wrap around, so that a large
// latency, distance or initiation interval can never make a violated
// constraint look satisfied, and messages show the true values.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Problems.h"
#include "ProblemInternals.h"
#include "LibraryDiagnostics.h"
#include "SchedulerChecks.h"

#include "mlir/IR/Diagnostics.h"
#include "llvm/ADT/Hashing.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;
using mlir::failure;
using mlir::FailureOr;
using mlir::success;

//===----------------------------------------------------------------------===//
// Dependence
//===----------------------------------------------------------------------===//

Operation *Dependence::getSource() const {
  // The tag of the second word tells the kinds apart, also when an end is
  // null.
  if (llvm::isa<Operation *>(second))
    return auxSrc;
  if (OpOperand *defUse = getDefUse())
    return defUse->get().getDefiningOp();
  return nullptr;
}

Operation *Dependence::getDestination() const {
  if (llvm::isa<Operation *>(second))
    return getAuxDst();
  if (OpOperand *defUse = getDefUse())
    return defUse->getOwner();
  return nullptr;
}

std::optional<unsigned> Dependence::getSourceIndex() const {
  OpOperand *defUse = getDefUse();
  if (!defUse)
    return std::nullopt;
  // A block argument has no defining operation, hence no result number.
  if (auto result = llvm::dyn_cast<mlir::OpResult>(defUse->get()))
    return result.getResultNumber();
  return std::nullopt;
}

std::optional<unsigned> Dependence::getDestinationIndex() const {
  if (OpOperand *defUse = getDefUse())
    return defUse->getOperandNumber();
  return std::nullopt;
}

Dependence::TupleRepr Dependence::getAsTuple() const {
  return TupleRepr(getSource(), getDestination(), getSourceIndex(),
                   getDestinationIndex());
}

bool Dependence::operator==(const Dependence &other) const {
  // A def-use dependence with an operand is the only kind with a destination
  // index, and two of them have equal identities exactly when they are the
  // same operand (its owner and operand number). This keeps the comparison
  // of the enumeration with its end to a few word compares.
  bool defUse = isDefUse();
  if (defUse != other.isDefUse())
    return false;
  if (defUse)
    return getDefUse() == other.getDefUse();
  // Neither has indices.
  return getSource() == other.getSource() &&
         getDestination() == other.getDestination();
}

//===----------------------------------------------------------------------===//
// DenseMapInfo<Dependence>
//===----------------------------------------------------------------------===//

// The special keys are auxiliary dependences between the special pointer
// keys of LLVM's hash maps, which no operation lives at. The tuple of an
// auxiliary dependence is made of its two words alone, so neither hashing nor
// comparing them dereferences anything.

Dependence llvm::DenseMapInfo<Dependence>::getEmptyKey() {
  Operation *key = DenseMapInfo<Operation *>::getEmptyKey();
  return Dependence(key, key);
}

Dependence llvm::DenseMapInfo<Dependence>::getTombstoneKey() {
  Operation *key = DenseMapInfo<Operation *>::getTombstoneKey();
  return Dependence(key, key);
}

unsigned llvm::DenseMapInfo<Dependence>::getHashValue(const Dependence &val) {
  // Consistent with the identity: a def-use dependence is its operand, any
  // other dependence its two ends (see `Dependence::operator==`).
  if (val.isDefUse())
    return DenseMapInfo<OpOperand *>::getHashValue(val.getDefUse());
  return static_cast<unsigned>(
      llvm::hash_combine(val.getSource(), val.getDestination()));
}

bool llvm::DenseMapInfo<Dependence>::isEqual(const Dependence &lhs,
                                             const Dependence &rhs) {
  return lhs == rhs;
}

//===----------------------------------------------------------------------===//
// DependenceIterator
//===----------------------------------------------------------------------===//

DependenceIterator::DependenceIterator(Problem &problem, Operation *op,
                                       bool end)
    : problem(problem), op(op), operandIdx(0), auxSrcIdx(0), auxSrcs(nullptr),
      dep() {
  if (end || !op)
    return;

  auto it = problem.auxDependences.find(op);
  if (it != problem.auxDependences.end())
    auxSrcs = &it->second;

  findNextDependence();
}

void DependenceIterator::findNextDependence() {
  // 1. Def-use dependences, in operand order, from registered operations.
  while (operandIdx < op->getNumOperands()) {
    OpOperand &operand = op->getOpOperand(operandIdx);
    ++operandIdx;
    Operation *def = operand.get().getDefiningOp();
    if (def && problem.hasOperation(def)) {
      dep = Dependence(&operand);
      return;
    }
  }

  // 2. Auxiliary dependences, in first-insertion order of their sources.
  if (auxSrcs && auxSrcIdx < auxSrcs->size()) {
    dep = Dependence((*auxSrcs)[auxSrcIdx], op);
    ++auxSrcIdx;
    return;
  }

  // 3. The end.
  dep = Dependence();
}

void ProblemInternals::enumerateDependences(Problem &prob,
                                            IndexedDependences &result) {
  llvm::ArrayRef<Operation *> operations = prob.getOperations();
  result.begin.clear();
  result.entries.clear();
  result.begin.reserve(operations.size() + 1);
  // Most operations have a few operands; a guess spares most regrowth.
  result.entries.reserve(2 * operations.size());
  for (Operation *op : operations) {
    result.begin.push_back(result.entries.size());
    // The order of `DependenceIterator`: def-use dependences from registered
    // operations in operand order, then the auxiliary ones.
    llvm::MutableArrayRef<OpOperand> operands = op->getOpOperands();
    for (unsigned k = 0, e = operands.size(); k < e; ++k) {
      Operation *def = operands[k].get().getDefiningOp();
      if (!def)
        continue;
      auto it = prob.operationIndex.find(def);
      if (it != prob.operationIndex.end())
        result.entries.push_back({it->second, k});
    }
    for (Operation *src : getAuxiliarySources(prob, op)) {
      std::optional<unsigned> index = lookupOperationIndex(prob, src);
      assert(index && "inserting a dependence registers its source");
      result.entries.push_back(
          {*index, IndexedDependences::Entry::kAuxiliary});
    }
  }
  result.begin.push_back(result.entries.size());
}

//===----------------------------------------------------------------------===//
// Problem: components and properties
//===----------------------------------------------------------------------===//

Problem::~Problem() = default;

LogicalResult Problem::insertDependence(Dependence dep) {
  Operation *src = dep.getSource();
  Operation *dst = dep.getDestination();
  if (!src || !dst)
    return failure();

  if (dep.isAuxiliary())
    auxDependences[dst].insert(src);

  insertOperation(src);
  insertOperation(dst);
  return success();
}

DependenceRange Problem::getDependences(Operation *op) {
  return DependenceRange(DependenceIterator(*this, op, /*end=*/false),
                         DependenceIterator(*this, op, /*end=*/true));
}

Problem::OperatorType Problem::getOrInsertOperatorType(llvm::StringRef name) {
  OperatorType opr(mlir::StringAttr::get(containingOp->getContext(), name));
  operatorTypes.insert(opr);
  return opr;
}

Problem::ResourceType Problem::getOrInsertResourceType(llvm::StringRef name) {
  ResourceType rsrc(mlir::StringAttr::get(containingOp->getContext(), name));
  resourceTypes.insert(rsrc);
  return rsrc;
}

/// The value of `key` in a property map, empty when the map has no entry or
/// an entry without a value.
template <typename MapT, typename KeyT>
static auto lookupProperty(const MapT &map, const KeyT &key)
    -> decltype(map.begin()->second) {
  auto it = map.find(key);
  if (it == map.end())
    return std::nullopt;
  return it->second;
}

std::optional<Problem::OperatorType>
Problem::getLinkedOperatorType(Operation *op) {
  return lookupProperty(linkedOperatorType, op);
}

std::optional<llvm::SmallVector<Problem::ResourceType>>
Problem::getLinkedResourceTypes(Operation *op) {
  auto it = linkedResourceTypes.find(op);
  if (it == linkedResourceTypes.end() || !it->second)
    return std::nullopt;
  return llvm::SmallVector<ResourceType>(it->second->begin(),
                                         it->second->end());
}

void Problem::setLinkedResourceTypes(Operation *op,
                                     llvm::SmallVector<ResourceType> types) {
  linkedResourceTypes[op] =
      llvm::SmallVector<ResourceType, 6>(types.begin(), types.end());
}

std::optional<unsigned> Problem::getStartTime(Operation *op) {
  return lookupProperty(startTime, op);
}

std::optional<unsigned> Problem::getLatency(OperatorType opr) {
  return lookupProperty(latency, opr);
}

std::optional<unsigned> Problem::getEndTime(Operation *op) {
  std::optional<unsigned> start = getStartTime(op);
  std::optional<OperatorType> opr = getLinkedOperatorType(op);
  if (!start || !opr)
    return std::nullopt;
  std::optional<unsigned> lat = getLatency(*opr);
  if (!lat)
    return std::nullopt;
  uint64_t end = uint64_t(*start) + *lat;
  if (end > std::numeric_limits<unsigned>::max())
    return std::nullopt;
  return static_cast<unsigned>(end);
}

//===----------------------------------------------------------------------===//
// Property reports
//===----------------------------------------------------------------------===//

static std::string formatUnsigned(unsigned value) {
  return std::to_string(value);
}

static std::string formatFloat(float value) {
  std::string text;
  llvm::raw_string_ostream os(text);
  os << llvm::format("%f", static_cast<double>(value));
  return os.str();
}

PropertyList Problem::getProperties(Operation *op) {
  PropertyList props;
  if (std::optional<OperatorType> opr = getLinkedOperatorType(op))
    props.emplace_back("linkedOpr", opr->getAttr().getValue().str());
  if (std::optional<unsigned> time = getStartTime(op))
    props.emplace_back("startTime", formatUnsigned(*time));
  return props;
}

PropertyList Problem::getProperties(Dependence dep) { return {}; }

PropertyList Problem::getProperties(OperatorType opr) {
  PropertyList props;
  if (std::optional<unsigned> lat = getLatency(opr))
    props.emplace_back("latency", formatUnsigned(*lat));
  return props;
}

PropertyList Problem::getProperties() { return {}; }

PropertyList Problem::getProperties(ResourceType rsrc) { return {}; }

//===----------------------------------------------------------------------===//
// Problem: checks
//===----------------------------------------------------------------------===//

LogicalResult Problem::checkLinkedOperatorType(Operation *op) {
  std::optional<OperatorType> opr = getLinkedOperatorType(op);
  if (!opr)
    return detail::emitError(op, "Operation is not linked to an operator type");
  if (!hasOperatorType(*opr))
    return detail::emitError(op, "Operation uses an unregistered operator type");
  return success();
}

LogicalResult Problem::checkLatency(Operation *op) {
  std::optional<OperatorType> opr = getLinkedOperatorType(op);
  if (!opr)
    return detail::emitError(containingOp, 
        "Operation is missing a linked operator type");
  if (!getLatency(*opr))
    return detail::emitError(containingOp)
           << "Operator type '" << opr->getAttr().getValue()
           << "' has no latency";
  return success();
}

LogicalResult Problem::check() {
  for (Operation *op : getOperations()) {
    if (failed(checkLinkedOperatorType(op)) || failed(checkLatency(op)))
      return failure();
  }
  return success();
}

LogicalResult Problem::verifyStartTime(Operation *op) {
  if (!getStartTime(op))
    return detail::emitError(op, "Operation has no start time");
  return success();
}

FailureOr<unsigned>
morva::scheduling::detail::getSourceLatency(Problem &prob, Operation *src) {
  std::optional<Problem::OperatorType> opr = prob.getLinkedOperatorType(src);
  if (!opr) {
    detail::emitError(src, "Operation is not linked to an operator type");
    return failure();
  }
  std::optional<unsigned> lat = prob.getLatency(*opr);
  if (!lat) {
    detail::emitError(prob.getContainingOp())
        << "Operator type '" << opr->getAttr().getValue()
        << "' has no latency";
    return failure();
  }
  return *lat;
}

/// The start times and the source latency that a precedence constraint
/// relates.
namespace {
struct PrecedenceInputs {
  Operation *src;
  Operation *dst;
  unsigned srcStart;
  unsigned srcLatency;
  unsigned dstStart;
};
} // namespace

/// Reads the inputs of `dep`'s precedence constraint, reporting what is
/// missing as `verify()` would. Yields `std::nullopt` inside the success for
/// a dependence without two ends, which constrains nothing.
static FailureOr<std::optional<PrecedenceInputs>>
readPrecedenceInputs(Problem &prob, Dependence dep) {
  Operation *src = dep.getSource();
  Operation *dst = dep.getDestination();
  if (!src || !dst)
    return std::optional<PrecedenceInputs>();

  std::optional<unsigned> srcStart = prob.getStartTime(src);
  if (!srcStart) {
    (void)prob.Problem::verifyStartTime(src);
    return failure();
  }
  std::optional<unsigned> dstStart = prob.getStartTime(dst);
  if (!dstStart) {
    (void)prob.Problem::verifyStartTime(dst);
    return failure();
  }
  FailureOr<unsigned> srcLatency = detail::getSourceLatency(prob, src);
  if (failed(srcLatency))
    return failure();
  return std::optional<PrecedenceInputs>(
      PrecedenceInputs{src, dst, *srcStart, *srcLatency, *dstStart});
}

/// Emits the common head of a precedence violation: pieces 1 to 9.
static mlir::InFlightDiagnostic
emitPrecedenceViolation(Problem &prob, const PrecedenceInputs &in,
                        uint64_t available) {
  mlir::InFlightDiagnostic diag = detail::emitError(prob.getContainingOp());
  diag << "Precedence violated for dependence."
       << "\n  from: " << *in.src << ", result available in t=" << available
       << "\n  to:   " << *in.dst << ", starts in t=" << in.dstStart;
  return diag;
}

LogicalResult Problem::verifyPrecedence(Dependence dep) {
  FailureOr<std::optional<PrecedenceInputs>> in =
      readPrecedenceInputs(*this, dep);
  if (failed(in))
    return failure();
  if (!*in)
    return success();

  uint64_t available = uint64_t((*in)->srcStart) + (*in)->srcLatency;
  if (available <= (*in)->dstStart)
    return success();
  return emitPrecedenceViolation(*this, **in, available);
}

LogicalResult Problem::verify() {
  for (Operation *op : getOperations())
    if (failed(verifyStartTime(op)))
      return failure();

  for (Operation *op : getOperations())
    for (Dependence dep : getDependences(op))
      if (failed(verifyPrecedence(dep)))
        return failure();

  return success();
}

//===----------------------------------------------------------------------===//
// CyclicProblem
//===----------------------------------------------------------------------===//

CyclicProblem::~CyclicProblem() = default;

std::optional<unsigned> CyclicProblem::getDistance(Dependence dep) {
  return lookupProperty(distance, dep);
}

PropertyList CyclicProblem::getProperties(Dependence dep) {
  PropertyList props = Problem::getProperties(dep);
  if (std::optional<unsigned> dist = getDistance(dep))
    props.emplace_back("distance", formatUnsigned(*dist));
  return props;
}

PropertyList CyclicProblem::getProperties() {
  PropertyList props = Problem::getProperties();
  if (std::optional<unsigned> ii = getInitiationInterval())
    props.emplace_back("II", formatUnsigned(*ii));
  return props;
}

LogicalResult CyclicProblem::verifyPrecedence(Dependence dep) {
  // Called on its own, the step cannot rely on `verify()` having tested the
  // initiation interval.
  std::optional<unsigned> ii = getInitiationInterval();
  if (!ii)
    return detail::emitError(getContainingOp(), "Invalid initiation interval");

  FailureOr<std::optional<PrecedenceInputs>> in =
      readPrecedenceInputs(*this, dep);
  if (failed(in))
    return failure();
  if (!*in)
    return success();

  unsigned dist = getDistance(dep).value_or(0);
  // At most (2^32 - 1) + (2^32 - 1)^2, which fits into 64 bits.
  uint64_t available = uint64_t((*in)->srcStart) + (*in)->srcLatency;
  uint64_t required = uint64_t((*in)->dstStart) + uint64_t(dist) * *ii;
  if (available <= required)
    return success();
  return emitPrecedenceViolation(*this, **in, available)
         << "\n  dist: " << dist << ", II=" << *ii;
}

LogicalResult CyclicProblem::verifyInitiationInterval() {
  std::optional<unsigned> ii = getInitiationInterval();
  if (!ii || *ii == 0)
    return detail::emitError(getContainingOp(), "Invalid initiation interval");
  return success();
}

LogicalResult CyclicProblem::verify() {
  if (failed(verifyInitiationInterval()))
    return failure();
  return Problem::verify();
}

//===----------------------------------------------------------------------===//
// ChainingProblem
//===----------------------------------------------------------------------===//

ChainingProblem::~ChainingProblem() = default;

std::optional<float> ChainingProblem::getIncomingDelay(OperatorType opr) {
  return lookupProperty(incomingDelay, opr);
}

std::optional<float> ChainingProblem::getOutgoingDelay(OperatorType opr) {
  return lookupProperty(outgoingDelay, opr);
}

std::optional<float> ChainingProblem::getStartTimeInCycle(Operation *op) {
  return lookupProperty(startTimeInCycle, op);
}

PropertyList ChainingProblem::getProperties(Operation *op) {
  PropertyList props = Problem::getProperties(op);
  if (std::optional<float> time = getStartTimeInCycle(op))
    props.emplace_back("start time in cycle", formatFloat(*time));
  return props;
}

PropertyList ChainingProblem::getProperties(OperatorType opr) {
  PropertyList props = Problem::getProperties(opr);
  if (std::optional<float> delay = getIncomingDelay(opr))
    props.emplace_back("incoming delay", formatFloat(*delay));
  if (std::optional<float> delay = getOutgoingDelay(opr))
    props.emplace_back("outgoing delay", formatFloat(*delay));
  return props;
}

LogicalResult ChainingProblem::checkDelays(OperatorType opr) {
  Operation *containingOp = getContainingOp();
  std::optional<float> in = getIncomingDelay(opr);
  std::optional<float> out = getOutgoingDelay(opr);

  if (!in || !out)
    return detail::emitError(containingOp)
           << "Missing delays for operator type '" << opr.getAttr() << "'";

  // A NaN or an infinity makes every sum along a chain meaningless.
  if (!std::isfinite(*in) || !std::isfinite(*out))
    return detail::emitError(containingOp)
           << "Non-finite delays for operator type '" << opr.getAttr() << "'";

  if (*in < 0.0f || *out < 0.0f)
    return detail::emitError(containingOp)
           << "Negative delays for operator type '" << opr.getAttr() << "'";

  if (getLatency(opr).value_or(0) == 0 && *in != *out)
    return detail::emitError(containingOp)
           << "Incoming & outgoing delay must be equal for zero-latency "
              "operator type '"
           << opr.getAttr() << "'";

  return success();
}

LogicalResult ChainingProblem::verifyStartTimeInCycle(Operation *op) {
  std::optional<float> time = getStartTimeInCycle(op);
  // Written as a negated comparison so that a NaN is rejected too.
  if (!time || !(*time >= 0.0f))
    return detail::emitError(op, "Operation has no non-negative start time in cycle");
  return success();
}

LogicalResult ChainingProblem::verifyPrecedenceInCycle(Dependence dep) {
  if (dep.isAuxiliary())
    return success();

  Operation *src = dep.getSource();
  Operation *dst = dep.getDestination();
  if (!src || !dst)
    return success();

  // The source's operator type decides both its latency and its outgoing
  // delay; without it the constraint has no meaning.
  std::optional<OperatorType> opr = getLinkedOperatorType(src);
  if (!opr)
    return detail::emitError(src, "Operation is not linked to an operator type");

  unsigned srcStart = getStartTime(src).value_or(0);
  unsigned dstStart = getStartTime(dst).value_or(0);
  unsigned lat = getLatency(*opr).value_or(0);

  // The result arrives in an earlier time step than the one dst starts in.
  if (uint64_t(srcStart) + lat < dstStart)
    return success();

  float end = (lat == 0 ? getStartTimeInCycle(src).value_or(0.0f) : 0.0f) +
              getOutgoingDelay(*opr).value_or(0.0f);
  float start = getStartTimeInCycle(dst).value_or(0.0f);
  if (start >= end)
    return success();

  return detail::emitError(getContainingOp())
         << "Precedence violated in cycle " << dstStart << " for dependence:"
         << "\n  from: " << *src << ", result after z="
         << static_cast<double>(end) << "\n  to:   " << *dst
         << ", starts in z=" << static_cast<double>(start);
}

LogicalResult ChainingProblem::check() {
  if (failed(Problem::check()))
    return failure();

  for (OperatorType opr : getOperatorTypes())
    if (failed(checkDelays(opr)))
      return failure();

  return success();
}

LogicalResult ChainingProblem::verify() {
  if (failed(Problem::verify()))
    return failure();

  for (Operation *op : getOperations())
    if (failed(verifyStartTimeInCycle(op)))
      return failure();

  for (Operation *op : getOperations())
    for (Dependence dep : getDependences(op))
      if (failed(verifyPrecedenceInCycle(dep)))
        return failure();

  return success();
}

//===----------------------------------------------------------------------===//
// SharedOperatorsProblem
//===----------------------------------------------------------------------===//

SharedOperatorsProblem::~SharedOperatorsProblem() = default;

std::optional<unsigned> SharedOperatorsProblem::getLimit(ResourceType rsrc) {
  return lookupProperty(limit, rsrc);
}

unsigned SharedOperatorsProblem::getOccupancy(ResourceType rsrc) {
  auto it = occupancy.find(rsrc);
  return it == occupancy.end() ? 1 : it->second;
}

PropertyList SharedOperatorsProblem::getProperties(ResourceType rsrc) {
  PropertyList props = Problem::getProperties(rsrc);
  if (std::optional<unsigned> lim = getLimit(rsrc))
    props.emplace_back("limit", formatUnsigned(*lim));
  if (auto it = occupancy.find(rsrc); it != occupancy.end())
    props.emplace_back("occupancy", formatUnsigned(it->second));
  return props;
}

LogicalResult SharedOperatorsProblem::checkOccupancy(ResourceType rsrc) {
  if (getOccupancy(rsrc) != 0)
    return success();
  return detail::emitError(getContainingOp())
         << "Resource type '" << rsrc.getAttr().getValue()
         << "' has zero occupancy.";
}

LogicalResult SharedOperatorsProblem::check() {
  if (failed(Problem::check()))
    return failure();
  for (ResourceType rsrc : getResourceTypes())
    if (failed(checkOccupancy(rsrc)))
      return failure();
  return success();
}

LogicalResult SharedOperatorsProblem::checkLatency(Operation *op) {
  if (failed(Problem::checkLatency(op)))
    return failure();

  std::optional<llvm::SmallVector<ResourceType>> rsrcs =
      getLinkedResourceTypes(op);
  if (!rsrcs)
    return success();

  OperatorType opr = *getLinkedOperatorType(op);
  if (*getLatency(opr) != 0)
    return success();

  for (ResourceType rsrc : *rsrcs) {
    std::optional<unsigned> lim = getLimit(rsrc);
    if (lim && *lim > 0)
      return detail::emitError(getContainingOp())
             << "Operator type '" << opr.getAttr().getValue()
             << "' using limited resource '" << rsrc.getAttr().getValue()
             << "' has zero latency.";
  }
  return success();
}

ResourceUse morva::scheduling::computeResourceUse(
    Problem &prob, Problem::ResourceType rsrc,
    llvm::function_ref<unsigned(unsigned)> keyOf) {
  ResourceUse use;
  llvm::SmallVector<std::pair<unsigned, Operation *>> keyed;
  for (Operation *op : prob.getOperations()) {
    std::optional<llvm::SmallVector<Problem::ResourceType>> rsrcs =
        prob.getLinkedResourceTypes(op);
    if (!rsrcs || !llvm::is_contained(*rsrcs, rsrc))
      continue;
    if (std::optional<unsigned> time = prob.getStartTime(op))
      keyed.emplace_back(keyOf(*time), op);
    else
      use.unscheduled.push_back(op);
  }

  // A stable sort by key keeps the users of each key in registration order.
  std::stable_sort(
      keyed.begin(), keyed.end(),
      [](const auto &lhs, const auto &rhs) { return lhs.first < rhs.first; });
  for (auto [key, op] : keyed) {
    if (use.groups.empty() || use.groups.back().first != key)
      use.groups.emplace_back(key, llvm::SmallVector<Operation *>());
    use.groups.back().second.push_back(op);
  }
  return use;
}

uint64_t morva::scheduling::countHeldUnits(unsigned start,
                                           unsigned occupancy, unsigned key,
                                           std::optional<unsigned> ii) {
  if (!ii)
    return key >= start && uint64_t(key) < uint64_t(start) + occupancy;
  assert(*ii > 0 && key < *ii && "a slot of a positive II");
  // Every full round of II steps holds each slot once; the remaining
  // occupancy % II steps hold the slots from start mod II on, cyclically.
  unsigned offset = (key + *ii - start % *ii) % *ii;
  return occupancy / *ii + (offset < occupancy % *ii);
}

std::optional<Oversubscription> morva::scheduling::findOversubscription(
    llvm::ArrayRef<unsigned> starts, unsigned occupancy, unsigned limit,
    std::optional<unsigned> ii) {
  assert((!ii || *ii > 0) && "a positive II");
  // The units held change only where a holding begins or ends: a sweep over
  // these events, in position order with the ends first (a holding covers
  // [begin, end)), sees every distinct count. In a modulo schedule each user
  // holds occupancy / II units in every slot (`base`) and one more in a
  // cyclic run of occupancy % II slots, split in two where it wraps.
  llvm::SmallVector<std::pair<uint64_t, int>> events;
  uint64_t base = 0;
  for (unsigned start : starts) {
    if (!ii) {
      events.emplace_back(start, +1);
      events.emplace_back(uint64_t(start) + occupancy, -1);
      continue;
    }
    base += occupancy / *ii;
    uint64_t rest = occupancy % *ii, slot = start % *ii;
    if (rest == 0)
      continue;
    events.emplace_back(slot, +1);
    if (slot + rest <= *ii) {
      events.emplace_back(slot + rest, -1);
    } else {
      events.emplace_back(*ii, -1);
      events.emplace_back(0, +1);
      events.emplace_back(slot + rest - *ii, -1);
    }
  }
  llvm::sort(events);

  if (ii && base > limit && (events.empty() || events.front().first > 0))
    return Oversubscription{0, base};
  uint64_t held = base;
  for (size_t i = 0; i < events.size();) {
    uint64_t position = events[i].first;
    for (; i < events.size() && events[i].first == position; ++i)
      held += events[i].second;
    // Only a begin raises the count, and begins lie at start times or
    // slots, so `position` fits the key.
    if (held > limit && (!ii || position < *ii))
      return Oversubscription{unsigned(position), held};
  }
  return std::nullopt;
}

/// Checks the utilization of `rsrc` against its limit, counting the units
/// its users hold per time step, or per slot when `ii` is given. Of several
/// oversubscribed keys the smallest is reported, with `keyLabel` ("time
/// step", "congruence class") naming it. Fails with the start-time
/// diagnostic when a user of `rsrc` has no start time.
static LogicalResult verifyUtilizationPerKey(SharedOperatorsProblem &prob,
                                             Problem::ResourceType rsrc,
                                             unsigned limit,
                                             llvm::StringRef keyLabel,
                                             std::optional<unsigned> ii) {
  ResourceUse use =
      computeResourceUse(prob, rsrc, [](unsigned time) { return time; });
  if (!use.unscheduled.empty()) {
    (void)prob.Problem::verifyStartTime(use.unscheduled.front());
    return failure();
  }

  llvm::SmallVector<unsigned> starts;
  for (const auto &[time, users] : use.groups)
    starts.append(users.size(), time);
  std::optional<Oversubscription> over =
      findOversubscription(starts, prob.getOccupancy(rsrc), limit, ii);
  if (!over)
    return success();
  return detail::emitError(prob.getContainingOp())
         << "Resource type '" << rsrc.getAttr().getValue()
         << "' is oversubscribed."
         << "\n  " << keyLabel << ": " << over->key
         << "\n  #operations: " << over->units << "\n  limit: " << limit;
}

LogicalResult SharedOperatorsProblem::verifyUtilization(ResourceType rsrc) {
  std::optional<unsigned> lim = getLimit(rsrc);
  if (!lim)
    return success();

  return verifyUtilizationPerKey(*this, rsrc, *lim, "time step",
                                 std::nullopt);
}

LogicalResult SharedOperatorsProblem::verify() {
  if (failed(Problem::verify()))
    return failure();

  for (ResourceType rsrc : getResourceTypes())
    if (failed(verifyUtilization(rsrc)))
      return failure();

  return success();
}

//===----------------------------------------------------------------------===//
// ModuloProblem
//===----------------------------------------------------------------------===//

ModuloProblem::~ModuloProblem() = default;

LogicalResult ModuloProblem::verifyUtilization(ResourceType rsrc) {
  std::optional<unsigned> lim = getLimit(rsrc);
  if (!lim)
    return success();

  // Called on its own, the step cannot rely on `verify()` having tested the
  // initiation interval, and congruence classes modulo 0 do not exist.
  std::optional<unsigned> ii = getInitiationInterval();
  if (!ii || *ii == 0)
    return detail::emitError(getContainingOp(), "Invalid initiation interval");

  return verifyUtilizationPerKey(*this, rsrc, *lim, "congruence class", *ii);
}

LogicalResult ModuloProblem::verify() {
  if (failed(verifyInitiationInterval()) || failed(Problem::verify()))
    return failure();

  for (ResourceType rsrc : getResourceTypes())
    if (failed(verifyUtilization(rsrc)))
      return failure();

  return success();
}

//===----------------------------------------------------------------------===//
// ChainingCyclicProblem
//===----------------------------------------------------------------------===//

ChainingCyclicProblem::~ChainingCyclicProblem() = default;

LogicalResult ChainingCyclicProblem::checkDefUse(Dependence dep) {
  if (!dep.isDefUse())
    return success();

  std::optional<unsigned> dist = getDistance(dep);
  if (!dist || *dist == 0)
    return success();

  return detail::emitError(getContainingOp())
         << "Def-use dependence cannot have non-zero distance.\n"
         << "On operation: " << *dep.getDestination() << ".\n";
}

LogicalResult ChainingCyclicProblem::check() {
  for (Operation *op : getOperations())
    for (Dependence dep : getDependences(op))
      if (failed(checkDefUse(dep)))
        return failure();

  if (failed(ChainingProblem::check()) || failed(CyclicProblem::check()))
    return failure();
  return success();
}

LogicalResult ChainingCyclicProblem::verify() {
  if (failed(ChainingProblem::verify()) || failed(CyclicProblem::verify()))
    return failure();
  return success();
}
