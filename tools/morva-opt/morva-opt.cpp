//===- morva-opt.cpp - Schedules problems written in MLIR files ---------===//
//
// An mlir-opt style driver: reads MLIR files in generic syntax (unregistered
// dialects are allowed), runs the scheduling passes on them and prints the
// result.
//
//===----------------------------------------------------------------------===//

#include "Passes.h"

#include "mlir/IR/DialectRegistry.h"
#include "mlir/Tools/mlir-opt/MlirOptMain.h"

int main(int argc, char **argv) {
  morva::scheduling::registerSchedulingPasses();
  mlir::DialectRegistry registry;
  mlir::MlirOptMainConfig::registerCLOptions(registry);
  return mlir::asMainReturnCode(mlir::MlirOptMain(
      argc, argv, "morva-opt: static scheduling of MLIR operations\n",
      registry));
}
