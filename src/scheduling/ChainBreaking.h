//===- ChainBreaking.h - Chain breaking by operation index ------*- C++ -*-===//
//
// Private to the library: the chain breaking of ChainingSupport.cpp over the
// loop model, for schedulers that have built it.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_CHAINBREAKING_H
#define SCHEDULING_CHAINBREAKING_H

#include "LoopModel.h"
#include "scheduling/Problems.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Compiler.h"

#include <utility>

namespace morva {
namespace scheduling {
namespace detail {

/// `computeChainBreakingDependences` over the dependences of `prob` as its
/// loop model `model` lists them, appending each chain-breaking dependence to
/// `result` as the positions of its origin and its destination in
/// `prob.getOperations()`, in the same order and with the same diagnostics.
LLVM_LIBRARY_VISIBILITY LogicalResult computeChainBreakingIndices(
    ChainingProblem &prob, float cycleTime,
    const LoopModel &model,
    llvm::SmallVectorImpl<std::pair<unsigned, unsigned>> &result);

/// `computeStartTimesInCycle` over the dependences of `prob` as its loop
/// model `model` lists them, with the start time of the i-th registered operation
/// taken from `startTimes[i]` instead of the problem.
LLVM_LIBRARY_VISIBILITY LogicalResult
computeStartTimesInCycle(ChainingProblem &prob,
                         const LoopModel &model,
                         llvm::ArrayRef<unsigned> startTimes);

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_CHAINBREAKING_H
