//===- ValueReaders.cpp - Typed values of problem-file attributes -------===//

#include "ValueReaders.h"

#include "mlir/IR/BuiltinTypes.h"
#include "mlir/IR/Diagnostics.h"
#include "llvm/ADT/APFloat.h"
#include "llvm/ADT/StringExtras.h"

#include <limits>

using namespace mlir;
using namespace morva::scheduling;

// The tests run in a fixed order: type, then sign, then width, so the final narrowing cannot lose
// bits.
FailureOr<unsigned> morva::scheduling::readUnsigned(Operation *op,
                                                    Attribute attr,
                                                    const llvm::Twine &what) {
  auto intAttr = dyn_cast<IntegerAttr>(attr);
  // `true` and `false` are themselves IntegerAttrs of type i1, so the cast alone would let them
  // through as 1 and 0.
  if (!intAttr || intAttr.getType().isInteger(1)) {
    op->emitError() << what << " must be an integer, got " << attr;
    return failure();
  }
  llvm::APInt value = intAttr.getValue();
  // The same bits read differently by type: all ones in eight bits is 255 as ui8, but -1 and
  // refused as i8 or si8.
  bool isSigned = !intAttr.getType().isUnsignedInteger();
  if (isSigned && value.isNegative()) {
    op->emitError() << what << " must not be negative, got "
                    << llvm::toString(value, 10, /*Signed=*/true);
    return failure();
  }
  // Counting significant bits works for any attribute width: 4294967295 needs 32 and passes,
  // 4294967296 needs 33 and fails. It must precede `getZExtValue`, which requires the value to fit
  // in 64 bits.
  if (value.getActiveBits() > 32) {
    op->emitError() << what << " is out of range, got "
                    << llvm::toString(value, 10, /*Signed=*/false)
                    << " (at most " << std::numeric_limits<unsigned>::max()
                    << ")";
    return failure();
  }
  return static_cast<unsigned>(value.getZExtValue());
}

FailureOr<float> morva::scheduling::readFloat(Operation *op, Attribute attr,
                                              const llvm::Twine &what) {
  // Rounding straight from the attribute's own width, instead of through a
  // double, keeps integers wider than 64 bits and floats beyond the double
  // range readable, and shows every overflow of the 32-bit range.
  llvm::APFloat value(llvm::APFloat::IEEEsingle());
  llvm::APFloat::opStatus status;
  if (auto floatAttr = dyn_cast<FloatAttr>(attr)) {
    // The assignment also takes over the attribute's own float format, hence the conversion back
    // to single precision.
    value = floatAttr.getValue();
    bool losesInfo;
    status = value.convert(llvm::APFloat::IEEEsingle(),
                           llvm::APFloat::rmNearestTiesToEven, &losesInfo);
  } else if (auto intAttr = dyn_cast<IntegerAttr>(attr);
             intAttr && !intAttr.getType().isInteger(1)) {
    // Converts into the format `value` was constructed with, so 16777217 becomes 16777216.
    status = value.convertFromAPInt(intAttr.getValue(),
                                    !intAttr.getType().isUnsignedInteger(),
                                    llvm::APFloat::rmNearestTiesToEven);
  } else {
    op->emitError() << what << " must be a number, got " << attr;
    return failure();
  }
  // The status is a bit mask, and overflow comes combined with the inexact flag. Inexact results
  // and underflow to zero pass.
  if (status & llvm::APFloat::opOverflow) {
    // Prints the attribute because `value` has already been rounded.
    op->emitError() << what << " is out of range of a 32-bit float, got "
                    << attr;
    return failure();
  }
  return value.convertToFloat();
}

FailureOr<llvm::StringRef>
morva::scheduling::readString(Operation *op, Attribute attr,
                              const llvm::Twine &what) {
  auto strAttr = dyn_cast<StringAttr>(attr);
  if (!strAttr) {
    op->emitError() << what << " must be a string, got " << attr;
    return failure();
  }
  // The returned reference points into storage owned by the MLIR context, not a copy.
  return strAttr.getValue();
}

FailureOr<ArrayAttr> morva::scheduling::readArray(Operation *op, Attribute attr,
                                                  const llvm::Twine &what) {
  auto arrayAttr = dyn_cast<ArrayAttr>(attr);
  if (!arrayAttr) {
    op->emitError() << what << " must be an array, got " << attr;
    return failure();
  }
  // An empty array succeeds too.
  return arrayAttr;
}
