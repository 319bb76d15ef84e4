//===- morva-opt.cpp - Schedules problems written in MLIR files ---------===//
//
// An mlir-opt style driver: reads MLIR files, runs the scheduling passes on
// them and prints the result. It knows the dialects of the loops that
// --morva-schedule-loops schedules (func, arith, math, scf, affine and
// memref); problem files use operations of dialects that are not registered,
// so the driver allows unregistered dialects unless the command line says
// otherwise.
//
//===----------------------------------------------------------------------===//

#include "Driver.h"
#include "Passes.h"
#include "scheduling/Transforms.h"

#include "mlir/Dialect/Affine/IR/AffineOps.h"
#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Dialect/Math/IR/Math.h"
#include "mlir/Dialect/MemRef/IR/MemRef.h"
#include "mlir/Dialect/SCF/IR/SCF.h"
#include "mlir/IR/DialectRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Debug.h"

#include <string>
#include <vector>

/// Whether the command line sets `name`, as --name or --name=value.
static bool hasOption(int argc, char **argv, llvm::StringRef name) {
  for (int i = 1; i < argc; ++i) {
    llvm::StringRef arg(argv[i]);
    if (arg == "--")
      break;
    arg = arg.ltrim('-');
    if (arg == name ||
        (arg.starts_with(name) && arg.drop_front(name.size()).starts_with("=")))
      return true;
  }
  return false;
}

namespace {
/// The storage of --debug-only: every type given switches the traces of
/// that `DEBUG_TYPE` on.
struct DebugTypes {
  void operator=(const std::string &list) {
    llvm::SmallVector<llvm::StringRef> parts;
    llvm::StringRef(list).split(parts, ',', -1, /*KeepEmpty=*/false);
    for (llvm::StringRef part : parts)
      types.push_back(part.str());
      // A build without assertions has no traces to switch on (and Debug.h
      // turns the call into nothing).
#ifndef NDEBUG
    llvm::SmallVector<const char *> names;
    for (const std::string &type : types)
      names.push_back(type.c_str());
    llvm::DebugFlag = true;
    llvm::setCurrentDebugTypes(names.data(), names.size());
#endif
  }
  std::vector<std::string> types;
};
} // namespace

/// Registers --debug-only where the LLVM build leaves it out (one built with
/// NDEBUG), so that the LLVM_DEBUG traces of a library built with assertions
/// can be switched on.
static void registerDebugOnlyOption() {
  if (llvm::cl::getRegisteredOptions().count("debug-only"))
    return;
  static DebugTypes types;
  static llvm::cl::opt<DebugTypes, /*ExternalStorage=*/true,
                       llvm::cl::parser<std::string>>
      debugOnly("debug-only",
                llvm::cl::desc("Print the traces of the given comma-separated "
                               "debug types (builds with assertions); the "
                               "processing then runs on one thread"),
                llvm::cl::value_desc("types"), llvm::cl::Hidden,
                llvm::cl::ZeroOrMore, llvm::cl::location(types));
}

int main(int argc, char **argv) {
  registerDebugOnlyOption();
  morva::scheduling::registerSchedulingPasses();
  morva::scheduling::registerScheduleLoopsPass();
  morva::scheduling::registerVerifyLoopsPass();
  morva::scheduling::registerPipelineLoopsPass();
  mlir::DialectRegistry registry;
  registry.insert<mlir::affine::AffineDialect, mlir::arith::ArithDialect,
                  mlir::func::FuncDialect, mlir::math::MathDialect,
                  mlir::memref::MemRefDialect, mlir::scf::SCFDialect>();

  // Defaults that suit problem files: their operations belong to dialects
  // that are not registered, and the diagnostics already name the operations
  // they are about, so printing the whole operation again only buries them.
  // An option given on the command line wins (giving one twice would be a
  // command-line error).
  std::vector<char *> args(argv, argv + argc);
  static char allowUnregistered[] = "--allow-unregistered-dialect";
  static char noPrintOp[] = "--mlir-print-op-on-diagnostic=false";
  for (char *option : {allowUnregistered, noPrintOp})
    if (!hasOption(argc, argv,
                   llvm::StringRef(option).drop_front(2).split('=').first))
      args.insert(args.begin() + 1, option);
  // Traces go to one stream; the passes of several functions would
  // interleave them, and write to it at the same time.
  static char noThreading[] = "--mlir-disable-threading";
  if (hasOption(argc, argv, "debug-only") &&
      !hasOption(argc, argv, "mlir-disable-threading"))
    args.insert(args.begin() + 1, noThreading);

  return morva::scheduling::runMorvaOptMain(
      static_cast<int>(args.size()), args.data(),
      "morva-opt: static scheduling of MLIR operations\n", registry);
}
