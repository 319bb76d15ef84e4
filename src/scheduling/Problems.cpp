//===- Problems.cpp - Components and properties of problems ---------------===//
//
// The components and properties of the six problem classes, kept by
// registration index where they belong to operations, and their property
// reports.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Problems.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;
using mlir::failure;
using mlir::FailureOr;
using mlir::success;

//===----------------------------------------------------------------------===//
// Problem: components and properties
//===----------------------------------------------------------------------===//

Problem::~Problem() = default;

LogicalResult Problem::insertDependence(Dependence dep) {
  Operation *src = dep.getSource();
  Operation *dst = dep.getDestination();
  if (!src || !dst)
    return failure();

  // Only auxiliary dependences are stored, under their destination, which is how
  // getAuxiliarySources looks them up; a def-use dependence is already recorded by the operand in
  // the IR. Inserting the same pair twice leaves one entry.
  if (dep.isAuxiliary())
    auxDependences[dst].insert(src);

  // Registers both ends, so a caller need not insert them beforehand; the source goes first.
  insertOperation(src);
  insertOperation(dst);
  return success();
}

DependenceRange Problem::getDependences(Operation *op) {
  return DependenceRange(DependenceIterator(*this, op, /*end=*/false),
                         DependenceIterator(*this, op, /*end=*/true));
}

void Problem::getOperationIndices(
    llvm::ArrayRef<Operation *> ops,
    llvm::MutableArrayRef<unsigned> indices) const {
  assert(ops.size() == indices.size() && "one index per operation");
  // Far enough ahead that the slot has arrived when its lookup comes, near
  // enough that it is still in the cache.
  constexpr size_t kDistance = 16;
  // Warms up the first 16 lookups, which the main loop cannot prefetch ahead of time. With 20
  // operations this covers 0 to 15, and the main loop prefetches 16 to 19 in its steps 0 to 3.
  for (size_t k = 0, e = std::min(kDistance, ops.size()); k < e; ++k)
    operationIndex.prefetch(ops[k]);
  for (size_t k = 0, e = ops.size(); k < e; ++k) {
    if (k + kDistance < e)
      operationIndex.prefetch(ops[k + kDistance]);
    indices[k] = operationIndex.find(ops[k]);
  }
}

llvm::ArrayRef<Operation *>
Problem::getAuxiliarySources(Operation *op) const {
  auto it = auxDependences.find(op);
  if (it == auxDependences.end())
    return {};
  // A view into the stored set, not a copy: inserting another auxiliary dependence that ends at op
  // can move the elements and leave the view dangling.
  return it->second.getArrayRef();
}

Problem::OperatorType Problem::getOrInsertOperatorType(llvm::StringRef name) {
  // StringAttr is uniqued within its MLIR context, so the same name gives an equal type again and
  // a second insertion into the set changes nothing. The call therefore works as a lookup too,
  // though an unknown name gets registered by it.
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
  // find instead of operator[] keeps a read from adding an entry.
  auto it = map.find(key);
  if (it == map.end())
    return std::nullopt;
  return it->second;
}

std::optional<llvm::SmallVector<Problem::ResourceType>>
Problem::getLinkedResourceTypes(Operation *op) {
  const auto &types = linkedResourceTypes.get(getOperationIndex(op), op);
  if (!types)
    return std::nullopt;
  // Copies the list, so the caller's result stays valid when the links are set anew;
  // getLinkedResourceTypesAt returns a view instead.
  return llvm::SmallVector<ResourceType>(types->begin(), types->end());
}

std::optional<llvm::ArrayRef<Problem::ResourceType>>
Problem::getLinkedResourceTypesAt(unsigned index) const {
  // index must be below the number of registered operations; it is not tested before operationList
  // is read. The view returned below must not be used after the links of this operation are set
  // again.
  const auto &types = linkedResourceTypes.get(index, operationList[index]);
  if (!types)
    return std::nullopt;
  return llvm::ArrayRef<ResourceType>(*types);
}

void Problem::setLinkedResourceTypes(Operation *op,
                                     llvm::SmallVector<ResourceType> types) {
  linkedResourceTypes.set(
      getOperationIndex(op), op,
      llvm::SmallVector<ResourceType, 2>(types.begin(), types.end()),
      operationList.size());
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
  // The sum is formed in 64 bits so that its range can be tested: start 4294967295 with latency 1
  // gives 4294967296, which unsigned cannot hold, and the answer is empty instead of a wrapped 0.
  // To a caller this looks the same as a missing start time, link or latency.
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
  // Fixed notation with six decimals: 1.5 becomes 1.500000, and 0.0000001 becomes 0.000000.
  os << llvm::format("%f", static_cast<double>(value));
  return os.str();
}

PropertyList Problem::getProperties(Operation *op) {
  PropertyList props;
  // A property that is not set is left out of the list, so its absence in a report means unset,
  // not zero.
  if (std::optional<OperatorType> opr = getLinkedOperatorType(op))
    props.emplace_back("linkedOpr", opr->getAttr().getValue().str());
  if (std::optional<unsigned> time = getStartTime(op))
    props.emplace_back("startTime", formatUnsigned(*time));
  return props;
}

// The base class has nothing to report for a dependence; CyclicProblem starts from this empty list
// and adds the distance.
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

//===----------------------------------------------------------------------===//
// CyclicProblem
//===----------------------------------------------------------------------===//

CyclicProblem::~CyclicProblem() = default;

std::optional<unsigned> CyclicProblem::getDistance(Dependence dep) {
  // The keys follow `Dependence::operator==`: a def-use dependence is its
  // operand, every other dependence (the null one included) its two ends.
  if (OpOperand *operand = dep.getDefUseOperand()) {
    // The empty test only saves the lookup; the answer is the same without it. Keying by operand
    // keeps two uses of one result by the same operation apart, each with its own distance.
    if (defUseDistance.empty())
      return std::nullopt;
    auto it = defUseDistance.find(operand);
    if (it == defUseDistance.end())
      return std::nullopt;
    return it->second;
  }
  if (otherDistance.empty())
    return std::nullopt;
  // The pair is ordered, source first, so dependences in opposite directions between the same two
  // operations have separate distances.
  auto it = otherDistance.find({dep.getSource(), dep.getDestination()});
  if (it == otherDistance.end())
    return std::nullopt;
  return it->second;
}

void CyclicProblem::setDistance(Dependence dep, unsigned value) {
  // The map has to be picked by the same test as in getDistance, or a stored distance would not be
  // found again. A second call for the same dependence overwrites the first value.
  if (OpOperand *operand = dep.getDefUseOperand())
    defUseDistance[operand] = value;
  else
    otherDistance[{dep.getSource(), dep.getDestination()}] = value;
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

PropertyList ChainingProblem::getProperties(Operation *op) {
  // Derived reports start from the base class's list, so the shared properties come first and are
  // written in one place.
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

//===----------------------------------------------------------------------===//
// SharedOperatorsProblem
//===----------------------------------------------------------------------===//

SharedOperatorsProblem::~SharedOperatorsProblem() = default;

std::optional<unsigned> SharedOperatorsProblem::getLimit(ResourceType rsrc) {
  // An empty answer means that there is no limit, and both verifyUtilization versions then accept
  // any use.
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
  // Reads the map directly because getOccupancy cannot tell its default of 1 from a 1 that was
  // set. An occupancy set to 1 is listed, one never set is not.
  if (auto it = occupancy.find(rsrc); it != occupancy.end())
    props.emplace_back("occupancy", formatUnsigned(it->second));
  return props;
}

//===----------------------------------------------------------------------===//
// ModuloProblem
//===----------------------------------------------------------------------===//

ModuloProblem::~ModuloProblem() = default;

//===----------------------------------------------------------------------===//
// ChainingCyclicProblem
//===----------------------------------------------------------------------===//

ChainingCyclicProblem::~ChainingCyclicProblem() = default;
