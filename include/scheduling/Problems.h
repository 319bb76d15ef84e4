//===- Problems.h - Modelling of scheduling problems ------------*- C++ -*-===//
//
// The problem model of libMORVAScheduling: six classes of static scheduling
// problems over the operations that one MLIR operation contains.
//
// A problem consists of
//   - operations: the MLIR operations that are to be placed on a discrete
//     time axis of time steps,
//   - dependences between them: the SSA def-use edges of the IR, derived on
//     demand, plus auxiliary edges that the client adds,
//   - operator types: named kinds of operations, each operation being linked
//     to one of them, which carry properties such as a latency,
//   - resource types: named limited resources that operations use.
//
// Every component carries input properties (latency, limit, distance, delays)
// and solution properties (start time, initiation interval, start time in
// cycle). A property is either unset or holds a value; 0 is a value.
//
// The classes form a hierarchy with virtual bases, so that every object holds
// exactly one `Problem` part:
//
//   Problem
//     +-- CyclicProblem            dependence distances, initiation interval
//     +-- ChainingProblem          physical delays, start time in cycle
//     +-- SharedOperatorsProblem   resource limits per time step
//     +-- ModuloProblem            = Cyclic + SharedOperators, limits per slot
//     +-- ChainingCyclicProblem    = Chaining + Cyclic
//
// A client builds a problem, calls `check()` (input complete and consistent),
// runs a scheduler (Algorithms.h), and calls `verify()` (the solution meets
// every constraint of the class). Both stop at the first failure and report
// it as one error diagnostic on an MLIR operation.
//
// A problem refers to MLIR operations, operands and attributes and owns none
// of them: the IR must outlive every use of the problem.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_PROBLEMS_H
#define SCHEDULING_PROBLEMS_H

#include "scheduling/Export.h"

#include "mlir/IR/BuiltinAttributes.h"
#include "mlir/IR/Operation.h"
#include "mlir/Support/LLVM.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/PointerUnion.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallVector.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace morva {
namespace scheduling {

using mlir::LogicalResult;
using mlir::OpOperand;
using mlir::Operation;

class Problem;

/// The textual report of a component's properties: ordered (name, value)
/// pairs. A property that is not set has no row.
using PropertyList = llvm::SmallVector<std::pair<std::string, std::string>, 2>;

/// A dependence between two operations of a problem, two words passed by
/// value. A def-use dependence is identified by the destination's operand
/// (`auxSrc` is null); an auxiliary dependence by its source and destination
/// operations. The default-constructed value is the null dependence, which is
/// neither and which also marks the end of a dependence enumeration.
class MORVA_EXPORT Dependence {
public:
  /// The def-use dependence of `defUse`: its value's defining operation to
  /// its owner.
  Dependence(OpOperand *defUse) : auxSrc(nullptr), second(defUse) {}
  /// The auxiliary dependence from `auxSrc` to `auxDst`.
  Dependence(Operation *auxSrc, Operation *auxDst)
      : auxSrc(auxSrc), second(auxDst) {}
  /// The null dependence.
  Dependence() : auxSrc(nullptr), second(static_cast<OpOperand *>(nullptr)) {}

  /// Whether this is a def-use dependence with a set operand.
  bool isDefUse() const { return !auxSrc && getDefUse(); }
  /// Whether this is an auxiliary dependence with both ends set.
  bool isAuxiliary() const { return auxSrc && getAuxDst(); }
  /// The destination's operand of a def-use dependence; null for every
  /// other dependence.
  OpOperand *getDefUseOperand() const { return auxSrc ? nullptr : getDefUse(); }

  /// The source operation; null for the null dependence and for a def-use
  /// dependence whose value is a block argument.
  Operation *getSource() const;
  /// The destination operation; null for the null dependence.
  Operation *getDestination() const;
  /// The result number of a def-use dependence's value within its defining
  /// operation; empty for auxiliary dependences, the null dependence and
  /// values that are block arguments.
  std::optional<unsigned> getSourceIndex() const;
  /// The operand number of a def-use dependence within its owner; empty for
  /// auxiliary dependences and the null dependence.
  std::optional<unsigned> getDestinationIndex() const;

  using TupleRepr = std::tuple<Operation *, Operation *,
                               std::optional<unsigned>, std::optional<unsigned>>;
  /// The identity of the dependence: source, destination, source index,
  /// destination index.
  TupleRepr getAsTuple() const;

  bool operator==(const Dependence &other) const;
  bool operator!=(const Dependence &other) const { return !(*this == other); }

private:
  friend class llvm::DenseMapInfo<Dependence>;
  friend class DependenceIterator;

  OpOperand *getDefUse() const {
    return second.dyn_cast<OpOperand *>();
  }
  Operation *getAuxDst() const { return second.dyn_cast<Operation *>(); }

  /// The source of an auxiliary dependence; null for a def-use dependence.
  Operation *auxSrc;
  /// The destination's operand (def-use) or the destination operation
  /// (auxiliary). The tag tells the two apart, so an auxiliary dependence
  /// with a null source is never mistaken for a def-use one.
  llvm::PointerUnion<OpOperand *, Operation *> second;
};

/// Enumerates the dependences that end at one operation: the def-use ones in
/// operand order (only operands whose value is defined by a registered
/// operation), then the auxiliary ones in first-insertion order of their
/// sources. Refers into the problem, which must not gain auxiliary
/// dependences while an enumeration is in progress.
class MORVA_EXPORT DependenceIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Dependence;
  using difference_type = std::ptrdiff_t;
  using pointer = const Dependence *;
  using reference = const Dependence &;

  /// With `end` false, positions the iterator on the first dependence of
  /// `op`; with `end` true, makes the end iterator.
  DependenceIterator(Problem &problem, Operation *op, bool end = false);

  /// Iterators of one enumeration are equal when they hold the same words;
  /// both ends hold the null dependence.
  bool operator==(const DependenceIterator &other) const {
    return dep.auxSrc == other.dep.auxSrc && dep.second == other.dep.second;
  }
  bool operator!=(const DependenceIterator &other) const {
    return !(*this == other);
  }
  const Dependence &operator*() const { return dep; }
  const Dependence *operator->() const { return &dep; }
  DependenceIterator &operator++() {
    findNextDependence();
    return *this;
  }

  /// Advances to the next dependence, or to the null dependence (the end).
  void findNextDependence();

private:
  Problem &problem;
  Operation *op;
  unsigned operandIdx;
  unsigned auxSrcIdx;
  llvm::SmallSetVector<Operation *, 4> *auxSrcs;
  Dependence dep;
};

/// The dependences that end at one operation, usable in a range-based loop.
using DependenceRange = llvm::iterator_range<DependenceIterator>;

namespace detail {
/// The former spellings of the dependence types.
using Dependence = scheduling::Dependence;
using DependenceIterator = scheduling::DependenceIterator;
} // namespace detail

namespace detail {

/// The registration index of each registered operation: an open-addressing
/// hash table of (operation, index) pairs with linear probing, at most half
/// full. A table of its own, rather than a DenseMap, so that a reader that
/// maps many operations can announce its next lookups (`prefetch`) and have
/// their cache misses overlap.
class OperationIndexMap {
public:
  /// The index of `op`, or `kNone`.
  unsigned find(Operation *op) const {
    if (slots.empty() || !op)
      return kNone;
    for (size_t k = getHome(op);; k = (k + 1) & mask) {
      const Slot &slot = slots[k];
      if (slot.op == op)
        return slot.index;
      if (!slot.op)
        return kNone;
    }
  }
  /// Records `op` (not null, not present) with `index`.
  void insert(Operation *op, unsigned index) {
    assert(op && "a registered operation is not null");
    if (2 * (size + 1) > slots.size())
      grow();
    size_t k = getHome(op);
    while (slots[k].op) {
      assert(slots[k].op != op && "inserted once");
      k = (k + 1) & mask;
    }
    slots[k] = {op, index};
    ++size;
  }
  /// Starts loading the slot where the lookup of `op` begins.
  void prefetch(Operation *op) const {
    if (!slots.empty())
      __builtin_prefetch(&slots[getHome(op)]);
  }

  static constexpr unsigned kNone = ~0u;

private:
  struct Slot {
    Operation *op = nullptr;
    unsigned index = 0;
  };
  size_t getHome(Operation *op) const {
    // Operations are allocated one after the other, so nearby operations
    // get nearby slots and a walk in registration order stays local.
    uintptr_t bits = reinterpret_cast<uintptr_t>(op);
    return ((bits >> 4) ^ (bits >> 9)) & mask;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots);
    slots.assign(std::max<size_t>(64, 2 * old.size()), Slot());
    mask = slots.size() - 1;
    size = 0;
    for (const Slot &slot : old)
      if (slot.op)
        insert(slot.op, slot.index);
  }

  std::vector<Slot> slots;
  size_t mask = 0;
  size_t size = 0;
};

/// The values of one property of operations. A registered operation keeps
/// its value at its registration index, so that a scheduler reading every
/// operation in registration order walks one array; an operation that is not
/// registered (the setters register nothing) keeps it in a side map until it
/// is set again after its registration. At most one of the two holds a value
/// for an operation, since a write at the index erases the side entry.
template <typename T>
class OperationPropertyStorage {
public:
  /// The value of the operation `op`, whose registration index is `index`
  /// (empty when `op` is not registered).
  const std::optional<T> &get(std::optional<unsigned> index,
                              Operation *op) const {
    if (index && *index < byIndex.size() && byIndex[*index])
      return byIndex[*index];
    if (unregistered.empty())
      return none;
    auto it = unregistered.find(op);
    return it == unregistered.end() ? none : it->second;
  }

  /// Sets the value of `op` (registration index `index`, empty when not
  /// registered); `numOperations` is the number of registered operations,
  /// which the array is sized to at once.
  void set(std::optional<unsigned> index, Operation *op, T value,
           size_t numOperations) {
    if (!index) {
      unregistered[op] = std::move(value);
      return;
    }
    if (*index >= byIndex.size())
      byIndex.resize(std::max<size_t>(numOperations, *index + 1));
    byIndex[*index] = std::move(value);
    if (!unregistered.empty())
      unregistered.erase(op);
  }

  /// Removes every value.
  void clear() {
    byIndex.clear();
    unregistered.clear();
  }

private:
  static inline const std::optional<T> none;
  std::vector<std::optional<T>> byIndex;
  llvm::DenseMap<Operation *, std::optional<T>> unregistered;
};

} // namespace detail

//===----------------------------------------------------------------------===//
// Problem
//===----------------------------------------------------------------------===//

/// The base problem: operations, dependences, operator types with latencies,
/// and a start time per operation as the solution. Its precedence constraint:
/// a dependence's destination starts no earlier than the source's start time
/// plus the latency of the source's operator type.
class MORVA_EXPORT Problem {
public:
  /// A named kind of operation. Equal exactly when the names are the same
  /// uniqued `StringAttr`; the name may be any text.
  struct OperatorType {
    mlir::StringAttr attr;
    OperatorType() = default;
    OperatorType(mlir::StringAttr attr) : attr(attr) {}
    mlir::StringAttr getAttr() const { return attr; }
    bool operator==(const OperatorType &other) const {
      return attr == other.attr;
    }
    bool operator!=(const OperatorType &other) const {
      return attr != other.attr;
    }
  };

  /// A named limited resource. A distinct type from `OperatorType`, of the
  /// same shape.
  struct ResourceType {
    mlir::StringAttr attr;
    ResourceType() = default;
    ResourceType(mlir::StringAttr attr) : attr(attr) {}
    mlir::StringAttr getAttr() const { return attr; }
    bool operator==(const ResourceType &other) const {
      return attr == other.attr;
    }
    bool operator!=(const ResourceType &other) const {
      return attr != other.attr;
    }
  };

  using OperationSet = llvm::SetVector<Operation *>;
  using OperatorTypeSet = llvm::SetVector<OperatorType>;
  using ResourceTypeSet = llvm::SetVector<ResourceType>;

  /// Constructs an empty problem over the operations of `containingOp`.
  explicit Problem(Operation *containingOp) : containingOp(containingOp) {}
  virtual ~Problem();

  //===--------------------------------------------------------------------===//
  // Components
  //===--------------------------------------------------------------------===//

  /// The operation that contains the problem's operations; whole-problem
  /// diagnostics are emitted on it.
  Operation *getContainingOp() { return containingOp; }

  /// Registers `op`, which is not null; registering it again changes
  /// nothing.
  void insertOperation(Operation *op) {
    assert(op && "registering a null operation");
    if (operationIndex.find(op) != detail::OperationIndexMap::kNone)
      return;
    operationIndex.insert(op, operationList.size());
    operationList.push_back(op);
  }
  bool hasOperation(Operation *op) {
    return operationIndex.find(op) != detail::OperationIndexMap::kNone;
  }
  /// The registered operations in registration order.
  llvm::ArrayRef<Operation *> getOperations() { return operationList; }
  /// The registration index of `op`: its position in `getOperations()`,
  /// which never changes. Empty when `op` is not registered. Readers that
  /// number the operations densely use it with the `...At(index)`
  /// accessors below, which take the same index.
  std::optional<unsigned> getOperationIndex(Operation *op) const {
    unsigned index = operationIndex.find(op);
    if (index == detail::OperationIndexMap::kNone)
      return std::nullopt;
    return index;
  }
  /// The registration indices of `ops` into `indices` (of the same size),
  /// `kNotRegistered` for an operation that is not registered or null. The
  /// lookups overlap their memory accesses, which makes mapping many
  /// operations at once several times faster than one `getOperationIndex`
  /// after the other.
  void getOperationIndices(llvm::ArrayRef<Operation *> ops,
                           llvm::MutableArrayRef<unsigned> indices) const;
  static constexpr unsigned kNotRegistered = detail::OperationIndexMap::kNone;

  /// Adds a dependence. An auxiliary dependence is stored (once); a def-use
  /// dependence only registers its ends. Both ends are registered, source
  /// first. Fails, changing nothing, when the source or the destination is
  /// null (a block argument, a null end, the null dependence).
  LogicalResult insertDependence(Dependence dep);
  /// The dependences whose destination is `op`; `op` need not be registered.
  DependenceRange getDependences(Operation *op);
  /// The sources of the auxiliary dependences that end at `op`, in
  /// first-insertion order, as `getDependences` enumerates them after the
  /// def-use ones. Valid until the next `insertDependence`.
  llvm::ArrayRef<Operation *> getAuxiliarySources(Operation *op) const;

  /// The registered operator type of that name, registering it if needed.
  OperatorType getOrInsertOperatorType(llvm::StringRef name);
  llvm::ArrayRef<OperatorType> getOperatorTypes() {
    return operatorTypes.getArrayRef();
  }
  bool hasOperatorType(OperatorType opr) { return operatorTypes.contains(opr); }

  /// The registered resource type of that name, registering it if needed.
  ResourceType getOrInsertResourceType(llvm::StringRef name);
  llvm::ArrayRef<ResourceType> getResourceTypes() {
    return resourceTypes.getArrayRef();
  }
  bool hasResourceType(ResourceType rsrc) {
    return resourceTypes.contains(rsrc);
  }

  //===--------------------------------------------------------------------===//
  // Properties. The setters register nothing.
  //===--------------------------------------------------------------------===//

  /// Property "linkedOpr" (input).
  std::optional<OperatorType> getLinkedOperatorType(Operation *op) {
    return linkedOperatorType.get(getOperationIndex(op), op);
  }
  void setLinkedOperatorType(Operation *op, OperatorType opr) {
    linkedOperatorType.set(getOperationIndex(op), op, opr,
                           operationList.size());
  }

  /// The resource types that `op` uses, in the order given (input).
  std::optional<llvm::SmallVector<ResourceType>>
  getLinkedResourceTypes(Operation *op);
  void setLinkedResourceTypes(Operation *op,
                              llvm::SmallVector<ResourceType> types);

  /// Property "startTime" (solution).
  std::optional<unsigned> getStartTime(Operation *op) {
    return startTime.get(getOperationIndex(op), op);
  }
  void setStartTime(Operation *op, unsigned time) {
    startTime.set(getOperationIndex(op), op, time, operationList.size());
  }

  /// The same properties of the operation at registration index `index`
  /// (less than the number of registered operations), without a lookup of
  /// the operation.
  std::optional<OperatorType> getLinkedOperatorTypeAt(unsigned index) const {
    return linkedOperatorType.get(index, operationList[index]);
  }
  /// The resource types that the operation at `index` uses; the array is
  /// valid until they are set again.
  std::optional<llvm::ArrayRef<ResourceType>>
  getLinkedResourceTypesAt(unsigned index) const;
  std::optional<unsigned> getStartTimeAt(unsigned index) const {
    return startTime.get(index, operationList[index]);
  }
  void setStartTimeAt(unsigned index, unsigned time) {
    startTime.set(index, operationList[index], time, operationList.size());
  }

  /// Property "latency" of an operator type (input).
  std::optional<unsigned> getLatency(OperatorType opr);
  void setLatency(OperatorType opr, unsigned value) { latency[opr] = value; }

  /// Start time plus the latency of `op`'s operator type. Empty when any of
  /// the three is missing, and when the sum exceeds the unsigned 32-bit range.
  std::optional<unsigned> getEndTime(Operation *op);

  //===--------------------------------------------------------------------===//
  // Property reports
  //===--------------------------------------------------------------------===//

  virtual PropertyList getProperties(Operation *op);
  virtual PropertyList getProperties(Dependence dep);
  virtual PropertyList getProperties(OperatorType opr);
  /// The properties of the problem instance as a whole.
  virtual PropertyList getProperties();
  virtual PropertyList getProperties(ResourceType rsrc);

  //===--------------------------------------------------------------------===//
  // Input checks and solution checks
  //===--------------------------------------------------------------------===//

  /// `op` is linked to a registered operator type.
  virtual LogicalResult checkLinkedOperatorType(Operation *op);
  /// `op`'s operator type has a latency.
  virtual LogicalResult checkLatency(Operation *op);
  /// `op` has a start time.
  virtual LogicalResult verifyStartTime(Operation *op);
  /// `dep`'s precedence constraint holds: the source's start time plus its
  /// latency, computed without wrap-around, is at most the destination's
  /// start time. On a problem that has not passed `check()`, a missing start
  /// time, linked operator type or latency of the source fails with the text
  /// of the check that would have caught it. A dependence without a source
  /// (a block argument) constrains nothing.
  virtual LogicalResult verifyPrecedence(Dependence dep);

  /// All input checks: per registered operation, its linked operator type,
  /// then its latency.
  virtual LogicalResult check();
  /// All solution checks: every start time, then every precedence
  /// constraint.
  virtual LogicalResult verify();

private:
  friend class DependenceIterator;

  Operation *containingOp;
  /// The registered operations in registration order, and the position of
  /// each one in that order.
  llvm::SmallVector<Operation *, 0> operationList;
  detail::OperationIndexMap operationIndex;
  /// Auxiliary dependences per destination: the insertion-ordered sources.
  llvm::DenseMap<Operation *, llvm::SmallSetVector<Operation *, 4>>
      auxDependences;
  OperatorTypeSet operatorTypes;
  ResourceTypeSet resourceTypes;

  // Per-operation properties by registration index.
  detail::OperationPropertyStorage<OperatorType> linkedOperatorType;
  detail::OperationPropertyStorage<llvm::SmallVector<ResourceType, 2>>
      linkedResourceTypes;
  detail::OperationPropertyStorage<unsigned> startTime;
  // Per-operator-type properties: a problem has few operator types, so the
  // map stays in the cache.
  llvm::DenseMap<OperatorType, std::optional<unsigned>> latency;
};

//===----------------------------------------------------------------------===//
// CyclicProblem
//===----------------------------------------------------------------------===//

/// A loop body whose iterations overlap, a new one starting every initiation
/// interval (II) time steps. A dependence of distance d links the source in
/// iteration k to the destination in iteration k + d; its precedence
/// constraint is start(dst) + d * II >= start(src) + latency(src).
class MORVA_EXPORT CyclicProblem : public virtual Problem {
public:
  explicit CyclicProblem(Operation *containingOp) : Problem(containingOp) {}
  ~CyclicProblem() override;

  /// Property "distance" of a dependence (input); unset counts as 0.
  std::optional<unsigned> getDistance(Dependence dep);
  void setDistance(Dependence dep, unsigned value);

  /// Property "II" of the instance (solution); valid when at least 1.
  std::optional<unsigned> getInitiationInterval() {
    return initiationInterval;
  }
  void setInitiationInterval(unsigned value) { initiationInterval = value; }

  PropertyList getProperties(Dependence dep) override;
  PropertyList getProperties() override;
  using Problem::getProperties;

  /// start(src) + latency(src) <= start(dst) + distance * II, computed
  /// without wrap-around. Fails with "Invalid initiation interval" when the
  /// II is unset; otherwise as `Problem::verifyPrecedence`.
  LogicalResult verifyPrecedence(Dependence dep) override;
  /// The initiation interval is set and at least 1.
  virtual LogicalResult verifyInitiationInterval();
  LogicalResult verify() override;

private:
  /// Distances by the identity of the dependence: a def-use dependence by
  /// its operand, any other by its two ends. Most dependences have none, so
  /// a lookup usually stops at an empty map or an empty slot.
  llvm::DenseMap<OpOperand *, unsigned> defUseDistance;
  llvm::DenseMap<std::pair<Operation *, Operation *>, unsigned> otherDistance;
  std::optional<unsigned> initiationInterval;
};

//===----------------------------------------------------------------------===//
// ChainingProblem
//===----------------------------------------------------------------------===//

/// A problem with physical delays, so that operations can be chained within
/// one time step while their delays fit into a cycle time (a scheduler
/// argument). Every operator type has an incoming and an outgoing delay; the
/// solution gains a start time in cycle per operation.
class MORVA_EXPORT ChainingProblem : public virtual Problem {
public:
  explicit ChainingProblem(Operation *containingOp) : Problem(containingOp) {}
  ~ChainingProblem() override;

  /// Property "incoming delay" (input): the delay an operation of this type
  /// spends in its start time step.
  std::optional<float> getIncomingDelay(OperatorType opr);
  void setIncomingDelay(OperatorType opr, float delay) {
    incomingDelay[opr] = delay;
  }
  /// Property "outgoing delay" (input): the delay after which the result is
  /// available, counted from the beginning of the step in which it becomes
  /// available.
  std::optional<float> getOutgoingDelay(OperatorType opr);
  void setOutgoingDelay(OperatorType opr, float delay) {
    outgoingDelay[opr] = delay;
  }
  /// Property "start time in cycle" (solution).
  std::optional<float> getStartTimeInCycle(Operation *op) {
    return startTimeInCycle.get(getOperationIndex(op), op);
  }
  void setStartTimeInCycle(Operation *op, float time) {
    startTimeInCycle.set(getOperationIndex(op), op, time,
                         getOperations().size());
  }
  /// The same property of the operation at registration index `index`.
  std::optional<float> getStartTimeInCycleAt(unsigned index) {
    return startTimeInCycle.get(index, getOperations()[index]);
  }
  void setStartTimeInCycleAt(unsigned index, float time) {
    startTimeInCycle.set(index, getOperations()[index], time,
                         getOperations().size());
  }
  /// Removes every start time in cycle.
  void clearStartTimesInCycle() { startTimeInCycle.clear(); }

  PropertyList getProperties(Operation *op) override;
  PropertyList getProperties(OperatorType opr) override;
  using Problem::getProperties;

  /// Both delays are set, finite and non-negative, and equal for latency 0
  /// (an unset latency counts as 0).
  virtual LogicalResult checkDelays(OperatorType opr);
  /// `op` has a non-negative start time in cycle (NaN is not).
  virtual LogicalResult verifyStartTimeInCycle(Operation *op);
  /// A def-use result that becomes available in the destination's start
  /// step arrives no later than the destination starts within that step.
  /// Unset start times, latency and delays read as 0; a source without a
  /// linked operator type fails.
  virtual LogicalResult verifyPrecedenceInCycle(Dependence dep);
  LogicalResult check() override;
  LogicalResult verify() override;

private:
  llvm::DenseMap<OperatorType, std::optional<float>> incomingDelay;
  llvm::DenseMap<OperatorType, std::optional<float>> outgoingDelay;
  detail::OperationPropertyStorage<float> startTimeInCycle;
};

//===----------------------------------------------------------------------===//
// SharedOperatorsProblem
//===----------------------------------------------------------------------===//

/// A problem with limited resources: a resource type may carry a limit, the
/// number of its units, and an occupancy, the number of consecutive time
/// steps for which an operation using it holds one unit. An operation that
/// starts at step t holds one unit of each of its resource types in the
/// steps t .. t + occupancy - 1; no step may hold more units than the limit.
/// With the default occupancy of 1 a unit is held in the start step only
/// (a pipelined unit); an occupancy of k models a unit that accepts a new
/// operation only every k steps, such as a divider that is not pipelined.
class MORVA_EXPORT SharedOperatorsProblem : public virtual Problem {
public:
  explicit SharedOperatorsProblem(Operation *containingOp)
      : Problem(containingOp) {}
  ~SharedOperatorsProblem() override;

  /// Property "limit" of a resource type (input).
  std::optional<unsigned> getLimit(ResourceType rsrc);
  void setLimit(ResourceType rsrc, unsigned value) { limit[rsrc] = value; }

  /// Property "occupancy" of a resource type (input): the steps for which
  /// each user holds a unit. 1 when unset; `check()` rejects 0.
  unsigned getOccupancy(ResourceType rsrc);
  void setOccupancy(ResourceType rsrc, unsigned value) {
    occupancy[rsrc] = value;
  }

  /// Lists "limit" when set and "occupancy" when set.
  PropertyList getProperties(ResourceType rsrc) override;
  using Problem::getProperties;

  /// The base check, then: an operation using a limited resource (limit set
  /// and not 0) must have an operator type with a latency of at least 1.
  LogicalResult checkLatency(Operation *op) override;
  /// `rsrc` has an occupancy of at least 1. Fails with "Resource type 'r'
  /// has zero occupancy." on the containing operation.
  virtual LogicalResult checkOccupancy(ResourceType rsrc);
  /// The base check, then every resource type's occupancy.
  LogicalResult check() override;
  /// No time step holds more units of `rsrc` than its limit (a limit of 0
  /// included), each user holding one for the occupancy of `rsrc`. Of
  /// several oversubscribed steps the earliest is reported, with the number
  /// of units held in it as "#operations".
  virtual LogicalResult verifyUtilization(ResourceType rsrc);
  LogicalResult verify() override;

private:
  llvm::DenseMap<ResourceType, std::optional<unsigned>> limit;
  llvm::DenseMap<ResourceType, unsigned> occupancy;
};

/// How the users of one resource type are spread over time: the operations
/// linked to it that have a start time, grouped by a key of their start time
/// (the time step, or the slot modulo an initiation interval), and those that
/// have none. The utilization checks of `verify()` count these groups.
struct ResourceUse {
  /// One group per key that some user has, in ascending key order; the users
  /// of a group are in registration order.
  llvm::SmallVector<std::pair<unsigned, llvm::SmallVector<Operation *>>> groups;
  /// The users without a start time, in registration order.
  llvm::SmallVector<Operation *> unscheduled;
};

/// Groups the registered operations that use `rsrc` by `keyOf` of their
/// start times. Reports nothing: missing start times are only listed.
MORVA_EXPORT ResourceUse
computeResourceUse(Problem &prob, Problem::ResourceType rsrc,
                   llvm::function_ref<unsigned(unsigned)> keyOf);

/// How many units of a resource type with occupancy `occupancy` an operation
/// that starts at `start` holds in time step `key`, or, when `ii` is given,
/// in slot `key` (less than the II) of a modulo schedule. In a modulo
/// schedule the operation holds the slots (start + k) mod II for k below the
/// occupancy, so an occupancy above the II holds some slots more than once.
MORVA_EXPORT uint64_t countHeldUnits(unsigned start, unsigned occupancy,
                                     unsigned key,
                                     std::optional<unsigned> ii = std::nullopt);

/// A time step or slot that holds more units than the limit.
struct Oversubscription {
  /// The time step, or the slot of a modulo schedule.
  unsigned key;
  /// The units held there.
  uint64_t units;
};

/// The earliest time step (or, when `ii` is given, the smallest slot) in
/// which the operations starting at `starts` together hold more than `limit`
/// units of a resource type with occupancy `occupancy`, and the number of
/// units held there; std::nullopt when none does. Runs in O(n log n) for n
/// start times, whatever the occupancy and the II.
MORVA_EXPORT std::optional<Oversubscription>
findOversubscription(llvm::ArrayRef<unsigned> starts, unsigned occupancy,
                     unsigned limit, std::optional<unsigned> ii = std::nullopt);

//===----------------------------------------------------------------------===//
// ModuloProblem
//===----------------------------------------------------------------------===//

/// Modulo scheduling: a cyclic problem with limited resources, whose users
/// compete per congruence class of the initiation interval.
class MORVA_EXPORT ModuloProblem : public virtual CyclicProblem,
                                   public virtual SharedOperatorsProblem {
public:
  explicit ModuloProblem(Operation *containingOp)
      : Problem(containingOp), CyclicProblem(containingOp),
        SharedOperatorsProblem(containingOp) {}
  ~ModuloProblem() override;

  /// No congruence class modulo the II holds more units of `rsrc` than its
  /// limit, a user starting at t holding slots (t + k) mod II for k below
  /// the occupancy; of several the smallest class is reported. Fails with
  /// "Invalid
  /// initiation interval" when `rsrc` has a limit and the II is unset or 0.
  LogicalResult verifyUtilization(ResourceType rsrc) override;
  LogicalResult verify() override;
};

//===----------------------------------------------------------------------===//
// ChainingCyclicProblem
//===----------------------------------------------------------------------===//

/// Chaining with dependence distances. A def-use dependence must not have a
/// non-zero distance; distances are allowed on auxiliary dependences only.
class MORVA_EXPORT ChainingCyclicProblem : public virtual ChainingProblem,
                                           public virtual CyclicProblem {
public:
  explicit ChainingCyclicProblem(Operation *containingOp)
      : Problem(containingOp), ChainingProblem(containingOp),
        CyclicProblem(containingOp) {}
  ~ChainingCyclicProblem() override;

  /// A def-use dependence has no distance other than 0.
  LogicalResult checkDefUse(Dependence dep);
  LogicalResult check() override;
  LogicalResult verify() override;
};

} // namespace scheduling
} // namespace morva

namespace llvm {

template <>
struct DenseMapInfo<morva::scheduling::Problem::OperatorType> {
  using T = morva::scheduling::Problem::OperatorType;
  static T getEmptyKey() {
    return T(DenseMapInfo<mlir::StringAttr>::getEmptyKey());
  }
  static T getTombstoneKey() {
    return T(DenseMapInfo<mlir::StringAttr>::getTombstoneKey());
  }
  static unsigned getHashValue(const T &val) {
    return DenseMapInfo<mlir::StringAttr>::getHashValue(val.attr);
  }
  static bool isEqual(const T &lhs, const T &rhs) { return lhs == rhs; }
};

template <>
struct DenseMapInfo<morva::scheduling::Problem::ResourceType> {
  using T = morva::scheduling::Problem::ResourceType;
  static T getEmptyKey() {
    return T(DenseMapInfo<mlir::StringAttr>::getEmptyKey());
  }
  static T getTombstoneKey() {
    return T(DenseMapInfo<mlir::StringAttr>::getTombstoneKey());
  }
  static unsigned getHashValue(const T &val) {
    return DenseMapInfo<mlir::StringAttr>::getHashValue(val.attr);
  }
  static bool isEqual(const T &lhs, const T &rhs) { return lhs == rhs; }
};

/// Hashes a dependence by its identity (source, destination, source index,
/// destination index).
template <>
struct MORVA_EXPORT DenseMapInfo<morva::scheduling::Dependence> {
  using Dependence = morva::scheduling::Dependence;
  static Dependence getEmptyKey();
  static Dependence getTombstoneKey();
  static unsigned getHashValue(const Dependence &val);
  static bool isEqual(const Dependence &lhs, const Dependence &rhs);
};

} // namespace llvm

#endif // SCHEDULING_PROBLEMS_H
