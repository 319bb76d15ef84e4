//===- InnermostLoops.h - The loops the loop passes work on -----*- C++ -*-===//
//
// --morva-schedule-loops, --morva-pipeline-loops and --morva-verify-loops
// work on the same loops: every `scf.for` and `affine.for` that holds no
// loop of any kind, anywhere in its body (an `scf.while`, or a loop in an
// `scf.if` of the body, counts too). A loop nest is scheduled at its
// innermost level, whose body is one block of operations that may hold
// regions but no loop.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_TRANSFORMS_INNERMOSTLOOPS_H
#define SCHEDULING_TRANSFORMS_INNERMOSTLOOPS_H

#include "mlir/Dialect/Affine/IR/AffineOps.h"
#include "mlir/Dialect/SCF/IR/SCF.h"
#include "mlir/IR/Operation.h"
#include "mlir/Interfaces/LoopLikeInterface.h"
#include "llvm/ADT/SmallVector.h"

namespace morva {
namespace scheduling {

/// Whether `op` is a loop that the loop passes schedule: an `scf.for` or
/// `affine.for` with no loop nested anywhere in its body.
inline bool isInnermostForLoop(mlir::Operation *op) {
  if (!mlir::isa<mlir::scf::ForOp, mlir::affine::AffineForOp>(op))
    return false;
  mlir::WalkResult result = op->walk([&](mlir::LoopLikeOpInterface inner) {
    return inner.getOperation() == op ? mlir::WalkResult::advance()
                                      : mlir::WalkResult::interrupt();
  });
  return !result.wasInterrupted();
}

/// The loops under `root` (itself included) that the loop passes schedule,
/// in program order.
inline llvm::SmallVector<mlir::LoopLikeOpInterface>
collectInnermostForLoops(mlir::Operation *root) {
  llvm::SmallVector<mlir::LoopLikeOpInterface> loops;
  root->walk<mlir::WalkOrder::PreOrder>([&](mlir::LoopLikeOpInterface loop) {
    if (isInnermostForLoop(loop))
      loops.push_back(loop);
  });
  return loops;
}

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_TRANSFORMS_INNERMOSTLOOPS_H
