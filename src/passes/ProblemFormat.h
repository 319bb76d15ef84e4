//===- ProblemFormat.h - Scheduling problems in MLIR files ------*- C++ -*-===//
//
// Reads scheduling problems from MLIR operations and writes their solutions
// back as attributes. docs/problem-format.md describes the format; in short:
//
//   - an operation with the attribute `morva.problem = "<class>"` contains a
//     problem; every operation of its single block is an operation of the
//     problem, and the SSA edges between them are the def-use dependences;
//   - the containing operation lists the operator types and resource types
//     (arrays of dictionaries, in registration order), optionally names the
//     last operation, and holds the initiation interval;
//   - each operation names itself, its operator type, its resources, its
//     auxiliary dependences and distances, and holds its start time (and
//     start time in cycle).
//
// The reader is strict: every attribute in the `morva.` namespace must be
// known, well-typed, in range and allowed for the problem class; anything
// else is an error diagnostic on the operation that carries it.
//
// The code follows the concepts: the problem classes and their traits are
// one table (ProblemClasses.def), the attribute names one vocabulary
// (FormatNames.h); the value readers (ValueReaders.h), the reader
// (ProblemReader.cpp), the instance (ProblemInstance.cpp) and the solution
// writer (SolutionWriter.cpp) each have a file.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_PASSES_PROBLEMFORMAT_H
#define SCHEDULING_PASSES_PROBLEMFORMAT_H

#include "ProblemClasses.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/StringMap.h"

#include <memory>
#include <string>
#include <vector>

namespace morva {
namespace scheduling {

/// One problem read from a file: the problem object of the right class over
/// the containing operation's operations, with the names of its operations
/// and its last operation.
class ProblemInstance {
public:
  /// Creates an empty problem of `kind` over `containingOp`, as the library
  /// class of `kind`'s row; `readProblems` fills it.
  ProblemInstance(ProblemClass kind, Operation *containingOp);

  /// The class of the problem: the row whose type holds it.
  ProblemClass getClass() const {
    return static_cast<ProblemClass>(problem.index());
  }
  Operation *getContainingOp() const { return containingOp; }
  Problem &getProblem() {
    return std::visit([](auto &owner) -> Problem & { return *owner; }, problem);
  }

  /// Calls `fun` with the problem as the type of its class's row in the
  /// class table (`ModuloProblem &` for a modulo problem), so that overload
  /// resolution picks what belongs to the class; returns what `fun` returns.
  /// `fun` must accept every problem type of the table.
  template <typename Fun> decltype(auto) visit(Fun &&fun) {
    return std::visit(
        [&](auto &owner) -> decltype(auto) { return fun(*owner); }, problem);
  }

  /// The problem viewed as `ViewT`, one of the library's problem classes;
  /// null when the class of the problem does not derive from `ViewT`. The
  /// answer follows from the class table's types at compile time.
  template <typename ViewT> ViewT *getAs() {
    return visit([](auto &prob) -> ViewT * {
      using ProblemT = std::remove_reference_t<decltype(prob)>;
      if constexpr (std::is_base_of_v<ViewT, ProblemT>)
        return &prob;
      else
        return nullptr;
    });
  }

  /// The operation whose start time the simplex schedulers minimise: the one
  /// named by `morva.last`, otherwise the last operation of the block. Null
  /// for a problem without operations.
  Operation *getLastOp() const { return lastOp; }

  /// The `morva.name` of `op`, or "op<position>" when it has none.
  std::string getOperationName(Operation *op) const;
  /// The `morva.name` of the problem, or its location.
  std::string getDisplayName() const;

  /// Writes the solution properties that the problem holds into the
  /// attributes of the file: start times, the initiation interval and start
  /// times in cycle, as the class has them. An attribute whose property is
  /// unset is removed.
  void writeSolution();

private:
  friend class ProblemReader;

  Operation *containingOp;
  ProblemOwner problem;
  Operation *lastOp = nullptr;
  /// Operations by their `morva.name`.
  llvm::StringMap<Operation *> opsByName;
  /// Position of every operation in the problem's block.
  llvm::DenseMap<Operation *, unsigned> positions;
};

/// Reads every problem nested in `root` (`root` included) into `problems`, in
/// pre-order. Fails when any `morva.` attribute in `root` is malformed; every
/// malformed attribute has then been reported once, and the problems that
/// were read without error are still appended.
LogicalResult
readProblems(Operation *root,
             std::vector<std::unique_ptr<ProblemInstance>> &problems);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_PASSES_PROBLEMFORMAT_H
