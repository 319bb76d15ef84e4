//===- SchedulerChecks.h - Input checks shared by schedulers ----*- C++ -*-===//
//
// Private to the library: checks that more than one family of schedulers
// runs on its input or its result before writing into a problem.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_SCHEDULERCHECKS_H
#define SCHEDULING_SCHEDULERCHECKS_H

#include "scheduling/Problems.h"
#include "mlir/Support/LogicalResult.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/Support/Compiler.h"

#include <cstdint>

namespace morva {
namespace scheduling {
namespace detail {

/// Fails with "problem does not include last operation" on the containing
/// operation when `lastOp` is not registered.
LLVM_LIBRARY_VISIBILITY LogicalResult checkLastOp(Problem &prob,
                                                  Operation *lastOp);

/// The last-operation rules of the modulo schedulers: `lastOp` is registered
/// and the only sink, where a dependence with a distance leads into a later
/// iteration and so does not make its source a non-sink. Fails with
/// "problem does not include last operation", "last operation is not a
/// sink" or "multiple sinks detected", in that order.
LLVM_LIBRARY_VISIBILITY LogicalResult checkModuloLastOp(ModuloProblem &prob,
                                                        Operation *lastOp);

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

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_SCHEDULERCHECKS_H
