//===- ValueReaders.h - Typed values of problem-file attributes -*- C++ -*-===//
//
// Each reader converts one attribute value to the type of its property, or
// reports on `op`, naming the value as `what` ("'morva.ii'", "'latency' of
// operator type 'add'"), why it cannot, and fails.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_PASSES_VALUEREADERS_H
#define SCHEDULING_PASSES_VALUEREADERS_H

#include "mlir/IR/BuiltinAttributes.h"
#include "mlir/IR/Operation.h"
#include "llvm/ADT/Twine.h"

namespace morva {
namespace scheduling {

/// Reads an unsigned 32-bit property. Booleans are not integers here, and
/// signless integers are read as signed, so that -1 is negative rather than
/// a large value.
mlir::FailureOr<unsigned> readUnsigned(mlir::Operation *op,
                                       mlir::Attribute attr,
                                       const llvm::Twine &what);

/// Reads a single-precision float property, from a float or an integer of
/// any width. Negative values, NaN and infinities are accepted: the
/// problem's own checks judge them. A finite value that rounds to an
/// infinity is out of range.
mlir::FailureOr<float> readFloat(mlir::Operation *op, mlir::Attribute attr,
                                 const llvm::Twine &what);

/// Reads a string.
mlir::FailureOr<llvm::StringRef>
readString(mlir::Operation *op, mlir::Attribute attr, const llvm::Twine &what);

/// Reads an array, whose entries the caller reads.
mlir::FailureOr<mlir::ArrayAttr>
readArray(mlir::Operation *op, mlir::Attribute attr, const llvm::Twine &what);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_PASSES_VALUEREADERS_H
