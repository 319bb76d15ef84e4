//===- ChainBreaking.h - Chain breaking by operation index ------*- C++ -*-===//
//
// Private to the library: the chain breaking of ChainingSupport.cpp with its
// dependences as registration indices, for schedulers that number the
// operations the same way.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_CHAINBREAKING_H
#define SCHEDULING_CHAINBREAKING_H

#include "scheduling/Problems.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Compiler.h"

#include <utility>

namespace morva {
namespace scheduling {
namespace detail {

/// `computeChainBreakingDependences`, appending each dependence to `result`
/// as the positions of its origin and its destination in
/// `prob.getOperations()`, in the same order and with the same diagnostics.
LLVM_LIBRARY_VISIBILITY LogicalResult computeChainBreakingIndices(
    ChainingProblem &prob, float cycleTime,
    llvm::SmallVectorImpl<std::pair<unsigned, unsigned>> &result);

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_CHAINBREAKING_H
