//===- LibraryDiagnostics.h - How the library emits its errors --*- C++ -*-===//
//
// Private to the libraries: every error of the library goes through these,
// so that a `QuietDiagnostics` scope of the calling thread
// (scheduling/QuietDiagnostics.h) keeps it from every handler. Inline, so
// that the exact modulo scheduler's library shares them without a new
// export.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_LIBRARYDIAGNOSTICS_H
#define SCHEDULING_LIBRARYDIAGNOSTICS_H

#include "scheduling/QuietDiagnostics.h"

#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/Operation.h"
#include "llvm/ADT/Twine.h"

namespace morva {
namespace scheduling {
namespace detail {

/// `mlir::emitError(loc, message)`; inside a quiet scope of the calling
/// thread, a diagnostic taken from the engine and abandoned at once: it stays
/// active, so that text and notes can be streamed into it and it converts to
/// failure, but it is no longer in flight, so it builds no text and reaches
/// no handler.
inline mlir::InFlightDiagnostic emitError(mlir::Location loc,
                                          const llvm::Twine &message = {}) {
  if (!QuietDiagnostics::isActive())
    return mlir::emitError(loc, message);
  mlir::InFlightDiagnostic diag = loc->getContext()->getDiagEngine().emit(
      loc, mlir::DiagnosticSeverity::Error);
  diag.abandon();
  return diag;
}

/// `op->emitError(message)`, with the same exception.
inline mlir::InFlightDiagnostic emitError(mlir::Operation *op,
                                          const llvm::Twine &message = {}) {
  if (!QuietDiagnostics::isActive())
    return op->emitError(message);
  return detail::emitError(op->getLoc(), message);
}

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_LIBRARYDIAGNOSTICS_H
