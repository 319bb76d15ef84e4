//===- Driver.cpp - The processing of morva-opt ---------------------------===//
//
// mlir-opt's own main, with two differences: the input's nesting depth is
// checked before it is parsed, and the processing runs on a thread of its
// own, since the main thread's stack (typically 8 MiB) holds MLIR's
// recursive parser only for a few thousand levels.
//
//===----------------------------------------------------------------------===//

#include "Driver.h"
#include "NestingDepth.h"

#include "mlir/Support/FileUtilities.h"
#include "mlir/Tools/mlir-opt/MlirOptMain.h"
#include "llvm/Support/InitLLVM.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Process.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/ToolOutputFile.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Support/thread.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

using namespace mlir;
using namespace morva::scheduling;

/// Reads the input file, checks its nesting, and runs the processing of
/// `config` on it into the output file, which is kept only on success.
static LogicalResult processFile(llvm::StringRef inputFilename,
                                 llvm::StringRef outputFilename,
                                 DialectRegistry &registry,
                                 const MlirOptMainConfig &config) {
  // A terminal on standard input usually means a forgotten file name.
  if (inputFilename == "-" &&
      llvm::sys::Process::FileDescriptorIsDisplayed(fileno(stdin)))
    llvm::errs() << "(processing input from stdin now, hit ctrl-c/ctrl-d to "
                    "interrupt)\n";

  std::string errorMessage;
  std::unique_ptr<llvm::MemoryBuffer> input =
      openInputFile(inputFilename, &errorMessage);
  if (!input) {
    llvm::errs() << errorMessage << "\n";
    return failure();
  }

  // The check reports through a source manager of its own, which refers to
  // the input without owning it, so that the input can go on to MlirOptMain.
  {
    llvm::SourceMgr sourceMgr;
    unsigned bufferId = sourceMgr.AddNewSourceBuffer(
        llvm::MemoryBuffer::getMemBuffer(input->getMemBufferRef(),
                                         /*RequiresNullTerminator=*/false),
        llvm::SMLoc());
    if (failed(checkNestingDepth(sourceMgr, bufferId)))
      return failure();
  }

  std::unique_ptr<llvm::ToolOutputFile> output =
      openOutputFile(outputFilename, &errorMessage);
  if (!output) {
    llvm::errs() << errorMessage << "\n";
    return failure();
  }
  if (failed(MlirOptMain(output->os(), std::move(input), registry, config)))
    return failure();
  output->keep();
  return success();
}

int morva::scheduling::runMorvaOptMain(int argc, char **argv,
                                       llvm::StringRef toolName,
                                       DialectRegistry &registry) {
  llvm::InitLLVM initLLVM(argc, argv);
  std::string inputFilename, outputFilename;
  std::tie(inputFilename, outputFilename) =
      registerAndParseCLIOptions(argc, argv, toolName, registry);
  MlirOptMainConfig config = MlirOptMainConfig::createFromCLOptions();
  // Listing the dialects reads no input.
  if (config.shouldShowDialects())
    return asMainReturnCode(
        MlirOptMain(argc, argv, inputFilename, outputFilename, registry));

  LogicalResult result = failure();
  llvm::thread worker(std::optional<unsigned>(nestingStackBytes), [&] {
    result = processFile(inputFilename, outputFilename, registry, config);
  });
  worker.join();
  return asMainReturnCode(result);
}
