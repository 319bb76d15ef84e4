//===- LoopModel.cpp - Building the model of a problem --------------------===//
//
// One pass over the operations reads operator types, latencies and
// resources; one enumeration of the dependences, which looks each def-use
// source up once in the problem's index map, gives the edges, whose latency
// is then read from the operation array and whose distance, in the cyclic
// classes, from the problem's property map.
//
// Compiled into every library that links `MORVASchedulingInternal`, each
// with its own hidden copy, so that no internal symbol is exported.
//
//===----------------------------------------------------------------------===//

#include "LoopModel.h"

#include "ProblemInternals.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"

#include <algorithm>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

/// Fills the operator types and latencies of `model`.
static void readOperatorTypes(Problem &prob, LoopModel &model) {
  unsigned n = model.getNumOperations();
  model.operationTypes.reserve(n);
  model.latencies.reserve(n);
  // Most problems have a handful of operator types, mostly linked in runs:
  // the last one found is tried before the map.
  llvm::DenseMap<Problem::OperatorType, unsigned> typeIndex;
  std::optional<Problem::OperatorType> lastType;
  unsigned lastIndex = 0;
  llvm::SmallVector<int64_t, 8> typeLatencies;
  for (Operation *op : model.operations) {
    std::optional<Problem::OperatorType> opr = prob.getLinkedOperatorType(op);
    if (!opr) {
      model.operationTypes.push_back(LoopModel::kNoOperatorType);
      model.latencies.push_back(LoopModel::kNoLatency);
      continue;
    }
    if (!lastType || *lastType != *opr) {
      auto [it, inserted] =
          typeIndex.try_emplace(*opr, model.operatorTypes.size());
      if (inserted) {
        model.operatorTypes.push_back(*opr);
        std::optional<unsigned> latency = prob.getLatency(*opr);
        typeLatencies.push_back(latency ? int64_t(*latency)
                                        : LoopModel::kNoLatency);
      }
      lastType = *opr;
      lastIndex = it->second;
    }
    model.operationTypes.push_back(lastIndex);
    model.latencies.push_back(typeLatencies[lastIndex]);
  }
}

/// Fills the resources of `model`.
static void readResources(SharedOperatorsProblem &prob, LoopModel &model) {
  unsigned n = model.getNumOperations();
  model.resourceBegin.reserve(n + 1);
  llvm::DenseMap<Problem::ResourceType, unsigned> resourceIndex;
  for (Operation *op : model.operations) {
    model.resourceBegin.push_back(model.resourceIds.size());
    std::optional<llvm::SmallVector<Problem::ResourceType>> types =
        prob.getLinkedResourceTypes(op);
    if (!types)
      continue;
    unsigned first = model.resourceIds.size();
    for (Problem::ResourceType rsrc : *types) {
      auto it = resourceIndex.find(rsrc);
      if (it == resourceIndex.end()) {
        std::optional<unsigned> limit = prob.getLimit(rsrc);
        if (!limit || *limit == 0)
          continue;
        unsigned occupancy = prob.getOccupancy(rsrc);
        it = resourceIndex.try_emplace(rsrc, model.resources.size()).first;
        model.resources.push_back({rsrc, *limit, occupancy, 0});
        model.hasMultiStepResource |= occupancy > 1;
      }
      // An operation that lists a type twice uses it once.
      llvm::ArrayRef<unsigned> listed =
          llvm::ArrayRef<unsigned>(model.resourceIds).drop_front(first);
      if (llvm::is_contained(listed, it->second))
        continue;
      model.resourceIds.push_back(it->second);
      ++model.resources[it->second].users;
    }
  }
  model.resourceBegin.push_back(model.resourceIds.size());
}

LoopModel LoopModel::build(Problem &prob) {
  LoopModel model;
  model.operations = prob.getOperations();
  unsigned n = model.getNumOperations();
  readOperatorTypes(prob, model);
  if (auto *shared = dynamic_cast<SharedOperatorsProblem *>(&prob))
    readResources(*shared, model);

  // The order of `DependenceIterator`: def-use dependences from registered
  // operations in operand order, then the auxiliary ones. Only the inline
  // reads of `ProblemInternals` are used, so that every library that
  // compiles this file can build a model.
  auto *cyclic = dynamic_cast<CyclicProblem *>(&prob);
  model.dependenceBegin.reserve(n + 1);
  // Most operations have a few operands; a guess spares most regrowth.
  model.dependences.reserve(2 * size_t(n));
  auto add = [&](unsigned source, unsigned target, unsigned operand) {
    int64_t latency = model.latencies[source];
    if (latency == kNoLatency && !model.firstDependenceWithoutLatency)
      model.firstDependenceWithoutLatency = model.dependences.size();
    model.dependences.push_back({source, target, latency, 0, operand});
    if (cyclic)
      model.dependences.back().distance =
          cyclic->getDistance(model.getProblemDependence(model.dependences.back()))
              .value_or(0);
  };
  for (unsigned target = 0; target < n; ++target) {
    model.dependenceBegin.push_back(model.dependences.size());
    Operation *op = model.operations[target];
    llvm::MutableArrayRef<mlir::OpOperand> operands = op->getOpOperands();
    for (unsigned k = 0, e = operands.size(); k < e; ++k) {
      Operation *def = operands[k].get().getDefiningOp();
      if (!def)
        continue;
      if (std::optional<unsigned> source =
              ProblemInternals::lookupOperationIndex(prob, def))
        add(*source, target, k);
    }
    for (Operation *src : ProblemInternals::getAuxiliarySources(prob, op)) {
      std::optional<unsigned> source =
          ProblemInternals::lookupOperationIndex(prob, src);
      assert(source && "inserting a dependence registers its source");
      add(*source, target, kAuxiliary);
    }
  }
  model.dependenceBegin.push_back(model.dependences.size());
  return model;
}

unsigned LoopModel::computeResourceMII() const {
  uint64_t bound = 1;
  for (const Resource &rsrc : resources)
    bound = std::max(bound, computeResourceBound(rsrc));
  return unsigned(
      std::min<uint64_t>(bound, std::numeric_limits<unsigned>::max()));
}

LogicalResult LoopModel::computeLongestPaths(
    uint64_t ii, llvm::MutableArrayRef<int64_t> times,
    llvm::function_ref<bool(const Dependence &)> counts,
    llvm::function_ref<void(const Dependence &)> onRaise,
    std::optional<unsigned> maxRounds) const {
  assert(times.size() == getNumOperations() && "one time per operation");
  // Without a positive cycle a longest path has at most n - 1 dependences,
  // so n rounds settle every time and round n + 1 changes nothing.
  unsigned rounds = maxRounds.value_or(getNumOperations() + 1);
  for (unsigned round = 0; round < rounds; ++round) {
    bool changed = false;
    for (const Dependence &dep : dependences) {
      if (counts && !counts(dep))
        continue;
      int64_t candidate = times[dep.source] + getWeight(dep, ii);
      if (candidate <= times[dep.target])
        continue;
      times[dep.target] = candidate;
      changed = true;
      if (onRaise)
        onRaise(dep);
    }
    if (!changed)
      return mlir::success();
  }
  return mlir::failure();
}
