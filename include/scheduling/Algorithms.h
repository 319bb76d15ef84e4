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
//   - the chaining support, which turns physical delays into extra
//     dependences and start times within a time step.
//
// Every failure is reported once, as an error diagnostic, before failure is
// returned. The simplex schedulers write into the problem only on success.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_ALGORITHMS_H
#define SCHEDULING_ALGORITHMS_H

#include "scheduling/Problems.h"

namespace morva {
namespace scheduling {

/// Gives every operation the earliest start time at which the results of all
/// its predecessors are available. Writes start times as it goes; on a
/// dependence cycle it fails with "dependence cycle detected" and the
/// operations handled so far keep their start times. It also fails, with one
/// error and without scheduling further operations, when a predecessor lacks
/// an operator type or a latency (input that `check()` rejects) and when a
/// start time would exceed the unsigned 32-bit range.
LogicalResult scheduleASAP(Problem &prob);

/// Schedules a base problem optimally for the start time of `lastOp`.
/// Dependence distances, delays and resources are ignored.
LogicalResult scheduleSimplex(Problem &prob, Operation *lastOp);

/// Schedules a cyclic problem: start times and an initiation interval
/// together, minimising the start time of `lastOp`.
LogicalResult scheduleSimplex(CyclicProblem &prob, Operation *lastOp);

/// Schedules a shared-operators problem: the precedence solution, then the
/// operations on limited resources fixed one at a time, in order of their
/// start times, to the earliest step with a free instance.
LogicalResult scheduleSimplex(SharedOperatorsProblem &prob, Operation *lastOp);

/// Modulo-schedules a loop body: an initiation interval and start times such
/// that precedence holds with distances and no resource is oversubscribed in
/// any slot. `lastOp` must be the problem's only sink.
LogicalResult scheduleSimplex(ModuloProblem &prob, Operation *lastOp);

/// Modulo-schedules a loop body fast, by iterative modulo scheduling on the
/// difference constraints: operations in order of their height (the longest
/// latency path to the end of the body at the II), each at the first step
/// from its earliest start whose slot has room, evicting the operations that
/// then conflict, within a budget of placements per II. The II starts at
/// max(resource bound, recurrence bound) and grows while an attempt fails;
/// after a bounded number of attempts a fallback schedule is taken, in which
/// every operation on a limited resource has a time step of its own and the
/// II is the makespan, so the scheduler ends and succeeds on every checked
/// problem that some II makes feasible. Deterministic.
///
/// Same input contract, `lastOp` rules and diagnostics as the modulo
/// `scheduleSimplex`: "problem does not include last operation", "last
/// operation is not a sink", "multiple sinks detected", then a resource type
/// of limit 0 in use, a dependence source without operator type or latency,
/// and "problem is infeasible" for a cycle of distance 0 and positive
/// latency. It also fails, with the overflow diagnostic of the simplex
/// schedulers, when no schedule it finds fits the unsigned 32-bit range of
/// the problem's checks. Writes the II and every start time only on success;
/// every success passes `verify()`.
LogicalResult scheduleSDC(ModuloProblem &prob, Operation *lastOp);

/// Schedules a chaining problem for `cycleTime`: chains of operations whose
/// delays exceed the cycle time are broken over time steps, then the start
/// times in cycle are computed.
LogicalResult scheduleSimplex(ChainingProblem &prob, Operation *lastOp,
                              float cycleTime);

/// The chaining scheduler with dependence distances and an initiation
/// interval.
LogicalResult scheduleSimplex(ChainingCyclicProblem &prob, Operation *lastOp,
                              float cycleTime);

/// Appends to `result` an auxiliary dependence from the origin of every
/// combinational chain that would exceed `cycleTime` at an operation's input
/// to that operation. The dependences are not inserted into the problem.
LogicalResult
computeChainBreakingDependences(ChainingProblem &prob, float cycleTime,
                                llvm::SmallVectorImpl<detail::Dependence> &result);

/// Computes the start time in cycle of every operation from its start time:
/// the time within its start step at which its last chained input arrives.
LogicalResult computeStartTimesInCycle(ChainingProblem &prob);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_ALGORITHMS_H
