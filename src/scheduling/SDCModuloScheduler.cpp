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
//   1. Check the last operation (the only sink) and the resource types,
//      build the loop model (LoopModel.h) and take from it every dependence
//      with its source's latency (ModuloDependenceGraph.h).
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
//      from the sinks back; `ModuloDependenceGraph`; only while every occupancy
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
// oversubscribed (the invariant of IterativeReservationTable.h). Each step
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
#include "SchedulerInputChecks.h"
#include "SDCModuloScheduler.h"
#include "IIBounds.h"
#include "IterativeReservationTable.h"
#include "LoopModel.h"
#include "ModuloDependenceGraph.h"
#include "StageScheduler.h"
#include "scheduling/Algorithms.h"
#include "scheduling/Lifetimes.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Debug.h"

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

// The decisions of a run, per II and attempt (`morva-opt
// -debug-only=morva-sdc-modulo` in a build with assertions).
#define DEBUG_TYPE "morva-sdc-modulo"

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

/// How a schedule compares with the rules of the problem.
enum class ScheduleCheck {
  Valid,
  /// Breaks a dependence or oversubscribes a slot.
  Violated,
  /// Holds, but a start time, a start plus latency or a start plus distance
  /// times II leaves the unsigned 32-bit range of the problem's checks.
  OutOfRange,
};

/// Schedules one `ModuloProblem`; see the file comment.
class IterativeModuloScheduler {
public:
  IterativeModuloScheduler(ModuloProblem &prob, Operation *lastOp,
                           const ModuloHeuristicKnobs &knobs,
                           ModuloHeuristicTrace *trace)
      : prob(prob), lastOp(lastOp), knobs(knobs), trace(trace) {}

  LogicalResult schedule();
  /// The problem's loop model, built by a `schedule()` that succeeded.
  const LoopModel &getModel() const { return model; }

private:
  /// The last operation is registered and the only sink.
  LogicalResult checkLastOp();
  /// Reads the operations, their limited resource types and the dependences
  /// with their sources' latencies from the model.
  LogicalResult collectGraph();
  /// The fallback schedule of step 3; returns its makespan.
  int64_t computeFallbackSchedule(std::vector<int64_t> &times);
  /// One attempt of the iterative scheduler at `ii` in `order`, with the
  /// heights of `ii`; fills `times` on success.
  bool scheduleIteratively(const ModuloDependenceGraph &g, uint64_t ii,
                           PriorityOrder order, std::vector<int64_t> &times);
  /// The height of every operation in `g` at `ii`.
  void computeHeights(const ModuloDependenceGraph &g, uint64_t ii);
  /// Moves each operation of the valid schedule `times`, in topological
  /// order, to the earliest step that its predecessors allow and whose slots
  /// have room, when that is earlier.
  void compactSchedule(std::vector<int64_t> &times, uint64_t ii);
  ScheduleCheck checkSchedule(llvm::ArrayRef<int64_t> times, uint64_t ii);
  void writeSchedule(llvm::ArrayRef<int64_t> times, uint64_t ii);

  llvm::ArrayRef<unsigned> getResources(unsigned op) const {
    return model.getResources(op);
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
  /// The problem's loop model, built once the input checks have passed; the
  /// limited resource types of an operation are its resources there.
  LoopModel model;
  /// Per limited resource type of the model, its limit and its occupancy,
  /// and whether an occupancy exceeds 1.
  std::vector<unsigned> limits;
  std::vector<unsigned> occupancies;
  bool multiStep = false;
  /// The dependences, edges in the order of the problem's enumeration
  /// (destinations in registration order), and the operations grouped by
  /// component of the distance-0 dependences, components in topological
  /// order; and the same graph reversed, built when the iterative scheduler
  /// first needs it.
  ModuloDependenceGraph graph;
  std::optional<ModuloDependenceGraph> reversedGraph;
  /// Per operation, its component, numbered in topological order.
  std::vector<unsigned> components;
  /// The priority order of the schedule found.
  unsigned order = 0;
  /// Per operation, its height at the II of the current attempt.
  std::vector<int64_t> heights;
};

} // namespace

//===----------------------------------------------------------------------===//
// Input
//===----------------------------------------------------------------------===//

LogicalResult IterativeModuloScheduler::checkLastOp() {
  return checkModuloLastOp(prob, lastOp);
}

LogicalResult IterativeModuloScheduler::collectGraph() {
  ops = model.operations;
  unsigned n = ops.size();

  // Limited resource types, numbered in order of first use.
  for (const LoopModel::Resource &rsrc : model.resources) {
    limits.push_back(rsrc.limit);
    occupancies.push_back(rsrc.occupancy);
  }
  multiStep = model.hasMultiStepResource;

  // The dependences; a source's missing latency is reported with the texts
  // of the input check, as the rows of the simplex schedulers are.
  if (model.firstDependenceWithoutLatency) {
    FailureOr<unsigned> latency = getSourceLatency(
        prob, ops[model.dependences[*model.firstDependenceWithoutLatency]
                      .source]);
    assert(failed(latency) && "the model records a missing latency");
    return latency;
  }
  // Only the latencies of sources and of limited operations count: the
  // latter's still bound the fallback's makespan.
  latencies.assign(n, 0);
  graph.edges.reserve(model.dependences.size());
  for (const LoopModel::Dependence &dep : model.dependences) {
    latencies[dep.source] = dep.latency;
    graph.edges.push_back(
        {dep.source, dep.target, int64_t(dep.latency), uint64_t(dep.distance)});
  }
  for (unsigned i = 0; i < n; ++i)
    if (model.isLimited(i))
      latencies[i] = std::max<int64_t>(model.latencies[i], 0);

  graph.buildAdjacency(n);
  return mlir::success();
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
        const ModuloEdge &edge = graph.edges[e];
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

void IterativeModuloScheduler::computeHeights(const ModuloDependenceGraph &g,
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
        const ModuloEdge &edge = g.edges[e];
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
    const ModuloDependenceGraph &g, uint64_t ii, PriorityOrder order,
    std::vector<int64_t> &times) {
  unsigned n = ops.size();
  constexpr int64_t unscheduled = -1;
  times.assign(n, unscheduled);
  std::vector<int64_t> previousTimes(n, unscheduled);
  IterativeReservationTable table(ii, limits, occupancies);

  // The queue holds each operation with its priority key: the height
  // (unless the order is topological), then the tie-break of the order on
  // the topological position, which is distinct per operation. The keys
  // order the operations strictly, so the pops are those of any queue with
  // that order; comparing keys in place spares the heap two lookups per
  // comparison.
  struct Entry {
    int64_t height;
    unsigned tie;
    unsigned op;
    bool operator<(const Entry &other) const {
      return height != other.height ? height < other.height : tie < other.tie;
    }
  };
  auto entryOf = [&](unsigned op) {
    unsigned position = g.topoPositions[op];
    return Entry{
        order == PriorityOrder::Topological ? 0 : heights[op],
        order == PriorityOrder::HeightReverseTies ? position : ~position, op};
  };
  std::priority_queue<Entry> queue;
  for (unsigned op = 0; op < n; ++op)
    queue.push(entryOf(op));

  auto evict = [&](unsigned op) {
    for (unsigned rsrc : getResources(op))
      table.leave(op, rsrc, times[op]);
    times[op] = unscheduled;
    queue.push(entryOf(op));
  };

  uint64_t budget = uint64_t(knobs.budgetRatio) * n;
  while (!queue.empty()) {
    if (budget == 0)
      return false;
    --budget;
    unsigned op = queue.top().op;
    queue.pop();

    // 1. The earliest start after the scheduled predecessors.
    int64_t earliest = 0;
    for (unsigned e : g.getInEdges(op)) {
      const ModuloEdge &edge = g.edges[e];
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
      const ModuloEdge &edge = g.edges[e];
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
  IterativeReservationTable table(ii, limits, occupancies);
  for (unsigned op = 0, n = ops.size(); op < n; ++op)
    for (unsigned rsrc : getResources(op))
      table.enter(op, rsrc, times[op]);
  for (unsigned op : graph.topoOrder) {
    int64_t earliest = 0;
    for (unsigned e : graph.getInEdges(op)) {
      const ModuloEdge &edge = graph.edges[e];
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
  for (const ModuloEdge &e : graph.edges) {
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
    prob.setStartTimeAt(op, unsigned(times[op]));
}

//===----------------------------------------------------------------------===//
// Flow
//===----------------------------------------------------------------------===//

LogicalResult IterativeModuloScheduler::schedule() {
  // 1. and 2. Input, the recurrence bound (which fails on a cycle that no
  //    II can meet) and the components of the distance-0 dependences.
  if (mlir::failed(checkLastOp()) ||
      mlir::failed(checkUnusableResourceTypes(prob)))
    return mlir::failure();
  model = LoopModel::build(prob);
  if (mlir::failed(collectGraph()))
    return mlir::failure();
  //    With a deadline the bound may be given up; the components still tell
  //    whether any II is feasible, and the fallback needs no bound.
  bool recurrenceTimedOut = false;
  unsigned provenBound = 1;
  FailureOr<unsigned> recurrenceMII = mlir::failure();
  if (knobs.deadline && std::chrono::steady_clock::now() >= *knobs.deadline)
    recurrenceTimedOut = true;
  else
    recurrenceMII = detail::computeRecurrenceMII(
        prob, model, knobs.deadline, recurrenceTimedOut, provenBound);
  if (recurrenceTimedOut)
    recurrenceMII = provenBound;
  else if (mlir::failed(recurrenceMII))
    return mlir::failure();
  bool feasible = graph.orderComponents(components);
  assert((feasible || recurrenceTimedOut) &&
         "cycles of distance 0 have latency 0 in a feasible problem");
  if (!feasible)
    return emitInfeasibleError(prob, &prob);

  // 3. and 4. The fallback schedule, which holds at every II from its
  //    makespan on, and the lower bound.
  std::vector<int64_t> fallbackTimes;
  int64_t makespan = computeFallbackSchedule(fallbackTimes);
  unsigned resourceMII = model.computeResourceMII();
  uint64_t mii = std::max(resourceMII, *recurrenceMII);
  uint64_t fallbackII =
      std::max<uint64_t>({uint64_t(makespan), mii, 1, knobs.minII});
  LLVM_DEBUG(llvm::dbgs() << "MII " << mii << " (resource " << resourceMII
                          << ", recurrence " << *recurrenceMII
                          << (recurrenceTimedOut ? ", timed out" : "")
                          << "), fallback II " << fallbackII << "\n");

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
      const ModuloDependenceGraph &g = reversed ? *reversedGraph : graph;
      computeHeights(g, candidate);
      for (unsigned k = 0; k < priorityOrderCount; ++k) {
        bool placed = scheduleIteratively(g, candidate, PriorityOrder(k), found);
        LLVM_DEBUG(llvm::dbgs() << "  II " << candidate << ", order " << k
                                << (reversed ? " reversed" : "") << ": "
                                << (placed ? "placed" : "budget spent")
                                << "\n");
        if (!placed)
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
  LLVM_DEBUG(llvm::dbgs() << "schedule at II " << *ii
                          << (usedFallback ? " (fallback)" : "") << "\n");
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
    detail::rescheduleStages(prob, scheduler.getModel(), lastOp);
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
