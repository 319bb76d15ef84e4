//===- ProblemInternals.h - Index-based reads of a problem ------*- C++ -*-===//
//
// Private to the library: reads of a problem's components by registration
// index, for schedulers that number the operations in registration order and
// would otherwise map every operation to its number once more.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_PROBLEMINTERNALS_H
#define SCHEDULING_PROBLEMINTERNALS_H

#include "scheduling/Problems.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/Support/Compiler.h"

#include <optional>
#include <vector>

namespace morva {
namespace scheduling {
namespace detail {

/// Index-based reads shared by the schedulers, built on the public
/// accessors of `Problem`.
class ProblemInternals {
public:
  /// The position of `op` in `prob.getOperations()`; empty when `op` is not
  /// registered.
  static std::optional<unsigned> lookupOperationIndex(Problem &prob,
                                                      Operation *op) {
    return prob.getOperationIndex(op);
  }

  /// The sources of the auxiliary dependences that end at `op`, in
  /// first-insertion order, as `getDependences` enumerates them.
  static llvm::ArrayRef<Operation *> getAuxiliarySources(Problem &prob,
                                                          Operation *op) {
    return prob.getAuxiliarySources(op);
  }
};

/// `handleOperationsInTopologicalOrder` over registration indices: offers the
/// pending operations in registration order, pass after pass, until `handle`
/// has accepted all of them, and fails with "dependence cycle detected" on
/// the containing operation when a pass makes no progress.
LLVM_LIBRARY_VISIBILITY LogicalResult handleIndicesInTopologicalOrder(
    Problem &prob, llvm::function_ref<bool(unsigned)> handle);

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_PROBLEMINTERNALS_H
