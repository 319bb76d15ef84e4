//===- ProblemBuilders.cpp - Scheduling problems from MLIR IR -------------===//

#include "scheduling/IR/ProblemBuilders.h"

#include "mlir/IR/Builders.h"

using namespace mlir;
using namespace morva::scheduling;

FailureOr<Operation *>
morva::scheduling::buildProblemFromBlock(Problem &prob, Block &block,
                                         const TargetModel &model) {
  return block.getParentOp()->emitError("not implemented yet");
}

FailureOr<Operation *>
morva::scheduling::buildProblemFromBlock(SharedOperatorsProblem &prob,
                                         Block &block,
                                         const TargetModel &model) {
  return block.getParentOp()->emitError("not implemented yet");
}

FailureOr<Operation *>
morva::scheduling::buildProblemFromBlock(ChainingProblem &prob, Block &block,
                                         const TargetModel &model) {
  return block.getParentOp()->emitError("not implemented yet");
}

FailureOr<Operation *>
morva::scheduling::buildProblemFromLoop(CyclicProblem &prob,
                                        LoopLikeOpInterface loop,
                                        const TargetModel &model) {
  return loop->emitError("not implemented yet");
}

FailureOr<Operation *>
morva::scheduling::buildProblemFromLoop(ModuloProblem &prob,
                                        LoopLikeOpInterface loop,
                                        const TargetModel &model) {
  return loop->emitError("not implemented yet");
}

FailureOr<Operation *>
morva::scheduling::buildProblemFromLoop(ChainingCyclicProblem &prob,
                                        LoopLikeOpInterface loop,
                                        const TargetModel &model) {
  return loop->emitError("not implemented yet");
}

void morva::scheduling::writeScheduleAttributes(Problem &prob) {}
