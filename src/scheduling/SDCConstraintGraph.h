//===- SDCConstraintGraph.h - Difference constraints of a problem *- C++ -*-===//
//
// Private to the library: the difference constraints of a problem on the
// engine of SDCEngine.h, read from the problem's loop model, shared by the
// `scheduleSDC` schedulers (SDCSchedulers.cpp) and the recurrence bound
// (IIBounds.cpp).
//
// Method: scheduling as a system of difference constraints (J. Cong and
// Z. Zhang, "An Efficient and Versatile Scheduling Algorithm Based on SDC
// Formulation", DAC 2006), each constraint t(v) - t(u) >= c an edge of a
// graph whose longest paths are the least schedule. Resource limits are not
// difference constraints: the shared-operators scheduler fixes the limited
// operations one by one into steps with room (`SDCEngine::placeInOrder`).
//
// Terms. A variable is one start time; a constraint is one edge with an
// offset (the latency) and a distance; T is the II parameter of the cyclic
// classes; a fix pins a variable to a value.
//
// Variable i is the start time of operation i of the model (registration
// order). Dependence k of the model gives, in the order of the model,
//
//     t(target) + distance * II >= t(source) + latency(source),
//
// with its distance only when the class is cyclic, and a chain-breaking
// dependence from an origin to a destination gives
//
//     t(destination) >= t(origin) + latency(origin) + 1.
//
// Worked example: the loop of LoopModel.h (a -> b latency 1, b -> c latency
// 3, c -> a latency 1 distance 1) gives t(b) >= t(a) + 1, t(c) >= t(b) + 3
// and t(a) + II >= t(c) + 1. Its least solution at the least feasible II
// (`solveForLeastT`) is II = 5, t = (0, 1, 4): the cycle's weight 5 - II is
// 0 there and positive below.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_SDCCONSTRAINTGRAPH_H
#define SCHEDULING_SDCCONSTRAINTGRAPH_H

#include "LoopModel.h"
#include "SDCEngine.h"

#include "scheduling/Problems.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Compiler.h"

#include <cstdint>
#include <utility>

namespace morva {
namespace scheduling {
namespace detail {

/// The constraint graph of one problem, with the engine that solves it.
class LLVM_LIBRARY_VISIBILITY ConstraintGraph {
public:
  /// The graph of `prob`, whose model is `model`; no constraint yet.
  ConstraintGraph(Problem &prob, const LoopModel &model)
      : prob(prob), model(model), engine(model.getNumOperations()) {}

  /// Adds the constraint of every dependence, with its distance when
  /// `cyclic` is given. Fails, with the diagnostic of the input check, on a
  /// source without linked operator type or latency, and, when `chaining`
  /// is given, on a def-use dependence with a distance.
  LogicalResult addDependences(CyclicProblem *cyclic,
                               ChainingCyclicProblem *chaining = nullptr);

  /// Adds the constraint of every element of `chainBreaking`: the
  /// destination starts at least one step after the origin's result becomes
  /// available. A chain lies within one iteration, so no distance applies.
  void addChainBreakingDependences();

  /// Reads the start time of every operation in registration order. Fails
  /// with an error on the first operation whose start time exceeds the
  /// unsigned 32-bit range.
  LogicalResult readStartTimes(llvm::SmallVectorImpl<unsigned> &startTimes);

  void writeStartTimes(llvm::ArrayRef<unsigned> startTimes);

  /// Emits "start time T exceeds the unsigned 32-bit range" on `op`.
  static LogicalResult reportStartTimeRange(Operation *op, uint64_t time);

  Problem &prob;
  const LoopModel &model;
  SDCEngine engine;
  /// The largest latency and distance of the dependences added.
  uint64_t maxLatency = 0;
  uint64_t maxDistance = 0;
  /// Whether a dependence added is an operation's use of its own result.
  bool hasSelfDefUse = false;
  /// The chain-breaking dependences, by the variables of their origins and
  /// destinations.
  llvm::SmallVector<std::pair<unsigned, unsigned>> chainBreaking;
};

/// Emits "problem is infeasible", with notes on a cycle of the constraints
/// of `graph` that no schedule meets; its dependences have distance 0 in
/// `cyclic` when given.
LLVM_LIBRARY_VISIBILITY LogicalResult
reportInfeasible(ConstraintGraph &graph, CyclicProblem *cyclic);

/// Solves `graph`, whose distances are those of `prob`, at the least
/// feasible II of at least 1 and returns that II. Fails with "problem is
/// infeasible" when there is none, silently when the engine's deadline
/// passed, and with an error when the II exceeds the unsigned 32-bit range.
LLVM_LIBRARY_VISIBILITY FailureOr<unsigned>
solveAtLeastII(ConstraintGraph &graph, CyclicProblem &prob);

/// Solves `graph` at the least feasible II, then reads the start times at
/// that II into `startTimes`, checked against the range of the cyclic
/// precedence check; returns the II. Fails, with one error, as
/// `solveAtLeastII` and the range check do.
LLVM_LIBRARY_VISIBILITY FailureOr<unsigned>
solveCyclic(ConstraintGraph &graph, CyclicProblem &prob,
            llvm::SmallVectorImpl<unsigned> &startTimes);

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_SDCCONSTRAINTGRAPH_H
