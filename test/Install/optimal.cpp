//===- optimal.cpp - A client of the installed libMORVAOptimalModulo -----===//
//
// Modulo-schedules a loop of two loads that share one memory port and feed
// an accumulation carried to the next iteration, with the exact scheduler.
//
//===----------------------------------------------------------------------===//

#include "scheduling/OptimalModulo.h"

#include "mlir/IR/Builders.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/OwningOpRef.h"
#include "llvm/Support/raw_ostream.h"

using namespace morva::scheduling;

int main() {
  mlir::MLIRContext context;
  context.allowUnregisteredDialects();
  mlir::OpBuilder builder(&context);
  mlir::Location loc = builder.getUnknownLoc();
  mlir::OwningOpRef<mlir::ModuleOp> module = mlir::ModuleOp::create(loc);
  builder.setInsertionPointToEnd(module->getBody());
  // The operations get no operands or results, so the IR holds no def-use edges between them;
  // every dependence has to be inserted into the problem by hand.
  auto create = [&](llvm::StringRef name) {
    mlir::OperationState state(loc, name);
    return builder.create(state);
  };
  mlir::Operation *load0 = create("demo.load");
  mlir::Operation *load1 = create("demo.load");
  mlir::Operation *add = create("demo.add");

  ModuloProblem prob(module->getOperation());
  Problem::OperatorType load = prob.getOrInsertOperatorType("load");
  Problem::OperatorType alu = prob.getOrInsertOperatorType("alu");
  prob.setLatency(load, 2);
  prob.setLatency(alu, 1);
  Problem::ResourceType port = prob.getOrInsertResourceType("port");
  // Two loads on one port cannot share a step modulo the II, so the II is at least 2 / 1 = 2.
  prob.setLimit(port, 1);
  for (mlir::Operation *op : {load0, load1, add})
    prob.insertOperation(op);
  for (mlir::Operation *op : {load0, load1}) {
    prob.setLinkedOperatorType(op, load);
    prob.setLinkedResourceTypes(op, {port});
    (void)prob.insertDependence(detail::Dependence(op, add));
  }
  prob.setLinkedOperatorType(add, alu);
  detail::Dependence carried(add, add);
  (void)prob.insertDependence(carried);
  // The distance makes the self-dependence reach the next iteration. At distance 0 the addition
  // would have to start after its own end; at 1, with latency 1, it only asks for an II of at
  // least 1, so the port sets the bound.
  prob.setDistance(carried, 1);

  OptimalModuloReport report;
  if (mlir::failed(prob.check()) ||
      mlir::failed(scheduleOptimalModulo(prob, add, {}, &report)) ||
      mlir::failed(prob.verify()))
    return 1;
  // With the loads at steps 0 and 1 and a latency of 2, the addition can start at 3 at the
  // earliest. An unproven II is printed as "no" and still exits with 0.
  llvm::outs() << "optimal: II " << report.ii << ", proven "
               << (report.proven ? "yes" : "no") << ", add starts at "
               << *prob.getStartTime(add) << "\n";
  return 0;
}
