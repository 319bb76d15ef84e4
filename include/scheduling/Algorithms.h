//===- Algorithms.h - Schedulers ---------------------------------*- C++ -*-===//
//
// The schedulers of libMORVAScheduling. Each fills in the solution properties
// of a problem (Problems.h) that has passed `check()`:
//
//   - `scheduleASAP`: the earliest start times that the dependences allow,
//     ignoring distances, resources and delays.
//   - `scheduleSimplex`: optimal (base, cyclic, chaining classes) or
//     heuristic resource-constrained (shared-operators, modulo classes)
//     schedules on an integer dual simplex engine, minimising the start time
//     of a chosen last operation.
//   - `scheduleSDC`: the same objectives for the base, cyclic and chaining
//     classes, and the same placement flow for the shared-operators class,
//     on a graph engine for systems of difference constraints, in time close
//     to linear in the problem size; iterative modulo scheduling for the
//     modulo class.
//   - `computeRecurrenceMII` and `computeResourceMII`: the lower bounds of
//     the initiation interval of a loop body.
//   - the chaining support, which turns physical delays into extra
//     dependences and start times within a time step.
//
// Every failure is reported once, as an error diagnostic, before failure is
// returned. The simplex and SDC schedulers write into the problem only on
// success.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_ALGORITHMS_H
#define SCHEDULING_ALGORITHMS_H

#include "scheduling/Export.h"
#include "scheduling/Problems.h"

#include <chrono>

namespace morva {
namespace scheduling {

using mlir::FailureOr;

/// Gives every operation the earliest start time at which the results of all
/// its predecessors are available. Writes start times as it goes; on a
/// dependence cycle it fails with "dependence cycle detected" and the
/// operations handled so far keep their start times. It also fails, with one
/// error and without scheduling further operations, when a predecessor lacks
/// an operator type or a latency (input that `check()` rejects) and when a
/// start time would exceed the unsigned 32-bit range.
MORVA_EXPORT LogicalResult scheduleASAP(Problem &prob);

/// Schedules a base problem optimally for the start time of `lastOp`.
/// Dependence distances, delays and resources are ignored.
MORVA_EXPORT LogicalResult scheduleSimplex(Problem &prob, Operation *lastOp);

/// Schedules a cyclic problem: start times and an initiation interval
/// together, minimising the start time of `lastOp`.
MORVA_EXPORT LogicalResult scheduleSimplex(CyclicProblem &prob,
                                           Operation *lastOp);

/// Schedules a shared-operators problem: the precedence solution, then the
/// operations on limited resources fixed one at a time, in order of their
/// start times, to the earliest step with a free instance.
MORVA_EXPORT LogicalResult scheduleSimplex(SharedOperatorsProblem &prob,
                                           Operation *lastOp);

/// Modulo-schedules a loop body: an initiation interval and start times such
/// that precedence holds with distances and no resource is oversubscribed in
/// any slot. `lastOp` must be the problem's only sink.
MORVA_EXPORT LogicalResult scheduleSimplex(ModuloProblem &prob,
                                           Operation *lastOp);

/// Modulo-schedules a loop body fast, by iterative modulo scheduling on the
/// difference constraints: operations in order of their height (the longest
/// latency path to the end of the body at the II; also in two variants of
/// that order, and all three on the reversed dependences), each at the first
/// step from its earliest start whose slot has room, evicting the operations
/// that then conflict, within a budget of placements per attempt. The II
/// starts at max(`computeResourceMII`, `computeRecurrenceMII`) and grows
/// while the attempts at it fail; of the schedules found at the first II
/// that succeeds, compacted to the earliest steps that their slots allow,
/// the one with the least start time of `lastOp` is taken. After a bounded
/// number of IIs a fallback schedule is taken, in which every operation on a
/// limited resource has a time step of its own and the II is the makespan,
/// so the scheduler ends and succeeds on every checked problem that some II
/// makes feasible. Either schedule is then re-staged (except by the
/// deadline form below): operations move by whole multiples of the II,
/// which keeps every slot, where that shortens the lifetimes of values
/// without lengthening the schedule, delaying `lastOp` or raising MaxLive.
/// Deterministic.
///
/// Same input contract, `lastOp` rules and diagnostics as the modulo
/// `scheduleSimplex`: "problem does not include last operation", "last
/// operation is not a sink", "multiple sinks detected", then a resource type
/// of limit 0 in use, a dependence source without operator type or latency,
/// and "problem is infeasible" for a cycle of distance 0 and positive
/// latency. It also fails, with the range error of the cyclic `scheduleSDC`,
/// when no schedule it finds fits the unsigned 32-bit range of the
/// problem's checks. Writes the II and every start time only on success;
/// every success passes `verify()`.
MORVA_EXPORT LogicalResult scheduleSDC(ModuloProblem &prob, Operation *lastOp);

/// `scheduleSDC` for the modulo class, bounded by `deadline`: once it has
/// passed, no further II is tried, and when the recurrence bound is not
/// known by then, the fallback schedule is taken at once (a problem that no
/// II makes feasible is still reported as "problem is infeasible"). The
/// schedule then depends on how far the call got, so it is deterministic
/// only when the deadline is not reached. The schedule is the iterative
/// scheduler's, not re-staged: this form seeds searches that re-choose
/// every start by their own objective (`scheduleOptimalModulo`), which
/// need no re-staged seed.
MORVA_EXPORT LogicalResult
scheduleSDC(ModuloProblem &prob, Operation *lastOp,
            std::chrono::steady_clock::time_point deadline);

/// The options of the modulo `scheduleSDC`.
struct SDCModuloOptions {
  /// When set, no II is tried after this instant (see the overload above).
  std::optional<std::chrono::steady_clock::time_point> deadline;
  /// The register cap: when set, a schedule with more values alive in one
  /// slot (`computeMaxLive`) is rejected and the next II tried, up to the
  /// II of the fallback schedule, where iterations no longer overlap. When
  /// the schedule there still exceeds the cap, the call fails with "cannot
  /// find a modulo schedule with MaxLive at most <cap>: the schedule at II
  /// <ii>, where iterations no longer overlap, has MaxLive <n>".
  std::optional<uint64_t> maxLive;
  /// Whether the schedule found is re-staged to shorten lifetimes (see the
  /// overloads above); off, the schedule is the iterative scheduler's alone.
  bool rescheduleStages = true;
};

/// `scheduleSDC` for the modulo class with `options`; without a cap it is
/// the overloads above.
MORVA_EXPORT LogicalResult scheduleSDC(ModuloProblem &prob, Operation *lastOp,
                                       const SDCModuloOptions &options);

/// Schedules a chaining problem for `cycleTime`: chains of operations whose
/// delays exceed the cycle time are broken over time steps, then the start
/// times in cycle are computed.
MORVA_EXPORT LogicalResult scheduleSimplex(ChainingProblem &prob,
                                           Operation *lastOp, float cycleTime);

/// The chaining scheduler with dependence distances and an initiation
/// interval.
MORVA_EXPORT LogicalResult scheduleSimplex(ChainingCyclicProblem &prob,
                                           Operation *lastOp, float cycleTime);

/// Schedules a base problem: the least schedule, every operation at the
/// earliest step that the dependences allow (dependences in zero-latency
/// cycles included), so the start time of `lastOp` is the least possible.
/// Distances, delays and resources are ignored. Fails with "problem does not
/// include last operation" when `lastOp` is not an operation of `prob`, with
/// "problem is infeasible" on a dependence cycle of positive latency, and with
/// an error on the operation whose start time would exceed the unsigned
/// 32-bit range. Expects checked input; writes only on success.
MORVA_EXPORT LogicalResult scheduleSDC(Problem &prob, Operation *lastOp);

/// Schedules a cyclic problem: the least initiation interval at which the
/// dependences with their distances are feasible (that of
/// `computeRecurrenceMII`), then the least start times at that interval.
/// Fails as the base overload, and with "problem is infeasible" when no
/// interval is feasible (a cycle of positive latency and distance 0); a
/// schedule on which start + latency or start + distance * II leaves the
/// unsigned 32-bit range is reported instead of written.
MORVA_EXPORT LogicalResult scheduleSDC(CyclicProblem &prob, Operation *lastOp);

/// Schedules a shared-operators problem with the placement flow of
/// `scheduleSimplex` on the least schedule: the operations on limited
/// resources, in order of their least start times (registration order among
/// equals), are fixed one at a time to the earliest step at or after their
/// current start time in which each of their limited resource types has a
/// free instance, and every fix moves the operations that depend on them.
/// The start time of `lastOp` is that of the resulting schedule. Fails as
/// `scheduleSimplex` does on the same input.
MORVA_EXPORT LogicalResult scheduleSDC(SharedOperatorsProblem &prob,
                                       Operation *lastOp);

/// Schedules a chaining problem for `cycleTime`: chains whose delays exceed
/// the cycle time are broken as by `scheduleSimplex`, then the least schedule
/// of the dependences and the chain-breaking dependences is computed, then
/// the start times in cycle. Fails with the diagnostics of `scheduleSimplex`
/// for the same faults (cycle time, delays, infeasibility).
MORVA_EXPORT LogicalResult scheduleSDC(ChainingProblem &prob, Operation *lastOp,
                                       float cycleTime);

/// The chaining scheduler with distances: the least feasible initiation
/// interval with the chain-breaking dependences, then the least start times
/// at that interval, then the start times in cycle.
MORVA_EXPORT LogicalResult scheduleSDC(ChainingCyclicProblem &prob,
                                       Operation *lastOp, float cycleTime);

/// The least initiation interval (at least 1) at which the dependences of
/// `prob`, with their distances, admit a schedule: its recurrence-constrained
/// minimum II, the maximum over the dependence cycles of their latency sum
/// divided by their distance sum, rounded up. Computed exactly in integers by
/// a maximum-cycle-ratio method. Fails with "problem is infeasible" on the
/// containing operation when no II does (a dependence cycle of positive
/// latency and distance 0), and with an error when the II would exceed the
/// unsigned 32-bit range. Expects checked input.
MORVA_EXPORT FailureOr<unsigned> computeRecurrenceMII(CyclicProblem &prob);

/// `computeRecurrenceMII`, stopped at `deadline`. When the deadline passes
/// before the bound is known, fails without a diagnostic, sets `timedOut`
/// and sets `provenBound` to the least II not yet proven infeasible (a
/// lower bound of the recurrence MII, at least 1); otherwise `timedOut` is
/// false and the result and diagnostics are those of the form without a
/// deadline.
MORVA_EXPORT FailureOr<unsigned>
computeRecurrenceMII(CyclicProblem &prob,
                     std::chrono::steady_clock::time_point deadline,
                     bool &timedOut, unsigned &provenBound);

/// The resource-constrained minimum II of a modulo problem: the largest
/// ceil(uses x occupancy / limit) over the resource types with a set,
/// positive limit, at least 1 (and at most the largest unsigned value): the
/// uses hold uses x occupancy units in one iteration, and the II slots offer
/// II x limit. An operation uses a resource type once however often its
/// list names it, as `ModuloProblem::verifyUtilization` counts.
MORVA_EXPORT unsigned computeResourceMII(ModuloProblem &prob);

/// Appends to `result` an auxiliary dependence from the origin of every
/// combinational chain that would exceed `cycleTime` at an operation's input
/// to that operation. The dependences are not inserted into the problem.
MORVA_EXPORT LogicalResult computeChainBreakingDependences(
    ChainingProblem &prob, float cycleTime,
    llvm::SmallVectorImpl<Dependence> &result);

/// Computes the start time in cycle of every operation from its start time:
/// the time within its start step at which its last chained input arrives.
MORVA_EXPORT LogicalResult computeStartTimesInCycle(ChainingProblem &prob);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_ALGORITHMS_H
