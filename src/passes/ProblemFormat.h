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
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_PASSES_PROBLEMFORMAT_H
#define SCHEDULING_PASSES_PROBLEMFORMAT_H

#include "scheduling/Problems.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/StringMap.h"

#include <memory>
#include <string>
#include <vector>

namespace morva {
namespace scheduling {

/// The six problem classes, as named by `morva.problem`.
enum class ProblemClass {
  Base,
  Cyclic,
  Chaining,
  SharedOperators,
  Modulo,
  ChainingCyclic,
};

/// The name of `kind` in the file format: "base", "cyclic", "chaining",
/// "shared-operators", "modulo" or "chaining-cyclic".
llvm::StringRef getProblemClassName(ProblemClass kind);

/// Whether problems of `kind` have distances and an initiation interval.
bool isCyclicClass(ProblemClass kind);
/// Whether problems of `kind` have delays and start times in cycle.
bool isChainingClass(ProblemClass kind);
/// Whether problems of `kind` have resource types with limits.
bool hasResourceTypes(ProblemClass kind);

/// One problem read from a file: the problem object of the right class over
/// the containing operation's operations, with the names of its operations
/// and its last operation.
class ProblemInstance {
public:
  ProblemInstance(ProblemClass kind, Operation *containingOp);

  ProblemClass getClass() const { return kind; }
  Operation *getContainingOp() const { return containingOp; }
  Problem &getProblem() { return *problem; }

  /// The problem viewed as one of its classes; null when it is not of that
  /// class.
  template <typename ProblemT> ProblemT *getAs() {
    return dynamic_cast<ProblemT *>(problem.get());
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

  ProblemClass kind;
  Operation *containingOp;
  std::unique_ptr<Problem> problem;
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
