//===- builders.cpp - A client of the installed libMORVASchedulingIR -----===//
//
// Reads the installed default target model, builds the modulo problem of an
// scf.for whose scf.if stores a product, schedules it and reads the schedule
// back from the attributes written into the IR.
//
//===----------------------------------------------------------------------===//

#include "scheduling/IR/ProblemBuilders.h"
#include "scheduling/Scheduling.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Dialect/MemRef/IR/MemRef.h"
#include "mlir/Dialect/SCF/IR/SCF.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/Parser/Parser.h"
#include "llvm/Support/raw_ostream.h"

using namespace morva::scheduling;

// The scf.if takes only %positive as an operand; %p is used inside its region. The scf.if must
// therefore wait for the multiplication through that nested use, which main checks at the end.
static const char *const program = R"mlir(
func.func @scale(%x: memref<64xf32> {llvm.noalias},
                 %y: memref<64xf32> {llvm.noalias}, %c: f32, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %zero = arith.constant 0.0 : f32
  scf.for %i = %c0 to %n step %c1 {
    %v = memref.load %x[%i] : memref<64xf32>
    %p = arith.mulf %v, %c : f32
    %positive = arith.cmpf ogt, %v, %zero : f32
    scf.if %positive {
      memref.store %p, %y[%i] : memref<64xf32>
    }
  }
  return
}
)mlir";

/// The start time that the schedule wrote on the first `OpT` of `root`.
template <typename OpT>
static int64_t getWrittenStartTime(mlir::Operation *root) {
  // Stays -1 when no matching operation carries the attribute. Each match overwrites the last, so
  // the answer is unambiguous only because the loop holds one mulf and one scf.if.
  int64_t time = -1;
  root->walk([&](OpT op) {
    if (auto attr = op->template getAttrOfType<mlir::IntegerAttr>(
            attrs::startTime))
      time = attr.getInt();
  });
  return time;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    llvm::errs() << "usage: " << argv[0] << " <target model JSON file>\n";
    return 2;
  }
  llvm::Expected<TargetModel> model = TargetModel::readJSONFile(argv[1]);
  if (!model) {
    llvm::errs() << llvm::toString(model.takeError()) << "\n";
    return 1;
  }

  mlir::DialectRegistry registry;
  registry.insert<mlir::arith::ArithDialect, mlir::func::FuncDialect,
                  mlir::memref::MemRefDialect, mlir::scf::SCFDialect>();
  mlir::MLIRContext context(registry);
  // Owns the IR that the loop handle and the problem point into, so it has to outlive both.
  mlir::OwningOpRef<mlir::ModuleOp> module =
      mlir::parseSourceString<mlir::ModuleOp>(program, &context);
  if (!module)
    return 1;
  mlir::scf::ForOp loop;
  module->walk([&](mlir::scf::ForOp forOp) { loop = forOp; });

  ModuloProblem prob(loop);
  mlir::FailureOr<mlir::Operation *> lastOp =
      buildProblemFromLoop(prob, loop, *model);
  // The order matters: lastOp is dereferenced only once it is known to have succeeded, the input
  // is checked before scheduling, and the result is verified before anything is written to the IR.
  if (mlir::failed(lastOp) || mlir::failed(prob.check()) ||
      mlir::failed(scheduleSDC(prob, *lastOp)) || mlir::failed(prob.verify()))
    return 1;
  writeScheduleAttributes(prob);

  auto ii = loop->getAttrOfType<mlir::IntegerAttr>(attrs::initiationInterval);
  int64_t mul = getWrittenStartTime<mlir::arith::MulFOp>(loop);
  int64_t store = getWrittenStartTime<mlir::scf::IfOp>(loop);
  // The product counts as ready three steps after the multiplication starts: with mul at 2, a
  // store at 5 prints "after" and one at 4 prints "before". The exit code is 0 either way, so only
  // the text tells them apart.
  llvm::outs() << "builders: II " << ii.getInt() << ", scf.if at " << store
               << ", " << (store >= mul + 3 ? "after" : "before")
               << " the product\n";
  return 0;
}
