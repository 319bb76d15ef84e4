//===- ExactLoop.cpp - The loop of the exact modulo scheduler -------------===//
//
// Reads the loop from the shared loop model and counts its figures: the
// resource bound, the schedule length and MaxLive.
//
//===----------------------------------------------------------------------===//

#include "ExactLoop.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLExtras.h"

#include <algorithm>
#include <climits>

using namespace morva::scheduling;
using namespace morva::scheduling::optimal;

LogicalResult optimal::buildLoop(ModuloProblem &prob, Operation *lastOp,
                                 Loop &loop) {
  loop.model = detail::LoopModel::build(prob);
  const detail::LoopModel &model = loop.model;
  if (model.firstDependenceWithoutLatency)
    return mlir::failure();
  loop.ops = model.operations;
  unsigned n = model.getNumOperations();
  loop.last = unsigned(llvm::find(loop.ops, lastOp) - loop.ops.begin());
  for (int64_t latency : model.latencies)
    loop.latencies.push_back(
        latency == detail::LoopModel::kNoLatency ? 0 : latency);

  // The values as `computeMaxLive` lists them: by producer, then result.
  llvm::DenseMap<mlir::Value, llvm::SmallVector<LiveValue::Read, 2>> reads;
  for (const ModelDependence &dep : model.dependences)
    if (!dep.isAuxiliary())
      reads[loop.ops[dep.target]->getOperand(dep.operand)].push_back(
          {dep.target, int64_t(dep.distance)});
  for (unsigned i = 0; i < n; ++i)
    for (mlir::Value result : loop.ops[i]->getResults()) {
      auto it = reads.find(result);
      if (it != reads.end())
        loop.values.push_back({i, std::move(it->second)});
    }

  // The registered limited types, in registration order: a limit on a type
  // that is not registered binds nothing that `verify()` checks. The model
  // leaves out types of limit 0, which no user can start on.
  llvm::DenseMap<Problem::ResourceType, unsigned> modelIndex;
  for (unsigned k = 0, e = model.resources.size(); k < e; ++k)
    modelIndex[model.resources[k].type] = k;
  llvm::SmallVector<llvm::SmallVector<unsigned>> users(model.resources.size());
  for (unsigned i = 0; i < n; ++i)
    for (unsigned k : model.getResources(i))
      users[k].push_back(i);
  for (Problem::ResourceType rsrc : prob.getResourceTypes()) {
    std::optional<unsigned> limit = prob.getLimit(rsrc);
    if (!limit)
      continue;
    if (*limit == 0) {
      for (Operation *op : loop.ops) {
        std::optional<llvm::SmallVector<Problem::ResourceType>> types =
            prob.getLinkedResourceTypes(op);
        if (types && llvm::is_contained(*types, rsrc))
          return mlir::failure();
      }
      continue;
    }
    auto it = modelIndex.find(rsrc);
    if (it == modelIndex.end())
      continue;
    const detail::LoopModel::Resource &used = model.resources[it->second];
    loop.resources.push_back(
        {used.limit, used.occupancy, std::move(users[it->second]), it->second});
  }
  loop.isLimited.assign(n, false);
  for (const Resource &rsrc : loop.resources)
    for (unsigned user : rsrc.users)
      loop.isLimited[user] = true;
  return mlir::success();
}

unsigned optimal::computeResourceBound(const Loop &loop) {
  uint64_t bound = 1;
  for (const Resource &rsrc : loop.resources)
    bound = std::max(bound, detail::LoopModel::computeResourceBound(
                                loop.model.resources[rsrc.modelIndex]));
  return unsigned(std::min<uint64_t>(bound, UINT_MAX));
}

int64_t optimal::computeLength(const Loop &loop,
                               llvm::ArrayRef<int64_t> times) {
  int64_t length = 0;
  for (auto [time, latency] : llvm::zip_equal(times, loop.latencies))
    length = std::max(length, time + latency);
  return length;
}

// Every operation ends no earlier than its earliest start plus its latency.
int64_t optimal::computeLengthBound(const Loop &loop,
                                    llvm::ArrayRef<int64_t> earliest) {
  return computeLength(loop, earliest);
}

// Each lifetime of L steps adds floor(L / II) to every slot and 1 to the
// L mod II slots from its first, swept as +1/-1 events.
int64_t optimal::computeLiveCount(const Loop &loop, unsigned ii,
                                  llvm::ArrayRef<int64_t> times) {
  int64_t uniform = 0;
  llvm::SmallVector<std::pair<int64_t, int>> events;
  for (const LiveValue &value : loop.values) {
    int64_t begin = times[value.producer] + loop.latencies[value.producer];
    int64_t end = begin;
    for (const LiveValue::Read &read : value.reads)
      end = std::max(end, times[read.consumer] + read.distance * int64_t(ii));
    int64_t length = end - begin;
    uniform += length / ii;
    int64_t rest = length % ii;
    if (rest == 0)
      continue;
    int64_t first = begin % ii, last = first + rest;
    events.push_back({first, 1});
    if (last <= int64_t(ii)) {
      events.push_back({last, -1});
    } else {
      events.push_back({0, 1});
      events.push_back({last - ii, -1});
    }
  }
  llvm::sort(events);
  // Events at slot 0 only add, so slot 0 holds at least `uniform`.
  int64_t best = uniform, partial = 0;
  for (unsigned k = 0, e = events.size(); k < e;) {
    int64_t slot = events[k].first;
    for (; k < e && events[k].first == slot; ++k)
      partial += events[k].second;
    if (slot < int64_t(ii))
      best = std::max(best, uniform + partial);
  }
  return best;
}
