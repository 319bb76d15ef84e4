//===- LoopModel.cpp - Building the model of a problem --------------------===//
//
// One pass over the operations reads operator types, latencies and
// resources by registration index; one enumeration of the dependences,
// which looks the def-use sources up in overlapped batches, gives the edges, whose latency
// is then read from the operation array and whose distance, in the cyclic
// classes, from the problem's property map.
//
// Compiled into every library that links `MORVASchedulingInternal`, each
// with its own hidden copy, so that no internal symbol is exported; hence
// it reads the problem through the public API only.
//
//===----------------------------------------------------------------------===//

#include "LoopModel.h"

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
  for (unsigned i = 0; i < n; ++i) {
    std::optional<Problem::OperatorType> opr = prob.getLinkedOperatorTypeAt(i);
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
  for (unsigned i = 0; i < n; ++i) {
    model.resourceBegin.push_back(model.resourceIds.size());
    std::optional<llvm::ArrayRef<Problem::ResourceType>> types =
        prob.getLinkedResourceTypesAt(i);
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
  // operations in operand order, then the auxiliary ones. The operations go
  // in batches: first the defining operation of every operand of the batch,
  // then all their indices in one overlapped lookup
  // (`Problem::getOperationIndices`), then the dependences. A batch ends
  // before the operation whose operands would overflow the buffer; an
  // operation with more operands than the buffer holds is a batch of its
  // own, looked up one operand after the other.
  auto *cyclic = dynamic_cast<CyclicProblem *>(&prob);
  model.dependenceBegin.reserve(n + 1);
  // Most operations have a few operands. A generous guess spares the copy
  // of a regrowth; the pages beyond the dependences are never touched.
  model.dependences.reserve(4 * size_t(n));
  auto add = [&](unsigned source, unsigned target, unsigned operand) {
    int64_t latency = model.latencies[source];
    if (latency == kNoLatency && !model.firstDependenceWithoutLatency)
      model.firstDependenceWithoutLatency = model.dependences.size();
    model.dependences.push_back(
        {source, target, latency < 0 ? 0 : unsigned(latency), 0, operand});
    if (cyclic)
      model.dependences.back().distance =
          cyclic
              ->getDistance(
                  model.getProblemDependence(model.dependences.back()))
              .value_or(0);
  };
  constexpr size_t kBatch = 256;
  Operation *defs[kBatch];
  unsigned defIndices[kBatch];
  llvm::ArrayRef<Operation *> ops = model.operations;
  for (size_t first = 0; first < n;) {
    size_t last = first, numDefs = 0;
    for (; last < n; ++last) {
      unsigned numOperands = ops[last]->getNumOperands();
      if (numDefs + numOperands > kBatch)
        break;
      for (mlir::Value value : ops[last]->getOperands())
        defs[numDefs++] = value.getDefiningOp();
    }
    bool oversized = last == first;
    if (!oversized)
      prob.getOperationIndices(llvm::ArrayRef(defs, numDefs),
                               llvm::MutableArrayRef(defIndices, numDefs));
    else
      ++last;

    size_t next = 0;
    for (size_t target = first; target < last; ++target) {
      Operation *op = ops[target];
      model.dependenceBegin.push_back(model.dependences.size());
      for (unsigned k = 0, e = op->getNumOperands(); k < e; ++k) {
        unsigned source =
            oversized ? prob.getOperationIndex(op->getOperand(k).getDefiningOp())
                            .value_or(Problem::kNotRegistered)
                      : defIndices[next++];
        if (source != Problem::kNotRegistered)
          add(source, target, k);
      }
      for (Operation *src : prob.getAuxiliarySources(op)) {
        std::optional<unsigned> source = prob.getOperationIndex(src);
        assert(source && "inserting a dependence registers its source");
        add(*source, target, kAuxiliary);
      }
    }
    first = last;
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

LogicalResult LoopModel::computeLatestTimes(
    uint64_t ii, llvm::MutableArrayRef<int64_t> times,
    llvm::function_ref<bool(const Dependence &)> counts,
    std::optional<unsigned> maxRounds) const {
  assert(times.size() == getNumOperations() && "one time per operation");
  unsigned rounds = maxRounds.value_or(getNumOperations() + 1);
  for (unsigned round = 0; round < rounds; ++round) {
    bool changed = false;
    for (const Dependence &dep : llvm::reverse(dependences)) {
      if (counts && !counts(dep))
        continue;
      int64_t candidate = times[dep.target] - getWeight(dep, ii);
      if (candidate >= times[dep.source])
        continue;
      times[dep.source] = candidate;
      changed = true;
    }
    if (!changed)
      return mlir::success();
  }
  return mlir::failure();
}
