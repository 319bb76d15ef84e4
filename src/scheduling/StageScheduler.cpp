//===- StageScheduler.cpp - Stages that shorten lifetimes -----------------===//
//
// The local search of `StageScheduler.h`. Why a move keeps the schedule
// valid: a dependence src -> dst with distance d holds when
// start(dst) + d * II >= start(src) + latency(src). Moving a set S by one
// stage changes only the dependences with one end in S; moved later, those
// into S relax and those out of S tighten by II, so exactly the successors
// whose slack is below II must join S; moved earlier, the same for the
// predecessors. A dependence inside S keeps its slack. Starts change by
// multiples of the II only, so no operation changes row.
//
// Why a single set's best shift is found by steps of one: the sum of
// lifetimes of the values that S touches is, as a function of the number of
// stages k that S moves, a sum of maxima of linear functions of k (the last
// reads) minus linear functions (the producers' ready steps): convex. A step
// that does not lower it leaves no better shift of that set further on.
//
//===----------------------------------------------------------------------===//

#include "StageScheduler.h"

#include "LoopModel.h"
#include "scheduling/Lifetimes.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Debug.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// The moves made (`-debug-only=morva-stage-scheduler` in a build of LLVM with
// assertions).
#define DEBUG_TYPE "morva-stage-scheduler"

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

namespace {

/// A dependence between operation indices, with its source's latency and
/// its distance times the II.
struct StageEdge {
  unsigned src;
  unsigned dst;
  int64_t latency;
  int64_t shift;
};

/// A value: its producer, the producer's latency and its reads, each a
/// consumer index with the read's distance times the II.
struct StageValue {
  unsigned producer;
  int64_t latency;
  llvm::SmallVector<std::pair<unsigned, int64_t>, 2> reads;
};

/// The local search over one schedule; see the file comment.
class StageScheduler {
public:
  StageScheduler(ModuloProblem &prob, const LoopModel &model,
                 Operation *lastOp)
      : prob(prob), model(model), lastOp(lastOp) {}

  StageScheduleReport run();

private:
  /// Reads the schedule, the dependences, the values and the bounds. Fails
  /// when the schedule is incomplete or leaves the 32-bit range.
  mlir::LogicalResult collect();
  /// The lifetime of value `v` under the current start times.
  int64_t getLifetime(unsigned v) const;
  /// Tries to move the set grown from `seed` by one stage in `direction`
  /// (+1 later, -1 earlier); returns whether the move was made.
  bool tryMove(unsigned seed, int direction);
  void writeStarts(llvm::ArrayRef<int64_t> starts);

  ModuloProblem &prob;
  const LoopModel &model;
  Operation *lastOp;
  int64_t ii = 0;
  llvm::ArrayRef<Operation *> ops;
  /// Per operation: its start time, and the latest one a move may give it
  /// (the earliest is 0).
  std::vector<int64_t> starts;
  std::vector<int64_t> latestStarts;
  std::vector<StageEdge> edges;
  /// Per operation, the indices of its dependences as destination and as
  /// source, and of the values it produces and reads.
  std::vector<llvm::SmallVector<unsigned, 4>> inEdges, outEdges;
  std::vector<llvm::SmallVector<unsigned, 2>> producedValues, readValues;
  std::vector<StageValue> values;

  /// Scratch of `tryMove`: the move set, marks by stamp, so that nothing is
  /// cleared between moves.
  llvm::SmallVector<unsigned, 8> moveSet;
  llvm::SmallVector<unsigned, 8> touched;
  std::vector<unsigned> opMarks, valueMarks;
  unsigned stamp = 0;
  /// The operations and dependences the move sets have visited so far.
  uint64_t work = 0;
};

} // namespace

mlir::LogicalResult StageScheduler::collect() {
  constexpr int64_t maxValue = std::numeric_limits<uint32_t>::max();
  std::optional<unsigned> initiationInterval = prob.getInitiationInterval();
  if (!initiationInterval || *initiationInterval == 0)
    return mlir::failure();
  ii = *initiationInterval;
  ops = model.operations;
  unsigned n = ops.size();
  starts.assign(n, 0);
  for (auto [index, op] : llvm::enumerate(ops)) {
    std::optional<unsigned> start = prob.getStartTime(op);
    if (!start)
      return mlir::failure();
    starts[index] = *start;
  }
  if (model.firstDependenceWithoutLatency)
    return mlir::failure();
  // An operation without a latency is the source of no dependence here; it
  // ends where it starts.
  auto latencyOf = [&](unsigned op) {
    return std::max<int64_t>(model.latencies[op], 0);
  };

  // 1. The dependences and the values, by destination in registration
  //    order; a value is keyed by the destination's operand, which is the
  //    producer's result.
  inEdges.assign(n, {});
  outEdges.assign(n, {});
  producedValues.assign(n, {});
  readValues.assign(n, {});
  edges.reserve(model.dependences.size());
  llvm::DenseMap<mlir::Value, unsigned> valueIndices;
  for (const LoopModel::Dependence &dep : model.dependences) {
    unsigned src = dep.source, dst = dep.target;
    uint64_t distance = dep.distance;
    // A valid schedule in range has start(dst) + d * II below 2^32.
    if (distance > uint64_t(maxValue) / uint64_t(ii) ||
        starts[dst] + int64_t(distance) * ii > maxValue)
      return mlir::failure();
    int64_t shift = int64_t(distance) * ii;
    int64_t latency = dep.latency;
    inEdges[dst].push_back(edges.size());
    outEdges[src].push_back(edges.size());
    edges.push_back({src, dst, latency, shift});
    if (dep.isAuxiliary())
      continue;
    mlir::Value value = ops[dst]->getOperand(dep.operand);
    auto [valueIt, inserted] = valueIndices.try_emplace(value, values.size());
    if (inserted) {
      values.push_back({src, latency, {}});
      producedValues[src].push_back(valueIt->second);
    }
    StageValue &v = values[valueIt->second];
    v.reads.push_back({dst, shift});
    if (readValues[dst].empty() || readValues[dst].back() != valueIt->second)
      readValues[dst].push_back(valueIt->second);
  }

  // 2. The bounds: the schedule's length, the last operation's start and
  //    the 32-bit range of every read with a distance.
  int64_t length = 0;
  for (unsigned op = 0; op < n; ++op)
    length = std::max(length, starts[op] + latencyOf(op));
  latestStarts.assign(n, 0);
  for (unsigned op = 0; op < n; ++op) {
    int64_t latest = length - latencyOf(op);
    if (ops[op] == lastOp)
      latest = std::min(latest, starts[op]);
    for (unsigned e : inEdges[op])
      latest = std::min(latest, maxValue - edges[e].shift);
    latestStarts[op] = latest;
  }
  opMarks.assign(n, 0);
  valueMarks.assign(values.size(), 0);
  return mlir::success();
}

int64_t StageScheduler::getLifetime(unsigned v) const {
  const StageValue &value = values[v];
  int64_t begin = starts[value.producer] + value.latency;
  int64_t end = begin;
  for (auto [consumer, shift] : value.reads)
    end = std::max(end, starts[consumer] + shift);
  return end - begin;
}

bool StageScheduler::tryMove(unsigned seed, int direction) {
  int64_t delta = direction * ii;
  ++stamp;
  moveSet.clear();
  moveSet.push_back(seed);
  opMarks[seed] = stamp;
  // 1. The move set: every operation whose dependence with the set would
  //    break joins it, until none does; each must stay within its bounds.
  for (size_t k = 0; k < moveSet.size(); ++k) {
    unsigned op = moveSet[k];
    ++work;
    int64_t moved = starts[op] + delta;
    if (moved < 0 || moved > latestStarts[op])
      return false;
    for (unsigned e : direction > 0 ? outEdges[op] : inEdges[op]) {
      ++work;
      const StageEdge &edge = edges[e];
      unsigned other = direction > 0 ? edge.dst : edge.src;
      if (opMarks[other] == stamp)
        continue;
      bool breaks = direction > 0
                        ? starts[edge.dst] + edge.shift < moved + edge.latency
                        : moved + edge.shift < starts[edge.src] + edge.latency;
      if (breaks) {
        opMarks[other] = stamp;
        moveSet.push_back(other);
      }
    }
  }

  // 2. The values whose lifetime may change: those produced or read by the
  //    set. Moved only when their sum drops.
  touched.clear();
  for (unsigned op : moveSet)
    for (unsigned v :
         llvm::concat<unsigned>(producedValues[op], readValues[op]))
      if (valueMarks[v] != stamp) {
        valueMarks[v] = stamp;
        touched.push_back(v);
      }
  int64_t before = 0, after = 0;
  for (unsigned v : touched)
    before += getLifetime(v);
  for (unsigned op : moveSet)
    starts[op] += delta;
  for (unsigned v : touched)
    after += getLifetime(v);
  if (after < before) {
    LLVM_DEBUG(llvm::dbgs()
               << "move " << moveSet.size() << " operation(s) from #" << seed
               << " '" << ops[seed]->getName() << "' one stage "
               << (direction > 0 ? "later" : "earlier")
               << ": lifetimes touched " << before << " -> " << after << "\n");
    return true;
  }
  for (unsigned op : moveSet)
    starts[op] -= delta;
  return false;
}

void StageScheduler::writeStarts(llvm::ArrayRef<int64_t> newStarts) {
  for (auto [op, start] : llvm::zip(ops, newStarts))
    prob.setStartTime(op, unsigned(start));
}

StageScheduleReport StageScheduler::run() {
  StageScheduleReport report;
  if (mlir::failed(collect()))
    return report;
  auto sumLifetimes = [&] {
    uint64_t sum = 0;
    for (unsigned v = 0, e = values.size(); v < e; ++v)
      sum += uint64_t(getLifetime(v));
    return sum;
  };
  report.lifetimesBefore = report.lifetimesAfter = sumLifetimes();
  // Every value is produced by an operation with a start and a latency, so
  // the count cannot fail.
  auto countMaxLive = [&] {
    FailureOr<LiveValues> live = computeMaxLive(prob);
    assert(succeeded(live) && "a complete schedule has live values");
    return live->maxLive;
  };
  if (values.empty())
    return report;

  // Each sweep that moves lowers the sum; the bound on sweeps only caps
  // the work on a long chain of small gains. A move set can grow to the
  // whole loop, so one sweep can cost the square of its size: the work of
  // all move sets together is held to a budget, a count rather than a
  // clock, so that the result stays the same on every machine. The loops of
  // the HLS benchmarks need at most two thirds of its floor.
  std::vector<int64_t> original = starts;
  constexpr unsigned maxSweeps = 32;
  const uint64_t workLimit = std::max<uint64_t>(
      kStageWorkFloor,
      kStageWorkPerElement * (uint64_t(ops.size()) + edges.size()));
  for (unsigned sweep = 0; sweep < maxSweeps && work <= workLimit; ++sweep) {
    unsigned movesBefore = report.moves;
    for (unsigned op = 0, n = ops.size(); op < n && work <= workLimit; ++op)
      for (int direction : {+1, -1})
        if (tryMove(op, direction)) {
          ++report.moves;
          break;
        }
    if (report.moves == movesBefore)
      break;
  }
  report.work = work;
  // The problem still holds the schedule given.
  report.maxLiveBefore = report.maxLiveAfter = countMaxLive();
  if (report.moves == 0)
    return report;

  report.lifetimesAfter = sumLifetimes();
  writeStarts(starts);
  report.maxLiveAfter = countMaxLive();
  report.applied = report.maxLiveAfter <= report.maxLiveBefore;
  LLVM_DEBUG(llvm::dbgs() << (report.applied ? "stages written" : "stages kept")
                          << ": lifetimes " << report.lifetimesBefore << " -> "
                          << report.lifetimesAfter << ", MaxLive "
                          << report.maxLiveBefore << " -> "
                          << report.maxLiveAfter << "\n");
  if (!report.applied)
    writeStarts(original);
  return report;
}

StageScheduleReport
morva::scheduling::detail::rescheduleStages(ModuloProblem &prob,
                                            const LoopModel &model,
                                            Operation *lastOp) {
  StageScheduler scheduler(prob, model, lastOp);
  return scheduler.run();
}

StageScheduleReport
morva::scheduling::detail::rescheduleStages(ModuloProblem &prob,
                                            Operation *lastOp) {
  return rescheduleStages(prob, LoopModel::build(prob), lastOp);
}
