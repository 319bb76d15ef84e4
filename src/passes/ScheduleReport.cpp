//===- ScheduleReport.cpp - Problem files in the schedule report ----------===//

#include "ScheduleReport.h"
#include "FormatNames.h"

#include "scheduling/Explanation.h"
#include "scheduling/Report.h"

using namespace mlir;
using namespace morva::scheduling;

// Collects names, locations, class and II bounds into a `ScheduleDescription` and leaves the JSON
// text to `describeSchedule`.
FailureOr<std::string>
morva::scheduling::describeInstance(ProblemInstance &instance,
                                    llvm::StringRef scheduler,
                                    std::optional<float> cycleTime) {
  Problem &prob = instance.getProblem();
  ScheduleDescription description;
  description.problem = &prob;
  Operation *containingOp = instance.getContainingOp();
  // Without a string 'morva.name' the problem goes by the name of its operation kind, such as
  // 'func.func'.
  if (auto name = containingOp->getAttrOfType<StringAttr>(names::name))
    description.name = name.getValue().str();
  else
    description.name = containingOp->getName().getStringRef().str();
  description.location = getReportLocation(instance.getContainingOp()->getLoc());
  description.problemClass = getProblemClassName(instance.getClass()).str();
  description.scheduler = scheduler.str();
  // Both lists grow in the same loop, so equal indices refer to the same operation.
  for (Operation *op : prob.getOperations()) {
    description.operationNames.push_back(instance.getOperationName(op));
    description.operationLocations.push_back(getReportLocation(op->getLoc()));
  }
  // For a class without chaining a given cycle time is dropped.
  if (instance.getAs<ChainingProblem>())
    description.cycleTime = cycleTime;

  if (auto *cyclic = instance.getAs<CyclicProblem>()) {
    // The modulo problem is passed by its own type, so that `explainIIBounds` is chosen for it and
    // not for a plain cyclic problem.
    auto *modulo = instance.getAs<ModuloProblem>();
    FailureOr<IIBounds> bounds =
        modulo ? explainIIBounds(*modulo) : explainIIBounds(*cyclic);
    if (failed(bounds))
      return failure();
    description.bounds = std::move(*bounds);
  }
  return describeSchedule(description);
}
