//===- SDCModuloScheduler.cpp - Iterative modulo scheduler ----------------===//
//
// The fast modulo scheduler behind `scheduleSDC(ModuloProblem &, ...)`:
// iterative modulo scheduling (B. R. Rau, "Iterative Modulo Scheduling",
// 1994) over the difference constraints of the problem, with a placement
// budget per initiation interval and a fallback schedule that always exists.
//
// Terms. A dependence src -> dst with distance d holds at II when
// start(dst) + d * II >= start(src) + latency(src). An operation holds one
// instance of each of its limited resource types (limit set and not 0) in the
// slots (start + k) mod II for k below the type's occupancy (the slot start
// mod II alone for an occupancy of 1).
//
// One call:
//   1. Check the last operation (the only sink) and the resource types, and
//      read every dependence with its source's latency.
//   2. Compute the recurrence bound (`computeRecurrenceMII`), which fails
//      with "problem is infeasible" on a cycle of distance 0 and positive
//      latency, that no II can meet. Then find the strongly connected
//      components of the distance-0 dependences (Tarjan): their cycles all
//      have latency 0, so the operations of one component start together.
//   3. Build the fallback schedule: the components in topological order,
//      each at the earliest step after its distance-0 predecessors, with
//      every component that holds a limited operation on steps of its own
//      (as many as the largest occupancy of its types). Its II is its
//      makespan (and at least the MII): every dependence with a distance
//      then holds, since a source ends by the makespan, and no two limited
//      operations share a slot, since the steps they hold are distinct and
//      below the II.
//   4. MII = max(resource bound (`computeResourceMII`), recurrence bound).
//   5. For II = MII, MII + 1, ... (by an eighth of the II after the first
//      attempts), up to the fallback's II and a number of attempts: the
//      iterative scheduler below, in each of three priority orders
//      (`PriorityOrder`), on the graph and on the reversed graph (placing
//      from the sinks back; `DependenceGraph`; only while every occupancy
//      is 1, since mirroring time would turn the steps an operation holds
//      after its start into steps before it). The first II at which an
//      attempt succeeds is the II. Each schedule found at it is compacted
//      (every operation, in topological order, moved to the earliest step
//      that its predecessors and slots allow), and the one that starts the
//      last operation first is kept (the earliest attempt on equal times).
//      When none succeeds, the fallback is the schedule.
//   6. Check the schedule from first principles, in 64 bits, including the
//      32-bit range in which `verify()` computes, and write it.
//   7. Re-choose the stages of the schedule written, its rows kept, to
//      shorten the lifetimes of its values (`rescheduleStages`).
//
// The iterative scheduler at one II keeps a partial schedule in which every
// dependence between scheduled operations holds and no slot is
// oversubscribed (the invariant of the reservation table below). Each step
// takes the unscheduled operation of greatest height (the longest path to
// the end of the body, latency minus distance times II per dependence; ties
// go to the earlier operation in topological order; the other orders are
// variants of this one), computes its earliest start from its scheduled
// predecessors, and takes the first of the II steps from there whose held
// slots have room in every resource type it uses. When no step has room it
// takes the earliest start, or the step after its previous one when that is
// not later. It then evicts the operations that conflict: the oldest
// occupants of every slot it holds until it has room there, and every
// scheduled successor whose dependence it breaks. Its predecessors keep theirs, since it starts
// no earlier than its earliest start. An attempt fails when the placements
// exceed the budget.
//
//===----------------------------------------------------------------------===//

#include "LibraryDiagnostics.h"
#include "DiagnosticNotes.h"
#include "ProblemInternals.h"
#include "SchedulerChecks.h"
#include "SDCModuloScheduler.h"
#include "StageScheduler.h"
#include "StronglyConnectedComponents.h"
#include "scheduling/Algorithms.h"
#include "scheduling/Lifetimes.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <queue>
#include <vector>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

using ResourceType = Problem::ResourceType;

/// A bound on every product that the scheduler forms; larger products are
/// cut to it. Start times stay far below it.
static constexpr int64_t productCap = std::numeric_limits<int64_t>::max() / 4;

/// a * b, or `productCap` when that is smaller.
static int64_t multiplyCapped(uint64_t a, uint64_t b) {
  if (a != 0 && b > uint64_t(productCap) / a)
    return productCap;
  return int64_t(std::min<uint64_t>(a * b, uint64_t(productCap)));
}

/// step + span, or the largest int64_t when that is smaller: the end of a
/// window of `span` steps from `step`.
static int64_t addWithinCap(int64_t step, uint64_t span) {
  uint64_t room = uint64_t(std::numeric_limits<int64_t>::max() - step);
  return span >= room ? std::numeric_limits<int64_t>::max()
                      : step + int64_t(span);
}

namespace {

/// A dependence between operation indices, with its source's latency.
struct Edge {
  unsigned src;
  unsigned dst;
  int64_t latency;
  uint64_t distance;
};

/// The orders in which the iterative scheduler takes operations; each II is
/// tried with each of them, in this order, on the graph and then on the
/// reversed graph.
enum class PriorityOrder {
  /// Greatest height first, ties to the earlier in topological order.
  Height,
  /// Topological order alone, as a list scheduler would.
  Topological,
  /// Greatest height first, ties to the later in topological order.
  HeightReverseTies,
};
constexpr unsigned priorityOrderCount = 3;

/// The dependences between operation indices, with adjacency lists.
struct DependenceGraph {
  /// The edges; `inEdges` and `outEdges` list their indices per destination
  /// and per source, each in the order of `edges`, with `inStarts` and
  /// `outStarts` as offsets (one more entry than operations).
  std::vector<Edge> edges;
  std::vector<unsigned> inStarts, inEdges, outStarts, outEdges;
  /// The operations in a topological order of the distance-0 edges (the
  /// operations of a cycle of latency 0 together), and each operation's
  /// position in it.
  std::vector<unsigned> topoOrder;
  std::vector<unsigned> topoPositions;

  llvm::ArrayRef<unsigned> getInEdges(unsigned op) const {
    return llvm::ArrayRef<unsigned>(inEdges).slice(
        inStarts[op], inStarts[op + 1] - inStarts[op]);
  }
  llvm::ArrayRef<unsigned> getOutEdges(unsigned op) const {
    return llvm::ArrayRef<unsigned>(outEdges).slice(
        outStarts[op], outStarts[op + 1] - outStarts[op]);
  }

  /// Builds the adjacency lists of `edges` over `n` operations.
  void buildAdjacency(unsigned n);
  /// The graph with every edge turned around, keeping its latency and
  /// distance, and the topological order reversed. A schedule u of it gives
  /// the schedule max(u) - u of this graph, with the same conflicts of
  /// slots.
  DependenceGraph reverse() const;
};

/// How a schedule compares with the rules of the problem.
enum class ScheduleCheck {
  Valid,
  /// Breaks a dependence or oversubscribes a slot.
  Violated,
  /// Holds, but a start time, a start plus latency or a start plus distance
  /// times II leaves the unsigned 32-bit range of the problem's checks.
  OutOfRange,
};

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
class ReservationTable {
public:
  ReservationTable(uint64_t ii, llvm::ArrayRef<unsigned> limits,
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

/// Schedules one `ModuloProblem`; see the file comment.
class IterativeModuloScheduler {
public:
  IterativeModuloScheduler(ModuloProblem &prob, Operation *lastOp,
                           const ModuloHeuristicKnobs &knobs,
                           ModuloHeuristicTrace *trace)
      : prob(prob), lastOp(lastOp), knobs(knobs), trace(trace) {}

  LogicalResult schedule();

private:
  /// The last operation is registered and the only sink.
  LogicalResult checkLastOp();
  /// Reads the operations, their limited resource types and the dependences
  /// with their sources' latencies.
  LogicalResult collectGraph();
  /// Orders the components of the distance-0 dependences topologically.
  /// Returns whether the problem is feasible: no component holds a
  /// dependence of positive latency.
  bool orderComponents();
  /// The fallback schedule of step 3; returns its makespan.
  int64_t computeFallbackSchedule(std::vector<int64_t> &times);
  /// One attempt of the iterative scheduler at `ii` in `order`, with the
  /// heights of `ii`; fills `times` on success.
  bool scheduleIteratively(const DependenceGraph &g, uint64_t ii,
                           PriorityOrder order, std::vector<int64_t> &times);
  /// The height of every operation in `g` at `ii`.
  void computeHeights(const DependenceGraph &g, uint64_t ii);
  /// Moves each operation of the valid schedule `times`, in topological
  /// order, to the earliest step that its predecessors allow and whose slots
  /// have room, when that is earlier.
  void compactSchedule(std::vector<int64_t> &times, uint64_t ii);
  ScheduleCheck checkSchedule(llvm::ArrayRef<int64_t> times, uint64_t ii);
  void writeSchedule(llvm::ArrayRef<int64_t> times, uint64_t ii);

  llvm::ArrayRef<unsigned> getResources(unsigned op) const {
    return llvm::ArrayRef<unsigned>(resourceIds)
        .slice(resourceStarts[op], resourceStarts[op + 1] - resourceStarts[op]);
  }
  ModuloProblem &prob;
  Operation *lastOp;
  const ModuloHeuristicKnobs &knobs;
  ModuloHeuristicTrace *trace;

  /// The operations in registration order; an operation's index is its
  /// position here.
  llvm::ArrayRef<Operation *> ops;
  /// Per operation, its latency; 0 for an operation that is the source of
  /// no dependence and has none.
  std::vector<int64_t> latencies;
  /// The limited resource types of operation i are
  /// resourceIds[resourceStarts[i] .. resourceStarts[i + 1]), distinct, as
  /// indices into `limits`, numbered in order of first use.
  std::vector<unsigned> resourceStarts;
  std::vector<unsigned> resourceIds;
  std::vector<unsigned> limits;
  /// Per limited resource type, its occupancy, and whether one exceeds 1.
  std::vector<unsigned> occupancies;
  bool multiStep = false;
  /// The dependences, edges in the order of the problem's enumeration
  /// (destinations in registration order), and the operations grouped by
  /// component of the distance-0 dependences, components in topological
  /// order; and the same graph reversed, built when the iterative scheduler
  /// first needs it.
  DependenceGraph graph;
  std::optional<DependenceGraph> reversedGraph;
  /// Per operation, its component, numbered in topological order.
  std::vector<unsigned> components;
  /// The priority order of the schedule found.
  unsigned order = 0;
  /// Per operation, its height at the II of the current attempt.
  std::vector<int64_t> heights;
};

} // namespace

//===----------------------------------------------------------------------===//
// DependenceGraph
//===----------------------------------------------------------------------===//

void DependenceGraph::buildAdjacency(unsigned n) {
  // Counting sort, so that each list keeps the order of `edges`.
  inStarts.assign(n + 1, 0);
  outStarts.assign(n + 1, 0);
  for (const Edge &e : edges) {
    ++inStarts[e.dst + 1];
    ++outStarts[e.src + 1];
  }
  for (unsigned i = 0; i < n; ++i) {
    inStarts[i + 1] += inStarts[i];
    outStarts[i + 1] += outStarts[i];
  }
  inEdges.resize(edges.size());
  outEdges.resize(edges.size());
  std::vector<unsigned> inFill(inStarts.begin(), inStarts.end() - 1);
  std::vector<unsigned> outFill(outStarts.begin(), outStarts.end() - 1);
  for (unsigned e = 0, ee = edges.size(); e < ee; ++e) {
    inEdges[inFill[edges[e].dst]++] = e;
    outEdges[outFill[edges[e].src]++] = e;
  }
}

DependenceGraph DependenceGraph::reverse() const {
  // u = c - t turns start(dst) + d * II >= start(src) + latency into
  // u(src) + d * II >= u(dst) + latency: an edge from dst to src with the
  // same latency and distance. Slots are negated, so conflicts stay.
  DependenceGraph result;
  result.edges.reserve(edges.size());
  for (const Edge &e : edges)
    result.edges.push_back({e.dst, e.src, e.latency, e.distance});
  unsigned n = topoOrder.size();
  result.buildAdjacency(n);
  result.topoOrder.assign(topoOrder.rbegin(), topoOrder.rend());
  result.topoPositions.assign(n, 0);
  for (unsigned k = 0; k < n; ++k)
    result.topoPositions[result.topoOrder[k]] = k;
  return result;
}

//===----------------------------------------------------------------------===//
// Input
//===----------------------------------------------------------------------===//

LogicalResult IterativeModuloScheduler::checkLastOp() {
  return checkModuloLastOp(prob, lastOp);
}

LogicalResult IterativeModuloScheduler::collectGraph() {
  ops = prob.getOperations();
  unsigned n = ops.size();

  // Limited resource types, numbered in order of first use.
  llvm::DenseMap<ResourceType, unsigned> resourceNumbers;
  llvm::SmallVector<std::pair<ResourceType, unsigned>, 4> types;
  resourceStarts.assign(1, 0);
  for (Operation *op : ops) {
    getLimitedResourceTypes(op, prob, types);
    for (auto [rsrc, limit] : types) {
      auto [it, inserted] = resourceNumbers.try_emplace(rsrc, limits.size());
      if (inserted) {
        limits.push_back(limit);
        occupancies.push_back(prob.getOccupancy(rsrc));
        multiStep |= occupancies.back() > 1;
      }
      resourceIds.push_back(it->second);
    }
    resourceStarts.push_back(resourceIds.size());
  }

  // The dependences; their sources' latencies are read with the texts of the
  // input check, as the rows of the simplex schedulers are.
  latencies.assign(n, 0);
  llvm::SmallVector<bool> hasLatency(n, false);
  IndexedDependences dependences;
  ProblemInternals::enumerateDependences(prob, dependences);
  for (unsigned dst = 0; dst < n; ++dst) {
    for (const IndexedDependences::Entry &entry :
         dependences.getDependences(dst)) {
      unsigned src = entry.source;
      Dependence dep = IndexedDependences::getDependence(ops, dst, entry);
      if (!hasLatency[src]) {
        FailureOr<unsigned> latency = getSourceLatency(prob, ops[src]);
        if (failed(latency))
          return mlir::failure();
        latencies[src] = *latency;
        hasLatency[src] = true;
      }
      graph.edges.push_back(
          {src, dst, latencies[src], prob.getDistance(dep).value_or(0)});
    }
  }
  // Limited operations that are no source: their latency still bounds the
  // fallback's makespan.
  for (unsigned i = 0; i < n; ++i) {
    if (hasLatency[i] || resourceStarts[i] == resourceStarts[i + 1])
      continue;
    if (std::optional<Problem::OperatorType> opr =
            prob.getLinkedOperatorType(ops[i]))
      latencies[i] = prob.getLatency(*opr).value_or(0);
  }

  graph.buildAdjacency(n);
  return mlir::success();
}

bool IterativeModuloScheduler::orderComponents() {
  // 1. Tarjan's algorithm without recursion, over the distance-0
  //    dependences, roots in registration order and successors in edge
  //    order.
  unsigned n = ops.size();
  std::vector<unsigned> found(n, 0);
  unsigned foundCount = detail::computeStronglyConnectedComponents(
      n, [&](unsigned op) { return graph.getOutEdges(op); },
      [&](unsigned e) {
        const Edge &edge = graph.edges[e];
        return edge.distance == 0 ? edge.dst : detail::kSkippedEdge;
      },
      found);

  // 2. The components in topological order, the one with the earliest
  //    registered operation first among those ready (Kahn's algorithm), so
  //    that independent operations keep their registration order.
  std::vector<unsigned> memberStarts(foundCount + 1, 0), members(n);
  for (unsigned op = 0; op < n; ++op)
    ++memberStarts[found[op] + 1];
  for (unsigned c = 0; c < foundCount; ++c)
    memberStarts[c + 1] += memberStarts[c];
  std::vector<unsigned> fill(memberStarts.begin(), memberStarts.end() - 1);
  for (unsigned op = 0; op < n; ++op)
    members[fill[found[op]]++] = op;
  std::vector<unsigned> predecessorCounts(foundCount, 0);
  for (const Edge &e : graph.edges)
    if (e.distance == 0 && found[e.src] != found[e.dst])
      ++predecessorCounts[found[e.dst]];
  // Keyed by the first member, which identifies the component.
  std::priority_queue<unsigned, std::vector<unsigned>, std::greater<unsigned>>
      ready;
  for (unsigned c = 0; c < foundCount; ++c)
    if (predecessorCounts[c] == 0)
      ready.push(members[memberStarts[c]]);
  components.assign(n, 0);
  graph.topoPositions.assign(n, 0);
  graph.topoOrder.clear();
  for (unsigned c = 0; !ready.empty(); ++c) {
    unsigned first = ready.top();
    ready.pop();
    unsigned component = found[first];
    for (unsigned k = memberStarts[component]; k < memberStarts[component + 1];
         ++k) {
      unsigned op = members[k];
      components[op] = c;
      graph.topoPositions[op] = graph.topoOrder.size();
      graph.topoOrder.push_back(op);
    }
    for (unsigned k = memberStarts[component]; k < memberStarts[component + 1];
         ++k) {
      for (unsigned e : graph.getOutEdges(members[k])) {
        const Edge &edge = graph.edges[e];
        if (edge.distance == 0 && found[edge.dst] != component &&
            --predecessorCounts[found[edge.dst]] == 0)
          ready.push(members[memberStarts[found[edge.dst]]]);
      }
    }
  }
  assert(graph.topoOrder.size() == n && "the components form a DAG");

  // Every dependence inside a component lies on a cycle of distance 0.
  return llvm::none_of(graph.edges, [&](const Edge &e) {
    return e.distance == 0 && e.latency > 0 &&
           components[e.src] == components[e.dst];
  });
}

//===----------------------------------------------------------------------===//
// Bounds and the fallback schedule
//===----------------------------------------------------------------------===//

int64_t
IterativeModuloScheduler::computeFallbackSchedule(std::vector<int64_t> &times) {
  unsigned n = ops.size();
  times.assign(n, 0);
  int64_t nextFreeStep = 0;
  int64_t makespan = 0;
  for (unsigned begin = 0; begin < n;) {
    unsigned end = begin;
    unsigned component = components[graph.topoOrder[begin]];
    int64_t start = 0;
    bool isLimited = false;
    // The steps for which the component's operations hold their units.
    int64_t held = 1;
    for (; end < n && components[graph.topoOrder[end]] == component; ++end) {
      unsigned op = graph.topoOrder[end];
      isLimited |= !getResources(op).empty();
      for (unsigned rsrc : getResources(op))
        held = std::max<int64_t>(held, occupancies[rsrc]);
      for (unsigned e : graph.getInEdges(op)) {
        const Edge &edge = graph.edges[e];
        if (edge.distance == 0 && components[edge.src] != component)
          start = std::max(start, times[edge.src] + edge.latency);
      }
    }
    if (isLimited)
      start = std::max(start, nextFreeStep);
    for (unsigned k = begin; k < end; ++k) {
      unsigned op = graph.topoOrder[k];
      times[op] = start;
      makespan = std::max(makespan, start + latencies[op]);
      if (!getResources(op).empty())
        makespan = std::max(makespan, start + held);
    }
    if (isLimited)
      nextFreeStep = start + held;
    begin = end;
  }
  return makespan;
}

//===----------------------------------------------------------------------===//
// Iterative scheduling at one II
//===----------------------------------------------------------------------===//

void IterativeModuloScheduler::computeHeights(const DependenceGraph &g,
                                              uint64_t ii) {
  // A pass in reverse topological order settles the distance-0 dependences
  // between components; further passes take in those with a distance, which
  // only shape the priority, so the passes are capped.
  constexpr unsigned maxPasses = 8;
  heights.assign(latencies.begin(), latencies.end());
  for (unsigned pass = 0; pass < maxPasses; ++pass) {
    bool changed = false;
    for (unsigned op : llvm::reverse(g.topoOrder)) {
      int64_t height = heights[op];
      for (unsigned e : g.getOutEdges(op)) {
        const Edge &edge = g.edges[e];
        if (edge.dst != op)
          height = std::max(height, heights[edge.dst] + edge.latency -
                                        multiplyCapped(edge.distance, ii));
      }
      if (height > heights[op]) {
        heights[op] = height;
        changed = true;
      }
    }
    if (!changed)
      break;
  }
}

bool IterativeModuloScheduler::scheduleIteratively(
    const DependenceGraph &g, uint64_t ii, PriorityOrder order,
    std::vector<int64_t> &times) {
  unsigned n = ops.size();
  constexpr int64_t unscheduled = -1;
  times.assign(n, unscheduled);
  std::vector<int64_t> previousTimes(n, unscheduled);
  ReservationTable table(ii, limits, occupancies);

  auto isLowerPriority = [&](unsigned a, unsigned b) {
    if (order != PriorityOrder::Topological && heights[a] != heights[b])
      return heights[a] < heights[b];
    if (order == PriorityOrder::HeightReverseTies)
      return g.topoPositions[a] < g.topoPositions[b];
    return g.topoPositions[a] > g.topoPositions[b];
  };
  std::priority_queue<unsigned, std::vector<unsigned>,
                      decltype(isLowerPriority)>
      queue(isLowerPriority);
  for (unsigned op = 0; op < n; ++op)
    queue.push(op);

  auto evict = [&](unsigned op) {
    for (unsigned rsrc : getResources(op))
      table.leave(op, rsrc, times[op]);
    times[op] = unscheduled;
    queue.push(op);
  };

  uint64_t budget = uint64_t(knobs.budgetRatio) * n;
  while (!queue.empty()) {
    if (budget == 0)
      return false;
    --budget;
    unsigned op = queue.top();
    queue.pop();

    // 1. The earliest start after the scheduled predecessors.
    int64_t earliest = 0;
    for (unsigned e : g.getInEdges(op)) {
      const Edge &edge = g.edges[e];
      if (edge.src != op && times[edge.src] != unscheduled)
        earliest = std::max(earliest, times[edge.src] + edge.latency -
                                          multiplyCapped(edge.distance, ii));
    }

    // 2. The first of the II steps from there with room in every slot.
    int64_t start = earliest;
    if (!getResources(op).empty()) {
      std::optional<int64_t> found = table.findStepWithRoom(
          getResources(op), earliest, addWithinCap(earliest, ii));
      if (found)
        start = *found;
      else if (previousTimes[op] != unscheduled &&
               previousTimes[op] >= earliest)
        start = previousTimes[op] + 1;
    }

    // 3. Evict what conflicts: the longest-held occupants of each slot it
    //    holds until it has room there, and every scheduled successor whose
    //    dependence breaks.
    for (unsigned rsrc : getResources(op))
      table.forEachHeldSlot(rsrc, start, [&](uint64_t slot, uint64_t units) {
        while (!table.hasRoom(rsrc, slot, units))
          evict(table.getOccupants(rsrc, slot).front());
      });
    for (unsigned e : g.getOutEdges(op)) {
      const Edge &edge = g.edges[e];
      if (edge.dst != op && times[edge.dst] != unscheduled &&
          start + edge.latency - multiplyCapped(edge.distance, ii) >
              times[edge.dst])
        evict(edge.dst);
    }

    times[op] = start;
    previousTimes[op] = start;
    for (unsigned rsrc : getResources(op))
      table.enter(op, rsrc, start);
  }

  // Start the schedule at step 0; a shift by a constant keeps every
  // dependence and moves all slots alike.
  int64_t first = n == 0 ? 0 : *llvm::min_element(times);
  for (int64_t &time : times)
    time -= first;
  return true;
}

void IterativeModuloScheduler::compactSchedule(std::vector<int64_t> &times,
                                               uint64_t ii) {
  // Moving an operation earlier only relaxes the dependences it is the
  // source of; a step no earlier than its predecessors' current times allow,
  // whose slots have room, keeps the others and the limits. Each move thus
  // keeps the schedule valid. The II steps from the earliest one cover every
  // slot.
  ReservationTable table(ii, limits, occupancies);
  for (unsigned op = 0, n = ops.size(); op < n; ++op)
    for (unsigned rsrc : getResources(op))
      table.enter(op, rsrc, times[op]);
  for (unsigned op : graph.topoOrder) {
    int64_t earliest = 0;
    for (unsigned e : graph.getInEdges(op)) {
      const Edge &edge = graph.edges[e];
      if (edge.src != op)
        earliest = std::max(earliest, times[edge.src] + edge.latency -
                                          multiplyCapped(edge.distance, ii));
    }
    if (earliest >= times[op])
      continue;
    for (unsigned rsrc : getResources(op))
      table.leave(op, rsrc, times[op]);
    int64_t end = std::min(times[op], addWithinCap(earliest, ii));
    if (std::optional<int64_t> step =
            table.findStepWithRoom(getResources(op), earliest, end))
      times[op] = *step;
    for (unsigned rsrc : getResources(op))
      table.enter(op, rsrc, times[op]);
  }
}

//===----------------------------------------------------------------------===//
// Check and write-back
//===----------------------------------------------------------------------===//

ScheduleCheck
IterativeModuloScheduler::checkSchedule(llvm::ArrayRef<int64_t> times,
                                        uint64_t ii) {
  constexpr uint64_t maxValue = std::numeric_limits<uint32_t>::max();
  bool inRange = ii >= 1 && ii <= maxValue;
  for (int64_t time : times) {
    if (time < 0)
      return ScheduleCheck::Violated;
    inRange &= uint64_t(time) <= maxValue;
  }
  for (const Edge &e : graph.edges) {
    // Both sides stay below 2^64 for 32-bit distances and II.
    uint64_t ready = uint64_t(times[e.src]) + uint64_t(e.latency);
    uint64_t start =
        uint64_t(times[e.dst]) + uint64_t(multiplyCapped(e.distance, ii));
    if (ready > start)
      return ScheduleCheck::Violated;
    inRange &= ready <= maxValue && start <= maxValue;
  }
  // The units held per slot, independently of the reservation table. Only
  // a start's slot counts, so the starts are taken modulo the II: clamping
  // steps beyond 32 bits instead would put distinct slots together.
  if (ii <= maxValue) {
    std::vector<llvm::SmallVector<unsigned>> starts(limits.size());
    for (unsigned op = 0, n = ops.size(); op < n; ++op)
      for (unsigned rsrc : getResources(op))
        starts[rsrc].push_back(unsigned(uint64_t(times[op]) % ii));
    for (unsigned rsrc = 0, e = limits.size(); rsrc < e; ++rsrc)
      if (findOversubscription(starts[rsrc], occupancies[rsrc], limits[rsrc],
                               unsigned(ii)))
        return ScheduleCheck::Violated;
  }
  return inRange ? ScheduleCheck::Valid : ScheduleCheck::OutOfRange;
}

void IterativeModuloScheduler::writeSchedule(llvm::ArrayRef<int64_t> times,
                                             uint64_t ii) {
  prob.setInitiationInterval(unsigned(ii));
  for (unsigned op = 0, n = ops.size(); op < n; ++op)
    prob.setStartTime(ops[op], unsigned(times[op]));
}

//===----------------------------------------------------------------------===//
// Flow
//===----------------------------------------------------------------------===//

LogicalResult IterativeModuloScheduler::schedule() {
  // 1. and 2. Input, the recurrence bound (which fails on a cycle that no
  //    II can meet) and the components of the distance-0 dependences.
  if (mlir::failed(checkLastOp()) ||
      mlir::failed(checkUnusableResourceTypes(prob)) ||
      mlir::failed(collectGraph()))
    return mlir::failure();
  //    With a deadline the bound may be given up; the components still tell
  //    whether any II is feasible, and the fallback needs no bound.
  bool recurrenceTimedOut = false;
  unsigned provenBound = 1;
  FailureOr<unsigned> recurrenceMII =
      knobs.deadline ? computeRecurrenceMII(prob, *knobs.deadline,
                                            recurrenceTimedOut, provenBound)
                     : computeRecurrenceMII(prob);
  if (recurrenceTimedOut)
    recurrenceMII = provenBound;
  else if (mlir::failed(recurrenceMII))
    return mlir::failure();
  bool feasible = orderComponents();
  assert((feasible || recurrenceTimedOut) &&
         "cycles of distance 0 have latency 0 in a feasible problem");
  if (!feasible)
    return emitInfeasibleError(prob, &prob);

  // 3. and 4. The fallback schedule, which holds at every II from its
  //    makespan on, and the lower bound.
  std::vector<int64_t> fallbackTimes;
  int64_t makespan = computeFallbackSchedule(fallbackTimes);
  unsigned resourceMII = computeResourceMII(prob);
  uint64_t mii = std::max(resourceMII, *recurrenceMII);
  uint64_t fallbackII =
      std::max<uint64_t>({uint64_t(makespan), mii, 1, knobs.minII});

  // 5. The iterative scheduler from the MII up.
  llvm::SmallVector<unsigned, 4> triedIIs;
  std::vector<int64_t> times;
  std::optional<uint64_t> ii;
  uint64_t candidate = std::max(mii, knobs.minII);
  auto isPastDeadline = [&] {
    return knobs.deadline &&
           std::chrono::steady_clock::now() >= *knobs.deadline;
  };
  for (unsigned attempt = 0; !recurrenceTimedOut &&
                             attempt < knobs.maxAttempts &&
                             candidate <= fallbackII && !isPastDeadline();
       ++attempt) {
    triedIIs.push_back(unsigned(
        std::min<uint64_t>(candidate, std::numeric_limits<unsigned>::max())));
    // Every order on the graph and on the reversed graph; of the schedules
    // found, the one that starts the last operation first.
    bool succeeded = false;
    unsigned last = *ProblemInternals::lookupOperationIndex(prob, lastOp);
    std::vector<int64_t> found;
    for (bool reversed : {false, true}) {
      // Mirroring the time axis turns the steps t .. t + k - 1 that an
      // operation holds into t - k + 1 .. t, which the table does not model:
      // with an occupancy above 1 only the graph itself is scheduled.
      if (reversed && multiStep)
        continue;
      if (reversed && !reversedGraph)
        reversedGraph = graph.reverse();
      const DependenceGraph &g = reversed ? *reversedGraph : graph;
      computeHeights(g, candidate);
      for (unsigned k = 0; k < priorityOrderCount; ++k) {
        if (!scheduleIteratively(g, candidate, PriorityOrder(k), found))
          continue;
        if (reversed) {
          int64_t end = *llvm::max_element(found);
          for (int64_t &time : found)
            time = end - time;
        }
        compactSchedule(found, candidate);
        if (!succeeded || found[last] < times[last]) {
          std::swap(times, found);
          order = k + (reversed ? priorityOrderCount : 0);
          succeeded = true;
        }
      }
    }
    if (succeeded) {
      ScheduleCheck result = checkSchedule(times, candidate);
      assert(result != ScheduleCheck::Violated &&
             "the iterative scheduler keeps every constraint");
      // Out of range, a larger II would only lengthen the schedule; the
      // fallback may still fit.
      if (result == ScheduleCheck::Valid)
        ii = candidate;
      break;
    }
    uint64_t next = candidate + 1;
    if (attempt + 1 >= knobs.unitSteps)
      next = std::max(next, candidate + candidate / 8);
    if (candidate < fallbackII)
      next = std::min(next, fallbackII);
    candidate = next;
  }

  bool usedFallback = !ii;
  if (usedFallback) {
    ScheduleCheck result = checkSchedule(fallbackTimes, fallbackII);
    if (result == ScheduleCheck::OutOfRange)
      return detail::emitError(prob.getContainingOp(), 
          "schedule exceeds the unsigned 32-bit range of the cyclic "
          "precedence check");
    // Only limited operations of latency 0 that must start together, which
    // `check()` rejects, can oversubscribe a slot of the fallback.
    if (result == ScheduleCheck::Violated)
      return detail::emitError(prob.getContainingOp())
             << "cannot find a modulo schedule with an initiation interval "
                "of at most "
             << fallbackII;
    times = std::move(fallbackTimes);
    ii = fallbackII;
  }

  // 6. Write.
  writeSchedule(times, *ii);
  if (trace) {
    trace->resourceMII = resourceMII;
    trace->recurrenceMII = *recurrenceMII;
    trace->triedIIs = std::move(triedIIs);
    trace->usedFallback = usedFallback;
    trace->order = order;
    trace->fallbackII = unsigned(
        std::min<uint64_t>(fallbackII, std::numeric_limits<unsigned>::max()));
    trace->recurrenceTimedOut = recurrenceTimedOut;
  }
  return mlir::success();
}

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

LogicalResult
morva::scheduling::detail::scheduleSDC(ModuloProblem &prob, Operation *lastOp,
                                       const ModuloHeuristicKnobs &knobs,
                                       ModuloHeuristicTrace *trace) {
  IterativeModuloScheduler scheduler(prob, lastOp, knobs, trace);
  if (mlir::failed(scheduler.schedule()))
    return mlir::failure();
  // The rows fixed, the stages chosen to shorten lifetimes; a schedule with
  // more registers is never taken, so the cap below sees no worse one.
  if (knobs.rescheduleStages)
    detail::rescheduleStages(prob, lastOp);
  return mlir::success();
}

LogicalResult morva::scheduling::scheduleSDC(ModuloProblem &prob,
                                             Operation *lastOp) {
  return detail::scheduleSDC(prob, lastOp, ModuloHeuristicKnobs(), nullptr);
}

LogicalResult
morva::scheduling::scheduleSDC(ModuloProblem &prob, Operation *lastOp,
                               std::chrono::steady_clock::time_point deadline) {
  ModuloHeuristicKnobs knobs;
  knobs.deadline = deadline;
  knobs.rescheduleStages = false;
  return detail::scheduleSDC(prob, lastOp, knobs, nullptr);
}

LogicalResult
morva::scheduling::scheduleSDC(ModuloProblem &prob, Operation *lastOp,
                               const SDCModuloOptions &options) {
  ModuloHeuristicKnobs knobs;
  knobs.deadline = options.deadline;
  knobs.rescheduleStages = options.rescheduleStages;
  if (!options.maxLive)
    return detail::scheduleSDC(prob, lastOp, knobs, nullptr);
  // Each II whose schedule keeps too many values alive is passed over. The
  // fallback schedule, which runs one iteration at a time, is the last
  // resort: a larger II lengthens only the loop-carried lifetimes.
  // From the fallback's II on, the iterations no longer overlap.
  std::optional<unsigned> lastII;
  while (true) {
    ModuloProblem trial(prob);
    ModuloHeuristicTrace trace;
    if (mlir::failed(detail::scheduleSDC(trial, lastOp, knobs, &trace)))
      return mlir::failure();
    if (!lastII)
      lastII = trace.fallbackII;
    FailureOr<LiveValues> live = computeMaxLive(trial);
    if (mlir::failed(live))
      return mlir::failure();
    unsigned ii = *trial.getInitiationInterval();
    if (live->maxLive <= *options.maxLive) {
      prob.setInitiationInterval(ii);
      for (Operation *op : prob.getOperations())
        prob.setStartTime(op, *trial.getStartTime(op));
      return mlir::success();
    }
    if (trace.usedFallback || ii >= *lastII)
      return detail::emitError(prob.getContainingOp())
             << "cannot find a modulo schedule with MaxLive at most "
             << *options.maxLive << ": the schedule at II " << ii
             << ", where iterations no longer overlap, has MaxLive "
             << live->maxLive;
    knobs.minII = uint64_t(ii) + 1;
  }
}
