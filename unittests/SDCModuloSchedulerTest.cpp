//===- SDCModuloSchedulerTest.cpp - Tests of the fast modulo scheduler ----===//

#include "SDCModuloScheduler.h"
#include "TestUtilities.h"

#include <algorithm>
#include <cstdint>
#include <map>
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

using StartTimes = std::map<std::string, unsigned>;

/// The bounds of the II from first principles, on small problems.
struct Bounds {
  /// Whether a cycle of distance 0 has positive latency.
  bool infeasible = false;
  unsigned resourceMII = 1;
  unsigned recurrenceMII = 1;
};

class SDCModuloSchedulerTest : public SchedulingTest {
protected:
  /// Runs the scheduler on `def`, which must pass `check()`, expecting a
  /// schedule that verifies, reached without the fallback; returns its
  /// trace.
  detail::ModuloHeuristicTrace expectSchedule(const ProblemDef &def,
                                              unsigned ii,
                                              const StartTimes &startTimes) {
    detail::ModuloHeuristicTrace trace;
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
    EXPECT_TRUE(prob && succeeded(prob->check()));
    if (!prob)
      return trace;
    EXPECT_TRUE(succeeded(detail::scheduleSDC(
        *prob, op(def.lastOp), detail::ModuloHeuristicKnobs(), &trace)));
    EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
    EXPECT_EQ(prob->getInitiationInterval(), std::optional<unsigned>(ii));
    EXPECT_EQ(getStartTimes(*prob), startTimes);
    EXPECT_TRUE(succeeded(prob->verify()));
    EXPECT_FALSE(trace.usedFallback);
    return trace;
  }
};

/// The bounds of `def` by exhaustive means: the resource bound by counting
/// users, the recurrence bound as the least II at which longest paths over
/// all dependences (Floyd-Warshall, latency minus distance times II) have
/// no positive cycle.
static Bounds computeBounds(const ProblemDef &def) {
  Bounds bounds;
  std::map<std::string, unsigned> index;
  for (const OpDef &o : def.ops)
    index[o.name] = index.size();
  std::map<std::string, int64_t> latencyOf;
  for (auto &[name, latency] : def.latencies)
    latencyOf[name] = latency;
  std::map<std::string, unsigned> users;
  for (const OpDef &o : def.ops) {
    std::vector<std::string> distinct = o.resources;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()),
                   distinct.end());
    for (const std::string &r : distinct)
      ++users[r];
  }
  for (auto &[name, limit] : def.limits)
    if (limit && *limit != 0)
      bounds.resourceMII =
          std::max(bounds.resourceMII, (users[name] + *limit - 1) / *limit);

  unsigned n = def.ops.size();
  constexpr int64_t none = INT64_MIN / 4;
  auto hasPositiveCycle = [&](int64_t ii, bool distanceZeroOnly) {
    std::vector<std::vector<int64_t>> path(n, std::vector<int64_t>(n, none));
    for (const DepDef &d : def.deps) {
      int64_t distance = d.distance.value_or(0);
      if (distanceZeroOnly && distance != 0)
        continue;
      int64_t weight = latencyOf[def.ops[index[d.src]].opr] - distance * ii;
      int64_t &entry = path[index[d.src]][index[d.dst]];
      entry = std::max(entry, weight);
    }
    for (unsigned k = 0; k < n; ++k)
      for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j)
          if (path[i][k] != none && path[k][j] != none)
            path[i][j] = std::max(path[i][j], path[i][k] + path[k][j]);
    for (unsigned i = 0; i < n; ++i)
      if (path[i][i] > 0)
        return true;
    return false;
  };
  bounds.infeasible = hasPositiveCycle(0, /*distanceZeroOnly=*/true);
  if (!bounds.infeasible)
    while (hasPositiveCycle(bounds.recurrenceMII, false))
      ++bounds.recurrenceMII;
  return bounds;
}

/// A random problem: up to `maxOps` operations on up to 3 operator types of
/// latency 1 to 3 and one of latency 0 for operations without limited
/// resources, 3 resource types (one without a limit), forward dependences
/// (some with distance 0 set), backward ones and self-loops with a distance,
/// now and then a backward dependence of distance 0 between operations of
/// latency 0 (a cycle that is infeasible unless its paths have latency 0),
/// and a dependence to the sink z from every operation without a forward
/// successor.
static ProblemDef makeRandomProblem(std::mt19937 &rng, unsigned maxOps) {
  auto pick = [&](unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  ProblemDef def;
  unsigned oprCount = pick(1, 3);
  for (unsigned i = 0; i < oprCount; ++i)
    def.latencies.push_back({"O" + std::to_string(i), pick(1, 3)});
  def.latencies.push_back({"C", 0});
  def.latencies.push_back({"Z", pick(0, 1)});
  def.limits = {{"R0", pick(1, 3)}, {"R1", pick(1, 2)}};
  const char *resources[] = {"R0", "R1", "U"};

  unsigned n = pick(2, maxOps);
  std::vector<bool> isCombinational(n, false);
  for (unsigned i = 0; i < n; ++i) {
    OpDef o{"o" + std::to_string(i), ""};
    unsigned kind = pick(0, 9);
    if (kind < 5)
      o.resources = {resources[pick(0, 1)]};
    else if (kind < 7)
      o.resources = {resources[pick(0, 2)], resources[pick(0, 2)]};
    bool limited = llvm::any_of(o.resources,
                                [](const std::string &r) { return r != "U"; });
    isCombinational[i] = !limited && pick(0, 1) == 0;
    o.opr =
        isCombinational[i] ? "C" : "O" + std::to_string(pick(0, oprCount - 1));
    def.ops.push_back(o);
  }
  def.ops.push_back({"z", "Z"});

  std::vector<bool> hasSuccessor(n, false);
  for (unsigned i = 0; i < n; ++i) {
    if (pick(0, 9) == 0)
      def.deps.push_back({def.ops[i].name, def.ops[i].name, pick(1, 3)});
    for (unsigned j = i + 1; j < n; ++j) {
      if (pick(0, 3) == 0) {
        std::optional<unsigned> distance;
        if (pick(0, 4) == 0)
          distance = 0;
        def.deps.push_back({def.ops[i].name, def.ops[j].name, distance});
        hasSuccessor[i] = true;
      }
      if (pick(0, 9) == 0)
        def.deps.push_back({def.ops[j].name, def.ops[i].name, pick(1, 3)});
      else if (isCombinational[i] && isCombinational[j] && pick(0, 1) == 0)
        def.deps.push_back({def.ops[j].name, def.ops[i].name, 0u});
    }
  }
  for (unsigned i = 0; i < n; ++i)
    if (!hasSuccessor[i])
      def.deps.push_back({def.ops[i].name, "z"});
  return def;
}

//===----------------------------------------------------------------------===//
// Worked examples
//===----------------------------------------------------------------------===//

TEST_F(SDCModuloSchedulerTest, WorkedExamples) {
  struct Case {
    const char *what;
    ProblemDef def;
    unsigned ii;
    StartTimes startTimes;
  };
  const Case cases[] = {
      // The example of SDCModuloScheduler.h: the recurrence a -> b -> c -> a
      // of latency 5 over distance 1 sets II 5; heights a 5, b 4, c 1.
      {"the header's loop",
       {{{"add", 1}, {"mul", 3}},
        {{"M", 1}},
        {{"a", "add"}, {"b", "mul", {"M"}}, {"c", "add"}},
        {{"a", "b"}, {"b", "c"}, {"c", "a", 1}},
        "c"},
       5,
       {{"a", 0}, {"b", 1}, {"c", 4}}},
      // Nothing limited and no recurrence: II 1, every operation at its
      // earliest step.
      {"no limited operation",
       {{{"A", 2}, {"Z", 1}},
        {},
        {{"a", "A", {"U"}}, {"b", "A"}, {"c", "A"}, {"z", "Z"}},
        {{"a", "b"}, {"b", "z"}, {"c", "z"}}},
       1,
       {{"a", 0}, {"b", 2}, {"c", 0}, {"z", 4}}},
      // Resource bound ceil(5 / 2) = 3: a and b take slot 0, c and d slot 1,
      // e slot 2.
      {"five operations on a resource of limit 2",
       {{{"A", 1}, {"Z", 1}},
        {{"R", 2}},
        {{"a", "A", {"R"}},
         {"b", "A", {"R"}},
         {"c", "A", {"R"}},
         {"d", "A", {"R"}},
         {"e", "A", {"R"}},
         {"z", "Z"}},
        {{"a", "z"}, {"b", "z"}, {"c", "z"}, {"d", "z"}, {"e", "z"}}},
       3,
       {{"a", 0}, {"b", 0}, {"c", 1}, {"d", 1}, {"e", 2}, {"z", 3}}},
      // The recurrence a -> b -> a has latency 3 over distance 1, above the
      // resource bound 1.
      {"recurrence bound above the resource bound",
       {{{"A", 2}, {"B", 1}, {"Z", 1}},
        {{"R", 1}},
        {{"a", "A", {"R"}}, {"b", "B"}, {"z", "Z"}},
        {{"a", "b"}, {"b", "a", 1}, {"b", "z"}}},
       3,
       {{"a", 0}, {"b", 2}, {"z", 3}}},
      // The longer path goes first: a (height 2) takes step 0, c (height 1)
      // finds slot 0 of R full and moves to step 1, in slot 1 of II 2.
      {"greatest height placed first",
       {{{"A", 1}, {"X", 1}, {"Z", 1}},
        {{"R", 1}},
        {{"c", "A", {"R"}}, {"a", "A", {"R"}}, {"x", "X"}, {"z", "Z"}},
        {{"c", "z"}, {"a", "x"}, {"x", "z"}}},
       2,
       {{"c", 1}, {"a", 0}, {"x", 1}, {"z", 2}}},
      // a uses R and Q, b and c one each: each slot of II 2 holds a with
      // nothing else, or b with c.
      {"an operation on two resource types",
       {{{"A", 1}, {"Z", 0}},
        {{"R", 1}, {"Q", 1}},
        {{"a", "A", {"R", "Q"}},
         {"b", "A", {"R"}},
         {"c", "A", {"Q"}},
         {"z", "Z"}},
        {{"a", "z"}, {"b", "z"}, {"c", "z"}}},
       2,
       {{"a", 0}, {"b", 1}, {"c", 1}, {"z", 2}}},
      // a and b form a cycle of latency 0 and distance 0, so they start
      // together, after p.
      {"cycle of latency 0",
       {{{"P", 2}, {"C", 0}, {"Z", 1}},
        {},
        {{"p", "P"}, {"a", "C"}, {"b", "C"}, {"z", "Z"}},
        {{"p", "b"}, {"a", "b"}, {"b", "a"}, {"a", "z"}}},
       1,
       {{"p", 0}, {"a", 2}, {"b", 2}, {"z", 2}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    detail::ModuloHeuristicTrace trace =
        expectSchedule(c.def, c.ii, c.startTimes);
    // Every example is met at the MII, on the first attempt.
    EXPECT_EQ(std::max(trace.resourceMII, trace.recurrenceMII), c.ii);
    EXPECT_EQ(trace.triedIIs, llvm::SmallVector<unsigned>({c.ii}));
  }
}

TEST_F(SDCModuloSchedulerTest, RaisesTheIIAboveTheMII) {
  // a and b share R (limit 1, resource bound 2); the recurrence a -> b -> a
  // has latency 4 over distance 2 (recurrence bound 2). Under II 2 it pins
  // b to exactly a + 2, the slot of a, so no schedule exists at the MII.
  // Under II 3, b may start 2 to 4 steps after a.
  detail::ModuloHeuristicTrace trace =
      expectSchedule({{{"A", 2}, {"Z", 1}},
                      {{"R", 1}},
                      {{"a", "A", {"R"}}, {"b", "A", {"R"}}, {"z", "Z"}},
                      {{"a", "b"}, {"b", "a", 2}, {"b", "z"}}},
                     3, {{"a", 0}, {"b", 2}, {"z", 4}});
  EXPECT_EQ(trace.resourceMII, 2u);
  EXPECT_EQ(trace.recurrenceMII, 2u);
  EXPECT_EQ(trace.triedIIs, llvm::SmallVector<unsigned>({2, 3}));
}

TEST_F(SDCModuloSchedulerTest, PlacesAnOperationWithoutRoomAfterItsPreviousStep) {
  // o7 and o11 need a slot with room in both R0 (limit 1) and R1 (limit 2).
  // At II 5, o11 comes back after an eviction to find no such slot from its
  // earliest start on, which is where it was placed before; it goes one
  // step further, evicting an occupant, rather than back to that step, and
  // the attempt ends with z at 12 (taking the earliest start again ends at
  // 14).
  expectSchedule({{{"O0", 1}, {"O1", 3}, {"Z", 1}},
                  {{"R0", 1}, {"R1", 2}},
                  {{"o1", "O1", {"R0"}},
                   {"o2", "O1", {"R0"}},
                   {"o3", "O0", {"R1"}},
                   {"o4", "O1", {"R0"}},
                   {"o6", "O1", {"R1"}},
                   {"o7", "O1", {"R1", "R0"}},
                   {"o8", "O0"},
                   {"o9", "O1", {"R1"}},
                   {"o11", "O1", {"R1", "R0"}},
                   {"o13", "O0", {"R1"}},
                   {"z", "Z"}},
                  {{"o8", "o2", 1},
                   {"o9", "o3", 1},
                   {"o2", "o6"},
                   {"o3", "o6"},
                   {"o4", "o8"},
                   {"o7", "o8"},
                   {"o1", "o9"},
                   {"o6", "o11"},
                   {"o9", "o11"},
                   {"o8", "o13"},
                   {"o11", "z"},
                   {"o13", "z"}}},
                 5,
                 {{"o1", 3},
                  {"o2", 1},
                  {"o3", 4},
                  {"o4", 2},
                  {"o6", 5},
                  {"o7", 0},
                  {"o8", 5},
                  {"o9", 6},
                  {"o11", 9},
                  {"o13", 6},
                  {"z", 12}});
}

TEST_F(SDCModuloSchedulerTest, StepsTheIIByAnEighthAfterTheUnitSteps) {
  // Sixteen operations on R (limit 1) give MII 16; in a chain of latency 4
  // the fallback's II is 64. Without a budget no attempt succeeds, so every
  // II up to the fallback's is tried: three by one, then by an eighth.
  ProblemDef def{{{"A", 4}, {"Z", 0}}, {{"R", 1}}, {}, {}, "z"};
  for (unsigned i = 0; i < 16; ++i) {
    def.ops.push_back({"a" + std::to_string(i), "A", {"R"}});
    if (i != 0)
      def.deps.push_back(
          {"a" + std::to_string(i - 1), "a" + std::to_string(i)});
  }
  def.ops.push_back({"z", "Z"});
  def.deps.push_back({"a15", "z"});
  std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
  ASSERT_TRUE(prob && succeeded(prob->check()));
  detail::ModuloHeuristicTrace trace;
  ASSERT_TRUE(succeeded(detail::scheduleSDC(
      *prob, op("z"),
      {/*budgetRatio=*/0, /*maxAttempts=*/1000, /*unitSteps=*/3,
       /*deadline=*/std::nullopt}, &trace)));
  EXPECT_TRUE(trace.usedFallback);
  EXPECT_EQ(trace.fallbackII, 64u);
  EXPECT_EQ(trace.triedIIs,
            llvm::SmallVector<unsigned>({16, 17, 18, 20, 22, 24, 27, 30, 33,
                                         37, 41, 46, 51, 57, 64}));
  EXPECT_TRUE(succeeded(prob->verify()));
}

TEST_F(SDCModuloSchedulerTest, TriesTheOtherOrdersBeforeRaisingTheII) {
  // R0 (limit 1) serves o0, o3 and o4, and o0 -> o1 -> o4 -> o0 has latency
  // 6 over distance 2: MII 3. Taken by height with ties to the earlier
  // operation, or in topological order, the placements at II 3 cycle until
  // the budget is spent; with ties to the later operation they settle, so
  // the II stays at the MII.
  detail::ModuloHeuristicTrace trace = expectSchedule(
      {{{"A", 2}, {"Z", 1}},
       {{"R0", 1}, {"R1", 2}},
       {{"o0", "A", {"R0"}},
        {"o1", "A", {"U", "R1"}},
        {"o2", "A"},
        {"o3", "A", {"R0", "R1"}},
        {"o4", "A", {"R0"}},
        {"z", "Z"}},
       {{"o0", "o1"},
        {"o2", "o0", 3u},
        {"o4", "o0", 2u},
        {"o1", "o3"},
        {"o1", "o4", 0u},
        {"o2", "o3"},
        {"o3", "z"},
        {"o4", "z"}}},
      3, {{"o0", 0}, {"o1", 2}, {"o2", 0}, {"o3", 5}, {"o4", 4}, {"z", 7}});
  EXPECT_EQ(trace.triedIIs, llvm::SmallVector<unsigned>({3}));
  EXPECT_EQ(trace.order, 2u);
}

TEST_F(SDCModuloSchedulerTest, SchedulesTheReversedGraph) {
  // R0 (limit 1) serves o1, o3 and o4 (MII 3), which the recurrences
  // o1 -> o3 -> o1 and o1 -> o3 -> o4 -> o1 tie together. At II 3 none of
  // the orders succeeds placing from the sources on; the first one does
  // placing from the sink back (order 3), and the compaction then moves
  // every operation to the earliest step its predecessors and slots allow.
  detail::ModuloHeuristicTrace trace =
      expectSchedule({{{"A", 2}, {"B", 3}, {"Z", 1}},
                      {{"R0", 1}, {"R1", 2}},
                      {{"o0", "B"},
                       {"o1", "A", {"R0"}},
                       {"o2", "B"},
                       {"o3", "A", {"R0"}},
                       {"o4", "A", {"R0"}},
                       {"o5", "A", {"R1"}},
                       {"z", "Z"}},
                      {{"o0", "o0", 1u},
                       {"o0", "o3"},
                       {"o1", "o3"},
                       {"o3", "o1", 2u},
                       {"o4", "o1", 3u},
                       {"o1", "o5"},
                       {"o2", "o4"},
                       {"o4", "o2", 2u},
                       {"o3", "o4"},
                       {"o3", "o5"},
                       {"o4", "o5"},
                       {"o5", "z"}}},
                     3,
                     {{"o0", 0},
                      {"o1", 1},
                      {"o2", 1},
                      {"o3", 3},
                      {"o4", 5},
                      {"o5", 7},
                      {"z", 9}});
  EXPECT_EQ(trace.triedIIs, llvm::SmallVector<unsigned>({3}));
  EXPECT_EQ(trace.order, 3u);
}

TEST_F(SDCModuloSchedulerTest, KeepsTheOrderThatEndsFirst) {
  // a and b share R (limit 1, MII 2), and b -> a has distance 1; c keeps
  // step 0 in use. By height, ties to the earlier operation, a takes step
  // 0, b step 1, which evicts a to step 2: z at 4. With ties to the later
  // operation b takes step 0 and a step 1: z at 3, at the same II, so that
  // schedule is kept.
  detail::ModuloHeuristicTrace trace = expectSchedule(
      {{{"A", 2}, {"Z", 0}},
       {{"R", 1}},
       {{"a", "A", {"R"}}, {"b", "A", {"R"}}, {"c", "A"}, {"z", "Z"}},
       {{"b", "a", 1u}, {"a", "z"}, {"b", "z"}, {"c", "z"}}},
      2, {{"a", 1}, {"b", 0}, {"c", 0}, {"z", 3}});
  EXPECT_EQ(trace.triedIIs, llvm::SmallVector<unsigned>({2}));
  EXPECT_EQ(trace.order, 2u);
}

TEST_F(SDCModuloSchedulerTest, KeepsAReversedScheduleThatEndsFirst) {
  // o1 and o3 share R0 (limit 1, MII 2). Placing from the sources on
  // succeeds at II 2 with z at 7; placing from z back and compacting gives
  // z at 6 at the same II, so that schedule is kept.
  detail::ModuloHeuristicTrace trace =
      expectSchedule({{{"A", 2}, {"C", 0}, {"Z", 0}},
                      {{"R0", 1}, {"R1", 2}},
                      {{"o0", "A"},
                       {"o1", "A", {"R0"}},
                       {"o2", "A"},
                       {"o3", "A", {"R0"}},
                       {"o4", "A", {"R1"}},
                       {"o5", "C"},
                       {"z", "Z"}},
                      {{"o0", "o2"},
                       {"o0", "o3"},
                       {"o1", "o4", 0u},
                       {"o4", "o1", 3u},
                       {"o2", "o3"},
                       {"o2", "o4"},
                       {"o5", "o4", 2u},
                       {"o3", "z"},
                       {"o4", "z"},
                       {"o5", "z"}}},
                     2,
                     {{"o0", 0},
                      {"o1", 1},
                      {"o2", 2},
                      {"o3", 4},
                      {"o4", 4},
                      {"o5", 0},
                      {"z", 6}});
  EXPECT_EQ(trace.triedIIs, llvm::SmallVector<unsigned>({2}));
  EXPECT_EQ(trace.order, 3u);
}

//===----------------------------------------------------------------------===//
// Diagnostics
//===----------------------------------------------------------------------===//

TEST_F(SDCModuloSchedulerTest, DiagnosticsMatchTheTableauScheduler) {
  // Each fault gets the diagnostic of the modulo `scheduleSimplex`, on the
  // same operation, and neither scheduler writes anything.
  struct Case {
    const char *what;
    ProblemDef def;
    const char *message;
  };
  auto sinks = [](const std::string &lastOp, std::optional<unsigned> zToA,
                  bool bToZ) {
    ProblemDef def{{{"A", 1}},
                   {},
                   {{"a", "A"}, {"b", "A"}, {"z", "A"}},
                   {{"a", "z"}},
                   lastOp};
    if (bToZ)
      def.deps.push_back({"b", "z"});
    if (zToA)
      def.deps.push_back({"z", "a", *zToA});
    return def;
  };
  const Case cases[] = {
      {"last operation not registered, checked before the sinks",
       sinks("outside", 0u, /*bToZ=*/false),
       "problem does not include last operation"},
      {"outgoing dependence of distance 0", sinks("z", 0u, true),
       "last operation is not a sink"},
      {"last operation not the only sink", sinks("b", std::nullopt, true),
       "last operation is not a sink"},
      {"two operations without outgoing dependence",
       sinks("z", std::nullopt, false), "multiple sinks detected"},
      {"cycle of distance 0 and positive latency",
       {{{"A", 1}},
        {},
        {{"a", "A"}, {"b", "A"}, {"z", "A"}},
        {{"a", "b"}, {"b", "a"}, {"b", "z"}}},
       "problem is infeasible"},
      {"self-loop of distance 0",
       {{{"A", 1}}, {}, {{"a", "A"}, {"z", "A"}}, {{"a", "a"}, {"a", "z"}}},
       "problem is infeasible"},
      {"resource type with limit 0 in use",
       {{{"A", 1}}, {{"R", 0}}, {{"a", "A", {"R"}}, {"z", "A"}}, {{"a", "z"}}},
       "operation uses resource type 'R', whose limit of 0 admits no "
       "operation"},
      {"unchecked problem: source without operator type",
       {{{"A", 1}}, {}, {{"a", ""}, {"z", "A"}}, {{"a", "z"}}},
       "Operation is not linked to an operator type"},
      {"unchecked problem: source without latency",
       {{{"A", noLatency}, {"Z", 1}},
        {},
        {{"a", "A"}, {"z", "Z"}},
        {{"a", "z"}}},
       "Operator type 'A' has no latency"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> messages[2];
    std::vector<mlir::Location> locations[2];
    for (bool fast : {false, true}) {
      std::unique_ptr<ModuloProblem> prob = buildModuloProblem(c.def);
      ASSERT_TRUE(prob);
      LogicalResult result = fast ? scheduleSDC(*prob, op(c.def.lastOp))
                                  : scheduleSimplex(*prob, op(c.def.lastOp));
      EXPECT_TRUE(failed(result));
      EXPECT_EQ(prob->getInitiationInterval(), std::nullopt);
      EXPECT_EQ(getStartTimes(*prob), StartTimes());
      messages[fast] = diagnostics;
      locations[fast] = diagnosticOps;
      takeDiagnostics();
    }
    EXPECT_EQ(messages[1], std::vector<std::string>{c.message});
    EXPECT_EQ(messages[1], messages[0]);
    EXPECT_EQ(locations[1], locations[0]);
  }
}

TEST_F(SDCModuloSchedulerTest, StartTimesUseTheWhole32BitRange) {
  // A latency above INT_MAX, beyond the simplex tableau, still gives start
  // times within the unsigned range of the problem's checks.
  expectSchedule({{{"A", 3000000000u}, {"Z", 1}},
                  {},
                  {{"a", "A"}, {"z", "Z"}},
                  {{"a", "z"}}},
                 1, {{"a", 0}, {"z", 3000000000u}});

  // Two such latencies in a row put z beyond it: reported, nothing written.
  std::unique_ptr<ModuloProblem> prob =
      buildModuloProblem({{{"A", 3000000000u}, {"Z", 1}},
                          {},
                          {{"a", "A"}, {"b", "A"}, {"z", "Z"}},
                          {{"a", "b"}, {"b", "z"}}});
  ASSERT_TRUE(prob);
  EXPECT_TRUE(failed(scheduleSDC(*prob, op("z"))));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>{"schedule exceeds the unsigned 32-bit "
                                     "range of the cyclic precedence check"});
  EXPECT_EQ(prob->getInitiationInterval(), std::nullopt);
  EXPECT_EQ(getStartTimes(*prob), StartTimes());
}

TEST_F(SDCModuloSchedulerTest, DistanceKeepsTheSink) {
  // z -> a has distance 1, so z stays the only sink; the recurrence
  // a -> z -> a needs II 2.
  expectSchedule({{{"A", 1}},
                  {},
                  {{"a", "A"}, {"b", "A"}, {"z", "A"}},
                  {{"a", "z"}, {"b", "z"}, {"z", "a", 1u}}},
                 2, {{"a", 0}, {"b", 0}, {"z", 1}});
}

//===----------------------------------------------------------------------===//
// Randomized problems and the fallback
//===----------------------------------------------------------------------===//

TEST_F(SDCModuloSchedulerTest, RandomizedSchedulesAreValidAndDeterministic) {
  // 300 problems of up to 12 operations, then 60 of up to 40, on which
  // evictions chain further.
  std::mt19937 rng(20261224);
  unsigned atMII = 0, feasible = 0;
  for (unsigned seed = 0; seed < 360; ++seed) {
    SCOPED_TRACE("problem " + std::to_string(seed));
    ProblemDef def = makeRandomProblem(rng, /*maxOps=*/seed < 300 ? 12 : 40);
    Bounds bounds = computeBounds(def);

    std::optional<unsigned> firstII;
    StartTimes firstTimes;
    for (unsigned run = 0; run < 2; ++run) {
      std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
      ASSERT_TRUE(prob);
      ASSERT_TRUE(succeeded(prob->check()));
      detail::ModuloHeuristicTrace trace;
      LogicalResult result = detail::scheduleSDC(
          *prob, op("z"), detail::ModuloHeuristicKnobs(), &trace);
      if (bounds.infeasible) {
        EXPECT_TRUE(failed(result));
        EXPECT_EQ(takeDiagnostics(),
                  std::vector<std::string>{"problem is infeasible"});
        EXPECT_EQ(prob->getInitiationInterval(), std::nullopt);
        continue;
      }
      ASSERT_TRUE(succeeded(result));
      EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
      expectValidModuloSchedule(*prob);
      EXPECT_TRUE(succeeded(prob->verify()));
      // The iterative scheduler meets each of these problems by itself.
      EXPECT_FALSE(trace.usedFallback);
      EXPECT_EQ(trace.resourceMII, bounds.resourceMII);
      EXPECT_EQ(trace.recurrenceMII, bounds.recurrenceMII);
      unsigned mii = std::max(bounds.resourceMII, bounds.recurrenceMII);
      EXPECT_EQ(trace.triedIIs.front(), mii);
      EXPECT_LE(*prob->getInitiationInterval(),
                std::max(mii, trace.fallbackII));
      if (run == 0) {
        firstII = prob->getInitiationInterval();
        firstTimes = getStartTimes(*prob);
        ++feasible;
        atMII += *firstII == mii;
      } else {
        EXPECT_EQ(prob->getInitiationInterval(), firstII);
        EXPECT_EQ(getStartTimes(*prob), firstTimes);
      }
    }
  }
  // Most random problems are met at the MII; a heuristic that gave up on it
  // early would fall far below.
  EXPECT_GE(atMII * 10, feasible * 9) << atMII << " of " << feasible;
}

// The fallback runs one iteration after the other: its II is the makespan,
// which counts the latency of a limited operation even where no dependence
// starts at it. a holds R at step 0, z at step 1 and ends at 1 + 3.
TEST_F(SDCModuloSchedulerTest, FallbackCoversALimitedSinksLatency) {
  ProblemDef def{{{"A", 1}, {"Z", 3}},
                 {{"R", 1}},
                 {{"a", "A", {"R"}}, {"z", "Z", {"R"}}},
                 {{"a", "z"}},
                 "z"};
  std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
  ASSERT_TRUE(prob && succeeded(prob->check()));
  detail::ModuloHeuristicTrace trace;
  ASSERT_TRUE(succeeded(detail::scheduleSDC(
      *prob, op("z"),
      {/*budgetRatio=*/8, /*maxAttempts=*/0, /*unitSteps=*/24,
       /*deadline=*/std::nullopt},
      &trace)));
  EXPECT_TRUE(trace.usedFallback);
  EXPECT_EQ(prob->getInitiationInterval(), std::optional<unsigned>(4));
  EXPECT_EQ(getStartTimes(*prob), (StartTimes{{"a", 0}, {"z", 1}}));
}

TEST_F(SDCModuloSchedulerTest, FallbackLeavesOutAnUnlimitedSinksLatency) {
  // a (latency 1, on R) then z (latency 5, on no resource): z ends at 6,
  // but only a holds a unit, so the fallback's II is 1, whatever the
  // registration order.
  struct Case {
    const char *what;
    ProblemDef def;
  };
  const Case cases[] = {
      {"unlimited sink first",
       {{{"A", 1}, {"Z", 5}}, {{"R", 1}}, {{"z", "Z"}, {"a", "A", {"R"}}},
        {{"a", "z"}}}},
      {"unlimited sink last",
       {{{"A", 1}, {"Z", 5}}, {{"R", 1}}, {{"a", "A", {"R"}}, {"z", "Z"}},
        {{"a", "z"}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(c.def);
    ASSERT_TRUE(prob && succeeded(prob->check()));
    detail::ModuloHeuristicTrace trace;
    ASSERT_TRUE(succeeded(detail::scheduleSDC(
        *prob, op("z"), detail::ModuloHeuristicKnobs(), &trace)));
    EXPECT_EQ(trace.fallbackII, 1u);
  }
}

TEST_F(SDCModuloSchedulerTest, FallbackScheduleIsValid) {
  // With no attempt of the iterative scheduler, or none that can succeed
  // (a budget of 0), every problem gets the fallback schedule.
  struct Case {
    const char *what;
    detail::ModuloHeuristicKnobs knobs;
  };
  const Case cases[] = {
      {"no attempts",
       {/*budgetRatio=*/8, /*maxAttempts=*/0, /*unitSteps=*/24,
        /*deadline=*/std::nullopt}},
      {"no budget",
       {/*budgetRatio=*/0, /*maxAttempts=*/1000, /*unitSteps=*/2,
        /*deadline=*/std::nullopt}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(31);
    for (unsigned seed = 0; seed < 150; ++seed) {
      SCOPED_TRACE("problem " + std::to_string(seed));
      ProblemDef def = makeRandomProblem(rng, /*maxOps=*/12);
      if (computeBounds(def).infeasible)
        continue;
      std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
      ASSERT_TRUE(prob);
      detail::ModuloHeuristicTrace trace;
      ASSERT_TRUE(
          succeeded(detail::scheduleSDC(*prob, op("z"), c.knobs, &trace)));
      EXPECT_TRUE(trace.usedFallback);
      EXPECT_EQ(prob->getInitiationInterval(),
                std::optional<unsigned>(trace.fallbackII));
      expectValidModuloSchedule(*prob);
      EXPECT_TRUE(succeeded(prob->verify()));
      EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
      // The attempts end at the fallback's II at the latest.
      if (!trace.triedIIs.empty()) {
        EXPECT_EQ(trace.triedIIs.back(), trace.fallbackII);
      }
    }
  }
}

} // namespace
