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

#include <optional>
#include <vector>

namespace morva {
namespace scheduling {
namespace detail {

/// The dependences of a problem by registration index, enumerated once in the
/// order of `getDependences`: those that end at the i-th registered operation
/// are `entries[begin[i] .. begin[i + 1])`.
struct IndexedDependences {
  struct Entry {
    /// The position of the source in `getOperations()`.
    unsigned source;
    Dependence dep;
  };
  std::vector<unsigned> begin;
  std::vector<Entry> entries;

  llvm::ArrayRef<Entry> getDependences(unsigned dst) const {
    return llvm::ArrayRef<Entry>(entries.data() + begin[dst],
                                 entries.data() + begin[dst + 1]);
  }
};

class ProblemInternals {
public:
  /// Enumerates the dependences of every registered operation into `result`,
  /// with a single index lookup per def-use operand.
  static void enumerateDependences(Problem &prob, IndexedDependences &result);

  /// The position of `op` in `prob.getOperations()`; empty when `op` is not
  /// registered.
  static std::optional<unsigned> lookupOperationIndex(Problem &prob,
                                                      Operation *op) {
    auto it = prob.operationIndex.find(op);
    if (it == prob.operationIndex.end())
      return std::nullopt;
    return it->second;
  }

  /// The sources of the auxiliary dependences that end at `op`, in
  /// first-insertion order, as `getDependences` enumerates them.
  static llvm::ArrayRef<Operation *> getAuxiliarySources(Problem &prob,
                                                          Operation *op) {
    auto it = prob.auxDependences.find(op);
    if (it == prob.auxDependences.end())
      return {};
    return it->second.getArrayRef();
  }
};

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_PROBLEMINTERNALS_H
