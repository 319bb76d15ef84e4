//===- OptimalModulo.cpp - Exact modulo scheduling on a SAT solver --------===//
//
// `scheduleOptimalModulo`: the bounds, the starting heuristic, the II
// search, the second and third objectives and the register cap, in the
// order of the steps of the header. The mechanisms live in their own files:
// ExactLoop (the loop read from the shared loop model), Windows (the start
// time windows and the bound that makes a refutation a proof), Encoding
// (the clauses of one II) and Search (the SAT calls and their control).
//
//===----------------------------------------------------------------------===//

#include "scheduling/OptimalModulo.h"
#include "Deadline.h"
#include "Encoding.h"
#include "ExactLoop.h"
#include "LibraryDiagnostics.h"
#include "SchedulerInputChecks.h"
#include "Search.h"
#include "Windows.h"
#include "scheduling/Algorithms.h"
#include "scheduling/Lifetimes.h"

#include "mlir/IR/Diagnostics.h"
#include "llvm/ADT/STLExtras.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>

using namespace morva::scheduling;
using namespace morva::scheduling::optimal;

/// The starting heuristic, which gives up improving its schedule at
/// `deadline`.
static LogicalResult scheduleStart(ModuloProblem &prob, Operation *lastOp,
                                   Clock::time_point deadline) {
  return scheduleSDC(prob, lastOp, deadline);
}

/// Whether `schedule` passes the problem's own verification, checked on a
/// copy and without diagnostics.
static bool verifiesQuietly(ModuloProblem &prob, const Loop &loop,
                            const Schedule &schedule) {
  for (int64_t time : schedule.times)
    if (time < 0 || time > int64_t(UINT_MAX))
      return false;
  ModuloProblem trial(prob);
  trial.setInitiationInterval(schedule.ii);
  for (auto [op, time] : llvm::zip_equal(loop.ops, schedule.times))
    trial.setStartTime(op, unsigned(time));
  QuietDiagnostics quiet;
  return mlir::succeeded(trial.verify());
}

/// The schedule length and MaxLive of the schedule written into `prob`.
static void fillFigures(ModuloProblem &prob, OptimalModuloReport &report) {
  report.length = 0;
  for (Operation *op : prob.getOperations()) {
    std::optional<Problem::OperatorType> opr = prob.getLinkedOperatorType(op);
    std::optional<unsigned> latency =
        opr ? prob.getLatency(*opr) : std::optional<unsigned>();
    report.length =
        std::max(report.length, *prob.getStartTime(op) + latency.value_or(0));
  }
  QuietDiagnostics quiet;
  FailureOr<LiveValues> live = computeMaxLive(prob);
  report.maxLive = mlir::succeeded(live) ? live->maxLive : 0;
}

LogicalResult
morva::scheduling::scheduleOptimalModulo(ModuloProblem &prob, Operation *lastOp,
                                         const OptimalModuloOptions &options,
                                         OptimalModuloReport *report) {
  Clock::time_point start = Clock::now();
  OptimalModuloReport localReport;
  OptimalModuloReport &rep = report ? *report : localReport;
  rep = OptimalModuloReport();
  auto finish = [&](LogicalResult result) {
    rep.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
  };
  if (mlir::failed(detail::checkModuloLastOp(prob, lastOp)))
    return finish(mlir::failure());

  // A negative or NaN cap allows no search; an infinite or huge one is cut
  // to a century, which the clock's 64-bit count still holds. The cap
  // bounds the whole call: the bounds and the heuristic stop at it too.
  double capSeconds = options.timeLimitSeconds >= 0.0
                          ? std::min(options.timeLimitSeconds, 3.2e9)
                          : 0.0;
  auto deadlineTime = start + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(capSeconds));

  // 1. Input without a schedule at any II is the heuristic's to report.
  //    A bound not known by the deadline is replaced by the part of it
  //    that is proven.
  Loop loop;
  mlir::FailureOr<unsigned> recurrenceBound = mlir::failure();
  if (mlir::succeeded(buildLoop(prob, lastOp, loop))) {
    QuietDiagnostics quiet;
    unsigned provenBound = 1;
    recurrenceBound = computeRecurrenceMII(prob, deadlineTime,
                                           rep.recurrenceTimedOut, provenBound);
    if (rep.recurrenceTimedOut)
      recurrenceBound = provenBound;
  }
  if (mlir::failed(recurrenceBound)) {
    if (mlir::failed(scheduleStart(prob, lastOp, deadlineTime)))
      return finish(mlir::failure());
    rep.ii = rep.heuristicII = *prob.getInitiationInterval();
    fillFigures(prob, rep);
    return finish(mlir::success());
  }
  rep.recurrenceBound = *recurrenceBound;
  // A limit on a resource type that is not registered binds nothing that
  // `verify()` checks, so the resource bound counts the registered types
  // only (never more than `computeResourceMII`, which counts them all).
  unsigned mii = std::max(*recurrenceBound, computeResourceBound(loop));
  rep.lowerBound = mii;

  Deadline deadline(deadlineTime);
  Search search(loop, options, rep, deadline);
  std::optional<Schedule> best;
  // 2. The heuristic's schedule bounds the search from above. Its errors
  //    matter only when the search finds nothing either; it then runs once
  //    more to report them, which is the rare path.
  bool heuristicFailed = false;
  {
    ModuloProblem trial(prob);
    LogicalResult result = mlir::failure();
    {
      QuietDiagnostics quiet;
      result = scheduleStart(trial, lastOp, deadlineTime);
    }
    heuristicFailed = mlir::failed(result);
    if (mlir::succeeded(result)) {
      Schedule heuristic;
      heuristic.ii = *trial.getInitiationInterval();
      for (Operation *op : loop.ops)
        heuristic.times.push_back(*trial.getStartTime(op));
      rep.heuristicII = heuristic.ii;
      best = heuristic;
    }
  }

  // 3. The IIs below the heuristic's, or, without a heuristic schedule, up
  //    from the bound until the budget runs out.
  unsigned stopII = best ? best->ii : mii + unsigned(loop.ops.size()) + 1;
  llvm::SmallVector<int64_t> earliest(loop.ops.size(), 0);
  (void)computeLongestPaths(loop, mii, earliest, &deadline);
  int64_t horizon = best ? best->times[loop.last] : earliest[loop.last] + mii;
  // The loops whose bisection runs (step 2 of `searchIIs`) are the hard
  // ones, where a conflict costs the most, so each of its calls has its
  // conflicts scaled down by the literals of its encoding.
  IISearchResult searched = searchIIs(
      mii, stopII, options.maxUndecidedIIs,
      [&] { return deadline.isReached(); },
      [&](unsigned ii, bool bisecting) {
        Schedule found;
        Decision decision = search.decide(
            ii, horizon, found,
            bisecting ? std::optional<int64_t>(options.bisectionWorkLimit)
                      : std::nullopt);
        if (decision == Decision::Feasible &&
            !verifiesQuietly(prob, loop, found))
          decision = Decision::Unknown;
        if (decision == Decision::Feasible)
          best = std::move(found);
        return decision;
      });
  rep.lowerBound = searched.lowerBound;
  if (deadline.isReached()) {
    rep.timedOut = true;
    rep.budgetExhausted = true;
  }

  if (!best) {
    ModuloProblem again(prob);
    if (!heuristicFailed ||
        mlir::succeeded(scheduleStart(again, lastOp, deadlineTime)))
      detail::emitError(prob.getContainingOp())
          << "cannot find a modulo schedule within the solver's budget";
    return finish(mlir::failure());
  }

  // 4. The second and third objectives at the II found: the schedule
  //    length, from the solver's schedule or, when the heuristic's II is
  //    the best, from the heuristic's, and MaxLive; in this order or, by
  //    the option, the other way round.
  unsigned bestII = best->ii;
  unsigned n = loop.ops.size();
  earliest.assign(n, 0);
  bool haveEarliest =
      mlir::succeeded(computeLongestPaths(loop, bestII, earliest, &deadline)) &&
      !deadline.isReached();
  auto lengthOf = [&](const Schedule &s) {
    return computeLength(loop, s.times);
  };
  auto liveOf = [&](const Schedule &s) {
    return computeLiveCount(loop, s.ii, s.times);
  };
  bool lengthProven =
      haveEarliest && lengthOf(*best) <= computeLengthBound(loop, earliest);
  bool maxLiveProven = false;
  // The encoding of the schedules at the II no longer than `length`, with
  // the decisions leaning towards the best schedule; null beyond the
  // budgets.
  auto encodeWithinLength = [&](int64_t length) -> std::unique_ptr<Encoding> {
    std::unique_ptr<Encoding> encoding =
        search.encodeWithinLength(bestII, earliest, length).encoding;
    if (encoding)
      encoding->setPhases(best->times);
    return encoding;
  };
  // Keeps `candidate` when it verifies and improves the objectives in the
  // order given.
  auto keepIfBetter = [&](const Schedule &candidate, bool liveFirst) {
    auto key = [&](const Schedule &s) {
      return liveFirst ? std::make_pair(liveOf(s), lengthOf(s))
                       : std::make_pair(lengthOf(s), liveOf(s));
    };
    if (key(candidate) < key(*best) && verifiesQuietly(prob, loop, candidate)) {
      best = candidate;
      return true;
    }
    return key(candidate) == key(*best);
  };
  if (!options.maxLiveBeforeLength || !options.minimizeMaxLive) {
    if (options.shortenLastStart && haveEarliest && !lengthProven) {
      Schedule shorter = *best;
      bool proven = search.bisectLength(shorter, earliest);
      // The proof is of the length: it holds for the schedule kept when
      // that is as short, even where `shorter` lost on MaxLive.
      (void)keepIfBetter(shorter, false);
      lengthProven = proven && lengthOf(*best) <= lengthOf(shorter);
    }
    // Every schedule of this length or less lies in the windows below its
    // length, whatever its slots: a refuted MaxLive there is proven.
    std::unique_ptr<Encoding> encoding;
    if (options.minimizeMaxLive && haveEarliest &&
        (encoding = encodeWithinLength(lengthOf(*best)))) {
      Schedule lower = *best;
      int bound = 0;
      bool proven = search.lowerMaxLive(lower, *encoding, bound);
      maxLiveProven = keepIfBetter(lower, false) && proven;
    }
  } else if (haveEarliest) {
    // MaxLive first, among the schedules up to one II longer than the
    // schedule found, then the length at that MaxLive; no refutation on
    // these windows proves either figure.
    lengthProven = false;
    std::unique_ptr<Encoding> encoding =
        encodeWithinLength(lengthOf(*best) + bestII);
    if (encoding) {
      Schedule lower = *best;
      int bound = 0;
      (void)search.lowerMaxLive(lower, *encoding, bound);
      (void)keepIfBetter(lower, true);
      if (options.shortenLastStart) {
        Schedule shorter = *best;
        encoding->setPhases(shorter.times);
        search.shortenUnder(shorter, *encoding, bound);
        (void)keepIfBetter(shorter, true);
      }
    }
  }
  // 5. The register cap: from the II found up, a schedule with at most the
  //    cap of live values, over windows one II longer than the schedule
  //    found, below the II of the capped heuristic, whose schedule is the
  //    last resort.
  rep.uncappedII = bestII;
  if (options.maxLive && uint64_t(liveOf(*best)) > *options.maxLive) {
    uint64_t cap = *options.maxLive;
    std::optional<Schedule> capped;
    ModuloProblem trial(prob);
    SDCModuloOptions heuristicOptions;
    heuristicOptions.deadline = deadlineTime;
    heuristicOptions.maxLive = cap;
    {
      QuietDiagnostics quiet;
      if (mlir::succeeded(scheduleSDC(trial, lastOp, heuristicOptions))) {
        capped.emplace();
        capped->ii = *trial.getInitiationInterval();
        for (Operation *op : loop.ops)
          capped->times.push_back(*trial.getStartTime(op));
      }
    }
    unsigned stop = capped ? capped->ii : bestII + unsigned(n) + 1;
    unsigned undecided = 0;
    int64_t length = lengthOf(*best);
    for (unsigned ii = bestII; ii < stop && !deadline.isReached() &&
                               undecided < options.maxUndecidedIIs;
         ++ii) {
      llvm::SmallVector<int64_t> first(n, 0), latest(n);
      if (mlir::failed(computeLongestPaths(loop, ii, first, &deadline)))
        continue;
      int64_t horizon =
          std::max(length, computeLengthBound(loop, first)) + int64_t(ii);
      for (unsigned i = 0; i < n; ++i)
        latest[i] = horizon - loop.latencies[i];
      int64_t literals = 0, widest = 0;
      if (mlir::failed(computeLatest(loop, ii, latest, &deadline)) ||
          mlir::failed(countLiterals(first, latest, literals, widest)) ||
          literals > options.maxLiterals || widest > options.maxWindowSteps) {
        ++undecided;
        continue;
      }
      Encoding encoding(loop, ii, first, latest);
      int64_t width = int64_t(std::min<uint64_t>(cap, INT32_MAX)) + 1;
      if (!encoding.addLiveCounters(ii, width, options.maxRegisterLiterals)) {
        ++undecided;
        continue;
      }
      int bound = encoding.addMaxLiveBound(unsigned(cap));
      Outcome outcome = search.solve(encoding, {bound}, options.conflictLimit);
      if (outcome == Outcome::Unknown)
        ++undecided;
      if (outcome != Outcome::Satisfiable)
        continue;
      Schedule found{ii, {}};
      encoding.readTimes(found.times);
      if (options.shortenLastStart)
        search.shortenUnder(found, encoding, bound);
      if (uint64_t(liveOf(found)) <= cap &&
          verifiesQuietly(prob, loop, found)) {
        capped = found;
        break;
      }
    }
    if (!capped) {
      detail::emitError(prob.getContainingOp())
          << "cannot find a modulo schedule with MaxLive at most " << cap;
      return finish(mlir::failure());
    }
    best = capped;
    lengthProven = maxLiveProven = false;
  }

  // A figure at its trivial bound is proven however it was reached.
  if (haveEarliest && best->ii == bestII &&
      lengthOf(*best) <= computeLengthBound(loop, earliest))
    lengthProven = true;
  if (liveOf(*best) == 0)
    maxLiveProven = true;

  rep.ii = best->ii;
  rep.lowerBound = std::min(rep.lowerBound, rep.ii);
  rep.proven = rep.ii == rep.lowerBound;
  if (deadline.isReached())
    rep.timedOut = true;
  prob.setInitiationInterval(best->ii);
  for (auto [op, time] : llvm::zip_equal(loop.ops, best->times))
    prob.setStartTime(op, unsigned(time));
  rep.lengthProven = lengthProven;
  rep.maxLiveProven = maxLiveProven;
  fillFigures(prob, rep);
  return finish(mlir::success());
}
