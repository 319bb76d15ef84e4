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

/// The dependences of a problem by registration index, enumerated once in the
/// order of `getDependences`: those that end at the i-th registered operation
/// are `entries[begin[i] .. begin[i + 1])`. An entry is two words, so that
/// the arrays of a large problem stay small.
struct IndexedDependences {
  struct Entry {
    /// The position of the source in `getOperations()`.
    unsigned source;
    /// The destination's operand of a def-use dependence, or `kAuxiliary`.
    unsigned operand;

    static constexpr unsigned kAuxiliary = ~0u;
    bool isAuxiliary() const { return operand == kAuxiliary; }
  };
  std::vector<unsigned> begin;
  std::vector<Entry> entries;

  llvm::ArrayRef<Entry> getDependences(unsigned dst) const {
    return llvm::ArrayRef<Entry>(entries.data() + begin[dst],
                                 entries.data() + begin[dst + 1]);
  }

  /// The dependence of `entry`, which ends at `dst`; `operations` are the
  /// problem's registered operations.
  static Dependence getDependence(llvm::ArrayRef<Operation *> operations,
                                  unsigned dst, const Entry &entry) {
    if (entry.isAuxiliary())
      return Dependence(operations[entry.source], operations[dst]);
    return Dependence(&operations[dst]->getOpOperand(entry.operand));
  }
};

/// Index-based reads shared by the schedulers, built on the public
/// accessors of `Problem`.
class ProblemInternals {
public:
  /// Enumerates the dependences of every registered operation into `result`,
  /// looking up the sources of the def-use ones in overlapped batches
  /// (`Problem::getOperationIndices`).
  static void enumerateDependences(Problem &prob, IndexedDependences &result);

  /// Visits the dependences of every registered operation in the order of
  /// `enumerateDependences`: `beginOperation(dst)` once per operation in
  /// registration order, then `visit(dst, src, operand)` per dependence that
  /// ends at it, `operand` being `IndexedDependences::Entry::kAuxiliary` for
  /// an auxiliary one. For readers that build their own arrays.
  static void
  visitDependences(Problem &prob,
                   llvm::function_ref<void(unsigned)> beginOperation,
                   llvm::function_ref<void(unsigned, unsigned, unsigned)> visit);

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
