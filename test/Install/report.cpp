//===- report.cpp - A client of the schedule report and MaxLive ----------===//
//
// Schedules a two-operation loop body by hand, counts its live values and
// writes its JSON export, through the installed headers and library only.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Lifetimes.h"
#include "scheduling/Report.h"

#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/OwningOpRef.h"
#include "mlir/Parser/Parser.h"
#include "llvm/Support/raw_ostream.h"

using namespace morva::scheduling;

int main() {
  mlir::MLIRContext context;
  context.allowUnregisteredDialects();
  mlir::OwningOpRef<mlir::ModuleOp> module =
      mlir::parseSourceString<mlir::ModuleOp>(R"mlir(
        "loop.body"() ({
          %x = "loop.load"() : () -> i32
          "loop.store"(%x) : (i32) -> ()
        }) : () -> ()
      )mlir",
                                              &context);
  if (!module)
    return 1;
  mlir::Operation *body = &module->getBody()->front();
  mlir::Operation *load = &body->getRegion(0).front().front();
  mlir::Operation *store = load->getNextNode();

  // The load's value (ready at 1) is stored at 4: [1, 4) at II 2 holds two
  // copies in slot 1.
  CyclicProblem prob(body);
  Problem::OperatorType unit = prob.getOrInsertOperatorType("unit");
  prob.setLatency(unit, 1);
  for (auto [op, start] : {std::pair{load, 0u}, std::pair{store, 4u}}) {
    prob.insertOperation(op);
    prob.setLinkedOperatorType(op, unit);
    prob.setStartTime(op, start);
  }
  prob.setInitiationInterval(2);
  mlir::FailureOr<LiveValues> live = computeMaxLive(prob);
  if (mlir::failed(live))
    return 1;
  llvm::outs() << "MaxLive " << live->maxLive << ", slot 0 holds "
               << live->getLiveInSlot(0) << "\n";

  ScheduleDescription description;
  description.problem = &prob;
  description.name = "body";
  description.problemClass = "cyclic";
  description.scheduler = "by hand";
  mlir::FailureOr<std::string> text = describeSchedule(description);
  if (mlir::failed(text))
    return 1;
  writeScheduleJSON({*text}, llvm::outs());
  return 0;
}
