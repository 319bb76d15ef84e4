//===- ModuloSchedulerTest.cpp - Tests of the modulo simplex scheduler ----===//

#include "ModuloReservationTable.h"
#include "ModuloSimplexScheduler.h"
#include "TestUtilities.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

using OpDef = ModuloOpDef;
using DepDef = ModuloDepDef;
using ProblemDef = ModuloProblemDef;

using StartTimes = std::map<std::string, unsigned>;

class ModuloSchedulerTest : public SchedulingTest {
protected:
  /// The problem's own verification, expected to pass without a diagnostic.
  void expectVerifies(ModuloProblem &prob) {
    EXPECT_TRUE(succeeded(prob.verify()));
    EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
  }

  /// Runs the scheduler on `def`, expecting a schedule with II `ii` and the
  /// given start times that verifies. With `checked`, the problem is
  /// expected to pass `check()` first. `rules` and `trace` as for the test
  /// entry point; the public one without them.
  void expectSchedule(const ProblemDef &def, unsigned ii,
                      const StartTimes &startTimes, bool checked = true,
                      std::optional<detail::ModuloRules> rules = std::nullopt,
                      detail::ModuloTrace *trace = nullptr) {
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
    ASSERT_TRUE(prob);
    if (checked) {
      ASSERT_TRUE(succeeded(prob->check()));
    }
    ASSERT_TRUE(succeeded(
        rules ? detail::scheduleSimplex(*prob, op(def.lastOp), *rules, trace)
              : scheduleSimplex(*prob, op(def.lastOp))));
    EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
    EXPECT_EQ(prob->getInitiationInterval(), std::optional<unsigned>(ii));
    EXPECT_EQ(getStartTimes(*prob), startTimes);
    expectVerifies(*prob);
  }

  /// Runs the scheduler on `def`, expecting failure with the one diagnostic
  /// `message` on `on` (the containing operation when empty) and nothing
  /// written.
  void expectFailure(const ProblemDef &def, const std::string &message,
                     const std::string &on = "") {
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
    ASSERT_TRUE(prob);
    EXPECT_TRUE(failed(scheduleSimplex(*prob, op(def.lastOp))));
    mlir::Location expectedLoc =
        on.empty() ? prob->getContainingOp()->getLoc() : op(on)->getLoc();
    ASSERT_EQ(diagnostics, std::vector<std::string>{message});
    EXPECT_EQ(diagnosticOps.front(), expectedLoc);
    takeDiagnostics();
    EXPECT_EQ(prob->getInitiationInterval(), std::nullopt);
    EXPECT_EQ(getStartTimes(*prob), StartTimes());
  }
};

//===----------------------------------------------------------------------===//
// Modulo reservation table
//===----------------------------------------------------------------------===//

using detail::ModuloReservationTable;
using detail::ReservationRule;

/// Operations a .. e for the table, without dependences: a, b, c use R,
/// d uses S, e uses U (no limit) then R.
static ProblemDef tableProblem(unsigned limitR) {
  return {{{"A", 1}},
          {{"R", limitR}, {"S", 1}, {"U", std::nullopt}},
          {{"a", "A", {"R"}},
           {"b", "A", {"R"}},
           {"c", "A", {"R"}},
           {"d", "A", {"S"}},
           {"e", "A", {"U", "R"}}},
          {},
          "a"};
}

TEST_F(ModuloSchedulerTest, ReservationTableSlotsAreResiduesOfItsII) {
  std::unique_ptr<ModuloProblem> prob = buildModuloProblem(tableProblem(1));
  ModuloReservationTable table(*prob, 3, ReservationRule::FirstResourceType);
  EXPECT_EQ(table.getII(), 3u);
  EXPECT_TRUE(succeeded(table.enter(op("a"), 0)));
  EXPECT_TRUE(table.isEntered(op("a")));
  // Step 3 is slot 0 again, step 4 is slot 1.
  EXPECT_FALSE(table.fits(op("b"), 3));
  EXPECT_TRUE(failed(table.enter(op("b"), 3)));
  EXPECT_FALSE(table.isEntered(op("b")));
  EXPECT_TRUE(table.fits(op("b"), 4));
  EXPECT_TRUE(succeeded(table.enter(op("b"), 4)));
  // Another resource type does not compete.
  EXPECT_TRUE(succeeded(table.enter(op("d"), 0)));
  // Releasing frees the slot; releasing again changes nothing.
  table.release(op("a"));
  table.release(op("a"));
  EXPECT_FALSE(table.isEntered(op("a")));
  EXPECT_TRUE(succeeded(table.enter(op("c"), 6)));
  EXPECT_FALSE(table.fits(op("a"), 0));
}

TEST_F(ModuloSchedulerTest, ReservationTableKeepsSlotsUntilRebuilt) {
  std::unique_ptr<ModuloProblem> prob = buildModuloProblem(tableProblem(1));
  ModuloReservationTable table(*prob, 3, ReservationRule::FirstResourceType);
  // Step 3 under II 3 is slot 0.
  ASSERT_TRUE(succeeded(table.enter(op("a"), 3)));
  // Under II 4, a keeps slot 0: step 4 finds it full, step 3 is free.
  table.setII(4);
  EXPECT_FALSE(table.fits(op("b"), 4));
  EXPECT_TRUE(table.fits(op("b"), 3));
  // Released by its recorded slot, a enters slot 3 under II 4.
  table.release(op("a"));
  EXPECT_TRUE(table.fits(op("b"), 4));
  ASSERT_TRUE(succeeded(table.enter(op("a"), 3)));
  EXPECT_FALSE(table.fits(op("b"), 7));

  // A rebuild renumbers every entry under its II, in order, and fails at
  // the first that does not fit.
  ASSERT_TRUE(succeeded(table.rebuild(5, {{op("a"), 3}, {op("b"), 4}})));
  EXPECT_EQ(table.getII(), 5u);
  EXPECT_FALSE(table.fits(op("c"), 8));
  EXPECT_FALSE(table.fits(op("c"), 9));
  EXPECT_TRUE(table.fits(op("c"), 7));
  EXPECT_TRUE(failed(table.rebuild(2, {{op("a"), 0}, {op("b"), 2},
                                       {op("c"), 1}})));
  EXPECT_TRUE(table.isEntered(op("a")));
  EXPECT_FALSE(table.isEntered(op("b")));
  EXPECT_FALSE(table.isEntered(op("c")));
}

TEST_F(ModuloSchedulerTest, ReservationTableRules) {
  struct Case {
    const char *what;
    ReservationRule rule;
    unsigned limitR;
    /// Entries tried in order at step 0, and whether each succeeds.
    std::vector<std::pair<const char *, bool>> entries;
  };
  const Case cases[] = {
      {"limit 2: two share a slot, a third does not",
       ReservationRule::FirstResourceType, 2,
       {{"a", true}, {"b", true}, {"c", false}}},
      // With the first type only, e reserves U, which has no limit.
      {"first type without a limit admits nothing",
       ReservationRule::FirstResourceType, 1, {{"e", false}, {"a", true}}},
      // With every limited type, e reserves R.
      {"every limited type reserves the later one",
       ReservationRule::EveryLimitedResourceType, 1,
       {{"e", true}, {"a", false}}},
      {"limit 0 admits nothing", ReservationRule::FirstResourceType, 0,
       {{"a", false}, {"d", true}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ModuloProblem> prob =
        buildModuloProblem(tableProblem(c.limitR));
    ModuloReservationTable table(*prob, 2, c.rule);
    for (auto [name, expected] : c.entries) {
      SCOPED_TRACE(name);
      EXPECT_EQ(table.fits(op(name), 0), expected);
      EXPECT_EQ(succeeded(table.enter(op(name), 0)), expected);
      EXPECT_EQ(table.isEntered(op(name)), expected);
    }
  }
}

//===----------------------------------------------------------------------===//
// Placement and II raises
//===----------------------------------------------------------------------===//

struct ScheduleCase {
  const char *what;
  ProblemDef def;
  unsigned ii;
  StartTimes startTimes;
  /// Whether the problem passes `check()`.
  bool checked = true;
};

TEST_F(ModuloSchedulerTest, Schedules) {
  const ScheduleCase cases[] = {
      // Resource bound 5 / 2 = 2. a, b take slot 0, c, d slot 1; e finds both
      // full, so the II becomes 3: c and d move on to step 2, e takes step 1.
      {"five operations on a resource of limit 2",
       {{{"A", 1}, {"Z", 1}},
        {{"R", 2}},
        {{"a", "A", {"R"}},
         {"b", "A", {"R"}},
         {"c", "A", {"R"}},
         {"d", "A", {"R"}},
         {"e", "A", {"R"}},
         {"z", "Z"}},
        {{"a", "z"}, {"b", "z"}, {"c", "z"}, {"d", "z"}, {"e", "z"}},
        "z"},
       3,
       {{"a", 0}, {"b", 0}, {"c", 2}, {"d", 2}, {"e", 1}, {"z", 3}}},
      // Resource bound 3 / 2 = 1. c finds slot 0 full; it was registered
      // after a and b, so nothing moves and c takes slot 1 under II 2.
      {"three operations, bound rounded down",
       {{{"A", 1}, {"Z", 1}},
        {{"R", 2}},
        {{"a", "A", {"R"}}, {"b", "A", {"R"}}, {"c", "A", {"R"}}, {"z", "Z"}},
        {{"a", "z"}, {"b", "z"}, {"c", "z"}},
        "z"},
       2,
       {{"a", 0}, {"b", 0}, {"c", 1}, {"z", 2}}},
      // c has slack 1 and is placed last; it shares slot and stage with a
      // and b and was registered before them, so they move to step 1.
      {"three operations, the one registered first placed last",
       {{{"A", 1}, {"X", 1}, {"Z", 1}},
        {{"R", 2}},
        {{"c", "A", {"R"}},
         {"a", "A", {"R"}},
         {"b", "A", {"R"}},
         {"x", "X"},
         {"y", "X"},
         {"z", "Z"}},
        {{"c", "z"}, {"a", "x"}, {"x", "z"}, {"b", "y"}, {"y", "z"}},
        "z"},
       2,
       {{"c", 0}, {"a", 1}, {"b", 1}, {"x", 2}, {"y", 2}, {"z", 3}}},
      // Nothing to place: II 1, and the second objective keeps the other
      // operations as early as possible.
      {"no limited operation",
       {{{"A", 2}, {"Z", 1}},
        {{"R", std::nullopt}},
        {{"a", "A", {"R"}}, {"b", "A"}, {"c", "A"}, {"z", "Z"}},
        {{"a", "b"}, {"b", "z"}, {"c", "z"}},
        "z"},
       1,
       {{"a", 0}, {"b", 2}, {"c", 0}, {"z", 4}}},
      // The recurrence a -> b -> a needs II 3, above the resource bound 1;
      // the first solve raises it.
      {"recurrence raises the II above the resource bound",
       {{{"A", 2}, {"B", 1}, {"Z", 1}},
        {{"R", 1}},
        {{"a", "A", {"R"}}, {"b", "B"}, {"z", "Z"}},
        {{"a", "b"}, {"b", "a", 1}, {"b", "z"}},
        "z"},
       3,
       {{"a", 0}, {"b", 2}, {"z", 3}}},
      // c, registered first, has slack 1; a, on the longer path, has slack
      // 0 and is placed first, so a keeps step 0 and c goes to step 1.
      {"operation with slack 0 placed first",
       {{{"A", 1}, {"X", 1}, {"Z", 1}},
        {{"R", 1}},
        {{"c", "A", {"R"}}, {"a", "A", {"R"}}, {"x", "X"}, {"z", "Z"}},
        {{"c", "z"}, {"a", "x"}, {"x", "z"}},
        "z"},
       2,
       {{"c", 1}, {"a", 0}, {"x", 1}, {"z", 2}}},
      // w (operator type B) is placed first at step 2, stage 2 under II 1.
      // When c raises the II to 2, w keeps slot 0: it grows by its stage to
      // step 4, and by nothing more.
      {"fixed operation of another operator type keeps its slot",
       {{{"A", 1}, {"B", 1}, {"P", 1}, {"Z", 1}},
        {{"R", 2}, {"Q", 1}},
        {{"a", "A", {"R"}},
         {"b", "A", {"R"}},
         {"c", "A", {"R"}},
         {"p", "P"},
         {"q", "P"},
         {"w", "B", {"Q"}},
         {"z", "Z"}},
        {{"a", "z"},
         {"b", "z"},
         {"c", "z"},
         {"p", "q"},
         {"q", "w"},
         {"w", "z"}},
        "z"},
       2,
       {{"a", 0}, {"b", 0}, {"c", 1}, {"p", 0}, {"q", 1}, {"w", 4}, {"z", 5}}},
  };
  for (const ScheduleCase &c : cases) {
    SCOPED_TRACE(c.what);
    expectSchedule(c.def, c.ii, c.startTimes);
  }
}

TEST_F(ModuloSchedulerTest, ReservesSlotsModuloTheII) {
  const ScheduleCase cases[] = {
      // Under II 3, b at step 3 occupies slot 0: a and c, both free at 0,
      // find it full and take steps 1 and 2.
      {"a step and the step one II later share a slot",
       {{{"A", 1}, {"Z", 1}},
        {{"R", 1}},
        {{"a", "A", {"R"}},
         {"c", "A", {"R"}},
         {"p", "A"},
         {"q", "A"},
         {"r", "A"},
         {"b", "A", {"R"}},
         {"z", "Z"}},
        {{"a", "z"},
         {"c", "z"},
         {"p", "q"},
         {"q", "r"},
         {"r", "b"},
         {"b", "z"}},
        "z"},
       3,
       {{"a", 1}, {"c", 2}, {"p", 0}, {"q", 1}, {"r", 2}, {"b", 3}, {"z", 4}}},
      // Different resource types never compete.
      {"operations on different resource types share a step",
       {{{"A", 1}, {"Z", 1}},
        {{"R", 1}, {"S", 1}},
        {{"a", "A", {"R"}}, {"b", "A", {"S"}}, {"z", "Z"}},
        {{"a", "z"}, {"b", "z"}},
        "z"},
       1,
       {{"a", 0}, {"b", 0}, {"z", 1}}},
      // a and b form a cycle of latency 0 that does not reach z, so their
      // latest start times are unbounded; c is placed all the same.
      {"unbounded latest start times",
       {{{"A", 0}, {"C", 1}, {"Z", 1}},
        {{"R", 1}},
        {{"a", "A"}, {"b", "A"}, {"c", "C", {"R"}}, {"z", "Z"}},
        {{"a", "b"}, {"b", "a"}, {"c", "z"}},
        "z"},
       1,
       {{"a", 0}, {"b", 0}, {"c", 0}, {"z", 1}}},
  };
  for (const ScheduleCase &c : cases) {
    SCOPED_TRACE(c.what);
    expectSchedule(c.def, c.ii, c.startTimes);
  }
}

//===----------------------------------------------------------------------===//
// Diagnostics
//===----------------------------------------------------------------------===//

/// Operations a, b and z, all of one operator type, with a -> z, b -> z
/// unless `bToZ` is false, and z -> a with distance `zToADistance` when `zToA`
/// is true.
static ProblemDef sinkProblem(const std::string &lastOp,
                              std::optional<unsigned> zToADistance,
                              bool zToA = false, bool bToZ = true) {
  ProblemDef def{{{"A", 1}},
                 {},
                 {{"a", "A"}, {"b", "A"}, {"z", "A"}},
                 {{"a", "z"}},
                 lastOp};
  if (bToZ)
    def.deps.push_back({"b", "z"});
  if (zToA)
    def.deps.push_back({"z", "a", zToADistance});
  return def;
}

TEST_F(ModuloSchedulerTest, Diagnostics) {
  struct Case {
    const char *what;
    ProblemDef def;
    const char *message;
    const char *on = "";
  };
  const Case cases[] = {
      {"last operation not registered, checked before the sinks",
       sinkProblem("outside", std::nullopt, /*zToA=*/true, /*bToZ=*/false),
       "problem does not include last operation"},
      {"outgoing dependence without distance",
       sinkProblem("z", std::nullopt, /*zToA=*/true),
       "last operation is not a sink"},
      {"outgoing dependence with distance 0",
       sinkProblem("z", 0u, /*zToA=*/true), "last operation is not a sink"},
      {"two operations without outgoing dependence",
       sinkProblem("z", std::nullopt, /*zToA=*/false, /*bToZ=*/false),
       "multiple sinks detected"},
      {"last operation not the only sink", sinkProblem("b", std::nullopt),
       "last operation is not a sink"},
      {"dependence cycle without distance",
       {{{"A", 1}},
        {},
        {{"a", "A"}, {"b", "A"}, {"z", "A"}},
        {{"a", "b"}, {"b", "a"}, {"b", "z"}},
        "z"},
       "problem is infeasible"},
      {"resource type with limit 0 in use",
       {{{"A", 1}},
        {{"R", 0}},
        {{"a", "A", {"R"}}, {"z", "A"}},
        {{"a", "z"}},
        "z"},
       "operation uses resource type 'R', whose limit of 0 admits no "
       "operation",
       "a"},
      {"latency beyond the range of the tableau",
       {{{"A", 3000000000u}, {"Z", 1}},
        {},
        {{"a", "A"}, {"z", "Z"}},
        {{"a", "z"}},
        "z"},
       "problem exceeds the 32-bit range of the simplex tableau"},
      {"unchecked problem: source without operator type",
       {{{"A", 1}}, {}, {{"a", ""}, {"z", "A"}}, {{"a", "z"}}, "z"},
       "Operation is not linked to an operator type",
       "a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expectFailure(c.def, c.message, c.on);
  }
}

TEST_F(ModuloSchedulerTest, DistanceKeepsSink) {
  // z -> a with distance 1 leads into the next iteration: z stays the only
  // sink, and the recurrence a -> z -> a needs II 2.
  expectSchedule(sinkProblem("z", 1u, /*zToA=*/true), 2,
                 {{"a", 0}, {"b", 0}, {"z", 1}});
}

//===----------------------------------------------------------------------===//
// Resources beyond the first of an operation's list
//===----------------------------------------------------------------------===//

TEST_F(ModuloSchedulerTest, EveryLimitedResourceTypeIsReserved) {
  const ScheduleCase cases[] = {
      // a also uses S, which b uses alone: with only a's first type reserved
      // both would share slot 0 of S.
      {"second resource type of an operation",
       {{{"A", 1}, {"Z", 1}},
        {{"R", 1}, {"S", 1}},
        {{"a", "A", {"R", "S"}}, {"b", "A", {"S"}}, {"z", "Z"}},
        {{"a", "z"}, {"b", "z"}},
        "z"},
       2,
       {{"a", 0}, {"b", 1}, {"z", 2}}},
      // a's first type U has no limit; a still occupies R, which b uses.
      {"first resource type without a limit",
       {{{"A", 1}, {"Z", 1}},
        {{"U", std::nullopt}, {"R", 1}},
        {{"a", "A", {"U", "R"}}, {"b", "A", {"R"}}, {"z", "Z"}},
        {{"a", "z"}, {"b", "z"}},
        "z"},
       2,
       {{"a", 0}, {"b", 1}, {"z", 2}}},
      // A type named twice occupies one instance, as the check counts it.
      {"resource type named twice",
       {{{"A", 1}, {"Z", 1}},
        {{"R", 2}},
        {{"a", "A", {"R", "R"}}, {"b", "A", {"R"}}, {"z", "Z"}},
        {{"a", "z"}, {"b", "z"}},
        "z"},
       1,
       {{"a", 0}, {"b", 0}, {"z", 1}}},
  };
  // The full rule reserves every limited type. Where the plain rule, which
  // reserves the first type only, gives a schedule that verifies, that one
  // is returned instead (below).
  for (const ScheduleCase &c : cases) {
    SCOPED_TRACE(c.what);
    expectSchedule(c.def, c.ii, c.startTimes, /*checked=*/true,
                   detail::ModuloRules::FullOnly);
  }
  // With the plain rule first.
  struct PlainFirst {
    bool plainReturned;
    unsigned rejected;
    unsigned ii;
    StartTimes startTimes;
  };
  const PlainFirst plainFirst[] = {
      // a and b would share slot 0 of S: the plain schedule does not verify.
      {false, 1, 2, {{"a", 0}, {"b", 1}, {"z", 2}}},
      // a's first type U admits no operation, so placing a raises the II to
      // 3 and fixes a at step 1 without entering it; b then takes step 0.
      // That schedule verifies and is returned.
      {true, 0, 3, {{"a", 1}, {"b", 0}, {"z", 2}}},
      // A type named twice is reserved once either way.
      {true, 0, 1, {{"a", 0}, {"b", 0}, {"z", 1}}},
  };
  for (unsigned i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    SCOPED_TRACE("plain rule first");
    const PlainFirst &expected = plainFirst[i];
    detail::ModuloTrace trace;
    expectSchedule(cases[i].def, expected.ii, expected.startTimes,
                   /*checked=*/true, detail::ModuloRules::PlainFirst, &trace);
    EXPECT_EQ(trace.plainRuleReturned, expected.plainReturned);
    EXPECT_EQ(trace.rejectedSchedules, expected.rejected);
    EXPECT_EQ(trace.runs, expected.plainReturned ? 0u : 1u);
  }
}

//===----------------------------------------------------------------------===//
// Steps of the II-raising path that do not work out
//===----------------------------------------------------------------------===//

TEST_F(ModuloSchedulerTest, RaisesTheIIWhereMovesByOperatorTypeFail) {
  const ScheduleCase cases[] = {
      // c finds no slot under II 3 that keeps c -> a. No operation shares
      // c's operator type, so nothing would move, and c's slot 1 under II 4
      // holds b, of another operator type but on the same resource. A slot
      // is inserted instead: b moves on to slot 2, c takes slot 1.
      {"moves by operator type leave no room",
       {{{"A", 1}, {"B", 1}, {"C", 2}, {"Z", 1}},
        {{"R", 1}},
        {{"a", "A", {"R"}}, {"b", "B", {"R"}}, {"c", "C", {"R"}}, {"z", "Z"}},
        {{"a", "b"}, {"c", "a", 1}, {"b", "z"}, {"c", "z"}},
        "z"},
       4,
       {{"a", 0}, {"b", 2}, {"c", 1}, {"z", 3}}},
      // c shares slot 0 with a, of its operator type, and is in a later
      // stage, so a would move one step on, past its fixed successor b
      // (a -> b, latency 3). The inserted slot moves b instead.
      {"moves by operator type break a dependence",
       {{{"A", 3}, {"B", 1}, {"Z", 0}},
        {{"R", 1}, {"S", 2}},
        {{"a", "A", {"R"}},
         {"b", "B", {"S"}},
         {"c", "A", {"R"}},
         {"d", "B", {"S"}},
         {"z", "Z"}},
        {{"a", "b"},
         {"b", "c"},
         {"c", "b", 1},
         {"b", "d"},
         {"c", "z"},
         {"d", "z"}},
        "z"},
       5,
       {{"a", 0}, {"b", 4}, {"c", 6}, {"d", 5}, {"z", 9}}},
      // The step that the raise makes for the operation breaks a dependence
      // of it; it is placed afresh under the raised II.
      {"fix in the slot made by the raise fails",
       {{{"A", 3}, {"B", 2}, {"Z", 1}},
        {{"R", 1}, {"S", 2}},
        {{"a", "A", {"R"}},
         {"b", "A", {"R"}},
         {"c", "B", {"S"}},
         {"d", "B", {"R"}},
         {"z", "Z"}},
        {{"a", "d"}, {"d", "b", 1}, {"b", "z"}, {"c", "z"}, {"d", "z"}},
        "z"},
       4,
       {{"a", 0}, {"b", 2}, {"c", 0}, {"d", 3}, {"z", 5}}},
      // The moves of the raise from II 5 to 6 break f -> d (distance 1),
      // which the solve would repair by raising the II to 7; but under II 7
      // the fixed start times oversubscribe a slot of R1. The slot is
      // inserted instead, under II 6.
      {"solve raises the II beyond the raise",
       {{{"A", 2}, {"B", 3}, {"C", 3}, {"Z", 0}},
        {{"R0", 3}, {"R1", 1}, {"U", std::nullopt}},
        {{"a", "A", {"R1", "U"}},
         {"b", "C", {"R0"}},
         {"c", "C", {"R1"}},
         {"d", "B", {"R1", "R1"}},
         {"e", "B"},
         {"f", "C", {"R1"}},
         {"z", "Z"}},
        {{"a", "b"},
         {"d", "a", 2},
         {"a", "e"},
         {"e", "a", 1},
         {"c", "b", 2},
         {"b", "f"},
         {"c", "d"},
         {"f", "d", 1},
         {"d", "z"},
         {"e", "z"},
         {"f", "z"}},
        "z"},
       6,
       {{"a", 0}, {"b", 3}, {"c", 1}, {"d", 5}, {"e", 2}, {"f", 8}, {"z", 11}}},
      // Input that `check()` rejects: limited operations of latency 0. b
      // may start with a, but not in a's slot, so it goes one step later.
      {"limited operations of latency 0",
       {{{"A", 0}, {"Z", 1}},
        {{"R", 1}},
        {{"a", "A", {"R"}}, {"b", "A", {"R"}}, {"z", "Z"}},
        {{"a", "b"}, {"a", "z"}, {"b", "z"}},
        "z"},
       2,
       {{"a", 0}, {"b", 1}, {"z", 1}},
       /*checked=*/false},
  };
  for (const ScheduleCase &c : cases) {
    SCOPED_TRACE(c.what);
    expectSchedule(c.def, c.ii, c.startTimes, c.checked);
    SCOPED_TRACE("full rule only");
    expectSchedule(c.def, c.ii, c.startTimes, c.checked,
                   detail::ModuloRules::FullOnly);
  }
}

TEST_F(ModuloSchedulerTest, LastRunSchedulesWhereThePlacementIsTrapped) {
  // The recurrence a -> v -> w -> a gives II 3. w and u, registered first,
  // are placed first, at steps 2 and 1. v must end before w starts, so only
  // step 1 fits it, and its slot holds u (R, another operator type). Each
  // raise keeps w at step 2 (stage 0), so the step made for v breaks
  // v -> w and placing it afresh finds the same: the runs reach the II
  // bound 3 + 3. The last run inserts a slot after v's slot under II 4: w
  // moves on to step 3 and v takes step 2.
  const ProblemDef def{
      {{"A", 1}, {"V", 1}, {"U", 1}, {"W", 1}, {"X", 1}, {"Z", 0}},
      {{"R", 1}, {"Q", 1}},
      {{"w", "W", {"Q"}},
       {"u", "U", {"R"}},
       {"v", "V", {"R"}},
       {"a", "A"},
       {"x", "X"},
       {"z", "Z"}},
      {{"a", "v"},
       {"v", "w"},
       {"w", "z"},
       {"a", "u"},
       {"u", "x"},
       {"x", "z"},
       {"w", "a", 1}},
      "z"};
  const StartTimes startTimes = {{"a", 0}, {"u", 1}, {"v", 2},
                                 {"w", 3}, {"x", 2}, {"z", 4}};
  detail::ModuloTrace trace;
  expectSchedule(def, 4, startTimes, /*checked=*/true,
                 detail::ModuloRules::FullOnly, &trace);
  EXPECT_TRUE(trace.lastResort);
  EXPECT_EQ(trace.runs, trace.abandonedRuns + 1);
  EXPECT_EQ(trace.rejectedSchedules, 0u);
  // The plain rule gives no schedule that verifies here; the public entry
  // point returns the last run's schedule.
  detail::ModuloTrace publicTrace;
  expectSchedule(def, 4, startTimes, /*checked=*/true,
                 detail::ModuloRules::PlainFirst, &publicTrace);
  EXPECT_FALSE(publicTrace.plainRuleReturned);
  EXPECT_TRUE(publicTrace.lastResort);
}

TEST_F(ModuloSchedulerTest, GivesUpAtTheIIBound) {
  // a and b must start together (a zero-latency cycle, which `check()`
  // rejects for limited operations) but cannot share R's one instance under
  // any II. The II bound is the first II, 2, plus the two limited
  // operations; the last run, which counts on limited operations having a
  // latency of at least 1, fails as well.
  expectFailure({{{"A", 0}, {"Z", 1}},
                 {{"R", 1}},
                 {{"a", "A", {"R"}}, {"b", "A", {"R"}}, {"z", "Z"}},
                 {{"a", "b"}, {"b", "a"}, {"a", "z"}},
                 "z"},
                "cannot find a modulo schedule with an initiation interval "
                "of at most 4");
}

//===----------------------------------------------------------------------===//
// The plain rule against the full rule
//===----------------------------------------------------------------------===//

TEST_F(ModuloSchedulerTest, PlainScheduleReturnedWhereItVerifies) {
  // Operations in block order, with def-use dependences through their
  // operands (o7's with distance 1) and auxiliary ones into z. Several
  // operations use R1, o16 uses R0 and R1.
  Operation *containing = parse(R"mlir(
    "test.problem"() ({
      %z = "t.op"(%o17) {name = "z"} : (i32) -> i32
      %o19 = "t.op"() {name = "o19"} : () -> i32
      %o17 = "t.op"(%o14, %o16) {name = "o17"} : (i32, i32) -> i32
      %o16 = "t.op"(%o15, %o12) {name = "o16"} : (i32, i32) -> i32
      %o15 = "t.op"() {name = "o15"} : () -> i32
      %o14 = "t.op"(%o13) {name = "o14"} : (i32) -> i32
      %o13 = "t.op"(%o3) {name = "o13"} : (i32) -> i32
      %o12 = "t.op"(%o11) {name = "o12"} : (i32) -> i32
      %o11 = "t.op"(%o9) {name = "o11"} : (i32) -> i32
      %o10 = "t.op"() {name = "o10"} : () -> i32
      %o9 = "t.op"(%o8) {name = "o9"} : (i32) -> i32
      %o8 = "t.op"(%o7) {name = "o8"} : (i32) -> i32
      %o7 = "t.op"(%o14) {name = "o7"} : (i32) -> i32
      %o4 = "t.op"() {name = "o4"} : () -> i32
      %o3 = "t.op"(%o2) {name = "o3"} : (i32) -> i32
      %o2 = "t.op"(%o0) {name = "o2"} : (i32) -> i32
      %o0 = "t.op"() {name = "o0"} : () -> i32
    }) : () -> ()
  )mlir");
  ASSERT_TRUE(containing);
  const std::pair<const char *, unsigned> latencies[] = {
      {"T0", 2}, {"T1", 4}, {"T2", 2}, {"T3", 3}};
  struct Use {
    const char *op;
    const char *opr;
    std::vector<const char *> resources;
  };
  const Use uses[] = {
      {"z", "T0", {}},          {"o19", "T0", {"R0"}},
      {"o17", "T0", {"R1"}},    {"o16", "T1", {"R0", "R1"}},
      {"o15", "T1", {"R0"}},    {"o14", "T2", {}},
      {"o13", "T2", {}},        {"o12", "T0", {"R0"}},
      {"o11", "T2", {}},        {"o10", "T3", {"R0"}},
      {"o9", "T3", {"R1"}},     {"o8", "T3", {"R1"}},
      {"o7", "T1", {"R1"}},     {"o4", "T0", {"R0"}},
      {"o3", "T2", {"R1"}},     {"o2", "T1", {"R1"}},
      {"o0", "T3", {"R0"}},
  };
  auto schedule = [&](detail::ModuloRules rules, detail::ModuloTrace &trace) {
    ModuloProblem prob(containing);
    for (auto [name, latency] : latencies)
      prob.setLatency(prob.getOrInsertOperatorType(name), latency);
    prob.setLimit(prob.getOrInsertResourceType("R0"), 1);
    prob.setLimit(prob.getOrInsertResourceType("R1"), 2);
    insertAllOperations(prob);
    for (const Use &use : uses) {
      prob.setLinkedOperatorType(op(use.op),
                                 prob.getOrInsertOperatorType(use.opr));
      llvm::SmallVector<Problem::ResourceType> types;
      for (const char *rsrc : use.resources)
        types.push_back(prob.getOrInsertResourceType(rsrc));
      if (!types.empty())
        prob.setLinkedResourceTypes(op(use.op), types);
    }
    prob.setDistance(detail::Dependence(&op("o7")->getOpOperand(0)), 1);
    for (const char *src : {"o4", "o10", "o19"})
      EXPECT_TRUE(succeeded(prob.insertDependence({op(src), op("z")})));
    EXPECT_TRUE(succeeded(prob.check()));
    EXPECT_TRUE(succeeded(detail::scheduleSimplex(prob, op("z"), rules,
                                                  &trace)));
    EXPECT_TRUE(succeeded(prob.verify()));
    EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
    return std::make_pair(*prob.getInitiationInterval(),
                          *prob.getStartTime(op("z")));
  };

  // The plain rule reserves only the first of o16's types, and its schedule
  // still verifies: it is returned.
  detail::ModuloTrace plainTrace;
  EXPECT_EQ(schedule(detail::ModuloRules::PlainFirst, plainTrace),
            std::make_pair(8u, 29u));
  EXPECT_TRUE(plainTrace.plainRuleReturned);
  EXPECT_EQ(plainTrace.runs, 0u);

  // The full rule alone, reserving every limited type and consulting every
  // step, ends at a much larger II.
  detail::ModuloTrace fullTrace;
  EXPECT_EQ(schedule(detail::ModuloRules::FullOnly, fullTrace).first, 20u);
  EXPECT_FALSE(fullTrace.plainRuleReturned);
}

TEST_F(ModuloSchedulerTest, PlainRuleGoesOnPastStepsThatFailed) {
  // Steps of the II-raising path whose results the plain rule does not
  // consult leave an operation unfixed or not entered; a later raise leaves
  // it as it is instead of giving the run up. Each schedule verifies and is
  // the plain rule's; the full rule alone gives another one.
  const ScheduleCase cases[] = {
      // a and b reserve U, which admits nothing: placing a raises the II to
      // 2 and fixes it at step 1; placing b raises it to 3, moves a (b's
      // operator type, a later slot) to step 2 although a was never entered
      // (its release changes nothing) and fixes b at step 1. The full rule
      // gives II 1.
      {"moved operation that was never entered",
       {{{"A", 2}, {"Z", 1}},
        {{"R0", 2}, {"R1", 2}, {"U", std::nullopt}},
        {{"a", "A", {"U", "R0"}}, {"b", "A", {"U", "R1"}}, {"z", "Z"}},
        {{"a", "z"}, {"b", "z"}},
        "z"},
       3,
       {{"a", 2}, {"b", 1}, {"z", 4}}},
      // d finds no step under II 4 (d -> b has distance 1, and slot 0 of R1
      // holds a). The raise to II 5 moves a, of d's operator type, one step
      // on, past its fixed successor b, so the fix of d at step 5 fails and
      // d stays free. Placing c raises the II to 6 and moves b on, which
      // repairs a -> b; d, not fixed, is not shifted, and the solve puts it
      // at step 5. The full rule gives II 5.
      {"operation whose fix failed",
       {{{"A", 2}, {"B", 2}, {"Z", 1}},
        {{"R0", 2}, {"R1", 1}},
        {{"a", "B", {"R1"}},
         {"b", "A", {"R0"}},
         {"c", "A", {"R0"}},
         {"d", "B", {"R1"}},
         {"e", "A"},
         {"z", "Z"}},
        {{"a", "b"}, {"d", "b", 1}, {"b", "d"}, {"d", "e"}, {"c", "z"},
         {"e", "z"}},
        "z"},
       6,
       {{"a", 1}, {"b", 3}, {"c", 1}, {"d", 5}, {"e", 7}, {"z", 9}}},
  };
  for (const ScheduleCase &c : cases) {
    SCOPED_TRACE(c.what);
    detail::ModuloTrace trace;
    expectSchedule(c.def, c.ii, c.startTimes, /*checked=*/true,
                   detail::ModuloRules::PlainFirst, &trace);
    EXPECT_TRUE(trace.plainRuleReturned);
    EXPECT_EQ(trace.runs, 0u);
  }
}

//===----------------------------------------------------------------------===//
// Runs of the full rule
//===----------------------------------------------------------------------===//

TEST_F(ModuloSchedulerTest, FullRuleRunsAreObservable) {
  struct Case {
    const char *what;
    ProblemDef def;
    unsigned ii;
    StartTimes startTimes;
    /// The expected trace, `plainRuleReturned` aside.
    detail::ModuloTrace trace;
  };
  const Case cases[] = {
      // Recurrences close through dependences of distance 1. One operation
      // finds no step under II 8; the II-raising path raises the II to 9,
      // and its solve raises T on to 10 to meet a recurrence. The table is
      // rebuilt from the fixed start times under II 10. A table left at
      // II 8 would let the run end with a schedule that oversubscribes a
      // resource type, which the quiet verification rejects, and a second
      // run would be needed.
      {"raise of T forced by a recurrence during the placement",
       {{{"A", 2}, {"B", 3}, {"Z", 0}},
        {{"R", 1}, {"Q", 1}},
        {{"o0", "B", {"R"}},
         {"o1", "B", {"R"}},
         {"o2", "B", {"R"}},
         {"o3", "B"},
         {"o4", "B", {"R"}},
         {"o5", "A", {"Q"}},
         {"o7", "B"},
         {"o8", "A", {"R"}},
         {"o10", "B", {"R"}},
         {"z", "Z"}},
        {{"o0", "o1"},
         {"o1", "o3"},
         {"o2", "o3"},
         {"o5", "o2", 1},
         {"o3", "o4"},
         {"o4", "o7"},
         {"o5", "o8"},
         {"o8", "o5", 1},
         {"o7", "o8"},
         {"o8", "z"},
         {"o10", "z"}},
        "z"},
       10,
       {{"o0", 0},
        {"o1", 3},
        {"o10", 2},
        {"o2", 4},
        {"o3", 7},
        {"o4", 11},
        {"o5", 12},
        {"o7", 14},
        {"o8", 19},
        {"z", 21}},
       {false, /*runs=*/1, /*abandonedRuns=*/0, /*lastResort=*/false,
        /*placementRaises=*/1, /*tableRebuilds=*/1}},
      // The recurrence o0 -> o4 -> o0 gives II 4 after the first solve and
      // the II bound 4 + 5. The first run raises the II five times, up to
      // the bound, without placing everything and is given up; the second
      // run starts at the bound and needs no raise.
      {"run abandoned at the II bound",
       {{{"A", 2}, {"B", 2}, {"Z", 0}},
        {{"R", 2}, {"Q", 1}},
        {{"o0", "A", {"Q"}},
         {"o1", "A", {"R"}},
         {"o2", "A", {"R"}},
         {"o3", "B", {"Q"}},
         {"o4", "B", {"R"}},
         {"z", "Z"}},
        {{"o0", "o4"},
         {"o4", "o0", 1},
         {"o1", "o3"},
         {"o2", "o3"},
         {"o3", "o4"},
         {"o4", "z"}},
        "z"},
       9,
       {{"o0", 0}, {"o1", 0}, {"o2", 0}, {"o3", 2}, {"o4", 4}, {"z", 6}},
       {false, /*runs=*/2, /*abandonedRuns=*/1, /*lastResort=*/false,
        /*placementRaises=*/5, /*tableRebuilds=*/0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    detail::ModuloTrace trace;
    expectSchedule(c.def, c.ii, c.startTimes, /*checked=*/true,
                   detail::ModuloRules::FullOnly, &trace);
    EXPECT_FALSE(trace.plainRuleReturned);
    EXPECT_EQ(trace.runs, c.trace.runs);
    EXPECT_EQ(trace.abandonedRuns, c.trace.abandonedRuns);
    EXPECT_EQ(trace.lastResort, c.trace.lastResort);
    EXPECT_EQ(trace.placementRaises, c.trace.placementRaises);
    EXPECT_EQ(trace.tableRebuilds, c.trace.tableRebuilds);
    // The full rule's schedules verify by construction.
    EXPECT_EQ(trace.rejectedSchedules, 0u);
  }
}

//===----------------------------------------------------------------------===//
// Randomized problems
//===----------------------------------------------------------------------===//

/// A random problem: up to `maxOps` operations on up to 3 operator types and 3
/// resource types (one without a limit), forward dependences without
/// distance, backward ones with a distance, and a dependence to the sink z
/// from every operation that has no other successor.
static ProblemDef makeRandomProblem(std::mt19937 &rng, unsigned maxOps = 9) {
  auto pick = [&](unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  ProblemDef def;
  unsigned oprCount = pick(1, 3);
  for (unsigned i = 0; i < oprCount; ++i)
    def.latencies.push_back({"O" + std::to_string(i), pick(1, 3)});
  def.latencies.push_back({"Z", pick(0, 1)});
  std::vector<std::string> resources = {"R0", "R1", "U"};
  def.limits = {{"R0", pick(1, 3)}, {"R1", pick(1, 2)}, {"U", std::nullopt}};

  unsigned n = pick(2, maxOps);
  for (unsigned i = 0; i < n; ++i) {
    OpDef o{"o" + std::to_string(i),
            "O" + std::to_string(pick(0, oprCount - 1))};
    unsigned kind = pick(0, 9);
    if (kind < 5)
      o.resources = {resources[pick(0, 1)]};
    else if (kind < 7)
      o.resources = {resources[pick(0, 2)], resources[pick(0, 2)]};
    def.ops.push_back(o);
  }
  def.ops.push_back({"z", "Z"});

  std::vector<bool> hasSuccessor(n, false);
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = i + 1; j < n; ++j) {
      if (pick(0, 3) == 0) {
        def.deps.push_back({def.ops[i].name, def.ops[j].name});
        hasSuccessor[i] = true;
      }
      if (pick(0, 9) == 0)
        def.deps.push_back({def.ops[j].name, def.ops[i].name, pick(1, 2)});
    }
  }
  for (unsigned i = 0; i < n; ++i)
    if (!hasSuccessor[i])
      def.deps.push_back({def.ops[i].name, "z"});
  def.lastOp = "z";
  return def;
}

TEST_F(ModuloSchedulerTest, RandomizedSchedulesVerify) {
  // Each problem goes through the plain rule first, as the public entry
  // point does, and through the full rule alone.
  for (detail::ModuloRules rule :
       {detail::ModuloRules::PlainFirst, detail::ModuloRules::FullOnly}) {
    bool fullOnly = rule == detail::ModuloRules::FullOnly;
    SCOPED_TRACE(fullOnly ? "full rule only" : "plain rule first");
    std::mt19937 rng(20261222);
    unsigned scheduled = 0, plainReturned = 0;
    for (unsigned seed = 0; seed < 400; ++seed) {
      SCOPED_TRACE("problem " + std::to_string(seed));
      ProblemDef def = makeRandomProblem(rng);
      std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
      ASSERT_TRUE(prob);
      ASSERT_TRUE(succeeded(prob->check()));
      detail::ModuloTrace trace;
      if (failed(detail::scheduleSimplex(*prob, op("z"), rule, &trace))) {
        // A failure is reported once and writes nothing.
        EXPECT_EQ(takeDiagnostics().size(), 1u);
        EXPECT_EQ(prob->getInitiationInterval(), std::nullopt);
        continue;
      }
      ++scheduled;
      plainReturned += trace.plainRuleReturned;
      EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
      expectVerifies(*prob);
      expectValidModuloSchedule(*prob);
    }
    // Every problem is feasible and passes `check()`, so every one is
    // scheduled: the last run succeeds where the placement heuristic fails.
    EXPECT_EQ(scheduled, 400u);
    // Both rules give many of the schedules.
    if (fullOnly)
      EXPECT_EQ(plainReturned, 0u);
    else
      EXPECT_TRUE(plainReturned > 100u && plainReturned < 380u)
          << plainReturned;
  }
}

TEST_F(ModuloSchedulerTest, RandomizedLargerProblemsAllSchedule) {
  // Problems of up to 40 operations, where the least-slack placement now and
  // then traps an operation between a full slot and a fixed successor; the
  // last run still schedules every one of them.
  std::mt19937 rng(7);
  for (unsigned seed = 0; seed < 1000; ++seed) {
    SCOPED_TRACE("problem " + std::to_string(seed));
    ProblemDef def = makeRandomProblem(rng, /*maxOps=*/40);
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
    ASSERT_TRUE(prob);
    ASSERT_TRUE(succeeded(prob->check()));
    ASSERT_TRUE(succeeded(scheduleSimplex(*prob, op("z"))));
    EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
    expectValidModuloSchedule(*prob);
  }
}

//===----------------------------------------------------------------------===//
// Cost independent of the numbers
//===----------------------------------------------------------------------===//

TEST_F(ModuloSchedulerTest, ReservationTableStoresOnlyOccupiedSlots) {
  // However many steps are probed or tried, the table holds what is entered.
  std::unique_ptr<ModuloProblem> prob = buildModuloProblem(tableProblem(2));
  ModuloReservationTable table(*prob, 1000,
                               ReservationRule::EveryLimitedResourceType);
  ASSERT_TRUE(succeeded(table.enter(op("a"), 5)));
  ASSERT_TRUE(succeeded(table.enter(op("b"), 5)));
  for (unsigned step = 0; step < 1000; ++step) {
    (void)table.fits(op("c"), step);
    if (succeeded(table.enter(op("c"), step)))
      table.release(op("c"));
  }
  EXPECT_EQ(table.getNumOccupiedSlots(), 1u);
  // e reserves R only (U has no limit); d reserves S.
  ASSERT_TRUE(succeeded(table.enter(op("d"), 5)));
  ASSERT_TRUE(succeeded(table.enter(op("e"), 6)));
  EXPECT_EQ(table.getNumOccupiedSlots(), 3u);
  table.release(op("a"));
  EXPECT_EQ(table.getNumOccupiedSlots(), 3u);
  table.release(op("b"));
  table.release(op("d"));
  table.release(op("e"));
  EXPECT_EQ(table.getNumOccupiedSlots(), 0u);
}

/// Shapes whose placement meets a long latency, with the latency of type
/// L given.
static ProblemDef makeLongLatencyProblem(unsigned shape, unsigned latency) {
  switch (shape) {
  case 0:
    // a and b share R, and the recurrence of distance 2 makes b start
    // exactly `latency` after a, in a's slot under the first II: every
    // other step of b's window breaks the recurrence, until the II rises.
    return {{{"L", latency}},
            {{"R", 1}},
            {{"a", "L", {"R"}}, {"b", "L", {"R"}}},
            {{"a", "b"}, {"b", "a", 2}},
            "b"};
  case 1:
    // A recurrence of distance 1 through a long and a short operation on
    // one resource: the first solve raises the II past the latency.
    return {{{"L", latency}, {"S", 1}},
            {{"R", 1}},
            {{"a", "L", {"R"}}, {"b", "S", {"R"}}},
            {{"a", "b"}, {"b", "a", 1}},
            "b"};
  case 2:
    // Shape 1 with a's first resource type U, which admits no operation:
    // placing a tries no step and raises the II at once.
    return {{{"L", latency}, {"S", 1}},
            {{"U", std::nullopt}, {"R", 1}},
            {{"a", "L", {"U", "R"}}, {"b", "S", {"R"}}},
            {{"a", "b"}, {"b", "a", 1}},
            "b"};
  default:
    // A long producer and three short users of one resource, the
    // recurrence closing from a user back to the producer.
    return {{{"L", latency}, {"S", 1}, {"Z", 0}},
            {{"R", 1}},
            {{"a", "L", {"R"}},
             {"b", "S", {"R"}},
             {"c", "S", {"R"}},
             {"d", "S", {"R"}},
             {"z", "Z"}},
            {{"a", "b"},
             {"a", "c"},
             {"b", "d"},
             {"c", "z"},
             {"d", "z"},
             {"b", "a", 2},
             {"d", "a", 1}},
            "z"};
  }
}

TEST_F(ModuloSchedulerTest, CandidateSearchCostIsIndependentOfLatencies) {
  // The placement's slot probes and fixes (each a re-solve) are the same for
  // a latency of 2 and of 2^24, under both rules.
  for (unsigned shape = 0; shape < 4; ++shape) {
    for (detail::ModuloRules rule :
         {detail::ModuloRules::PlainFirst, detail::ModuloRules::FullOnly}) {
      SCOPED_TRACE("shape " + std::to_string(shape) +
                   (rule == detail::ModuloRules::FullOnly ? ", full rule"
                                                          : ", plain first"));
      detail::ModuloTrace traces[2];
      for (unsigned large = 0; large < 2; ++large) {
        std::unique_ptr<ModuloProblem> prob = buildModuloProblem(
            makeLongLatencyProblem(shape, large ? 1u << 24 : 2u));
        ASSERT_TRUE(succeeded(prob->check()));
        Operation *lastOp = prob->getOperations().back();
        ASSERT_TRUE(succeeded(
            detail::scheduleSimplex(*prob, lastOp, rule, &traces[large])));
        expectVerifies(*prob);
        EXPECT_GT(*prob->getInitiationInterval(), large ? 1u << 24 : 2u);
      }
      EXPECT_GT(traces[0].candidateFixes, 0u);
      EXPECT_EQ(traces[1].slotProbes, traces[0].slotProbes);
      EXPECT_EQ(traces[1].candidateFixes, traces[0].candidateFixes);
    }
  }
}

TEST_F(ModuloSchedulerTest, CandidateSearchCostIsIndependentOfTheIIAfterPivots) {
  // Four operations of one long operator type on a resource of limit 1 (c
  // also on a second, wide one), with recurrences through b of distance 1.
  // Fixes in the placement fail after the solve has pivoted, at a row that
  // nothing repairs, and the next steps fail alike: the search passes over
  // them at once, so a latency of 2^24 costs the fixes that one of 2^10
  // costs (a latency of 2 gives other IIs along the way).
  auto makeProblem = [](unsigned latency) -> ProblemDef {
    return {{{"L", latency}},
            {{"R", 1}, {"U", unsigned(INT_MAX)}},
            {{"a", "L"}, {"b", "L", {"R"}}, {"c", "L", {"U", "R"}},
             {"d", "L", {"R"}}},
            {{"d", "a"},
             {"b", "a"},
             {"c", "a"},
             {"b", "b"},
             {"c", "d"},
             {"b", "b", 1},
             {"d", "b", 1},
             {"c", "b"},
             {"b", "a", 0}},
            "a"};
  };
  for (detail::ModuloRules rule :
       {detail::ModuloRules::PlainFirst, detail::ModuloRules::FullOnly}) {
    SCOPED_TRACE(rule == detail::ModuloRules::FullOnly ? "full rule"
                                                       : "plain first");
    detail::ModuloTrace traces[2];
    for (unsigned large = 0; large < 2; ++large) {
      std::unique_ptr<ModuloProblem> prob =
          buildModuloProblem(makeProblem(large ? 1u << 24 : 1u << 10));
      ASSERT_TRUE(succeeded(prob->check()));
      ASSERT_TRUE(succeeded(
          detail::scheduleSimplex(*prob, op("a"), rule, &traces[large])));
      expectVerifies(*prob);
      EXPECT_GT(*prob->getInitiationInterval(), large ? 1u << 24 : 1u << 10);
    }
    EXPECT_GT(traces[0].candidateFixes, 0u);
    EXPECT_EQ(traces[1].slotProbes, traces[0].slotProbes);
    EXPECT_EQ(traces[1].candidateFixes, traces[0].candidateFixes);
  }
}

TEST_F(ModuloSchedulerTest, PassingOverCandidateStepsKeepsTheSchedules) {
  // Random problems with one operator type of a longer latency, so that
  // windows are long: the search that passes over runs of steps gives the
  // schedule, II and trace that trying every step gives, with fewer fixes.
  std::mt19937 rng(20261225);
  unsigned fixesEveryStep = 0, fixesPassingOver = 0;
  for (unsigned seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE("problem " + std::to_string(seed));
    ProblemDef def = makeRandomProblem(rng, /*maxOps=*/12);
    def.latencies[0].second =
        std::uniform_int_distribution<int64_t>(20, 200)(rng);
    for (detail::ModuloRules rule :
         {detail::ModuloRules::PlainFirst, detail::ModuloRules::FullOnly}) {
      std::optional<unsigned> iis[2];
      StartTimes startTimes[2];
      detail::ModuloTrace traces[2];
      for (unsigned every = 0; every < 2; ++every) {
        std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
        ASSERT_TRUE(succeeded(prob->check()));
        ASSERT_TRUE(succeeded(detail::scheduleSimplex(
            *prob, op("z"), rule, &traces[every],
            every ? detail::CandidateSearch::EveryStep
                  : detail::CandidateSearch::PassOverUnchangedFailures)));
        iis[every] = prob->getInitiationInterval();
        startTimes[every] = getStartTimes(*prob);
      }
      EXPECT_EQ(iis[0], iis[1]);
      EXPECT_EQ(startTimes[0], startTimes[1]);
      EXPECT_EQ(traces[0].plainRuleReturned, traces[1].plainRuleReturned);
      EXPECT_EQ(traces[0].runs, traces[1].runs);
      EXPECT_EQ(traces[0].placementRaises, traces[1].placementRaises);
      EXPECT_EQ(traces[0].tableRebuilds, traces[1].tableRebuilds);
      EXPECT_LE(traces[0].candidateFixes, traces[1].candidateFixes);
      fixesPassingOver += traces[0].candidateFixes;
      fixesEveryStep += traces[1].candidateFixes;
    }
  }
  // The runs were there to pass over.
  EXPECT_LT(fixesPassingOver, fixesEveryStep);
}

TEST_F(ModuloSchedulerTest, PlainRuleStopsAtAStepBeyondTheTableausRange) {
  // b's recurrence gives II 1024; a, b and c share R of limit 1, and the
  // chains a -> z and b -> c -> z put z at step 2^31 - 1. In the plain run
  // the second of an operation's 1024 candidate steps already lies beyond
  // the tableau's range: the fix there reports the overflow, which ends the
  // run (the other 1022 steps would each fail alike). The full rule then
  // fails with the one diagnostic, as it does alone.
  ProblemDef def{{{"A", INT_MAX - 1}, {"B", 1024}, {"C", INT_MAX - 1024},
                  {"Z", 1}},
                 {{"R", 1}},
                 {{"a", "A", {"R"}}, {"b", "B", {"R"}}, {"c", "C", {"R"}},
                  {"z", "Z"}},
                 {{"b", "b", 1}, {"b", "c"}, {"a", "z"}, {"c", "z"}},
                 "z"};
  detail::ModuloTrace traces[2];
  for (detail::ModuloRules rule :
       {detail::ModuloRules::FullOnly, detail::ModuloRules::PlainFirst}) {
    bool plainFirst = rule == detail::ModuloRules::PlainFirst;
    SCOPED_TRACE(plainFirst ? "plain first" : "full rule");
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
    ASSERT_TRUE(succeeded(prob->check()));
    EXPECT_TRUE(failed(
        detail::scheduleSimplex(*prob, op("z"), rule, &traces[plainFirst])));
    EXPECT_EQ(takeDiagnostics(),
              std::vector<std::string>{
                  "problem exceeds the 32-bit range of the simplex tableau"});
    EXPECT_EQ(prob->getInitiationInterval(), std::nullopt);
  }
  EXPECT_EQ(traces[1].runs, traces[0].runs);
  EXPECT_GT(traces[1].slotProbes, traces[0].slotProbes);
  EXPECT_LE(traces[1].slotProbes - traces[0].slotProbes, 3u);
}

} // namespace


TEST_F(ModuloSchedulerTest, RefusesATableauAboveItsMemoryLimit) {
  // A chain of 33,000 operations: 33,001 rows of 33,003 columns of 4 bytes
  // are a little above the limit of 4 GiB; the scheduler reports the size
  // once, names the scheduler that fits, and allocates nothing.
  constexpr unsigned n = 33000;
  Operation *containing = parse(makeOperationsIR(n));
  ASSERT_TRUE(containing);
  ModuloProblem prob(containing);
  insertAllOperations(prob);
  Problem::OperatorType opr = prob.getOrInsertOperatorType("unit");
  prob.setLatency(opr, 1);
  llvm::ArrayRef<Operation *> ops = prob.getOperations();
  for (unsigned i = 0; i < n; ++i) {
    prob.setLinkedOperatorType(ops[i], opr);
    if (i + 1 < n) {
      ASSERT_TRUE(mlir::succeeded(
          prob.insertDependence(detail::Dependence(ops[i], ops[i + 1]))));
    }
  }
  ASSERT_TRUE(mlir::succeeded(prob.check()));
  auto peakKiB = [] {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  };
  long before = peakKiB();
  EXPECT_TRUE(mlir::failed(scheduleSimplex(prob, ops.back())));
  EXPECT_LT(peakKiB() - before, 1L << 20) << "more than 1 GiB allocated";
  std::vector<std::string> diagnostics = takeDiagnostics();
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0],
            "the simplex tableau of this problem would take 4155 MiB (33001 "
            "rows x 33003 columns), above its limit of 4096 MiB; "
            "scheduler=sdc schedules problems of this size");
  EXPECT_FALSE(prob.getInitiationInterval().has_value());
}
