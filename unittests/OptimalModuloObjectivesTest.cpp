//===- OptimalModuloObjectivesTest.cpp - Length and MaxLive objectives ----===//
//
// The exact modulo scheduler's objectives after the II: the schedule length,
// then MaxLive at that length (or MaxLive first, by an option), checked
// against an exhaustive search on loops whose dependences carry values.
//
//===----------------------------------------------------------------------===//

#include "TestUtilities.h"

#include "scheduling/Lifetimes.h"
#include "scheduling/OptimalModulo.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

/// An operation of a value-carrying loop: its latency, whether it uses the
/// unit resource R, and its operands, each an operation's index and the
/// dependence's distance (distance 0 only from an earlier operation).
struct ValueOpDef {
  unsigned latency;
  bool usesR;
  std::vector<std::pair<unsigned, unsigned>> operands = {};
};

/// A loop: its operations (the last one is the only sink) and the limit of
/// R.
struct ValueLoopDef {
  std::vector<ValueOpDef> ops;
  unsigned limit = 1;
};

/// The lexicographic optimum (II, length, MaxLive).
struct Optimum {
  unsigned ii;
  int64_t length;
  int64_t maxLive;
};

/// MaxLive of start times `t` at `ii`, by counting every step of every
/// lifetime into its slot.
static int64_t countMaxLive(const ValueLoopDef &def, unsigned ii,
                            const std::vector<int64_t> &t) {
  unsigned n = def.ops.size();
  std::vector<int64_t> end(n, -1);
  for (unsigned j = 0; j < n; ++j)
    for (auto [producer, distance] : def.ops[j].operands)
      end[producer] = std::max(end[producer], t[j] + int64_t(distance) * ii);
  std::vector<int64_t> perSlot(ii, 0);
  for (unsigned i = 0; i < n; ++i)
    for (int64_t step = t[i] + def.ops[i].latency; step < end[i]; ++step)
      ++perSlot[step % ii];
  return *std::max_element(perSlot.begin(), perSlot.end());
}

/// Whether `t` keeps every dependence and the limit of R at `ii`.
static bool isSchedule(const ValueLoopDef &def, unsigned ii,
                       const std::vector<int64_t> &t) {
  unsigned n = def.ops.size();
  for (unsigned j = 0; j < n; ++j)
    for (auto [i, distance] : def.ops[j].operands)
      if (t[j] < t[i] + int64_t(def.ops[i].latency) - int64_t(distance) * ii)
        return false;
  std::vector<unsigned> users(ii, 0);
  for (unsigned i = 0; i < n; ++i)
    if (def.ops[i].usesR && ++users[t[i] % ii] > def.limit)
      return false;
  return true;
}

/// The optimum by exhaustive search. The least II and length come from
/// enumerating the slots of the users of R (the others may start at any
/// step) and taking the least schedule with those slots, which is the
/// shortest; then every start-time vector within that length is tried for
/// the least MaxLive.
static std::optional<Optimum> solveByEnumeration(const ValueLoopDef &def,
                                                 unsigned maxII) {
  unsigned n = def.ops.size();
  for (unsigned ii = 1; ii <= maxII; ++ii) {
    // 1. The least length: per slot assignment, the least solution of
    //    t_j >= t_i + latency - distance * ii with t_i = slot (mod ii) for
    //    the users of R, by relaxation rounds that round up to the slot.
    //    The least schedules of these loops start every operation before
    //    step 200; a value beyond it means a cycle that keeps rising.
    std::optional<int64_t> length;
    std::vector<unsigned> slot(n, 0);
    while (true) {
      std::vector<int64_t> t(n, 0);
      for (unsigned i = 0; i < n; ++i)
        t[i] = def.ops[i].usesR ? slot[i] : 0;
      bool stable = false;
      bool rising = false;
      while (!stable && !rising) {
        stable = true;
        for (unsigned j = 0; j < n; ++j)
          for (auto [i, distance] : def.ops[j].operands) {
            int64_t needed =
                t[i] + int64_t(def.ops[i].latency) - int64_t(distance) * ii;
            if (t[j] >= needed)
              continue;
            t[j] = def.ops[j].usesR
                       ? needed + ((int64_t(slot[j]) - needed) % ii + ii) % ii
                       : needed;
            stable = false;
            rising = rising || t[j] > 200;
          }
      }
      if (stable && isSchedule(def, ii, t)) {
        int64_t l = 0;
        for (unsigned i = 0; i < n; ++i)
          l = std::max(l, t[i] + int64_t(def.ops[i].latency));
        length = length ? std::min(*length, l) : l;
      }
      unsigned k = 0;
      while (k < n && (!def.ops[k].usesR || ++slot[k] == ii))
        slot[k++] = 0;
      if (k == n)
        break;
    }
    if (!length)
      continue;

    // 2. The least MaxLive among all schedules of that length.
    int64_t best = INT64_MAX;
    std::vector<int64_t> t(n, 0);
    auto visit = [&](auto &self, unsigned i) -> void {
      if (i == n) {
        if (isSchedule(def, ii, t))
          best = std::min(best, countMaxLive(def, ii, t));
        return;
      }
      for (t[i] = 0; t[i] + int64_t(def.ops[i].latency) <= *length; ++t[i]) {
        // Prune on the distance-0 operands, which are all assigned.
        bool fits = true;
        for (auto [p, distance] : def.ops[i].operands)
          if (distance == 0 && t[i] < t[p] + int64_t(def.ops[p].latency))
            fits = false;
        if (fits)
          self(self, i + 1);
      }
    };
    visit(visit, 0);
    return Optimum{ii, *length, best};
  }
  return std::nullopt;
}

/// A random loop of 2 to `maxOps` operations and a sink that reads every
/// operation without a distance-0 reader; distance-0 operands from earlier
/// operations, loop-carried ones (distance 1 or 2) from any.
static ValueLoopDef makeRandomLoop(std::mt19937 &rng, unsigned maxOps) {
  auto pick = [&](unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  ValueLoopDef def;
  def.limit = pick(1, 2);
  unsigned n = pick(2, maxOps);
  std::vector<bool> read(n, false);
  for (unsigned j = 0; j < n; ++j) {
    ValueOpDef o{pick(0, 3), pick(0, 2) == 0};
    // A user of a limited resource holds it for at least one step.
    o.latency = std::max(o.latency, unsigned(o.usesR));
    for (unsigned i = 0; i < n; ++i) {
      if (i < j && pick(0, 2) == 0) {
        o.operands.push_back({i, 0});
        read[i] = true;
      } else if (i >= j && pick(0, 5) == 0) {
        o.operands.push_back({i, pick(1, 2)});
      }
    }
    def.ops.push_back(o);
  }
  ValueOpDef sink{0, false};
  for (unsigned i = 0; i < n; ++i)
    if (!read[i])
      sink.operands.push_back({i, 0});
  def.ops.push_back(sink);
  return def;
}

class OptimalModuloObjectivesTest : public SchedulingTest {
protected:
  /// Parses one operation per element of `def.ops`, "o0", "o1", ..., each
  /// reading its operands, and builds the modulo problem; the last
  /// operation is the sink.
  std::unique_ptr<ModuloProblem> build(const ValueLoopDef &def) {
    Operation *containing = parse(makeDefUseIR(def.ops));
    if (!containing)
      return nullptr;
    auto prob = std::make_unique<ModuloProblem>(containing);
    Problem::ResourceType r = prob->getOrInsertResourceType("R");
    prob->setLimit(r, def.limit);
    for (auto [index, o] : llvm::enumerate(def.ops)) {
      Operation *operation = op("o" + std::to_string(index));
      prob->insertOperation(operation);
      auto opr = prob->getOrInsertOperatorType("t" + std::to_string(index));
      prob->setLatency(opr, o.latency);
      prob->setLinkedOperatorType(operation, opr);
      if (o.usesR)
        prob->setLinkedResourceTypes(operation, {r});
      for (auto [k, operand] : llvm::enumerate(o.operands))
        if (operand.second)
          prob->setDistance(detail::Dependence(&operation->getOpOperand(k)),
                            operand.second);
    }
    return prob;
  }

  Operation *sinkOf(const ValueLoopDef &def) {
    return op("o" + std::to_string(def.ops.size() - 1));
  }

  static int64_t lengthOf(ModuloProblem &prob) {
    int64_t length = 0;
    for (Operation *operation : prob.getOperations())
      length = std::max<int64_t>(
          length, *prob.getStartTime(operation) +
                      *prob.getLatency(*prob.getLinkedOperatorType(operation)));
    return length;
  }
};

TEST_F(OptimalModuloObjectivesTest, FindsAndProvesTheLexicographicOptimum) {
  // (II, length, MaxLive) against the exhaustive search, every figure
  // proven and reported as the schedule has it. With MaxLive first, the
  // II stays, MaxLive is never above the length-first optimum, and on some
  // loops it is below, at a longer length.
  std::mt19937 rng(20270102);
  unsigned fewerLiveValues = 0;
  for (unsigned seed = 0; seed < 150; ++seed) {
    SCOPED_TRACE("loop " + std::to_string(seed));
    ValueLoopDef def = makeRandomLoop(rng, /*maxOps=*/4);
    std::optional<Optimum> expected = solveByEnumeration(def, 10);
    ASSERT_TRUE(expected);

    std::unique_ptr<ModuloProblem> prob = build(def);
    ASSERT_TRUE(succeeded(prob->check()));
    ModuloProblem liveFirst(*prob);
    OptimalModuloReport report;
    ASSERT_TRUE(succeeded(scheduleOptimalModulo(
        *prob, sinkOf(def), OptimalModuloOptions(), &report)));
    ASSERT_TRUE(succeeded(prob->verify()));
    FailureOr<LiveValues> live = computeMaxLive(*prob);
    ASSERT_TRUE(succeeded(live));
    EXPECT_EQ(*prob->getInitiationInterval(), expected->ii);
    EXPECT_EQ(lengthOf(*prob), expected->length);
    EXPECT_EQ(int64_t(live->maxLive), expected->maxLive);
    EXPECT_EQ(report.length, lengthOf(*prob));
    EXPECT_EQ(report.maxLive, live->maxLive);
    EXPECT_TRUE(report.proven);
    EXPECT_TRUE(report.lengthProven);
    EXPECT_TRUE(report.maxLiveProven);

    OptimalModuloOptions options;
    options.maxLiveBeforeLength = true;
    OptimalModuloReport liveReport;
    ASSERT_TRUE(succeeded(
        scheduleOptimalModulo(liveFirst, sinkOf(def), options, &liveReport)));
    ASSERT_TRUE(succeeded(liveFirst.verify()));
    EXPECT_EQ(*liveFirst.getInitiationInterval(), expected->ii);
    EXPECT_LE(int64_t(liveReport.maxLive), expected->maxLive);
    EXPECT_EQ(liveReport.maxLive, computeMaxLive(liveFirst)->maxLive);
    EXPECT_EQ(liveReport.length, lengthOf(liveFirst));
    if (int64_t(liveReport.maxLive) < expected->maxLive) {
      ++fewerLiveValues;
      EXPECT_GT(int64_t(liveReport.length), expected->length);
    }
  }
  EXPECT_GT(fewerLiveValues, 0u);
}

TEST_F(OptimalModuloObjectivesTest, KeepsTheSecondObjectiveWithoutTheThird) {
  // Without the MaxLive phase the length is still the least; MaxLive is
  // then that of whichever shortest schedule was found, never below the
  // optimum and proven only when it is 0. With a register budget of 2
  // counter literals the phase runs on the loops whose counters fit and
  // leaves the others as found: what it proves is the optimum, and some
  // loops stay above it.
  struct Setup {
    const char *what;
    bool minimizeMaxLive;
    int64_t maxRegisterLiterals;
  };
  const Setup setups[] = {
      {"without the MaxLive phase", false,
       OptimalModuloOptions().maxRegisterLiterals},
      {"within a register budget", true, 2},
  };
  for (const Setup &setup : setups) {
    SCOPED_TRACE(setup.what);
    std::mt19937 rng(7);
    unsigned leftAboveOptimum = 0;
    for (unsigned seed = 0; seed < 40; ++seed) {
      SCOPED_TRACE("loop " + std::to_string(seed));
      ValueLoopDef def = makeRandomLoop(rng, /*maxOps=*/4);
      std::optional<Optimum> expected = solveByEnumeration(def, 10);
      ASSERT_TRUE(expected);
      std::unique_ptr<ModuloProblem> prob = build(def);
      ASSERT_TRUE(succeeded(prob->check()));
      OptimalModuloOptions options;
      options.minimizeMaxLive = setup.minimizeMaxLive;
      options.maxRegisterLiterals = setup.maxRegisterLiterals;
      OptimalModuloReport report;
      ASSERT_TRUE(succeeded(
          scheduleOptimalModulo(*prob, sinkOf(def), options, &report)));
      EXPECT_EQ(lengthOf(*prob), expected->length);
      EXPECT_TRUE(report.lengthProven);
      EXPECT_GE(int64_t(report.maxLive), expected->maxLive);
      EXPECT_EQ(report.maxLive, computeMaxLive(*prob)->maxLive);
      if (setup.minimizeMaxLive) {
        if (report.maxLiveProven) {
          EXPECT_EQ(int64_t(report.maxLive), expected->maxLive);
        }
      } else {
        EXPECT_EQ(report.maxLiveProven, report.maxLive == 0);
      }
      leftAboveOptimum += int64_t(report.maxLive) > expected->maxLive;
    }
    EXPECT_GT(leftAboveOptimum, 0u);
  }
}

TEST_F(OptimalModuloObjectivesTest, TheHeuristicRaisesTheIIOneAtATimeForTheCap) {
  // o0's value waits for o1 (latency 4) to be read with it: alive 3 steps
  // from o0 at step 0, that is in 3 slots at II 1, 2 at II 2 and 1 from II 3
  // on. Re-staging would move o0 next to its reader at every II, so the
  // iterative scheduler's schedule alone is capped.
  const ValueLoopDef def{{{1, false}, {4, false}, {0, false, {{0, 0}, {1, 0}}}}};
  struct Case {
    uint64_t cap;
    unsigned ii;
  };
  const Case cases[] = {{3, 1}, {2, 2}, {1, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cap);
    std::unique_ptr<ModuloProblem> prob = build(def);
    ASSERT_TRUE(succeeded(prob->check()));
    SDCModuloOptions options;
    options.maxLive = c.cap;
    options.rescheduleStages = false;
    ASSERT_TRUE(succeeded(scheduleSDC(*prob, sinkOf(def), options)));
    EXPECT_EQ(prob->getInitiationInterval(), c.ii);
  }
}

TEST_F(OptimalModuloObjectivesTest, HoldsTheRegisterCapByRaisingTheII) {
  // A cap one below the least MaxLive at the least length: both modulo
  // schedulers keep it or fail with their message; the exact one never
  // ends above the heuristic's II and says which II it found without the
  // cap. On some loops the cap raises the II.
  std::mt19937 rng(31);
  unsigned raised = 0;
  for (unsigned seed = 0; seed < 120; ++seed) {
    SCOPED_TRACE("loop " + std::to_string(seed));
    ValueLoopDef def = makeRandomLoop(rng, /*maxOps=*/4);
    std::optional<Optimum> expected = solveByEnumeration(def, 10);
    ASSERT_TRUE(expected);
    if (expected->maxLive == 0)
      continue;
    uint64_t cap = uint64_t(expected->maxLive) - 1;
    std::unique_ptr<ModuloProblem> prob = build(def);
    ASSERT_TRUE(succeeded(prob->check()));
    ModuloProblem heuristic(*prob);

    SDCModuloOptions sdcOptions;
    sdcOptions.maxLive = cap;
    bool heuristicFound =
        succeeded(scheduleSDC(heuristic, sinkOf(def), sdcOptions));
    if (heuristicFound) {
      ASSERT_TRUE(succeeded(heuristic.verify()));
      EXPECT_LE(computeMaxLive(heuristic)->maxLive, cap);
      EXPECT_GE(*heuristic.getInitiationInterval(), expected->ii);
    } else {
      std::vector<std::string> diagnostics = takeDiagnostics();
      ASSERT_EQ(diagnostics.size(), 1u);
      EXPECT_EQ(diagnostics[0].rfind("cannot find a modulo schedule with "
                                     "MaxLive at most " +
                                         std::to_string(cap) + ": ",
                                     0),
                0u);
    }

    OptimalModuloOptions options;
    options.maxLive = cap;
    OptimalModuloReport report;
    if (failed(scheduleOptimalModulo(*prob, sinkOf(def), options, &report))) {
      EXPECT_FALSE(heuristicFound);
      EXPECT_EQ(takeDiagnostics(),
                std::vector<std::string>{
                    "cannot find a modulo schedule with MaxLive at most " +
                    std::to_string(cap)});
      continue;
    }
    ASSERT_TRUE(succeeded(prob->verify()));
    EXPECT_LE(computeMaxLive(*prob)->maxLive, cap);
    EXPECT_EQ(report.maxLive, computeMaxLive(*prob)->maxLive);
    EXPECT_EQ(report.uncappedII, expected->ii);
    EXPECT_GE(report.ii, expected->ii);
    if (heuristicFound) {
      EXPECT_LE(report.ii, *heuristic.getInitiationInterval());
    }
    // Only none at all is proven least under a cap.
    EXPECT_EQ(report.maxLiveProven, report.maxLive == 0);
    raised += report.ii > expected->ii;
  }
  EXPECT_GT(raised, 0u);
}

} // namespace
