//===- main.cpp - A client of the installed libMORVAScheduling -----------===//
//
// Builds a two-operation problem in code and schedules it with scheduleASAP,
// then runs the pass-style function shown in the README (the part between
// the SNIPPET markers, which install.test compares with the README).
//
//===----------------------------------------------------------------------===//

// BEGIN-SNIPPET
#include "scheduling/Scheduling.h"

#include "mlir/IR/Operation.h"
#include "llvm/Support/raw_ostream.h"

using namespace morva::scheduling;

/// Schedules the operations in the first block of `body` so that the block's
/// last operation starts as early as possible. Multiplications take three
/// time steps, every other operation one.
static mlir::LogicalResult scheduleBlock(mlir::Operation *body) {
  mlir::Block &block = body->getRegion(0).front();
  Problem prob(body);
  Problem::OperatorType mul = prob.getOrInsertOperatorType("mul");
  Problem::OperatorType other = prob.getOrInsertOperatorType("other");
  prob.setLatency(mul, 3);
  prob.setLatency(other, 1);
  for (mlir::Operation &op : block) {
    prob.insertOperation(&op);
    bool isMul = op.getName().getStringRef().ends_with(".mul");
    prob.setLinkedOperatorType(&op, isMul ? mul : other);
  }

  // Each failure has already been reported as an error on the IR.
  if (mlir::failed(prob.check()) ||
      mlir::failed(scheduleSimplex(prob, &block.back())) ||
      mlir::failed(prob.verify()))
    return mlir::failure();

  for (mlir::Operation *op : prob.getOperations())
    llvm::outs() << op->getName() << " starts at " << *prob.getStartTime(op)
                 << "\n";
  return mlir::success();
}
// END-SNIPPET

#include "mlir/IR/Builders.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/OwningOpRef.h"

int main() {
  mlir::MLIRContext context;
  context.allowUnregisteredDialects();
  mlir::OpBuilder builder(&context);
  mlir::Location loc = builder.getUnknownLoc();

  // %0 = "demo.mul"() : () -> i32
  // "demo.add"(%0) : (i32) -> ()
  mlir::OwningOpRef<mlir::ModuleOp> module = mlir::ModuleOp::create(loc);
  builder.setInsertionPointToEnd(module->getBody());
  mlir::OperationState mulState(loc, "demo.mul");
  mulState.addTypes(builder.getI32Type());
  mlir::Operation *mulOp = builder.create(mulState);
  mlir::OperationState addState(loc, "demo.add");
  addState.addOperands(mulOp->getResult(0));
  mlir::Operation *addOp = builder.create(addState);

  Problem prob(module->getOperation());
  Problem::OperatorType slow = prob.getOrInsertOperatorType("slow");
  Problem::OperatorType fast = prob.getOrInsertOperatorType("fast");
  prob.setLatency(slow, 3);
  prob.setLatency(fast, 1);
  prob.insertOperation(mulOp);
  prob.insertOperation(addOp);
  prob.setLinkedOperatorType(mulOp, slow);
  prob.setLinkedOperatorType(addOp, fast);
  if (mlir::failed(prob.check()) || mlir::failed(scheduleASAP(prob)) ||
      mlir::failed(prob.verify()))
    return 1;
  llvm::outs() << "ASAP: demo.add starts at " << *prob.getStartTime(addOp)
               << "\n";

  return mlir::failed(scheduleBlock(module->getOperation())) ? 1 : 0;
}
