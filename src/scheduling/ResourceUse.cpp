//===- ResourceUse.cpp - Units of resources held over time ----------------===//
//
// How the users of a resource type are spread over time steps or slots, and
// the search for a step or slot that holds more units than the limit, which
// the utilization checks and the schedulers' reports share.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Problems.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;
using mlir::failure;
using mlir::FailureOr;
using mlir::success;

ResourceUse morva::scheduling::computeResourceUse(
    Problem &prob, Problem::ResourceType rsrc,
    llvm::function_ref<unsigned(unsigned)> keyOf) {
  ResourceUse use;
  llvm::SmallVector<std::pair<unsigned, Operation *>> keyed;
  for (Operation *op : prob.getOperations()) {
    std::optional<llvm::SmallVector<Problem::ResourceType>> rsrcs =
        prob.getLinkedResourceTypes(op);
    if (!rsrcs || !llvm::is_contained(*rsrcs, rsrc))
      continue;
    if (std::optional<unsigned> time = prob.getStartTime(op))
      keyed.emplace_back(keyOf(*time), op);
    else
      use.unscheduled.push_back(op);
  }

  // A stable sort by key keeps the users of each key in registration order.
  std::stable_sort(
      keyed.begin(), keyed.end(),
      [](const auto &lhs, const auto &rhs) { return lhs.first < rhs.first; });
  for (auto [key, op] : keyed) {
    if (use.groups.empty() || use.groups.back().first != key)
      use.groups.emplace_back(key, llvm::SmallVector<Operation *>());
    use.groups.back().second.push_back(op);
  }
  return use;
}

uint64_t morva::scheduling::countHeldUnits(unsigned start,
                                           unsigned occupancy, unsigned key,
                                           std::optional<unsigned> ii) {
  if (!ii)
    return key >= start && uint64_t(key) < uint64_t(start) + occupancy;
  assert(*ii > 0 && key < *ii && "a slot of a positive II");
  // Every full round of II steps holds each slot once; the remaining
  // occupancy % II steps hold the slots from start mod II on, cyclically.
  unsigned offset = (key + *ii - start % *ii) % *ii;
  return occupancy / *ii + (offset < occupancy % *ii);
}

std::optional<Oversubscription> morva::scheduling::findOversubscription(
    llvm::ArrayRef<unsigned> starts, unsigned occupancy, unsigned limit,
    std::optional<unsigned> ii) {
  assert((!ii || *ii > 0) && "a positive II");
  // The units held change only where a holding begins or ends: a sweep over
  // these events, in position order with the ends first (a holding covers
  // [begin, end)), sees every distinct count. In a modulo schedule each user
  // holds occupancy / II units in every slot (`base`) and one more in a
  // cyclic run of occupancy % II slots, split in two where it wraps.
  llvm::SmallVector<std::pair<uint64_t, int>> events;
  uint64_t base = 0;
  for (unsigned start : starts) {
    if (!ii) {
      events.emplace_back(start, +1);
      events.emplace_back(uint64_t(start) + occupancy, -1);
      continue;
    }
    base += occupancy / *ii;
    uint64_t rest = occupancy % *ii, slot = start % *ii;
    if (rest == 0)
      continue;
    events.emplace_back(slot, +1);
    if (slot + rest <= *ii) {
      events.emplace_back(slot + rest, -1);
    } else {
      events.emplace_back(*ii, -1);
      events.emplace_back(0, +1);
      events.emplace_back(slot + rest - *ii, -1);
    }
  }
  llvm::sort(events);

  if (ii && base > limit && (events.empty() || events.front().first > 0))
    return Oversubscription{0, base};
  uint64_t held = base;
  for (size_t i = 0; i < events.size();) {
    uint64_t position = events[i].first;
    for (; i < events.size() && events[i].first == position; ++i)
      held += events[i].second;
    // Only a begin raises the count, and begins lie at start times or
    // slots, so `position` fits the key.
    if (held > limit && (!ii || position < *ii))
      return Oversubscription{unsigned(position), held};
  }
  return std::nullopt;
}
