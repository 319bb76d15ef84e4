//===- SDCSchedulers.cpp - Schedulers on the difference-constraint engine -===//
//
// The `scheduleSDC` schedulers of the base, cyclic, shared-operators,
// chaining and chaining cyclic classes, and the lower bounds of the
// initiation interval, on the engine of SDCEngine.h.
//
// Every scheduler numbers the operations in registration order and gives
// every dependence, in the order of the dependence enumeration, the
// constraint t(dst) + distance * II >= t(src) + latency(src); a
// chain-breaking dependence gets latency(src) + 1 and no distance. The input
// checks, their order and their diagnostics are those of the simplex
// schedulers, so that the same fault gets the same report. Everything is
// read and checked before anything is written.
//
//===----------------------------------------------------------------------===//

#include "LibraryDiagnostics.h"
#include "ChainBreaking.h"
#include "DiagnosticNotes.h"
#include "ProblemInternals.h"
#include "SDCEngine.h"
#include "SchedulerChecks.h"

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
#include <utility>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

namespace {

/// The constraint graph of one problem, with the engine that solves it.
/// Variable i is the start time of the i-th registered operation.
class ConstraintGraph {
public:
  explicit ConstraintGraph(Problem &prob)
      : prob(prob), engine(prob.getOperations().size()) {
    ProblemInternals::enumerateDependences(prob, dependences);
    // Read in registration order, which walks the property maps far more
    // locally than the order in which dependences name their sources. Most
    // problems have a handful of operator types, whose latencies are kept.
    latencies.reserve(prob.getOperations().size());
    llvm::SmallVector<std::pair<Problem::OperatorType, int64_t>, 8> known;
    for (unsigned i = 0, e = prob.getOperations().size(); i < e; ++i) {
      std::optional<Problem::OperatorType> opr = prob.getLinkedOperatorTypeAt(i);
      if (!opr) {
        latencies.push_back(missingLatency);
        continue;
      }
      auto it = llvm::find_if(known, [&](const auto &entry) {
        return entry.first == *opr;
      });
      if (it == known.end()) {
        std::optional<unsigned> latency = prob.getLatency(*opr);
        known.emplace_back(*opr, latency ? int64_t(*latency) : missingLatency);
        it = known.end() - 1;
      }
      latencies.push_back(it->second);
    }
  }

  /// Adds the constraint of every dependence, with its distance when
  /// `cyclic` is given. Fails, with the diagnostic of the input check, on a
  /// source without linked operator type or latency, and, when `chaining`
  /// is given, on a def-use dependence with a distance.
  LogicalResult addDependences(CyclicProblem *cyclic,
                               ChainingCyclicProblem *chaining = nullptr) {
    engine.reserveConstraints(engine.getNumConstraints() +
                              dependences.entries.size());
    for (unsigned dst = 0, e = prob.getOperations().size(); dst < e; ++dst) {
      for (const IndexedDependences::Entry &entry :
           dependences.getDependences(dst)) {
        unsigned srcVariable = entry.source;
        FailureOr<uint64_t> latency =
            getLatency(prob.getOperations()[srcVariable], srcVariable);
        if (failed(latency))
          return mlir::failure();
        uint64_t distance = 0;
        if (cyclic) {
          Dependence dep = IndexedDependences::getDependence(
              prob.getOperations(), dst, entry);
          distance = cyclic->getDistance(dep).value_or(0);
          if (chaining && distance != 0 && failed(chaining->checkDefUse(dep)))
            return mlir::failure();
        }
        engine.addConstraint(srcVariable, dst, *latency, distance);
        maxLatency = std::max(maxLatency, *latency);
        maxDistance = std::max(maxDistance, distance);
        hasSelfDefUse |= srcVariable == dst && !entry.isAuxiliary();
      }
    }
    return mlir::success();
  }

  /// Adds the constraint of every element of `chainBreaking`: the
  /// destination starts at least one step after the origin's result becomes
  /// available. A chain lies within one iteration, so no distance applies.
  void addChainBreakingDependences() {
    engine.reserveConstraints(engine.getNumConstraints() +
                              chainBreaking.size());
    for (auto [origin, dst] : chainBreaking) {
      assert(latencies[origin] != missingLatency && "row inputs are checked");
      engine.addConstraint(origin, dst, uint64_t(latencies[origin]) + 1, 0);
    }
  }

  unsigned getVariable(Operation *op) const {
    std::optional<unsigned> variable =
        ProblemInternals::lookupOperationIndex(prob, op);
    assert(variable && "only registered operations have variables");
    return *variable;
  }

  /// Reads the start time of every operation in registration order. Fails
  /// with an error on the first operation whose start time exceeds the
  /// unsigned 32-bit range.
  LogicalResult readStartTimes(llvm::SmallVectorImpl<unsigned> &startTimes) {
    startTimes.clear();
    unsigned i = 0;
    for (Operation *op : prob.getOperations()) {
      FailureOr<unsigned> time = engine.getStartTime(i++);
      if (failed(time))
        return reportStartTimeRange(op, uint64_t(engine.getValue(i - 1)));
      startTimes.push_back(*time);
    }
    return mlir::success();
  }

  void writeStartTimes(llvm::ArrayRef<unsigned> startTimes) {
    for (unsigned i = 0, e = startTimes.size(); i < e; ++i)
      prob.setStartTimeAt(i, startTimes[i]);
  }

  static LogicalResult reportStartTimeRange(Operation *op, uint64_t time) {
    return detail::emitError(op) << "start time " << time
                           << " exceeds the unsigned 32-bit range";
  }

  Problem &prob;
  SDCEngine engine;
  /// The dependences of `prob`, whose sources are variables.
  IndexedDependences dependences;
  /// The largest latency and distance of the dependences added.
  uint64_t maxLatency = 0;
  uint64_t maxDistance = 0;
  /// Whether a dependence added is an operation's use of its own result.
  bool hasSelfDefUse = false;
  /// The chain-breaking dependences, by the variables of their origins and
  /// destinations.
  llvm::SmallVector<std::pair<unsigned, unsigned>> chainBreaking;

private:
  static constexpr int64_t missingLatency = -1;

  /// The latency of the operator type of `op`, whose variable is
  /// `variable`, reported with the texts of the input check when it is
  /// missing.
  FailureOr<uint64_t> getLatency(Operation *op, unsigned variable) {
    if (latencies[variable] != missingLatency)
      return uint64_t(latencies[variable]);
    FailureOr<unsigned> latency = getSourceLatency(prob, op);
    assert(failed(latency) && "the latency was read in the constructor");
    return latency;
  }

  std::vector<int64_t> latencies;
};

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

/// Emits "problem is infeasible", with notes on a cycle of the constraints
/// of `graph` that no schedule meets; its dependences have distance 0 in
/// `cyclic` when given.
static LogicalResult reportInfeasible(ConstraintGraph &graph,
                                      CyclicProblem *cyclic) {
  llvm::ArrayRef<Operation *> ops = graph.prob.getOperations();
  llvm::SmallVector<Dependence> chainBreaking;
  for (auto [origin, dst] : graph.chainBreaking)
    chainBreaking.emplace_back(ops[origin], ops[dst]);
  return emitInfeasibleError(graph.prob, cyclic, chainBreaking);
}

/// Solves `graph`, whose distances are those of `prob`, at the least
/// feasible II of at least 1 and returns that II. Fails with "problem is
/// infeasible" when there is none, and with an error when it exceeds the
/// unsigned 32-bit range.
static FailureOr<unsigned> solveAtLeastII(ConstraintGraph &graph,
                                          CyclicProblem &prob) {
  if (failed(graph.engine.solveForLeastT(1))) {
    if (graph.engine.wasInterrupted())
      return mlir::failure();
    return reportInfeasible(graph, &prob);
  }
  uint64_t ii = graph.engine.getT();
  if (ii > std::numeric_limits<unsigned>::max())
    return detail::emitError(graph.prob.getContainingOp())
           << "initiation interval " << ii
           << " exceeds the unsigned 32-bit range";
  return unsigned(ii);
}

/// Reads the start times of a solution at initiation interval `ii` and
/// checks them against the range of the cyclic precedence check.
static LogicalResult
readCyclicStartTimes(ConstraintGraph &graph, CyclicProblem &prob, unsigned ii,
                     llvm::SmallVectorImpl<unsigned> &startTimes) {
  if (failed(graph.readStartTimes(startTimes)))
    return mlir::failure();
  // The largest start time plus the largest latency or distance term bounds
  // every sum of the check; only when that bound leaves the range is every
  // dependence checked.
  uint64_t latest = 0;
  for (unsigned time : startTimes)
    latest = std::max<uint64_t>(latest, time);
  if (latest + graph.maxLatency <= std::numeric_limits<unsigned>::max() &&
      (graph.maxDistance == 0 ||
       ii <= (std::numeric_limits<unsigned>::max() - latest) /
                 graph.maxDistance))
    return mlir::success();
  auto startTimeOf = [&](Operation *op) -> uint64_t {
    return startTimes[graph.getVariable(op)];
  };
  if (fitsCyclicPrecedenceRange(prob, startTimeOf, ii))
    return mlir::success();
  return detail::emitError(prob.getContainingOp())
         << "schedule exceeds the unsigned 32-bit range of the cyclic "
            "precedence check";
}

/// Solves `graph` at the least feasible II, then reads the start times at
/// that II into `startTimes`; returns the II. Fails, with one error, as
/// `solveAtLeastII` and `readCyclicStartTimes` do.
static FailureOr<unsigned>
solveCyclic(ConstraintGraph &graph, CyclicProblem &prob,
            llvm::SmallVectorImpl<unsigned> &startTimes) {
  FailureOr<unsigned> ii = solveAtLeastII(graph, prob);
  if (failed(ii) || failed(readCyclicStartTimes(graph, prob, *ii, startTimes)))
    return mlir::failure();
  return ii;
}

//===----------------------------------------------------------------------===//
// Base and cyclic problems
//===----------------------------------------------------------------------===//

LogicalResult morva::scheduling::scheduleSDC(Problem &prob, Operation *lastOp) {
  if (failed(checkLastOp(prob, lastOp)))
    return mlir::failure();
  ConstraintGraph graph(prob);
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
  ConstraintGraph graph(prob);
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

FailureOr<unsigned>
morva::scheduling::computeRecurrenceMII(CyclicProblem &prob) {
  ConstraintGraph graph(prob);
  if (failed(graph.addDependences(&prob)))
    return mlir::failure();
  graph.engine.finalize();
  return solveAtLeastII(graph, prob);
}

FailureOr<unsigned> morva::scheduling::computeRecurrenceMII(
    CyclicProblem &prob, std::chrono::steady_clock::time_point deadline,
    bool &timedOut, unsigned &provenBound) {
  // Past the deadline, not even the graph is built: that alone reads every
  // dependence.
  timedOut = std::chrono::steady_clock::now() >= deadline;
  if (timedOut) {
    provenBound = 1;
    return mlir::failure();
  }
  ConstraintGraph graph(prob);
  if (failed(graph.addDependences(&prob)))
    return mlir::failure();
  graph.engine.finalize();
  graph.engine.setDeadline(deadline);
  FailureOr<unsigned> ii = solveAtLeastII(graph, prob);
  if (failed(ii) && graph.engine.wasInterrupted()) {
    timedOut = true;
    provenBound = unsigned(std::min<uint64_t>(
        graph.engine.getT(), std::numeric_limits<unsigned>::max()));
  }
  return ii;
}

unsigned morva::scheduling::computeResourceMII(ModuloProblem &prob) {
  // The maximum does not depend on the order of the map.
  llvm::DenseMap<Problem::ResourceType, std::pair<uint64_t, unsigned>> uses;
  llvm::SmallVector<std::pair<Problem::ResourceType, unsigned>, 4> resources;
  for (Operation *op : prob.getOperations()) {
    getLimitedResourceTypes(op, prob, resources);
    for (auto [rsrc, limit] : resources) {
      auto &entry = uses[rsrc];
      ++entry.first;
      entry.second = limit;
    }
  }
  // Each use holds `occupancy` units of the II slots x limit units that
  // the type offers; this also covers one operation overlapping itself
  // across iterations when its occupancy exceeds the II.
  uint64_t bound = 1;
  for (auto &[rsrc, entry] : uses) {
    // Fewer than 2^32 uses times an occupancy below 2^32 fits 64 bits.
    uint64_t units = entry.first * prob.getOccupancy(rsrc);
    bound = std::max(bound, (units + entry.second - 1) / entry.second);
  }
  return unsigned(
      std::min<uint64_t>(bound, std::numeric_limits<unsigned>::max()));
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
  ConstraintGraph graph(prob);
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
  llvm::DenseMap<Problem::ResourceType, StepUses> uses;
  llvm::SmallVector<std::pair<Problem::ResourceType, unsigned>, 4> resources;
  auto findStep = [&](Operation *op, uint64_t time) {
    getLimitedResourceTypes(op, prob, resources);
    for (bool moved = true; moved;) {
      moved = false;
      for (auto [rsrc, limit] : resources) {
        uint64_t room =
            uses.try_emplace(rsrc, limit, prob.getOccupancy(rsrc))
                .first->second.findRoom(time);
        moved |= room != time;
        time = room;
      }
    }
    for (auto [rsrc, limit] : resources)
      uses.find(rsrc)->second.use(time);
    return time;
  };

  // The variable of an operation is its registration index.
  llvm::ArrayRef<Operation *> operations = prob.getOperations();
  std::vector<bool> limited(operations.size(), false);
  bool limitedLatencyZero = false;
  for (auto [variable, op] : llvm::enumerate(operations))
    if (isLimited(op, prob)) {
      limited[variable] = true;
      limitedLatencyZero |=
          *prob.getLatency(*prob.getLinkedOperatorType(op)) == 0;
    }
  if (!limitedLatencyZero) {
    // Every limited operation delays its successors by at least one step,
    // which is what the sweep needs: one pass places them all.
    engine.placeInOrder([&](unsigned v) { return limited[v]; },
                        [&](unsigned v, uint64_t earliest) {
                          return findStep(operations[v], earliest);
                        });
  } else {
    // Input that `check()` rejects: fix the operations one at a time, so
    // that a fix that would move an operation fixed before is detected.
    llvm::SmallVector<std::pair<int64_t, unsigned>> limitedOps;
    for (unsigned variable = 0, e = operations.size(); variable < e;
         ++variable)
      if (limited[variable])
        limitedOps.emplace_back(engine.getValue(variable), variable);
    std::stable_sort(limitedOps.begin(), limitedOps.end(),
                     [](const auto &lhs, const auto &rhs) {
                       return lhs.first < rhs.first;
                     });
    for (auto [value, variable] : limitedOps) {
      Operation *op = operations[variable];
      uint64_t time = findStep(op, uint64_t(engine.getValue(variable)));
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
      failed(computeChainBreakingIndices(prob, cycleTime, graph.dependences,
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
  return computeStartTimesInCycle(prob, graph.dependences, startTimes);
}

LogicalResult morva::scheduling::scheduleSDC(ChainingProblem &prob,
                                             Operation *lastOp,
                                             float cycleTime) {
  if (failed(checkLastOp(prob, lastOp)) || failed(checkRowInputs(prob)))
    return mlir::failure();
  ConstraintGraph graph(prob);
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
  ConstraintGraph graph(prob);
  if (failed(buildChainingGraph(prob, &prob, cycleTime, graph)))
    return mlir::failure();
  llvm::SmallVector<unsigned> startTimes;
  FailureOr<unsigned> ii = solveCyclic(graph, prob, startTimes);
  if (failed(ii))
    return mlir::failure();
  return finishChaining(prob, graph, startTimes,
                        [&] { prob.setInitiationInterval(*ii); });
}
