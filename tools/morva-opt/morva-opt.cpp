//===- morva-opt.cpp - Schedules problems written in MLIR files ---------===//
//
// An mlir-opt style driver: reads MLIR files in generic syntax, runs the
// scheduling passes on them and prints the result. Problem files use
// operations of dialects that are not registered, so the driver allows
// unregistered dialects unless the command line says otherwise.
//
//===----------------------------------------------------------------------===//

#include "Driver.h"
#include "Passes.h"

#include "mlir/IR/DialectRegistry.h"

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

int main(int argc, char **argv) {
  morva::scheduling::registerSchedulingPasses();
  mlir::DialectRegistry registry;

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

  return morva::scheduling::runMorvaOptMain(
      static_cast<int>(args.size()), args.data(),
      "morva-opt: static scheduling of MLIR operations\n", registry);
}
