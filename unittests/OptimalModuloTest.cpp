//===- OptimalModuloTest.cpp - Tests of the exact modulo scheduler --------===//

#include "TestUtilities.h"

#include "scheduling/OptimalModulo.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

using OpDef = ModuloOpDef;
using DepDef = ModuloDepDef;
using ProblemDef = ModuloProblemDef;

class OptimalModuloTest : public SchedulingTest {};

//===----------------------------------------------------------------------===//
// An exhaustive oracle
//===----------------------------------------------------------------------===//

/// The least II and, at it, the least start time of the last operation, by
/// enumerating the slot (start time modulo II) of every operation: slots
/// that keep every limit are checked for precedence with a stage per
/// operation, t = slot + II * stage, whose constraints
///   stage_j >= stage_i + ceil((slot_i - slot_j + latency_i) / II) - distance
/// have a least solution exactly when they have no positive cycle. This
/// needs no bound on the schedule length.
struct OracleResult {
  unsigned ii;
  unsigned lastStart;
};

static std::optional<OracleResult> solveByEnumeration(const ProblemDef &def,
                                                      unsigned maxII) {
  unsigned n = def.ops.size();
  auto latencyOf = [&](unsigned i) {
    for (auto &[name, latency] : def.latencies)
      if (name == def.ops[i].opr)
        return int64_t(latency);
    return int64_t(0);
  };
  auto indexOf = [&](const std::string &name) {
    for (unsigned i = 0; i < n; ++i)
      if (def.ops[i].name == name)
        return i;
    return n;
  };
  unsigned last = indexOf(def.lastOp);
  for (unsigned ii = 1; ii <= maxII; ++ii) {
    std::optional<unsigned> best;
    std::vector<unsigned> slot(n, 0);
    while (true) {
      bool fits = true;
      for (auto &[rsrc, limit] : def.limits)
        for (unsigned s = 0; s < ii && fits; ++s) {
          unsigned users = 0;
          for (unsigned i = 0; i < n; ++i)
            if (slot[i] == s && std::count(def.ops[i].resources.begin(),
                                           def.ops[i].resources.end(), rsrc))
              ++users;
          fits = !limit || users <= *limit;
        }
      if (fits) {
        std::vector<int64_t> stage(n, 0);
        bool stable = false;
        for (unsigned round = 0; round <= n && !stable; ++round) {
          stable = true;
          for (const DepDef &d : def.deps) {
            unsigned i = indexOf(d.src), j = indexOf(d.dst);
            int64_t num = int64_t(slot[i]) - slot[j] + latencyOf(i);
            int64_t steps = num >= 0 ? (num + ii - 1) / ii : -((-num) / ii);
            int64_t needed = stage[i] + steps - d.distance.value_or(0);
            if (stage[j] < needed) {
              stage[j] = needed;
              stable = false;
            }
          }
        }
        if (stable) {
          unsigned lastStart = slot[last] + ii * unsigned(stage[last]);
          best = best ? std::min(*best, lastStart) : lastStart;
        }
      }
      unsigned k = 0;
      while (k < n && ++slot[k] == ii)
        slot[k++] = 0;
      if (k == n)
        break;
    }
    if (best)
      return OracleResult{ii, *best};
  }
  return std::nullopt;
}

/// A random loop: 2 to `maxOps` + 1 operations (one sink "z" fed by every
/// operation without a successor), forward dependences and back edges with
/// distances, and two limited resource types.
static ProblemDef makeRandomProblem(std::mt19937 &rng, unsigned maxOps = 4) {
  auto pick = [&](unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  ProblemDef def;
  def.latencies = {{"A", pick(1, 3)}, {"B", pick(1, 4)}, {"Z", pick(0, 1)}};
  def.limits = {{"R", pick(1, 2)}, {"S", 1}};
  unsigned n = pick(1, maxOps);
  for (unsigned i = 0; i < n; ++i) {
    OpDef o{"o" + std::to_string(i), pick(0, 1) ? "A" : "B"};
    unsigned kind = pick(0, 5);
    if (kind < 3)
      o.resources = {"R"};
    else if (kind < 5)
      o.resources = {"S"};
    def.ops.push_back(o);
  }
  std::vector<bool> hasSuccessor(n, false);
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = 0; j < n; ++j) {
      if (i < j && pick(0, 2) == 0) {
        def.deps.push_back({def.ops[i].name, def.ops[j].name});
        hasSuccessor[i] = true;
      }
      if (j <= i && pick(0, 4) == 0)
        def.deps.push_back({def.ops[i].name, def.ops[j].name, pick(1, 2)});
    }
  for (unsigned i = 0; i < n; ++i)
    if (!hasSuccessor[i])
      def.deps.push_back({def.ops[i].name, "z"});
  def.ops.push_back({"z", "Z"});
  def.lastOp = "z";
  return def;
}

TEST_F(OptimalModuloTest, FindsAndProvesTheLeastIIOfTinyLoops) {
  std::mt19937 rng(20261224);
  for (unsigned seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE("problem " + std::to_string(seed));
    ProblemDef def = makeRandomProblem(rng);
    std::optional<OracleResult> expected = solveByEnumeration(def, 12);
    ASSERT_TRUE(expected);
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
    ASSERT_TRUE(succeeded(prob->check()));
    OptimalModuloReport report;
    ASSERT_TRUE(succeeded(scheduleOptimalModulo(
        *prob, op("z"), OptimalModuloOptions(), &report)));
    EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
    EXPECT_TRUE(succeeded(prob->verify()));
    EXPECT_EQ(prob->getInitiationInterval(), expected->ii);
    EXPECT_EQ(prob->getStartTime(op("z")), expected->lastStart);
    EXPECT_EQ(report.ii, expected->ii);
    EXPECT_TRUE(report.proven);
    EXPECT_EQ(report.lowerBound, expected->ii);
    EXPECT_FALSE(report.budgetExhausted);
    if (report.heuristicII != 0) {
      EXPECT_LE(report.ii, report.heuristicII);
    }
  }
}

TEST_F(OptimalModuloTest, IsNeverWorseThanTheHeuristic) {
  // Loops of up to 30 operations, too large for the enumeration: the result
  // verifies, its II is at most that of `scheduleSDC` (run on a copy), with
  // a last start time no later at the same II, and the report agrees with
  // the schedule.
  std::mt19937 rng(1224);
  for (unsigned seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE("problem " + std::to_string(seed));
    std::unique_ptr<ModuloProblem> prob =
        buildModuloProblem(makeRandomProblem(rng, /*maxOps=*/30));
    ASSERT_TRUE(succeeded(prob->check()));
    ModuloProblem heuristic(*prob);
    ASSERT_TRUE(succeeded(scheduleSDC(heuristic, op("z"))));
    OptimalModuloReport report;
    ASSERT_TRUE(succeeded(scheduleOptimalModulo(
        *prob, op("z"), OptimalModuloOptions(), &report)));
    EXPECT_TRUE(succeeded(prob->verify()));
    unsigned ii = *prob->getInitiationInterval();
    unsigned heuristicII = *heuristic.getInitiationInterval();
    EXPECT_LE(ii, heuristicII);
    if (ii == heuristicII) {
      EXPECT_LE(*prob->getStartTime(op("z")), *heuristic.getStartTime(op("z")));
    }
    EXPECT_EQ(report.ii, ii);
    EXPECT_EQ(report.heuristicII, heuristicII);
    EXPECT_LE(report.lowerBound, ii);
    EXPECT_EQ(report.proven, report.lowerBound == ii);
  }
}

//===----------------------------------------------------------------------===//
// The least II above the lower bound
//===----------------------------------------------------------------------===//

/// Operation x, together with `tied` operations that recurrences bind to
/// the step right after x at II 2 (x -> t -> x with distance 1, latency 1
/// each), and a resource type R of limit `limit` that the tied operations
/// use. Both bounds are 2, yet at II 2 the tied operations all share one
/// slot.
static ProblemDef makeTiedProblem(unsigned tied, unsigned limit) {
  ProblemDef def{{{"L", 1}, {"Z", 0}}, {{"R", limit}}, {{"x", "L"}}, {}, "z"};
  for (unsigned i = 0; i < tied; ++i) {
    std::string name = "t" + std::to_string(i);
    def.ops.push_back({name, "L", {"R"}});
    def.deps.push_back({"x", name});
    def.deps.push_back({name, "x", 1});
    def.deps.push_back({name, "z"});
  }
  def.ops.push_back({"z", "Z"});
  return def;
}

TEST_F(OptimalModuloTest, ProvesTheLeastIIAboveTheLowerBound) {
  struct Case {
    const char *what;
    ProblemDef def;
    unsigned lowerBound; // max(resource bound, recurrence bound)
    unsigned ii;
  };
  const Case cases[] = {
      // Two tied users of a unit resource: slots t0, t1 differ only from
      // II 3 on.
      {"two tied users, limit 1", makeTiedProblem(2, 1), 2, 3},
      // Three tied users of a resource of two: still one slot at II 2.
      {"three tied users, limit 2", makeTiedProblem(3, 2), 2, 3},
      // Four tied users of a unit resource: the resource bound is 4, and
      // at II 4 the recurrences leave the tied users slots x+1 .. x+3.
      {"four tied users, limit 1", makeTiedProblem(4, 1), 4, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<OracleResult> expected = solveByEnumeration(c.def, 8);
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->ii, c.ii);
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(c.def);
    ASSERT_TRUE(succeeded(prob->check()));
    OptimalModuloReport report;
    ASSERT_TRUE(succeeded(scheduleOptimalModulo(
        *prob, op("z"), OptimalModuloOptions(), &report)));
    EXPECT_TRUE(succeeded(prob->verify()));
    EXPECT_EQ(prob->getInitiationInterval(), c.ii);
    EXPECT_EQ(report.ii, c.ii);
    EXPECT_EQ(report.lowerBound, c.ii);
    EXPECT_TRUE(report.proven);
    EXPECT_EQ(prob->getStartTime(op("z")), expected->lastStart);
    // Every II from the bound below the result was decided by the solver.
    EXPECT_GE(report.satCalls, c.ii - c.lowerBound);
  }
}

//===----------------------------------------------------------------------===//
// Budgets
//===----------------------------------------------------------------------===//

TEST_F(OptimalModuloTest, KeepsTheHeuristicScheduleWhenTheBudgetRunsOut) {
  // With no conflict to spend, the solver decides no II, so the schedule is
  // that of the starting heuristic, `scheduleSDC`, unproven, and the lower
  // bound stays at the bounds.
  std::unique_ptr<ModuloProblem> prob =
      buildModuloProblem(makeTiedProblem(4, 1));
  auto heuristic = std::make_unique<ModuloProblem>(*prob);
  ASSERT_TRUE(succeeded(scheduleSDC(*heuristic, op("z"))));
  unsigned heuristicII = *heuristic->getInitiationInterval();
  ASSERT_GT(heuristicII, 4u) << "the case needs an II above the bounds";

  OptimalModuloOptions options;
  options.conflictLimit = 0;
  options.shortenLastStart = false;
  OptimalModuloReport report;
  ASSERT_TRUE(
      succeeded(scheduleOptimalModulo(*prob, op("z"), options, &report)));
  EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
  EXPECT_TRUE(succeeded(prob->verify()));
  EXPECT_EQ(report.ii, heuristicII);
  EXPECT_EQ(report.heuristicII, heuristicII);
  EXPECT_EQ(report.lowerBound, 4u);
  EXPECT_FALSE(report.proven);
  EXPECT_TRUE(report.budgetExhausted);
  EXPECT_FALSE(report.timedOut);
  EXPECT_EQ(prob->getInitiationInterval(), heuristicII);
  for (Operation *operation : prob->getOperations())
    EXPECT_EQ(prob->getStartTime(operation),
              heuristic->getStartTime(operation));
}

TEST_F(OptimalModuloTest, LeavesStdoutToTheClient) {
  // With a small encoding the windows are cut, and some II's encoding is
  // false outright; the solver must not announce that on stdout, where a
  // client such as morva-opt writes its output.
  ProblemDef def;
  def.latencies = {{"l", 256}};
  def.limits = {{"r0", 3}, {"r1", std::nullopt}, {"r2", 1}};
  def.ops = {{"z", "l", {"r0", "r2", "r2"}},
             {"b", "l", {"r2", "r0"}},
             {"c", "l", {"r2", "r2", "r1"}},
             {"d", "l", {"r1", "r1", "r0"}}};
  def.deps = {{"d", "z", 2}, {"c", "z"},    {"z", "z", 1}, {"b", "z"},
              {"c", "b", 2}, {"c", "c", 2}, {"d", "c"},    {"b", "c"},
              {"z", "d", 256}};
  std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
  ASSERT_TRUE(prob && succeeded(prob->check()));
  OptimalModuloOptions options;
  options.maxLiterals = 20000;
  testing::internal::CaptureStdout();
  LogicalResult result = scheduleOptimalModulo(*prob, op("z"), options);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(succeeded(result));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(succeeded(prob->verify()));
}

TEST_F(OptimalModuloTest, StopsAtTheWallTimeCap) {
  // A cap of zero ends the search before any SAT call.
  std::unique_ptr<ModuloProblem> prob =
      buildModuloProblem(makeTiedProblem(4, 1));
  OptimalModuloOptions options;
  options.timeLimitSeconds = 0;
  OptimalModuloReport report;
  ASSERT_TRUE(
      succeeded(scheduleOptimalModulo(*prob, op("z"), options, &report)));
  EXPECT_TRUE(succeeded(prob->verify()));
  EXPECT_TRUE(report.timedOut);
  EXPECT_FALSE(report.proven);
  EXPECT_EQ(report.satCalls, 0u);
  EXPECT_EQ(report.ii, report.heuristicII);
}

TEST_F(OptimalModuloTest, TheCapBoundsTheRecurrenceBoundAndTheHeuristic) {
  // A cap of zero is reached before the recurrence bound is known: the
  // heuristic then takes its fallback schedule at once, which verifies, and
  // the report gives the bound as cut, never above the true one.
  std::unique_ptr<ModuloProblem> prob =
      buildModuloProblem(makeTiedProblem(4, 1));
  ASSERT_TRUE(prob && succeeded(prob->check()));
  ModuloProblem copy(*prob);
  FailureOr<unsigned> mii = computeRecurrenceMII(copy);
  ASSERT_TRUE(succeeded(mii));
  OptimalModuloOptions options;
  options.timeLimitSeconds = 0;
  OptimalModuloReport report;
  ASSERT_TRUE(
      succeeded(scheduleOptimalModulo(*prob, op("z"), options, &report)));
  EXPECT_TRUE(succeeded(prob->verify()));
  EXPECT_TRUE(report.recurrenceTimedOut);
  EXPECT_LE(report.recurrenceBound, *mii);
  EXPECT_LE(report.lowerBound, report.ii);
  EXPECT_EQ(report.ii, report.heuristicII);
  EXPECT_TRUE(takeDiagnostics().empty());

  // Without a cap that binds, the bound is the true one. The report is
  // filled anew: nothing of the first call stays in it.
  options.timeLimitSeconds = 600;
  ASSERT_TRUE(
      succeeded(scheduleOptimalModulo(*prob, op("z"), options, &report)));
  EXPECT_FALSE(report.recurrenceTimedOut);
  EXPECT_EQ(report.recurrenceBound, *mii);
  EXPECT_FALSE(report.timedOut);
  EXPECT_FALSE(report.budgetExhausted);
  EXPECT_TRUE(report.proven);
}

TEST_F(OptimalModuloTest, ReportsAnInfeasibleProblemAtACapOfZero) {
  // A cycle without distance has no schedule at any II: with the cap
  // reached before any bound is known, the heuristic still says so, and the
  // report says that the cap was reached.
  const ProblemDef def{{{"A", 1}},
                       {},
                       {{"a", "A"}, {"b", "A"}, {"z", "A"}},
                       {{"a", "b"}, {"b", "a"}, {"b", "z"}},
                       "z"};
  std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
  OptimalModuloOptions options;
  options.timeLimitSeconds = 0;
  OptimalModuloReport report;
  EXPECT_TRUE(
      failed(scheduleOptimalModulo(*prob, op("z"), options, &report)));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>{"problem is infeasible"});
  EXPECT_TRUE(report.timedOut);
  EXPECT_EQ(prob->getInitiationInterval(), std::nullopt);
}

TEST_F(OptimalModuloTest, TakesEveryCapValue) {
  // A cap that no clock count holds searches as a long one does; a negative
  // or NaN one as a cap of zero.
  struct Case {
    double seconds;
    bool timedOut;
  };
  const Case cases[] = {{std::numeric_limits<double>::infinity(), false},
                        {1e300, false},
                        {-1.0, true},
                        {std::numeric_limits<double>::quiet_NaN(), true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.seconds);
    std::unique_ptr<ModuloProblem> prob =
        buildModuloProblem(makeTiedProblem(4, 1));
    OptimalModuloOptions options;
    options.timeLimitSeconds = c.seconds;
    OptimalModuloReport report;
    ASSERT_TRUE(
        succeeded(scheduleOptimalModulo(*prob, op("z"), options, &report)));
    EXPECT_TRUE(succeeded(prob->verify()));
    EXPECT_EQ(report.timedOut, c.timedOut);
    EXPECT_EQ(report.proven, !c.timedOut);
  }
}

TEST_F(OptimalModuloTest, LeavesIIsWithWideWindowsUndecided) {
  // a and b share one unit, and the recurrence of distance 2 starts b 2048
  // steps after a: in a's slot at II 2048, so the least II is 2049. The
  // windows at II 2048 are about 2048 steps wide; with a smaller window
  // budget, II 2048 is not refuted and the II found stays unproven.
  const ProblemDef def{{{"L", 2048}},
                       {{"R", 1}},
                       {{"a", "L", {"R"}}, {"b", "L", {"R"}}},
                       {{"a", "b"}, {"b", "a", 2}},
                       "b"};
  struct Case {
    int64_t maxWindowSteps;
    bool proven;
    unsigned lowerBound;
  };
  const Case cases[] = {{OptimalModuloOptions().maxWindowSteps, true, 2049},
                        {1024, false, 2048}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.maxWindowSteps);
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
    ASSERT_TRUE(succeeded(prob->check()));
    OptimalModuloOptions options;
    options.maxWindowSteps = c.maxWindowSteps;
    OptimalModuloReport report;
    ASSERT_TRUE(
        succeeded(scheduleOptimalModulo(*prob, op("b"), options, &report)));
    EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
    EXPECT_TRUE(succeeded(prob->verify()));
    EXPECT_EQ(report.ii, 2049u);
    EXPECT_EQ(report.proven, c.proven);
    EXPECT_EQ(report.lowerBound, c.lowerBound);
    EXPECT_EQ(report.budgetExhausted, !c.proven);
  }
}

//===----------------------------------------------------------------------===//
// Diagnostics
//===----------------------------------------------------------------------===//

TEST_F(OptimalModuloTest, ReportsWhatTheModuloSimplexSchedulerReports) {
  // Each failure has the heuristic's diagnostic, on the same operation and
  // with the same notes, and writes nothing.
  struct Case {
    const char *what;
    ProblemDef def;
    const char *message;
  };
  const Case cases[] = {
      {"last operation not registered",
       {{{"A", 1}}, {}, {{"a", "A"}, {"z", "A"}}, {{"a", "z"}}, "outside"},
       "problem does not include last operation"},
      {"last operation with a successor",
       {{{"A", 1}}, {}, {{"a", "A"}, {"z", "A"}}, {{"z", "a"}}, "z"},
       "last operation is not a sink"},
      {"two sinks",
       {{{"A", 1}},
        {},
        {{"a", "A"}, {"b", "A"}, {"z", "A"}},
        {{"a", "z"}},
        "z"},
       "multiple sinks detected"},
      {"cycle without distance",
       {{{"A", 1}},
        {},
        {{"a", "A"}, {"b", "A"}, {"z", "A"}},
        {{"a", "b"}, {"b", "a"}, {"b", "z"}},
        "z"},
       "problem is infeasible"},
      {"resource type of limit 0 in use",
       {{{"A", 1}},
        {{"R", 0}},
        {{"a", "A", {"R"}}, {"z", "A"}},
        {{"a", "z"}},
        "z"},
       "operation uses resource type 'R', whose limit of 0 admits no "
       "operation"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(c.def);
    ModuloProblem reference(*prob);
    ASSERT_TRUE(failed(scheduleSimplex(reference, op(c.def.lastOp))));
    std::vector<mlir::Location> referenceLocs = diagnosticOps;
    std::vector<std::vector<Note>> referenceNotes = diagnosticNotes;
    ASSERT_EQ(takeDiagnostics(), std::vector<std::string>{c.message});

    OptimalModuloReport report;
    EXPECT_TRUE(
        failed(scheduleOptimalModulo(*prob, op(c.def.lastOp), {}, &report)));
    EXPECT_EQ(diagnosticOps, referenceLocs);
    EXPECT_EQ(diagnosticNotes, referenceNotes);
    EXPECT_EQ(takeDiagnostics(), std::vector<std::string>{c.message});
    EXPECT_EQ(prob->getInitiationInterval(), std::nullopt);
    for (Operation *operation : prob->getOperations())
      EXPECT_EQ(prob->getStartTime(operation), std::nullopt);
  }
}

} // namespace
