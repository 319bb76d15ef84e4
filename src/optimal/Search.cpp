//===- Search.cpp - The search of the exact scheduler ---------------------===//
//
// The SAT calls of Search.h: deciding one II over its provable windows (or
// cut ones beyond the budgets), the bisection over the schedule length, the
// MaxLive descent, and the galloping descent they share.
//
//===----------------------------------------------------------------------===//

#include "Search.h"
#include "Windows.h"

#include <algorithm>

using namespace morva::scheduling;
using namespace morva::scheduling::optimal;

Outcome Search::solve(Encoding &encoding, llvm::ArrayRef<int> assumptions,
                      int64_t conflictLimit) {
  if (deadline.isReached())
    return Outcome::Unknown;
  ++report.satCalls;
  Outcome outcome = encoding.solve(assumptions, conflictLimit, deadline);
  if (outcome == Outcome::Unknown)
    report.budgetExhausted = true;
  return outcome;
}

Search::Encoded Search::encode(unsigned ii, int64_t horizon) {
  Encoded result;
  unsigned n = loop.ops.size();
  // A bound cut short by the deadline proves nothing: the II stays
  // undecided.
  llvm::SmallVector<int64_t> earliest(n, 0);
  if (mlir::failed(computeLongestPaths(loop, ii, earliest, &deadline))) {
    result.infeasible = !deadline.isReached();
    return result;
  }

  // 1. The provable windows, when within the literal and window budgets.
  llvm::SmallVector<int64_t> provable;
  int64_t literals = 0, widest = 0;
  if (mlir::failed(computeUpperBounds(loop, ii, provable, &deadline)) ||
      mlir::failed(computeLatest(loop, ii, provable, &deadline)) ||
      mlir::failed(countLiterals(earliest, provable, literals, widest))) {
    result.infeasible = !deadline.isReached();
    return result;
  }
  auto withinBudget = [&] {
    return literals <= options.maxLiterals && widest <= options.maxWindowSteps;
  };
  if (withinBudget()) {
    result.encoding = std::make_unique<Encoding>(loop, ii, earliest, provable,
                                                 /*eliminate=*/false);
    result.proving = true;
    result.literals = literals;
    return result;
  }

  // 2. Else windows cut at `horizon` for the last operation, which every
  //    other operation precedes.
  report.budgetExhausted = true;
  llvm::SmallVector<int64_t> latest(provable.begin(), provable.end());
  latest[loop.last] =
      std::min(latest[loop.last], std::max(horizon, earliest[loop.last]));
  if (mlir::succeeded(computeLatest(loop, ii, latest, &deadline)) &&
      mlir::succeeded(countLiterals(earliest, latest, literals, widest)) &&
      withinBudget()) {
    result.encoding = std::make_unique<Encoding>(loop, ii, earliest, latest,
                                                 /*eliminate=*/false);
    result.literals = literals;
  }
  return result;
}

Decision Search::decide(unsigned ii, int64_t horizon, Schedule &found,
                        std::optional<int64_t> workLimit) {
  Encoded encoded = encode(ii, horizon);
  if (encoded.infeasible)
    return Decision::Infeasible;
  if (!encoded.encoding || deadline.isReached())
    return Decision::Unknown;
  int64_t conflicts = options.conflictLimit;
  if (workLimit)
    conflicts =
        std::clamp<int64_t>(*workLimit / std::max<int64_t>(encoded.literals, 1),
                            1, std::max<int64_t>(conflicts, 1));
  Outcome outcome = solve(*encoded.encoding, {}, conflicts);
  if (outcome == Outcome::Satisfiable) {
    found.ii = ii;
    encoded.encoding->readTimes(found.times);
    return Decision::Feasible;
  }
  if (outcome == Outcome::Unsatisfiable && encoded.proving)
    return Decision::Infeasible;
  return Decision::Unknown;
}

Search::WithinLength
Search::encodeWithinLength(unsigned ii, llvm::ArrayRef<int64_t> earliest,
                           int64_t length) {
  WithinLength result;
  unsigned n = loop.ops.size();
  llvm::SmallVector<int64_t> latest(n);
  for (unsigned i = 0; i < n; ++i)
    latest[i] = length - loop.latencies[i];
  if (deadline.isReached() ||
      mlir::failed(computeLatest(loop, ii, latest, &deadline)))
    return result;
  int64_t literals = 0, widest = 0;
  if (mlir::failed(countLiterals(earliest, latest, literals, widest))) {
    result.empty = true;
    return result;
  }
  if (literals <= options.maxLiterals && widest <= options.maxWindowSteps) {
    result.encoding = std::make_unique<Encoding>(loop, ii, earliest, latest);
    result.literals = literals;
  }
  return result;
}

int64_t Search::computeShortenConflicts(int64_t literals) const {
  int64_t scaled = options.shortenWorkLimit / std::max<int64_t>(literals, 1);
  return std::clamp<int64_t>(
      scaled, 1, std::max<int64_t>(options.shortenConflictLimit, 1));
}

// A fresh encoding over the windows of the target is far smaller than the
// windows of the II and propagates the bound into every window, which lets
// the solver settle targets near the bound within a small budget. The
// schedule given is compacted first (`compactSchedule`); the solver's models
// are kept as they are, since the compaction starts every value as early as
// it can and so keeps it alive longer, and the models, leaning towards the
// schedule given, have far fewer live values. Each call may spend conflicts
// in inverse proportion to the literals of its encoding
// (`computeShortenConflicts`), since the time of a conflict grows with the
// encoding: small loops get the conflicts that settle their hard targets,
// large ones a bounded time.
bool Search::bisectLength(Schedule &schedule,
                          llvm::ArrayRef<int64_t> earliest) {
  (void)compactSchedule(loop, schedule.ii, schedule.times);
  LengthBisectionResult result = bisectLengths(
      computeLength(loop, schedule.times), computeLengthBound(loop, earliest),
      maxUndecidedLengths, [&] { return deadline.isReached(); },
      [&](int64_t target, int64_t &foundLength) {
        WithinLength within = encodeWithinLength(schedule.ii, earliest, target);
        if (within.empty)
          return Outcome::Unsatisfiable;
        if (!within.encoding)
          return Outcome::Unknown;
        within.encoding->setPhases(schedule.times);
        Outcome outcome = solve(*within.encoding, {},
                                computeShortenConflicts(within.literals));
        if (outcome != Outcome::Satisfiable)
          return outcome;
        llvm::SmallVector<int64_t> times;
        within.encoding->readTimes(times);
        foundLength = computeLength(loop, times);
        // A model above the target would be a fault of the encoding; the
        // bisection takes it as undecided and keeps the schedule it has.
        if (foundLength <= target)
          schedule.times = std::move(times);
        return outcome;
      });
  return result.isProven();
}

void Search::shortenUnder(Schedule &schedule, Encoding &encoding, int extra) {
  int64_t length = computeLength(loop, schedule.times);
  (void)descend(
      length, computeLengthBound(loop, encoding.getEarliest()),
      [&] { return deadline.isReached(); },
      [&](int64_t target) {
        int bound = encoding.addLengthBound(target);
        Outcome outcome =
            solve(encoding, {bound, extra}, options.shortenConflictLimit);
        if (outcome == Outcome::Satisfiable) {
          // A model above the target would be a fault of the
          // encoding; it ends the descent rather than loop.
          llvm::SmallVector<int64_t> times;
          encoding.readTimes(times);
          if (computeLength(loop, times) > target)
            return Outcome::Unknown;
          schedule.times = std::move(times);
          length = computeLength(loop, schedule.times);
        }
        return outcome;
      });
}

bool Search::lowerMaxLive(Schedule &schedule, Encoding &encoding, int &bound) {
  bound = 0;
  int64_t live = computeLiveCount(loop, schedule.ii, schedule.times);
  // One column more than MaxLive, so that `bound` can hold it.
  if (!encoding.addLiveCounters(schedule.ii, live + 1,
                                options.maxRegisterLiterals))
    return live == 0;
  int64_t lowest = descend(
      live, 0, [&] { return deadline.isReached(); },
      [&](int64_t target) {
        Outcome outcome = solve(encoding, {encoding.addMaxLiveBound(target)},
                                options.maxLiveConflictLimit);
        if (outcome == Outcome::Satisfiable) {
          llvm::SmallVector<int64_t> times;
          encoding.readTimes(times);
          if (computeLiveCount(loop, schedule.ii, times) > target)
            return Outcome::Unknown;
          schedule.times = std::move(times);
          live = computeLiveCount(loop, schedule.ii, schedule.times);
        }
        return outcome;
      });
  bound = encoding.addMaxLiveBound(unsigned(live));
  return live <= lowest;
}
