//===- SolutionWriter.cpp - Solutions written back as attributes --------===//
//
// The solution properties of a problem go into the attributes that the
// reader reads them from, so that a scheduled file can be verified, printed
// or scheduled again.
//
//===----------------------------------------------------------------------===//

#include "FormatNames.h"
#include "ProblemFormat.h"

#include "mlir/IR/Builders.h"

using namespace mlir;
using namespace morva::scheduling;

void ProblemInstance::writeSolution() {
  Builder builder(containingOp->getContext());
  auto setOrRemove = [](Operation *op, llvm::StringRef name, Attribute value) {
    if (value)
      op->setAttr(name, value);
    else
      op->removeAttr(name);
  };

  Problem &prob = getProblem();
  for (Operation *op : prob.getOperations()) {
    std::optional<unsigned> time = prob.getStartTime(op);
    setOrRemove(op, names::startTime,
                time ? builder.getI64IntegerAttr(*time) : Attribute());
  }

  if (auto *cyclic = getAs<CyclicProblem>()) {
    std::optional<unsigned> ii = cyclic->getInitiationInterval();
    setOrRemove(containingOp, names::ii,
                ii ? builder.getI64IntegerAttr(*ii) : Attribute());
  }

  if (auto *chaining = getAs<ChainingProblem>()) {
    for (Operation *op : prob.getOperations()) {
      std::optional<float> time = chaining->getStartTimeInCycle(op);
      setOrRemove(op, names::startTimeInCycle,
                  time ? builder.getF32FloatAttr(*time) : Attribute());
    }
  }
}
