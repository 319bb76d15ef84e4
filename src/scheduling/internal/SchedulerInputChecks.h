//===- SchedulerInputChecks.h - Input checks of the schedulers --*- C++ -*-===//
//
// Private to the library: checks that more than one family of schedulers
// runs on its input or its result before writing into a problem, and the
// resource helpers that they share.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_INTERNAL_SCHEDULERINPUTCHECKS_H
#define SCHEDULING_INTERNAL_SCHEDULERINPUTCHECKS_H

#include "LibraryDiagnostics.h"
#include "DiagnosticNotes.h"
#include "scheduling/Problems.h"
#include "mlir/Support/LogicalResult.h"
#include "mlir/IR/Diagnostics.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Compiler.h"

#include <cstdint>

namespace morva {
namespace scheduling {
namespace detail {

/// Fails with "problem does not include last operation" on the containing
/// operation when `lastOp` is not registered.
inline LogicalResult checkLastOp(Problem &prob, Operation *lastOp) {
  if (prob.hasOperation(lastOp))
    return mlir::success();
  return detail::emitError(prob.getContainingOp(),
      "problem does not include last operation");
}

/// Refuses a limited resource type whose occupancy exceeds 1, for the
/// schedulers that model a unit held in the start step only. Fails with
/// "Resource type 'r' has occupancy k; this scheduler supports an occupancy
/// of 1 only." on the containing operation.
inline LogicalResult checkUnitOccupancy(SharedOperatorsProblem &prob) {
  for (Problem::ResourceType rsrc : prob.getResourceTypes()) {
    unsigned occupancy = prob.getOccupancy(rsrc);
    if (occupancy <= 1 || !prob.getLimit(rsrc))
      continue;
    return detail::emitError(prob.getContainingOp())
           << "Resource type '" << rsrc.getAttr().getValue()
           << "' has occupancy " << occupancy
           << "; this scheduler supports an occupancy of 1 only.";
  }
  return mlir::success();
}

/// The last-operation rules of the modulo schedulers: `lastOp` is registered
/// and the only sink, where a dependence with a distance leads into a later
/// iteration and so does not make its source a non-sink. Fails with
/// "problem does not include last operation", "last operation is not a
/// sink" or "multiple sinks detected", in that order, with notes that name
/// the last operation and a successor of it, or the sinks. Inline, so that
/// the exact modulo scheduler's library shares it without a new export.
inline LogicalResult checkModuloLastOp(ModuloProblem &prob,
                                       Operation *lastOp) {
  if (failed(checkLastOp(prob, lastOp)))
    return mlir::failure();
  llvm::SmallPtrSet<Operation *, 16> nonSinks;
  for (Operation *op : prob.getOperations())
    for (detail::Dependence dep : prob.getDependences(op))
      if (prob.getDistance(dep).value_or(0) == 0)
        nonSinks.insert(dep.getSource());
  Operation *containingOp = prob.getContainingOp();
  if (nonSinks.contains(lastOp)) {
    mlir::InFlightDiagnostic diag =
        detail::emitError(containingOp, "last operation is not a sink");
    attachNonSinkNotes(diag, prob, lastOp);
    return diag;
  }
  if (prob.getOperations().size() - nonSinks.size() > 1) {
    mlir::InFlightDiagnostic diag =
        detail::emitError(containingOp, "multiple sinks detected");
    attachSinkNotes(diag, prob, lastOp, nonSinks);
    return diag;
  }
  return mlir::success();
}

/// The latency of the operator type linked to `src`, the source of a
/// dependence. A problem that has not passed `check()` may lack either;
/// that is reported with the texts of the input checks: on `src` when it is
/// not linked, on the containing operation when its operator type has no
/// latency.
LLVM_LIBRARY_VISIBILITY mlir::FailureOr<unsigned> getSourceLatency(Problem &prob,
                                                             Operation *src);

/// The input checks that the constraints of a scheduler rely on: every
/// operation is linked to a registered operator type with a latency. A
/// problem that passed `check()` always passes; an unchecked one gets the
/// diagnostic of the failing check instead of a read through an empty
/// optional.
LLVM_LIBRARY_VISIBILITY LogicalResult checkRowInputs(Problem &prob);

/// Fails with "dependence cycle detected" when an operation uses its own
/// result: its start time in cycle would have to follow its own output, a
/// combinational loop that the start-time traversal can never resolve.
LLVM_LIBRARY_VISIBILITY LogicalResult checkNoSelfDefUse(Problem &prob);

/// Whether the schedule that `startTimeOf` gives (64-bit, so that it may
/// exceed the range) keeps start + latency and start + distance * `ii` of
/// every dependence within the unsigned 32-bit range, in which the cyclic
/// precedence check computes: outside it a schedule would be judged for the
/// wrong reason. Expects every dependence source to have a latency.
LLVM_LIBRARY_VISIBILITY bool
fitsCyclicPrecedenceRange(CyclicProblem &prob,
                          llvm::function_ref<uint64_t(Operation *)> startTimeOf,
                          uint64_t ii);

/// Whether `op` uses a resource type whose limit is set and not 0.
LLVM_LIBRARY_VISIBILITY bool isLimited(Operation *op,
                                       SharedOperatorsProblem &prob);

/// Fails, with an error on the first operation that uses one, when an
/// operation uses a registered resource type with limit 0: the schedulers
/// take such a type as unlimited, but the utilization check admits no user
/// of it at all.
LLVM_LIBRARY_VISIBILITY LogicalResult
checkUnusableResourceTypes(SharedOperatorsProblem &prob);

/// The distinct resource types of `op` whose limit is set and not 0, in list
/// order, with their limits: the resources that `op` occupies in its start
/// step (its slot, for the modulo scheduler).
LLVM_LIBRARY_VISIBILITY void getLimitedResourceTypes(
    Operation *op, SharedOperatorsProblem &prob,
    llvm::SmallVectorImpl<std::pair<Problem::ResourceType, unsigned>> &result);

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_INTERNAL_SCHEDULERINPUTCHECKS_H
