//===- DiagnosticNotes.h - Notes that name operations -----------*- C++ -*-===//
//
// Private to the library: the notes that the schedulers' errors about the
// problem as a whole carry, so that a reader finds the operations behind
// them: the sinks of a modulo problem with more than one, the successor that
// keeps the last operation from being a sink, and a dependence cycle that no
// schedule can meet. The error texts themselves stay fixed.
//
// A list of operations is capped at `kMaxNotedOperations` notes and a final
// "and N more ..." note on the error's own location, so that a problem of
// any size gets a report that can be read. Every helper runs only once the
// error is certain, so a successful run pays nothing for it.
//
// The notes of the modulo last-operation check are inline, like that check,
// so that the exact modulo scheduler's library shares them without a new
// export.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_DIAGNOSTICNOTES_H
#define SCHEDULING_DIAGNOSTICNOTES_H

#include "scheduling/Problems.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/Support/LogicalResult.h"
#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/Compiler.h"

namespace morva {
namespace scheduling {
namespace detail {

/// The most operations that the notes of one error name one by one.
constexpr unsigned kMaxNotedOperations = 8;

/// Attaches one note per operation that `forEach` offers, in its order, on
/// that operation: the text that `describe` streams for it, given its
/// 0-based position. Beyond `kMaxNotedOperations`, one last note on the
/// error's location counts the rest: "and N more " + `rest`.
inline void attachOperationNotes(
    mlir::InFlightDiagnostic &diag,
    llvm::function_ref<void(llvm::function_ref<void(Operation *)>)> forEach,
    llvm::function_ref<void(mlir::Diagnostic &, unsigned)> describe,
    llvm::StringRef rest) {
  unsigned count = 0;
  forEach([&](Operation *op) {
    if (count < kMaxNotedOperations)
      describe(diag.attachNote(op->getLoc()), count);
    ++count;
  });
  if (count > kMaxNotedOperations)
    diag.attachNote() << "and " << (count - kMaxNotedOperations) << " more "
                      << rest;
}

/// Names the last operation of "multiple sinks detected" and the other
/// sinks, in registration order: the operations outside `nonSinks`.
inline void
attachSinkNotes(mlir::InFlightDiagnostic &diag, Problem &prob,
                Operation *lastOp,
                const llvm::SmallPtrSetImpl<Operation *> &nonSinks) {
  diag.attachNote(lastOp->getLoc()) << "the last operation";
  attachOperationNotes(
      diag,
      [&](llvm::function_ref<void(Operation *)> note) {
        for (Operation *op : prob.getOperations())
          if (op != lastOp && !nonSinks.contains(op))
            note(op);
      },
      [](mlir::Diagnostic &note, unsigned) {
        note << "another sink: no dependence of distance 0 starts here";
      },
      "sinks");
}

/// Names the last operation of "last operation is not a sink" and the
/// destination of its first dependence of distance 0, in the order of the
/// dependence enumeration.
inline void attachNonSinkNotes(mlir::InFlightDiagnostic &diag,
                               CyclicProblem &prob, Operation *lastOp) {
  diag.attachNote(lastOp->getLoc()) << "the last operation";
  for (Operation *op : prob.getOperations())
    for (Dependence dep : prob.getDependences(op))
      if (dep.getSource() == lastOp &&
          prob.getDistance(dep).value_or(0) == 0) {
        diag.attachNote(op->getLoc())
            << "a successor of the last operation, by a dependence of "
               "distance 0";
        return;
      }
}

/// Emits "problem is infeasible" on the containing operation of `prob` and
/// returns failure. When the dependences hold a cycle of positive latency,
/// the cause that makes a scheduler give up, one such cycle gets a note on
/// each of its operations, in dependence order from its first registered
/// operation. With `distances`, only dependences of distance 0 count, as no
/// initiation interval can meet a cycle of them; without, every dependence
/// counts with distance 0. Each of `chainBreaking` (auxiliary-kind pairs of
/// registered operations) counts as a dependence of its origin's latency
/// plus one step and no distance, and the note of its destination says so.
LLVM_LIBRARY_VISIBILITY LogicalResult
emitInfeasibleError(Problem &prob, CyclicProblem *distances,
                    llvm::ArrayRef<Dependence> chainBreaking = {});

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_DIAGNOSTICNOTES_H
