//===- ASAPScheduler.cpp - As-soon-as-possible scheduling -----------------===//
//
// Every operation starts as soon as the results of all its predecessors are
// available: at the maximum over its incoming dependences of the source's
// start time plus the source's latency, or at 0 without predecessors. The
// rule is applied through the topological traversal, which offers an
// operation again while one of its predecessors is not scheduled yet.
//
// A predecessor counts as scheduled only once this call has computed its
// start time. A start time left in the problem from before would otherwise be
// read as final although the traversal still overwrites it later, and the
// successor would start too early for the predecessor's final start time.
//
//===----------------------------------------------------------------------===//

#include "LibraryDiagnostics.h"
#include "scheduling/Algorithms.h"
#include "scheduling/Traversal.h"

#include "llvm/ADT/DenseSet.h"

#include <limits>

using namespace morva::scheduling;

LogicalResult morva::scheduling::scheduleASAP(Problem &prob) {
  // A hard error (input that `check()` would have rejected, or a start time
  // beyond the 32-bit range) is reported once by the callback. From then on
  // the callback accepts every operation without touching it, so the
  // traversal runs out instead of reporting the pending operations as a
  // dependence cycle; the flag turns its success into the failure.
  bool hardError = false;
  llvm::DenseSet<Operation *> scheduled;

  auto scheduleOperation = [&](Operation *op) -> LogicalResult {
    if (hardError)
      return mlir::success();

    // Wide enough for the sum of two 32-bit values, so that a start time
    // beyond the range is detected instead of wrapping.
    uint64_t startTime = 0;
    for (detail::Dependence dep : prob.getDependences(op)) {
      Operation *pred = dep.getSource();
      if (!scheduled.contains(pred))
        return mlir::failure(); // Not ready yet; offered again next pass.
      unsigned predStart = *prob.getStartTime(pred);

      std::optional<Problem::OperatorType> predOpr =
          prob.getLinkedOperatorType(pred);
      if (!predOpr) {
        detail::emitError(pred, "Operation is not linked to an operator type");
        hardError = true;
        return mlir::success();
      }
      std::optional<unsigned> predLatency = prob.getLatency(*predOpr);
      if (!predLatency) {
        detail::emitError(prob.getContainingOp())
            << "Operator type '" << predOpr->getAttr().getValue()
            << "' has no latency";
        hardError = true;
        return mlir::success();
      }

      startTime = std::max(startTime, uint64_t(predStart) + *predLatency);
    }

    if (startTime > std::numeric_limits<unsigned>::max()) {
      detail::emitError(op) << "start time " << startTime
                      << " exceeds the unsigned 32-bit range";
      hardError = true;
      return mlir::success();
    }
    prob.setStartTime(op, static_cast<unsigned>(startTime));
    scheduled.insert(op);
    return mlir::success();
  };

  if (failed(handleOperationsInTopologicalOrder(prob, scheduleOperation)))
    return mlir::failure();
  return mlir::failure(hardError);
}
