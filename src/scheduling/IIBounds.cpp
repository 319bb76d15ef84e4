//===- IIBounds.cpp - The lower bounds of the initiation interval ---------===//
//
// The recurrence bound is the least T at which the difference constraints
// of the dependences, t(dst) + distance * T >= t(src) + latency(src), have a
// solution: the least feasible T of the constraint graph
// (SDCConstraintGraph.h), which the engine finds by cycle jumping
// (`SDCEngine::solveForLeastT`). The resource bound counts the users of each
// limited resource type in the loop model (`LoopModel::computeResourceMII`).
//
//===----------------------------------------------------------------------===//

#include "IIBounds.h"

#include "SDCConstraintGraph.h"

#include "scheduling/Algorithms.h"

#include <algorithm>
#include <cstdint>
#include <limits>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

FailureOr<unsigned> detail::computeRecurrenceMII(
    CyclicProblem &prob, const LoopModel &model,
    std::optional<std::chrono::steady_clock::time_point> deadline,
    bool &timedOut, unsigned &provenBound) {
  timedOut = false;
  ConstraintGraph graph(prob, model);
  if (failed(graph.addDependences(&prob)))
    return mlir::failure();
  graph.engine.finalize();
  if (deadline)
    graph.engine.setDeadline(*deadline);
  FailureOr<unsigned> ii = solveAtLeastII(graph, prob);
  if (failed(ii) && graph.engine.wasInterrupted()) {
    timedOut = true;
    provenBound = unsigned(std::min<uint64_t>(
        graph.engine.getT(), std::numeric_limits<unsigned>::max()));
  }
  return ii;
}

FailureOr<unsigned>
morva::scheduling::computeRecurrenceMII(CyclicProblem &prob) {
  bool timedOut;
  unsigned provenBound;
  return detail::computeRecurrenceMII(prob, LoopModel::build(prob),
                                      std::nullopt, timedOut, provenBound);
}

FailureOr<unsigned> morva::scheduling::computeRecurrenceMII(
    CyclicProblem &prob, std::chrono::steady_clock::time_point deadline,
    bool &timedOut, unsigned &provenBound) {
  // Past the deadline, not even the model is built: that alone reads every
  // dependence.
  timedOut = std::chrono::steady_clock::now() >= deadline;
  if (timedOut) {
    provenBound = 1;
    return mlir::failure();
  }
  return detail::computeRecurrenceMII(prob, LoopModel::build(prob), deadline,
                                      timedOut, provenBound);
}

unsigned morva::scheduling::computeResourceMII(ModuloProblem &prob) {
  return LoopModel::build(prob).computeResourceMII();
}
