//===- IIBounds.h - The lower bounds of the II on a loop model --*- C++ -*-===//
//
// Private to the library: `computeRecurrenceMII` on a loop model that the
// caller has built already, so that a scheduler that needs the bound and
// the model reads the problem once. The resource bound is
// `LoopModel::computeResourceMII`.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_IIBOUNDS_H
#define SCHEDULING_IIBOUNDS_H

#include "LoopModel.h"

#include "scheduling/Algorithms.h"

#include "llvm/Support/Compiler.h"

#include <chrono>
#include <optional>

namespace morva {
namespace scheduling {
namespace detail {

/// `computeRecurrenceMII(prob)`, or with a deadline its form with one, over
/// `model`, the loop model of `prob`.
LLVM_LIBRARY_VISIBILITY FailureOr<unsigned> computeRecurrenceMII(
    CyclicProblem &prob, const LoopModel &model,
    std::optional<std::chrono::steady_clock::time_point> deadline,
    bool &timedOut, unsigned &provenBound);

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_IIBOUNDS_H
