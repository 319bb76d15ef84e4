//===- Traversal.cpp - Operations of a problem in dependence order --------===//
//
// The fixpoint traversal in dependence order that the ASAP scheduler and the
// chaining support are built on.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Traversal.h"
#include "LibraryDiagnostics.h"
#include "ProblemInternals.h"

#include <cassert>
#include <utility>
#include <vector>

using namespace morva::scheduling;

LogicalResult morva::scheduling::detail::handleIndicesInTopologicalOrder(
    Problem &prob, llvm::function_ref<bool(unsigned)> handle) {
  // The worklist holds the operations that are still pending, in registration
  // order. Each pass moves it into `passList` and offers every operation once;
  // the ones the callback declines go back onto the worklist in their
  // relative order. A pass that hands back as many operations as it took made
  // no progress and never will.
  std::vector<unsigned> worklist(prob.getOperations().size()), passList;
  for (unsigned i = 0, e = worklist.size(); i < e; ++i)
    worklist[i] = i;
  while (!worklist.empty()) {
    size_t numPending = worklist.size();
    passList.clear();
    std::swap(passList, worklist);
    for (unsigned i : passList)
      if (!handle(i))
        worklist.push_back(i);
    if (worklist.size() == numPending)
      return detail::emitError(prob.getContainingOp(), "dependence cycle detected");
  }
  return mlir::success();
}

LogicalResult morva::scheduling::handleOperationsInTopologicalOrder(
    Problem &prob, std::function<LogicalResult(Operation *)> fun) {
  assert(fun && "the traversal needs a callback");
  llvm::ArrayRef<Operation *> operations = prob.getOperations();
  return detail::handleIndicesInTopologicalOrder(
      prob, [&](unsigned i) { return succeeded(fun(operations[i])); });
}
