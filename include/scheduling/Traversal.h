//===- Traversal.h - Operations of a problem in dependence order *- C++ -*-===//
//
// The traversal of a problem's operations in dependence order, which the
// ASAP scheduler and the chaining support are built on.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_TRAVERSAL_H
#define SCHEDULING_TRAVERSAL_H

#include "scheduling/Export.h"
#include "scheduling/Problems.h"

#include <functional>

namespace morva {
namespace scheduling {

/// Offers the operations that are not handled yet to `fun`, in registration
/// order, in repeated passes. `fun` returns success when it has handled the
/// operation and failure when the operation is not ready yet (not an error).
/// Fails with "dependence cycle detected" on the containing operation when a
/// pass handles no operation.
MORVA_EXPORT LogicalResult handleOperationsInTopologicalOrder(
    Problem &prob, std::function<LogicalResult(Operation *)> fun);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_TRAVERSAL_H
