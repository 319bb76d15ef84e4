//===- SDCSchedulers.cpp - Schedulers on the difference-constraint engine -===//
//
// The `scheduleSDC` schedulers of the base, cyclic, shared-operators,
// chaining and chaining cyclic classes, on the constraint graph of
// SDCConstraintGraph.h: every scheduler builds the problem's loop model,
// gives its dependences to the engine and solves. The input
// checks, their order and their diagnostics are those of the simplex
// schedulers, so that the same fault gets the same report. Everything is
// read and checked before anything is written.
//
//===----------------------------------------------------------------------===//

#include "ChainBreaking.h"
#include "LibraryDiagnostics.h"
#include "LoopModel.h"
#include "SDCConstraintGraph.h"
#include "SchedulerInputChecks.h"

#include "scheduling/Algorithms.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/ErrorHandling.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

namespace {

/// The units of one resource type held per time step, with a union-find
/// over the full steps: a full step points to a later step, and following
/// the pointers from a step leads to the first step from it on that has
/// room. Steps here fill up and never empty, so no pointer is ever undone;
/// with path compression a search costs near-constant amortised time, where
/// stepping over the full steps one by one would cost their number.
///
/// With an occupancy k above 1 an operation needs room in k consecutive
/// steps. The held units are then kept as a step function, `held` mapping
/// the first step of each run of equal counts to the count, and a search
/// jumps past each full run that the window meets: its cost follows the
/// runs it passes, not the occupancy.
class StepUses {
public:
  StepUses(unsigned limit, unsigned occupancy)
      : limit(limit), occupancy(occupancy) {
    assert(limit > 0 && "a limited resource type");
    assert(occupancy > 0 && "a checked occupancy");
    held[0] = 0;
  }

  /// The first step at or after `step` from which `occupancy` steps all
  /// hold fewer units than the limit.
  uint64_t findRoom(uint64_t step) {
    if (occupancy == 1)
      return findRoomInStep(step);
    for (;;) {
      // The run holding `step` and every run that starts in the window.
      auto it = std::prev(held.upper_bound(step));
      uint64_t end = step + occupancy;
      std::optional<uint64_t> fullEnd;
      for (; it != held.end() && it->first < end; ++it)
        if (it->second >= limit)
          fullEnd = std::next(it) == held.end() ? UINT64_MAX
                                                : std::next(it)->first;
      if (!fullEnd)
        return step;
      // The last full run in the window rules out every start up to its
      // end.
      step = *fullEnd;
    }
  }

  /// Counts one more unit in the `occupancy` steps from `step` on.
  void use(uint64_t step) {
    if (occupancy == 1) {
      if (++uses[step] == limit)
        laterStep[step] = step + 1;
      return;
    }
    uint64_t end = step + occupancy;
    split(step);
    split(end);
    for (auto it = held.find(step); it != held.end() && it->first < end; ++it)
      ++it->second;
  }

private:
  /// The first step at or after `step` with fewer uses than the limit, for
  /// an occupancy of 1.
  uint64_t findRoomInStep(uint64_t step) {
    uint64_t room = step;
    for (auto it = laterStep.find(room); it != laterStep.end();
         it = laterStep.find(room))
      room = it->second;
    // Every full step on the way now points at the step found.
    while (step != room) {
      uint64_t &next = laterStep.find(step)->second;
      step = next;
      next = room;
    }
    return room;
  }

  /// Starts a run of `held` at `step`, with the count that holds there.
  void split(uint64_t step) {
    auto it = std::prev(held.upper_bound(step));
    if (it->first != step)
      held.emplace_hint(std::next(it), step, it->second);
  }

  unsigned limit;
  unsigned occupancy;
  llvm::DenseMap<uint64_t, unsigned> uses;
  /// For an occupancy above 1: the units held from each key up to the next
  /// key (or on, for the last one).
  std::map<uint64_t, unsigned> held;
  /// For each full step, a later step that no earlier search skipped a step
  /// with room to reach.
  llvm::DenseMap<uint64_t, uint64_t> laterStep;
};

} // namespace

//===----------------------------------------------------------------------===//
// Base and cyclic problems
//===----------------------------------------------------------------------===//

LogicalResult morva::scheduling::scheduleSDC(Problem &prob, Operation *lastOp) {
  if (failed(checkLastOp(prob, lastOp)))
    return mlir::failure();
  LoopModel model = LoopModel::build(prob);
  ConstraintGraph graph(prob, model);
  if (failed(graph.addDependences(/*cyclic=*/nullptr)))
    return mlir::failure();
  graph.engine.finalize();
  if (graph.engine.solve() != SDCEngine::SolveStatus::Feasible)
    return reportInfeasible(graph, /*cyclic=*/nullptr);

  llvm::SmallVector<unsigned> startTimes;
  if (failed(graph.readStartTimes(startTimes)))
    return mlir::failure();
  graph.writeStartTimes(startTimes);
  return mlir::success();
}

LogicalResult morva::scheduling::scheduleSDC(CyclicProblem &prob,
                                             Operation *lastOp) {
  if (failed(checkLastOp(prob, lastOp)))
    return mlir::failure();
  LoopModel model = LoopModel::build(prob);
  ConstraintGraph graph(prob, model);
  if (failed(graph.addDependences(&prob)))
    return mlir::failure();
  graph.engine.finalize();
  llvm::SmallVector<unsigned> startTimes;
  FailureOr<unsigned> ii = solveCyclic(graph, prob, startTimes);
  if (failed(ii))
    return mlir::failure();
  prob.setInitiationInterval(*ii);
  graph.writeStartTimes(startTimes);
  return mlir::success();
}

//===----------------------------------------------------------------------===//
// Shared-operators problem
//===----------------------------------------------------------------------===//

LogicalResult morva::scheduling::scheduleSDC(SharedOperatorsProblem &prob,
                                             Operation *lastOp) {
  if (failed(checkLastOp(prob, lastOp)) ||
      failed(checkUnusableResourceTypes(prob)))
    return mlir::failure();

  // 1. The least solution of the dependences.
  LoopModel model = LoopModel::build(prob);
  ConstraintGraph graph(prob, model);
  if (failed(graph.addDependences(/*cyclic=*/nullptr)))
    return mlir::failure();
  SDCEngine &engine = graph.engine;
  engine.finalize();
  if (engine.solve() != SDCEngine::SolveStatus::Feasible)
    return reportInfeasible(graph, /*cyclic=*/nullptr);

  // The simplex scheduler first tries a rule that reserves the first
  // resource type of each operation only, and keeps its schedule when that
  // verifies. On checked input such a schedule is the one of the rule
  // below, which reserves every limited type: each operation's step has
  // room for all its types in the end, hence when it is placed, and no
  // earlier step has room for its first type. So one rule serves here.
  //
  // 2. Place the limited operations in order of their least start times
  //    (registration order among equals), each in the earliest step from
  //    its current start time on in which every limited resource type it
  //    uses has room. A step is full for a type only when as many placed
  //    operations as its limit occupy it, so the search ends.
  //    Each type finds its first step with room from a given step on in
  //    near-constant time (`StepUses`); the earliest step with room for all
  //    of them is reached by moving to each type's first step with room in
  //    turn until none moves.
  std::vector<std::optional<StepUses>> uses(model.resources.size());
  auto findStep = [&](unsigned variable, uint64_t time) {
    llvm::ArrayRef<unsigned> resources = model.getResources(variable);
    for (bool moved = true; moved;) {
      moved = false;
      for (unsigned rsrc : resources) {
        if (!uses[rsrc])
          uses[rsrc].emplace(model.resources[rsrc].limit,
                             model.resources[rsrc].occupancy);
        uint64_t room = uses[rsrc]->findRoom(time);
        moved |= room != time;
        time = room;
      }
    }
    for (unsigned rsrc : resources)
      uses[rsrc]->use(time);
    return time;
  };

  // The variable of an operation is its index in the model.
  llvm::ArrayRef<Operation *> operations = model.operations;
  bool limitedLatencyZero = false;
  for (unsigned variable = 0, e = operations.size(); variable < e; ++variable)
    limitedLatencyZero |=
        model.isLimited(variable) && model.latencies[variable] == 0;
  if (!limitedLatencyZero) {
    // Every limited operation delays its successors by at least one step,
    // which is what the sweep needs: one pass places them all.
    engine.placeInOrder([&](unsigned v) { return model.isLimited(v); },
                        [&](unsigned v, uint64_t earliest) {
                          return findStep(v, earliest);
                        });
  } else {
    // Input that `check()` rejects: fix the operations one at a time, so
    // that a fix that would move an operation fixed before is detected.
    llvm::SmallVector<std::pair<int64_t, unsigned>> limitedOps;
    for (unsigned variable = 0, e = operations.size(); variable < e;
         ++variable)
      if (model.isLimited(variable))
        limitedOps.emplace_back(engine.getValue(variable), variable);
    std::stable_sort(limitedOps.begin(), limitedOps.end(),
                     [](const auto &lhs, const auto &rhs) {
                       return lhs.first < rhs.first;
                     });
    for (auto [value, variable] : limitedOps) {
      Operation *op = operations[variable];
      uint64_t time = findStep(variable, uint64_t(engine.getValue(variable)));
      if (time > std::numeric_limits<unsigned>::max())
        return ConstraintGraph::reportStartTimeRange(op, time);
      // Moving an operation later keeps the constraints from its
      // predecessors; only a fixed successor can stand in the way.
      if (failed(engine.scheduleAt(variable, time)))
        return detail::emitError(op, "cannot place operation on its limited "
                             "resources without violating a dependence");
    }
  }

  // 3. Write back.
  llvm::SmallVector<unsigned> startTimes;
  if (failed(graph.readStartTimes(startTimes)))
    return mlir::failure();
  graph.writeStartTimes(startTimes);
  return mlir::success();
}

//===----------------------------------------------------------------------===//
// Chaining problems
//===----------------------------------------------------------------------===//

/// The graph of a chaining problem with its chain-breaking dependences, with
/// the distances of `cyclic` when given.
static LogicalResult buildChainingGraph(ChainingProblem &prob,
                                        ChainingCyclicProblem *cyclic,
                                        float cycleTime,
                                        ConstraintGraph &graph) {
  // With the row inputs checked, the dependences can fail only on a def-use
  // distance, which is reported before any fault of the chain breaking.
  if (failed(graph.addDependences(cyclic, cyclic)) ||
      failed(computeChainBreakingIndices(prob, cycleTime, graph.model,
                                         graph.chainBreaking)))
    return mlir::failure();
  graph.addChainBreakingDependences();
  graph.engine.finalize();
  return mlir::success();
}

/// Writes the start times and computes the start times in cycle, after the
/// check that they can be computed.
static LogicalResult finishChaining(ChainingProblem &prob,
                                    ConstraintGraph &graph,
                                    llvm::ArrayRef<unsigned> startTimes,
                                    llvm::function_ref<void()> writeExtra) {
  if (graph.hasSelfDefUse && failed(checkNoSelfDefUse(prob)))
    return mlir::failure();
  writeExtra();
  graph.writeStartTimes(startTimes);
  // The traversal offers the operations in the same order, with the same
  // readiness rule over the same def-use graph as the chain breaking, which
  // succeeded; with self-uses excluded above it cannot fail.
  return computeStartTimesInCycle(prob, graph.model, startTimes);
}

LogicalResult morva::scheduling::scheduleSDC(ChainingProblem &prob,
                                             Operation *lastOp,
                                             float cycleTime) {
  if (failed(checkLastOp(prob, lastOp)) || failed(checkRowInputs(prob)))
    return mlir::failure();
  LoopModel model = LoopModel::build(prob);
  ConstraintGraph graph(prob, model);
  if (failed(buildChainingGraph(prob, /*cyclic=*/nullptr, cycleTime, graph)))
    return mlir::failure();
  if (graph.engine.solve() != SDCEngine::SolveStatus::Feasible)
    return reportInfeasible(graph, /*cyclic=*/nullptr);

  llvm::SmallVector<unsigned> startTimes;
  if (failed(graph.readStartTimes(startTimes)))
    return mlir::failure();
  return finishChaining(prob, graph, startTimes, [] {});
}

LogicalResult morva::scheduling::scheduleSDC(ChainingCyclicProblem &prob,
                                             Operation *lastOp,
                                             float cycleTime) {
  if (failed(checkLastOp(prob, lastOp)) || failed(checkRowInputs(prob)))
    return mlir::failure();
  // Chains follow def-use dependences within one iteration; one with a
  // distance would leave the chain breaking without meaning, and is
  // reported while the graph is built.
  LoopModel model = LoopModel::build(prob);
  ConstraintGraph graph(prob, model);
  if (failed(buildChainingGraph(prob, &prob, cycleTime, graph)))
    return mlir::failure();
  llvm::SmallVector<unsigned> startTimes;
  FailureOr<unsigned> ii = solveCyclic(graph, prob, startTimes);
  if (failed(ii))
    return mlir::failure();
  return finishChaining(prob, graph, startTimes,
                        [&] { prob.setInitiationInterval(*ii); });
}
