//===- SchedulerChecks.h - Input checks shared by schedulers ----*- C++ -*-===//
//
// Private to the library: checks that more than one family of schedulers
// runs on its input or its result before writing into a problem.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_SCHEDULERCHECKS_H
#define SCHEDULING_SCHEDULERCHECKS_H

#include "scheduling/Problems.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/Support/Compiler.h"

#include <cstdint>

namespace morva {
namespace scheduling {
namespace detail {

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
