//===- Lifetimes.cpp - Value lifetimes of a modulo schedule ---------------===//
//
// Each lifetime adds floor(L / II) to every slot and 1 to a circular run of
// L mod II slots from begin mod II. The uniform part is summed once; the
// runs become +1/-1 events at slot boundaries (a run that wraps past the
// last slot is split in two), and one sweep over the sorted events yields
// the count of every slot as piecewise-constant segments.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Lifetimes.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/MapVector.h"

#include <algorithm>
#include <map>

using namespace mlir;
using namespace morva::scheduling;

uint64_t LiveValues::getLiveInSlot(unsigned slot) const {
  // The last segment that starts at or before `slot`.
  auto it = llvm::upper_bound(perSlot, slot,
                              [](unsigned s, const LiveSegment &segment) {
                                return s < segment.firstSlot;
                              });
  assert(it != perSlot.begin() && "the first segment starts at slot 0");
  return std::prev(it)->count;
}

FailureOr<LiveValues> morva::scheduling::computeMaxLive(CyclicProblem &prob) {
  auto fail = [&]() {
    return prob.getContainingOp()->emitError()
           << "cannot count live values without a schedule";
  };
  std::optional<unsigned> ii = prob.getInitiationInterval();
  if (!ii || *ii == 0)
    return fail();
  auto readyTime = [&](Operation *op) -> std::optional<uint64_t> {
    std::optional<unsigned> start = prob.getStartTime(op);
    std::optional<Problem::OperatorType> opr = prob.getLinkedOperatorType(op);
    if (!start || !opr || !prob.getLatency(*opr))
      return std::nullopt;
    return uint64_t(*start) + *prob.getLatency(*opr);
  };

  // 1. The latest read of every value, over the def-use dependences of every
  //    consumer; collected by value, then listed by producer and result.
  llvm::DenseMap<Value, uint64_t> lastRead;
  for (Operation *consumer : prob.getOperations()) {
    std::optional<unsigned> start = prob.getStartTime(consumer);
    if (!start)
      return fail();
    for (detail::Dependence dep : prob.getDependences(consumer)) {
      // Def-use dependences from inside the problem carry a value; a block
      // argument's value is live before the body starts.
      if (!dep.isDefUse() || !dep.getSource())
        continue;
      uint64_t read =
          uint64_t(*start) + uint64_t(prob.getDistance(dep).value_or(0)) * *ii;
      auto [it, inserted] = lastRead.try_emplace(
          dep.getSource()->getResult(*dep.getSourceIndex()), read);
      if (!inserted)
        it->second = std::max(it->second, read);
    }
  }
  LiveValues result;
  for (Operation *producer : prob.getOperations())
    for (Value value : producer->getResults()) {
      auto it = lastRead.find(value);
      if (it == lastRead.end())
        continue;
      std::optional<uint64_t> ready = readyTime(producer);
      if (!ready)
        return fail();
      result.lifetimes.push_back({value, producer, *ready, it->second});
    }

  // 2. The uniform part and the events of the partial runs.
  uint64_t uniform = 0;
  std::map<uint64_t, int64_t> events;
  for (const ValueLifetime &lifetime : result.lifetimes) {
    uint64_t length = lifetime.getLength();
    uniform += length / *ii;
    uint64_t rest = length % *ii;
    if (rest == 0)
      continue;
    uint64_t first = lifetime.begin % *ii;
    uint64_t last = first + rest; // exclusive
    ++events[first];
    if (last <= *ii) {
      --events[last];
    } else {
      --events[*ii];
      ++events[0];
      --events[last - *ii];
    }
  }

  // 3. One sweep: a segment starts at slot 0 and wherever the count changes.
  int64_t partial = 0;
  auto addSegment = [&](unsigned slot) {
    uint64_t count = uniform + uint64_t(partial);
    if (!result.perSlot.empty() && result.perSlot.back().count == count)
      return;
    result.perSlot.push_back({slot, count});
    result.maxLive = std::max(result.maxLive, count);
  };
  auto it = events.begin();
  for (; it != events.end() && it->first == 0; ++it)
    partial += it->second;
  addSegment(0);
  for (; it != events.end() && it->first < *ii; ++it) {
    partial += it->second;
    addSegment(static_cast<unsigned>(it->first));
  }
  return result;
}
