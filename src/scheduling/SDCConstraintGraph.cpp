//===- SDCConstraintGraph.cpp - A problem's difference constraints --------===//
//
// The constraints of SDCConstraintGraph.h, added in the order of the loop
// model, and the solve at the least feasible II with its range checks.
//
//===----------------------------------------------------------------------===//

#include "SDCConstraintGraph.h"

#include "DiagnosticNotes.h"
#include "LibraryDiagnostics.h"
#include "ProblemInternals.h"
#include "SchedulerInputChecks.h"

#include "llvm/ADT/STLExtras.h"

#include <algorithm>
#include <cassert>
#include <limits>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

LogicalResult ConstraintGraph::addDependences(CyclicProblem *cyclic,
                                              ChainingCyclicProblem *chaining) {
  llvm::ArrayRef<Operation *> ops = model.operations;
  // A source without latency fails at the first dependence that reads it,
  // with the texts of the input check; the dependences before it are read
  // as usual, so that a chaining fault before it is reported first.
  unsigned end = model.firstDependenceWithoutLatency.value_or(
      model.dependences.size());
  engine.reserveConstraints(engine.getNumConstraints() + end);
  for (unsigned k = 0; k < end; ++k) {
    const LoopModel::Dependence &dep = model.dependences[k];
    uint64_t latency = uint64_t(dep.latency);
    uint64_t distance = cyclic ? dep.distance : 0;
    if (chaining && distance != 0 &&
        failed(chaining->checkDefUse(model.getProblemDependence(dep))))
      return mlir::failure();
    engine.addConstraint(dep.source, dep.target, latency, distance);
    maxLatency = std::max(maxLatency, latency);
    maxDistance = std::max(maxDistance, distance);
    hasSelfDefUse |= dep.source == dep.target && !dep.isAuxiliary();
  }
  if (end == model.dependences.size())
    return mlir::success();
  FailureOr<unsigned> latency =
      getSourceLatency(prob, ops[model.dependences[end].source]);
  assert(failed(latency) && "the model records a missing latency");
  return latency;
}

void ConstraintGraph::addChainBreakingDependences() {
  engine.reserveConstraints(engine.getNumConstraints() + chainBreaking.size());
  for (auto [origin, dst] : chainBreaking) {
    assert(model.latencies[origin] != LoopModel::kNoLatency &&
           "row inputs are checked");
    engine.addConstraint(origin, dst, uint64_t(model.latencies[origin]) + 1,
                         0);
  }
}

LogicalResult
ConstraintGraph::readStartTimes(llvm::SmallVectorImpl<unsigned> &startTimes) {
  startTimes.clear();
  startTimes.reserve(model.getNumOperations());
  for (unsigned i = 0, e = model.getNumOperations(); i < e; ++i) {
    FailureOr<unsigned> time = engine.getStartTime(i);
    if (failed(time))
      return reportStartTimeRange(model.operations[i],
                                  uint64_t(engine.getValue(i)));
    startTimes.push_back(*time);
  }
  return mlir::success();
}

void ConstraintGraph::writeStartTimes(llvm::ArrayRef<unsigned> startTimes) {
  for (unsigned i = 0, e = startTimes.size(); i < e; ++i)
    prob.setStartTimeAt(i, startTimes[i]);
}

LogicalResult ConstraintGraph::reportStartTimeRange(Operation *op,
                                                    uint64_t time) {
  return detail::emitError(op)
         << "start time " << time << " exceeds the unsigned 32-bit range";
}

LogicalResult detail::reportInfeasible(ConstraintGraph &graph,
                                       CyclicProblem *cyclic) {
  llvm::ArrayRef<Operation *> ops = graph.model.operations;
  llvm::SmallVector<Dependence> chainBreaking;
  for (auto [origin, dst] : graph.chainBreaking)
    chainBreaking.emplace_back(ops[origin], ops[dst]);
  return emitInfeasibleError(graph.prob, cyclic, chainBreaking);
}

FailureOr<unsigned> detail::solveAtLeastII(ConstraintGraph &graph,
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
    std::optional<unsigned> variable =
        ProblemInternals::lookupOperationIndex(graph.prob, op);
    assert(variable && "only registered operations have variables");
    return startTimes[*variable];
  };
  if (fitsCyclicPrecedenceRange(prob, startTimeOf, ii))
    return mlir::success();
  return detail::emitError(prob.getContainingOp())
         << "schedule exceeds the unsigned 32-bit range of the cyclic "
            "precedence check";
}

FailureOr<unsigned>
detail::solveCyclic(ConstraintGraph &graph, CyclicProblem &prob,
                    llvm::SmallVectorImpl<unsigned> &startTimes) {
  FailureOr<unsigned> ii = solveAtLeastII(graph, prob);
  if (failed(ii) || failed(readCyclicStartTimes(graph, prob, *ii, startTimes)))
    return mlir::failure();
  return ii;
}
