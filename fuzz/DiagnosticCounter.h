//===- DiagnosticCounter.h - Error counting for the fuzz targets -*- C++ -*-===//
//
// Both targets check how many errors a failing step reported, and neither
// may print diagnostics per input.
//
//===----------------------------------------------------------------------===//

#ifndef MORVA_FUZZ_DIAGNOSTICCOUNTER_H
#define MORVA_FUZZ_DIAGNOSTICCOUNTER_H

#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"

#include <utility>

namespace morva {
namespace fuzz {

/// Counts the errors reported in one context and swallows every diagnostic.
class DiagnosticCounter {
public:
  explicit DiagnosticCounter(mlir::MLIRContext &context)
      : handler(&context, [this](mlir::Diagnostic &diag) {
          if (diag.getSeverity() == mlir::DiagnosticSeverity::Error)
            ++errors;
          return mlir::success();
        }) {}

  /// The errors so far.
  unsigned getErrors() const { return errors; }

  /// The errors since the last call.
  unsigned takeErrors() { return std::exchange(errors, 0); }

private:
  unsigned errors = 0;
  mlir::ScopedDiagnosticHandler handler;
};

} // namespace fuzz
} // namespace morva

#endif // MORVA_FUZZ_DIAGNOSTICCOUNTER_H
