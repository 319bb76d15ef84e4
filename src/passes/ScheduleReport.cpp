//===- ScheduleReport.cpp - Problem files in the schedule report ----------===//

#include "ScheduleReport.h"
#include "FormatNames.h"

#include "scheduling/Algorithms.h"
#include "scheduling/Report.h"

using namespace mlir;
using namespace morva::scheduling;

FailureOr<std::string>
morva::scheduling::describeInstance(ProblemInstance &instance,
                                    llvm::StringRef scheduler,
                                    std::optional<float> cycleTime) {
  Problem &prob = instance.getProblem();
  ScheduleDescription description;
  description.problem = &prob;
  Operation *containingOp = instance.getContainingOp();
  if (auto name = containingOp->getAttrOfType<StringAttr>(names::name))
    description.name = name.getValue().str();
  else
    description.name = containingOp->getName().getStringRef().str();
  description.location = getReportLocation(instance.getContainingOp()->getLoc());
  description.problemClass = getProblemClassName(instance.getClass()).str();
  description.scheduler = scheduler.str();
  for (Operation *op : prob.getOperations()) {
    description.operationNames.push_back(instance.getOperationName(op));
    description.operationLocations.push_back(getReportLocation(op->getLoc()));
  }
  if (instance.getAs<ChainingProblem>())
    description.cycleTime = cycleTime;

  if (auto *cyclic = instance.getAs<CyclicProblem>()) {
    FailureOr<unsigned> recurrenceMII = computeRecurrenceMII(*cyclic);
    if (failed(recurrenceMII))
      return failure();
    ReportBounds bounds;
    bounds.recurrenceMII = *recurrenceMII;
    if (auto *modulo = instance.getAs<ModuloProblem>())
      bounds.resourceMII = computeResourceMII(*modulo);
    bounds.mii = std::max(bounds.recurrenceMII, bounds.resourceMII);
    description.bounds = std::move(bounds);
  }
  return describeSchedule(description);
}
