//===- Explanation.h - What bounds the initiation interval ------*- C++ -*-===//
//
// The lower bounds of a loop's initiation interval (II), with what sets
// each, so that a client can say why a loop runs no faster:
//
//   - The recurrence-constrained minimum II (`computeRecurrenceMII`): every
//     dependence cycle C demands II >= L(C) / D(C), its latency sum (the
//     latencies of the operations on it) over its distance sum (the
//     iterations it spans). The cycle that sets the bound is a bounding
//     recurrence.
//   - The resource-constrained minimum II (`computeResourceMII`): a resource
//     type used by U operations of an iteration with limit K offers K
//     instances per time step, so II >= ceil(U / K).
//
// MII is the larger of the two. A scheduler's II is at least MII; an exact
// scheduler may prove more (every II below its proven bound infeasible),
// which is a fact about one run and kept apart from these bounds. The
// chain-breaking constraints of a chaining cyclic problem depend on the
// cycle time and are not counted, so its least II may also lie above MII.
//
// Finding a bounding recurrence. With R the recurrence bound, the system of
// constraints t(dst) + distance * II >= t(src) + latency(src) is infeasible
// at II = R - 1, so its constraint graph (an edge src -> dst of weight
// latency(src) - distance * (R - 1)) holds a cycle of positive weight. Any
// such cycle C has L(C) / D(C) > R - 1, so ceil(L(C) / D(C)) = R: it is a
// bounding recurrence. A Bellman-Ford relaxation for longest paths finds
// one, as a cycle of its parent graph, within each strongly connected
// component. For R = 1 the same search at II = 0 finds a cycle of positive
// latency when there is one (it bounds nothing beyond II >= 1, but it is
// the loop's recurrence).
//
// Example: a load (latency 2) whose value an addition (latency 1) stores
// (latency 1) back to memory that the next iteration loads has the cycle
// load -> add -> store -> load of latency 2 + 1 + 1 = 4 and distance 1: the
// recurrence bound is 4. With one memory port shared by the load and the
// store, the resource bound is ceil(2 / 1) = 2, so MII = 4.
//
// Everything is read in registration order and the order of the dependence
// enumeration, so the recurrence chosen depends on the problem alone.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_EXPLANATION_H
#define SCHEDULING_EXPLANATION_H

#include "scheduling/Export.h"
#include "scheduling/Problems.h"

#include "llvm/ADT/SmallVector.h"

#include <cstdint>
#include <optional>

namespace morva {
namespace scheduling {

using mlir::FailureOr;

/// One dependence of a recurrence.
struct RecurrenceStep {
  /// The dependence from `operations[i]` to `operations[(i + 1) % n]` of
  /// its recurrence, for step i.
  Dependence dependence;
  /// The latency of its source, the time steps it demands.
  unsigned latency = 0;
  /// Its distance, the iterations it spans.
  unsigned distance = 0;
};

/// A dependence cycle that sets the recurrence-constrained minimum II.
struct RecurrenceBound {
  /// The cycle's operations in dependence order, starting at the one
  /// registered first; the first is not repeated at the end.
  llvm::SmallVector<Operation *> operations;
  /// `steps[i]` leads from `operations[i]` to the next one, the last back to
  /// the first.
  llvm::SmallVector<RecurrenceStep> steps;
  /// The sums over `steps`.
  uint64_t latencySum = 0;
  uint64_t distanceSum = 0;
  /// ceil(latencySum / distanceSum), the recurrence-constrained minimum II.
  unsigned bound = 0;
};

/// The resource type that sets the resource-constrained minimum II.
struct ResourceBound {
  Problem::ResourceType type;
  /// The operations that use it in one iteration (each once, however often
  /// its list names the type).
  unsigned uses = 0;
  /// Its limit, the instances per time step.
  unsigned limit = 0;
  /// Its occupancy, the steps for which each use holds an instance.
  unsigned occupancy = 1;
  /// ceil(uses x occupancy / limit).
  unsigned bound = 0;
};

/// The lower bounds of a cyclic problem's II and what sets them.
struct IIBounds {
  /// As `computeRecurrenceMII`; only a lower bound of it when
  /// `recurrenceCut`.
  unsigned recurrenceMII = 1;
  /// Whether a time cap was reached before the recurrence bound was known
  /// (the optimal scheduler's); `recurrence` is then empty.
  bool recurrenceCut = false;
  /// As `computeResourceMII`; 1 for a problem without resources.
  unsigned resourceMII = 1;
  /// max(recurrenceMII, resourceMII).
  unsigned mii = 1;
  /// A bounding recurrence; empty when no cycle has a positive latency.
  std::optional<RecurrenceBound> recurrence;
  /// The resource type of the largest bound (of several, the one registered
  /// first); empty when no operation uses a resource type with a positive
  /// limit.
  std::optional<ResourceBound> resource;
};

/// The bounds of `prob`, a checked problem. When `prob` is a `ModuloProblem`
/// its resources count as in that overload; otherwise the resource bound is
/// 1. Fails, with the diagnostics of `computeRecurrenceMII`, when no II is
/// feasible or the bound leaves the unsigned 32-bit range.
MORVA_EXPORT FailureOr<IIBounds> explainIIBounds(CyclicProblem &prob);

/// As the `CyclicProblem` overload, with the resource bound of `prob`'s
/// limited resource types.
MORVA_EXPORT FailureOr<IIBounds> explainIIBounds(ModuloProblem &prob);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_EXPLANATION_H
