//===- IterativeReservationTable.h - Slots of the modulo heuristic -*- C++ -*-===//
//
// Private to the library: the modulo reservation table of the iterative
// modulo scheduler (SDCModuloScheduler.cpp), over the resources of the loop
// model (LoopModel.h) by index.
//
// Terms. A *slot* is a residue of the time axis modulo the II: step t lies
// in slot t mod II. A *unit* is one instance of a resource type held in one
// slot. An operation of occupancy k holds its units in the k steps from its
// start on.
//
// Worked example: II 4, one resource type of limit 1 and occupancy 2.
// Operation x entered at step 1 holds slots 1 and 2, which become one full
// run [1, 2]. Operation y, whose earliest start is 2, finds the first start
// whose window of two slots avoids the run: step 3 (slots 3 and 0); once
// entered, the runs merge into [0, 3]. A third operation then finds no step
// with room (`findStepWithRoom` is empty), as the resource bound
// ceil(3 * 2 / 1) = 6 > 4 foretells; the scheduler evicts the oldest
// occupant of the slots it takes.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_ITERATIVERESERVATIONTABLE_H
#define SCHEDULING_ITERATIVERESERVATIONTABLE_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Compiler.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace morva {
namespace scheduling {
namespace detail {

/// The modulo reservation table of one II: for every limited resource type
/// (numbered, with its limit in `limits` and its occupancy in `occupancies`)
/// and slot (a residue of the time axis modulo the II), the operations that
/// hold an instance of it, in the order they entered, each once per unit it
/// holds there.
///
/// An operation that starts at step t holds one unit of each of its limited
/// types in the slots (t + k) mod II for k below the type's occupancy: q =
/// occupancy / II units in every slot and one more in the `window` of
/// occupancy % II slots from t mod II on, cyclically.
///
/// Invariant: no slot holds more units than its resource type's limit. The
/// scheduler keeps each scheduled operation in the slots of its start time
/// in each of its limited resource types, and an unscheduled one in none.
/// A slot is *full* for a type when it cannot take one more operation's
/// window unit: it holds limit - q units or more. The full slots of each
/// type are kept as maximal runs of consecutive slots, so that the first
/// start with a window free of full slots is found in logarithmic time per
/// run passed instead of by stepping over the full slots; and a slot
/// holding more than limit - q units (*blocked*), which no start avoids, is
/// counted.
///
/// It is not the simplex scheduler's `ModuloReservationTable`: eviction
/// takes the oldest occupant, so the occupants keep their entry order, and
/// it works on dense indices with the resource types read once, where that
/// table asks the problem on every query and keys its sets by operation.
class LLVM_LIBRARY_VISIBILITY IterativeReservationTable {
public:
  IterativeReservationTable(uint64_t ii, llvm::ArrayRef<unsigned> limits,
                   llvm::ArrayRef<unsigned> occupancies)
      : ii(ii), limits(limits), occupancies(occupancies),
        fullRuns(limits.size()), blocked(limits.size(), 0) {
    assert(ii >= 1 && "an II of at least 1");
    // A type whose every-slot share already fills it is full everywhere.
    for (unsigned rsrc = 0, e = limits.size(); rsrc < e; ++rsrc)
      if (getFullCount(rsrc) == 0)
        fullRuns[rsrc][0] = ii - 1;
  }

  uint64_t getSlot(int64_t step) const {
    assert(step >= 0 && "start times are not negative");
    return uint64_t(step) % ii;
  }

  /// The operations holding units in `slot` of resource type `rsrc`, once
  /// per unit.
  llvm::ArrayRef<unsigned> getOccupants(unsigned rsrc, uint64_t slot) const {
    auto it = occupants.find({rsrc, slot});
    if (it == occupants.end())
      return {};
    return it->second;
  }

  /// Calls `visit(slot, units)` for every slot in which an operation of
  /// `rsrc` that starts at `step` holds units, in the order of its steps.
  template <typename Visit>
  void forEachHeldSlot(unsigned rsrc, int64_t step, Visit visit) const {
    uint64_t occupancy = occupancies[rsrc];
    uint64_t slot = getSlot(step);
    if (occupancy <= ii) {
      for (uint64_t k = 0; k < occupancy; ++k)
        visit((slot + k) % ii, uint64_t(1));
      return;
    }
    uint64_t every = occupancy / ii, window = occupancy % ii;
    for (uint64_t k = 0; k < ii; ++k)
      visit((slot + k) % ii, every + (k < window));
  }

  /// Whether `rsrc` can take the units of an operation starting at `step`
  /// in `slot` without exceeding its limit there.
  bool hasRoom(unsigned rsrc, uint64_t slot, uint64_t units) const {
    return getOccupants(rsrc, slot).size() + units <= limits[rsrc];
  }

  /// Enters `op`, starting at `step`, into every slot that it holds in
  /// `rsrc`; each must have room.
  void enter(unsigned op, unsigned rsrc, int64_t step) {
    forEachHeldSlot(rsrc, step, [&](uint64_t slot, uint64_t units) {
      assert(hasRoom(rsrc, slot, units) && "the slot has free instances");
      llvm::SmallVector<unsigned, 2> &ops = occupants[{rsrc, slot}];
      uint64_t before = ops.size();
      ops.append(units, op);
      update(rsrc, slot, before, ops.size());
    });
  }
  /// Removes `op`, which starts at `step`, from every slot that it holds.
  void leave(unsigned op, unsigned rsrc, int64_t step) {
    forEachHeldSlot(rsrc, step, [&](uint64_t slot, uint64_t units) {
      auto it = occupants.find({rsrc, slot});
      assert(it != occupants.end() && "the operation occupies the slot");
      uint64_t before = it->second.size();
      for (uint64_t k = 0; k < units; ++k) {
        auto *pos = llvm::find(it->second, op);
        assert(pos != it->second.end() && "the operation occupies the slot");
        it->second.erase(pos);
      }
      update(rsrc, slot, before, it->second.size());
    });
  }

  /// The first step in [from, end) at which an operation of every type of
  /// `rsrcs` fits, or none. Moves to each type's first fitting step in
  /// turn, across the end of the slots to slot 0, until no type moves.
  std::optional<int64_t> findStepWithRoom(llvm::ArrayRef<unsigned> rsrcs,
                                          int64_t from, int64_t end) const {
    int64_t step = from;
    for (bool moved = true; moved && step < end;) {
      moved = false;
      for (unsigned rsrc : rsrcs) {
        std::optional<uint64_t> skip = findSkipToRoom(rsrc, getSlot(step));
        if (!skip)
          return std::nullopt;
        if (*skip == 0)
          continue;
        // Less than 2 * ii, which keeps the step within the schedule's
        // range of productCap.
        if (uint64_t(end - step) <= *skip)
          return std::nullopt;
        step += int64_t(*skip);
        moved = true;
      }
    }
    if (step >= end)
      return std::nullopt;
    return step;
  }

private:
  /// The units from which a slot of `rsrc` is full: limit - q.
  uint64_t getFullCount(unsigned rsrc) const {
    uint64_t every = occupancies[rsrc] / ii;
    return every >= limits[rsrc] ? 0 : limits[rsrc] - every;
  }
  /// The window length of `rsrc`: occupancy % II, or the occupancy when it
  /// is below the II.
  uint64_t getWindow(unsigned rsrc) const {
    return occupancies[rsrc] < ii ? occupancies[rsrc] : occupancies[rsrc] % ii;
  }

  /// Keeps the full runs and the blocked count of `rsrc` as `slot` goes
  /// from `before` to `after` units.
  void update(unsigned rsrc, uint64_t slot, uint64_t before, uint64_t after) {
    uint64_t fullCount = getFullCount(rsrc);
    if (fullCount > 0) {
      if (before < fullCount && after >= fullCount)
        markFull(rsrc, slot);
      else if (before >= fullCount && after < fullCount)
        markRoom(rsrc, slot);
    }
    blocked[rsrc] += (after > fullCount) - (before > fullCount);
  }

  /// How many steps from a start in `slot` lead to the first start whose
  /// window of `rsrc` holds no full slot; none when no start fits.
  std::optional<uint64_t> findSkipToRoom(unsigned rsrc, uint64_t slot) const {
    if (blocked[rsrc] > 0)
      return std::nullopt;
    uint64_t window = getWindow(rsrc);
    if (window == 0)
      return 0;
    uint64_t skip = 0;
    while (skip < ii) {
      uint64_t first = (slot + skip) % ii;
      // The end of the last full run in the window, as an offset from
      // `first`: every start up to it has a full slot in its window.
      std::optional<uint64_t> lastFull =
          findLastFullInWindow(rsrc, first, window);
      if (!lastFull)
        return skip;
      skip += *lastFull + 1;
    }
    return std::nullopt;
  }
  /// The offset from `first` of the end of the full run that holds the last
  /// full slot of the cyclic window of `window` slots from `first`; none
  /// when the window holds no full slot.
  std::optional<uint64_t> findLastFullInWindow(unsigned rsrc, uint64_t first,
                                               uint64_t window) const {
    // The window as at most two ranges of slots, the later one (after the
    // wrap) searched first for the last full slot.
    std::optional<uint64_t> best;
    auto search = [&](uint64_t lo, uint64_t hi, uint64_t base) {
      // Slots lo .. hi - 1; their offsets are slot - lo + base.
      const std::map<uint64_t, uint64_t> &runs = fullRuns[rsrc];
      auto it = runs.lower_bound(hi);
      if (it == runs.begin())
        return;
      --it;
      if (it->second < lo)
        return;
      // Every start up to the end of this run, inside the window or not,
      // has a full slot in its window.
      best = it->second - lo + base;
    };
    if (first + window <= ii) {
      search(first, first + window, 0);
    } else {
      search(0, first + window - ii, ii - first);
      if (!best)
        search(first, ii, 0);
    }
    return best;
  }

  /// Adds full `slot` to the runs of `rsrc`, merging it with its neighbours.
  void markFull(unsigned rsrc, uint64_t slot) {
    std::map<uint64_t, uint64_t> &runs = fullRuns[rsrc];
    uint64_t first = slot, last = slot;
    auto next = runs.find(slot + 1);
    if (next != runs.end()) {
      last = next->second;
      runs.erase(next);
    }
    auto it = runs.lower_bound(slot);
    if (it != runs.begin() && std::prev(it)->second + 1 == slot) {
      std::prev(it)->second = last;
      return;
    }
    runs[first] = last;
  }
  /// Removes `slot`, which gains room, from the runs of `rsrc`, splitting
  /// its run.
  void markRoom(unsigned rsrc, uint64_t slot) {
    std::map<uint64_t, uint64_t> &runs = fullRuns[rsrc];
    auto it = std::prev(runs.upper_bound(slot));
    assert(it->first <= slot && slot <= it->second && "the slot was full");
    uint64_t first = it->first, last = it->second;
    runs.erase(it);
    if (first < slot)
      runs[first] = slot - 1;
    if (slot < last)
      runs[slot + 1] = last;
  }

  uint64_t ii;
  llvm::ArrayRef<unsigned> limits;
  llvm::ArrayRef<unsigned> occupancies;
  llvm::DenseMap<std::pair<unsigned, uint64_t>, llvm::SmallVector<unsigned, 2>>
      occupants;
  /// Per resource type, its full slots as maximal runs: first slot to last
  /// slot, both included.
  std::vector<std::map<uint64_t, uint64_t>> fullRuns;
  /// Per resource type, its blocked slots.
  std::vector<uint64_t> blocked;
};

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_ITERATIVERESERVATIONTABLE_H
