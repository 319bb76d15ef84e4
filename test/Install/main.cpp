//===- main.cpp - A client of the installed libMORVAScheduling -----------===//
//
// Builds a two-operation problem in code and schedules it with scheduleASAP,
// asks a problem for its class through its typeinfo, then runs the
// pass-style function shown in the README (the part between the SNIPPET
// markers, which install.test compares with the README) on the problem's
// operations and on a function in MLIR's own dialects, which come with the
// shared libMLIR.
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

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/IR/Builders.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/OwningOpRef.h"
#include "mlir/Parser/Parser.h"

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

  // The library exports the classes' typeinfo, which dynamic_cast reads.
  ModuloProblem modulo(module->getOperation());
  Problem *asBase = &modulo;
  llvm::outs() << "RTTI: "
               << (dynamic_cast<CyclicProblem *>(asBase) ? "cyclic" : "acyclic")
               << ", "
               << (dynamic_cast<ChainingProblem *>(asBase) ? "chaining"
                                                           : "no chaining")
               << "\n";

  if (mlir::failed(scheduleBlock(module->getOperation())))
    return 1;

  // The dialects come from the shared libMLIR, as the rest of MLIR does.
  mlir::DialectRegistry registry;
  registry.insert<mlir::arith::ArithDialect, mlir::func::FuncDialect>();
  mlir::MLIRContext dialectContext(registry);
  const char *source = R"mlir(
    func.func @square_plus(%a: i32) -> i32 {
      %0 = arith.muli %a, %a : i32
      %1 = arith.addi %0, %a : i32
      return %1 : i32
    })mlir";
  mlir::OwningOpRef<mlir::ModuleOp> program =
      mlir::parseSourceString<mlir::ModuleOp>(source, &dialectContext);
  if (!program)
    return 1;
  return mlir::failed(scheduleBlock(&program->getBody()->front())) ? 1 : 0;
}
