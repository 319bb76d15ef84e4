//===- LoopModel.h - A problem by operation index ---------------*- C++ -*-===//
//
// Private to the libraries: the facts of a scheduling problem that every
// scheduler, bound and report reads, numbered once and kept in flat arrays,
// so that no algorithm maps operations to numbers or walks the property maps
// again.
//
// Terms.
//   - Operation index: the position of an operation in
//     `Problem::getOperations()`, its registration order.
//   - Dependence: an edge source -> target between operation indices, one
//     per `Problem::getDependences` entry; the dependences are kept by
//     target in registration order, and those of one target in the order of
//     `getDependences` (def-use ones in operand order, then the auxiliary
//     ones). Dependence k constrains every schedule to
//
//         t(target) + distance * II >= t(source) + latency
//
//     (II = 0, distance = 0 in the acyclic classes).
//   - Latency: of an operation, that of its linked operator type, or
//     `kNoLatency` where the type or its latency is missing (input that
//     `check()` rejects; the schedulers report it with the texts of the
//     input checks); of a dependence, that of its source, 0 where missing.
//   - Distance: the "distance" property of the dependence in the cyclic
//     classes (0 when unset), 0 elsewhere.
//   - Operator type index: the position of an operation's operator type in
//     `operatorTypes`, numbered in order of first link; `kNoOperatorType`
//     for an operation without one.
//   - Resource uses: per operation, its distinct limited resource types
//     (limit set and not 0) in the order it lists them, as positions in
//     `resources`, which are numbered in order of first use; each with its
//     limit, its occupancy and its number of users. Only the shared-operators
//     classes (shared, modulo) have resources.
//
// Worked example. A loop body of three operations over operator types
// `add` (latency 1) and `mul` (latency 3), one multiplier (limit 1,
// occupancy 1), registered in the order a, b, c:
//
//       a = add(...)     after c of the previous iteration: an auxiliary
//       b = mul(a)       dependence c -> a of distance 1
//       c = add(b)
//
//                 latency 1          latency 3
//            a  ------------->  b  ------------->  c
//            ^                                     |
//            +-------------------------------------+
//                    latency 1, distance 1
//
//   operations       [a, b, c]                  (indices 0, 1, 2)
//   operatorTypes    [add, mul]
//   operationTypes   [0, 1, 0]
//   latencies        [1, 3, 1]
//   dependenceBegin  [0, 1, 2, 3]               (by target: a, b, c)
//   dependences      k  source target latency distance operand
//                    0    2      0       1       1      aux   c -> a
//                    1    0      1       1       0       0    a -> b
//                    2    1      2       3       0       0    b -> c
//   resources        [{mul unit, limit 1, occupancy 1, users 1}]
//   resourceBegin    [0, 0, 1, 1]               (b uses resource 0)
//   resourceIds      [0]
//
// The recurrence a -> b -> c -> a has latency 5 over distance 1, so every
// II is at least 5 (`computeRecurrenceMII`); the multiplier is used once per
// iteration, so the resource bound is 1 (`computeResourceMII`).
//
// Cost. Building is linear in operations plus dependences and reads the
// problem through its public accessors only: one pass over the operations
// reads their operator types and resources by registration index, one
// enumeration of the dependences looks the def-use sources up in the
// problem's own index map, in overlapped batches. Every array is reserved
// before it is filled.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_INTERNAL_LOOPMODEL_H
#define SCHEDULING_INTERNAL_LOOPMODEL_H

#include "scheduling/Problems.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/STLFunctionalExtras.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace morva {
namespace scheduling {
namespace detail {

/// A problem by operation index; see the file comment. Its out-of-line
/// members are compiled into each library that links
/// `MORVASchedulingInternal`.
struct LoopModel {
  static constexpr unsigned kNoOperatorType =
      std::numeric_limits<unsigned>::max();
  static constexpr int64_t kNoLatency = -1;
  /// The operand of an auxiliary dependence.
  static constexpr unsigned kAuxiliary = std::numeric_limits<unsigned>::max();

  /// One dependence between operation indices.
  struct Dependence {
    unsigned source;
    unsigned target;
    /// The latency of the source; 0 when it has none (see
    /// `firstDependenceWithoutLatency`).
    unsigned latency;
    unsigned distance;
    /// The target's operand of a def-use dependence, or `kAuxiliary`.
    unsigned operand;

    bool isAuxiliary() const { return operand == kAuxiliary; }
  };

  /// A limited resource type that some operation uses.
  struct Resource {
    Problem::ResourceType type;
    unsigned limit;
    unsigned occupancy;
    /// The operations that use it.
    unsigned users;
  };

  /// The registered operations; an operation's index is its position here.
  llvm::ArrayRef<Operation *> operations;

  /// The operator types, in order of first link.
  std::vector<Problem::OperatorType> operatorTypes;
  /// Per operation, its operator type index, or `kNoOperatorType`.
  std::vector<unsigned> operationTypes;
  /// Per operation, the latency of its operator type, or `kNoLatency`.
  std::vector<int64_t> latencies;

  /// The dependences of target i are
  /// `dependences[dependenceBegin[i] .. dependenceBegin[i + 1])`.
  std::vector<unsigned> dependenceBegin;
  std::vector<Dependence> dependences;
  /// The first dependence whose source has no latency, if any.
  std::optional<unsigned> firstDependenceWithoutLatency;

  /// The limited resource types, in order of first use; empty outside the
  /// shared-operators classes.
  std::vector<Resource> resources;
  /// The resources of operation i are
  /// `resourceIds[resourceBegin[i] .. resourceBegin[i + 1])`; `resourceBegin`
  /// is empty when the class has no resources.
  std::vector<unsigned> resourceBegin;
  std::vector<unsigned> resourceIds;
  /// Whether some used resource has an occupancy above 1.
  bool hasMultiStepResource = false;

  /// Builds the model of `prob`: distances when it is a `CyclicProblem`,
  /// resources when it is a `SharedOperatorsProblem`. Never fails: missing
  /// operator types and latencies are recorded as such.
  static LoopModel build(Problem &prob);

  unsigned getNumOperations() const { return operations.size(); }

  /// The dependences whose target is operation `target`.
  llvm::ArrayRef<Dependence> getDependences(unsigned target) const {
    return llvm::ArrayRef<Dependence>(dependences)
        .slice(dependenceBegin[target],
               dependenceBegin[target + 1] - dependenceBegin[target]);
  }
  /// The index of `dep` within `dependences`.
  unsigned getIndex(const Dependence &dep) const {
    return unsigned(&dep - dependences.data());
  }

  /// The limited resource types that operation `op` uses.
  llvm::ArrayRef<unsigned> getResources(unsigned op) const {
    if (resourceBegin.empty())
      return {};
    return llvm::ArrayRef<unsigned>(resourceIds)
        .slice(resourceBegin[op], resourceBegin[op + 1] - resourceBegin[op]);
  }
  bool isLimited(unsigned op) const { return !getResources(op).empty(); }

  /// The problem's dependence that `dep` stands for.
  detail::Dependence getProblemDependence(const Dependence &dep) const {
    if (dep.isAuxiliary())
      return detail::Dependence(operations[dep.source], operations[dep.target]);
    return detail::Dependence(
        &operations[dep.target]->getOpOperand(dep.operand));
  }

  /// The least II at which the resources admit a schedule by counting
  /// alone: the largest ceil(users * occupancy / limit) over the resources,
  /// and at least 1. Each user holds `occupancy` of the II * limit units that
  /// a resource offers per II steps, which also covers one operation
  /// overlapping itself across iterations when its occupancy exceeds the II.
  /// This is the resource bound of the II (`computeResourceMII`).
  static uint64_t computeResourceBound(const Resource &rsrc) {
    // Fewer than 2^32 users times an occupancy below 2^32 fits 64 bits.
    uint64_t units = uint64_t(rsrc.users) * rsrc.occupancy;
    return (units + rsrc.limit - 1) / rsrc.limit;
  }
  /// The largest `computeResourceBound` over the resources, and at least 1,
  /// cut to the unsigned 32-bit range.
  unsigned computeResourceMII() const;

  /// The longest paths of the dependences at II `ii`: raises each of
  /// `times` (one per operation) to the least solution of
  /// t(target) >= t(source) + latency - distance * ii over the dependences
  /// that `counts` accepts (all when null) that is no lower than `times` on
  /// entry, by Bellman-Ford rounds over the dependences in order; `onRaise`,
  /// when given, is told of every dependence that raises its target.
  /// Distance terms are cut at -2^40, far below any start time, so no sum
  /// leaves the int64 range. Fails when the rounds do not settle: a cycle of
  /// positive weight, or `maxRounds` passed (operations + 1 by default).
  LogicalResult computeLongestPaths(
      uint64_t ii, llvm::MutableArrayRef<int64_t> times,
      llvm::function_ref<bool(const Dependence &)> counts = nullptr,
      llvm::function_ref<void(const Dependence &)> onRaise = nullptr,
      std::optional<unsigned> maxRounds = std::nullopt) const;

  /// The mirror of `computeLongestPaths`: lowers each of `times` to the
  /// greatest solution of t(source) <= t(target) - (latency - distance * ii)
  /// over the dependences that `counts` accepts that is no higher than
  /// `times` on entry, by rounds over the dependences in reverse order: the
  /// latest start times under a bound. Fails as `computeLongestPaths` does.
  LogicalResult computeLatestTimes(
      uint64_t ii, llvm::MutableArrayRef<int64_t> times,
      llvm::function_ref<bool(const Dependence &)> counts = nullptr,
      std::optional<unsigned> maxRounds = std::nullopt) const;

  /// latency - distance * ii of `dep`, cut below at -2^40.
  static int64_t getWeight(const Dependence &dep, uint64_t ii) {
    constexpr int64_t minWeight = -(int64_t(1) << 40);
    int64_t latency = dep.latency;
    if (dep.distance != 0 &&
        ii > uint64_t(latency - minWeight) / dep.distance)
      return minWeight;
    return latency - int64_t(dep.distance * ii);
  }
};

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_INTERNAL_LOOPMODEL_H
