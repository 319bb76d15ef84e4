//===- Driver.h - The processing of morva-opt -------------------*- C++ -*-===//
//
// What morva-opt's main does once the dialects and passes are registered.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_PASSES_DRIVER_H
#define SCHEDULING_PASSES_DRIVER_H

#include "mlir/IR/DialectRegistry.h"
#include "llvm/ADT/StringRef.h"

namespace morva {
namespace scheduling {

/// Runs mlir-opt's processing for the command line `argc`/`argv`, with
/// `toolName` as the header of --help, and returns the exit code. The input
/// is refused with an error when it nests deeper than `maxNestingDepth`
/// (NestingDepth.h); otherwise it is parsed, processed and printed on a
/// thread whose stack is large enough for that depth.
int runMorvaOptMain(int argc, char **argv, llvm::StringRef toolName,
                    mlir::DialectRegistry &registry);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_PASSES_DRIVER_H
