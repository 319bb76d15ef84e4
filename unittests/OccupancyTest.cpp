//===- OccupancyTest.cpp - Resources held for several steps ---------------===//
//
// An operation that starts at t holds one unit of each of its resource types
// for the type's occupancy: steps t .. t + occupancy - 1, or in a modulo
// schedule slots (t + k) mod II. The oracle below counts those units step
// by step, and searches every start time within a small horizon, so that
// `verify()`, the schedulers and the resource bound are held against first
// principles rather than against each other.
//
//===----------------------------------------------------------------------===//

#include "TestUtilities.h"

#ifdef MORVA_HAVE_OPTIMAL_MODULO_TESTS
#include "scheduling/OptimalModulo.h"
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

/// A resource type of a test problem.
struct ResourceDef {
  unsigned limit;
  unsigned occupancy;
};

/// A dependence src -> dst with a distance (0 in acyclic problems).
struct EdgeDef {
  unsigned src;
  unsigned dst;
  unsigned distance = 0;
};

/// A small problem: operations o0 .. o(n-1) with latencies and at most one
/// resource type each (an index into `resources`, or none), and a sink "z"
/// of latency 0 without resources after every operation.
struct OccupancyDef {
  std::vector<unsigned> latencies;
  std::vector<std::optional<unsigned>> uses;
  std::vector<ResourceDef> resources;
  std::vector<EdgeDef> edges;
};

/// Whether `starts` (one per operation of `def`, the sink excluded) meets
/// every dependence with a distance, at `ii` when given, and holds no more
/// units of a type in one step (one slot, with `ii`) than its limit: each
/// user adds one unit to each of its occupancy's steps, counted one by one.
static bool holdsByCounting(const OccupancyDef &def,
                            const std::vector<unsigned> &starts,
                            std::optional<unsigned> ii) {
  for (const EdgeDef &e : def.edges) {
    uint64_t shift = ii ? uint64_t(e.distance) * *ii : 0;
    if (uint64_t(starts[e.src]) + def.latencies[e.src] >
        uint64_t(starts[e.dst]) + shift)
      return false;
  }
  for (unsigned r = 0; r < def.resources.size(); ++r) {
    std::map<uint64_t, unsigned> units;
    for (unsigned op = 0; op < starts.size(); ++op) {
      if (def.uses[op] != r)
        continue;
      for (unsigned k = 0; k < def.resources[r].occupancy; ++k) {
        uint64_t step = uint64_t(starts[op]) + k;
        if (++units[ii ? step % *ii : step] > def.resources[r].limit)
          return false;
      }
    }
  }
  return true;
}

/// Calls `visit` with every vector of start times in [0, horizon) until it
/// returns true; returns whether it did.
static bool anyStartTimes(unsigned count, unsigned horizon,
                          const std::function<bool(std::vector<unsigned> &)>
                              &visit) {
  std::vector<unsigned> starts(count, 0);
  for (;;) {
    if (visit(starts))
      return true;
    unsigned i = 0;
    for (; i < count && ++starts[i] == horizon; ++i)
      starts[i] = 0;
    if (i == count)
      return false;
  }
}

/// The least II at which some start times within `horizon` hold.
static std::optional<unsigned> findLeastII(const OccupancyDef &def,
                                           unsigned maxII, unsigned horizon) {
  for (unsigned ii = 1; ii <= maxII; ++ii)
    if (anyStartTimes(def.latencies.size(), horizon,
                      [&](std::vector<unsigned> &starts) {
                        return holdsByCounting(def, starts, ii);
                      }))
      return ii;
  return std::nullopt;
}

/// Small random problems of 2 to 4 operations over one or two resource
/// types with occupancies of 1 to 5 (often above the II), forward
/// dependences and, when `cyclic`, one back edge of distance 1 or 2.
static std::vector<OccupancyDef> makeRandomProblems(unsigned count,
                                                    bool cyclic,
                                                    unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  std::vector<OccupancyDef> problems;
  for (unsigned p = 0; p < count; ++p) {
    OccupancyDef def;
    unsigned n = pick(2, 4);
    unsigned types = pick(1, 2);
    for (unsigned r = 0; r < types; ++r)
      def.resources.push_back({pick(1, 2), pick(1, 5)});
    for (unsigned op = 0; op < n; ++op) {
      def.latencies.push_back(pick(1, 3));
      def.uses.push_back(pick(0, 3) == 0 ? std::nullopt
                                         : std::optional<unsigned>(
                                               pick(0, types - 1)));
    }
    for (unsigned dst = 1; dst < n; ++dst)
      for (unsigned src = 0; src < dst; ++src)
        if (pick(0, 2) == 0)
          def.edges.push_back({src, dst, 0});
    if (cyclic && n >= 2)
      def.edges.push_back({n - 1, pick(0, n - 2), pick(1, 2)});
    problems.push_back(std::move(def));
  }
  return problems;
}

class OccupancyTest : public SchedulingTest {
protected:
  /// Builds `def` as a problem of class `ProblemT`, with the sink "z" as
  /// its last registered operation.
  template <typename ProblemT>
  std::unique_ptr<ProblemT> build(const OccupancyDef &def) {
    std::string ir = "\"test.problem\"() ({\n";
    for (unsigned op = 0; op < def.latencies.size(); ++op)
      ir += "  \"test.op\"() {name = \"o" + std::to_string(op) +
            "\"} : () -> ()\n";
    ir += "  \"test.op\"() {name = \"z\"} : () -> ()\n}) : () -> ()\n";
    Operation *containing = parse(ir);
    if (!containing)
      return nullptr;
    auto prob = std::make_unique<ProblemT>(containing);
    insertAllOperations(*prob);
    std::vector<Problem::ResourceType> types;
    for (unsigned r = 0; r < def.resources.size(); ++r) {
      types.push_back(prob->getOrInsertResourceType("r" + std::to_string(r)));
      prob->setLimit(types.back(), def.resources[r].limit);
      prob->setOccupancy(types.back(), def.resources[r].occupancy);
    }
    for (unsigned op = 0; op <= def.latencies.size(); ++op) {
      std::string name = op < def.latencies.size() ? "o" + std::to_string(op)
                                                   : std::string("z");
      Problem::OperatorType opr = prob->getOrInsertOperatorType(name);
      prob->setLatency(opr, op < def.latencies.size() ? def.latencies[op] : 0);
      prob->setLinkedOperatorType(this->op(name), opr);
      if (op < def.latencies.size() && def.uses[op])
        prob->setLinkedResourceTypes(this->op(name), {types[*def.uses[op]]});
    }
    for (const EdgeDef &e : def.edges) {
      // An acyclic class has no distances: the back edges are left out.
      if (!std::is_base_of_v<CyclicProblem, ProblemT> && e.distance)
        continue;
      detail::Dependence dep(op("o" + std::to_string(e.src)),
                             op("o" + std::to_string(e.dst)));
      EXPECT_TRUE(succeeded(prob->insertDependence(dep)));
      if constexpr (std::is_base_of_v<CyclicProblem, ProblemT>)
        if (e.distance)
          prob->setDistance(dep, e.distance);
    }
    for (unsigned op = 0; op < def.latencies.size(); ++op)
      EXPECT_TRUE(succeeded(prob->insertDependence(detail::Dependence(
          this->op("o" + std::to_string(op)), this->op("z")))));
    return prob;
  }

  /// Writes `starts` and the sink's earliest start into `prob`.
  void setStarts(Problem &prob, const OccupancyDef &def,
                 const std::vector<unsigned> &starts) {
    unsigned sink = 0;
    for (unsigned op = 0; op < starts.size(); ++op) {
      prob.setStartTime(this->op("o" + std::to_string(op)), starts[op]);
      sink = std::max(sink, starts[op] + def.latencies[op]);
    }
    prob.setStartTime(op("z"), sink);
  }

  /// The start times of the operations of `def` (the sink excluded).
  std::vector<unsigned> readStarts(Problem &prob, const OccupancyDef &def) {
    std::vector<unsigned> starts;
    for (unsigned op = 0; op < def.latencies.size(); ++op)
      starts.push_back(
          prob.getStartTime(this->op("o" + std::to_string(op))).value_or(0));
    return starts;
  }
};

// check() rejects an occupancy of 0 and nothing else; the property is
// listed only where it was set.
TEST_F(OccupancyTest, CheckRejectsZeroOccupancy) {
  OccupancyDef def{{1}, {0}, {{1, 0}}, {}};
  auto prob = build<ModuloProblem>(def);
  ASSERT_TRUE(prob);
  EXPECT_TRUE(failed(prob->check()));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>{"Resource type 'r0' has zero occupancy."});

  Problem::ResourceType r0 = prob->getOrInsertResourceType("r0");
  prob->setOccupancy(r0, 3);
  EXPECT_TRUE(succeeded(prob->check()));
  EXPECT_EQ(prob->SharedOperatorsProblem::getProperties(r0),
            (PropertyList{{"limit", "1"}, {"occupancy", "3"}}));

  Problem::ResourceType unset = prob->getOrInsertResourceType("unset");
  EXPECT_EQ(prob->getOccupancy(unset), 1u);
  EXPECT_TRUE(prob->SharedOperatorsProblem::getProperties(unset).empty());
}

// The oversubscribed step or slot that verify() names, and the units it
// counts there, for hand-made schedules of one type with limit 1.
TEST_F(OccupancyTest, VerifyNamesTheFirstOversubscribedStepOrSlot) {
  struct Case {
    const char *what;
    unsigned occupancy;
    std::optional<unsigned> ii;
    std::vector<unsigned> starts;
    /// Empty when the schedule holds.
    std::string message;
  };
  const Case cases[] = {
      // Steps 0-2 and 3-5 are disjoint.
      {"back to back", 3, std::nullopt, {0, 3}, ""},
      // The second starts in the last step of the first.
      {"one step of overlap", 3, std::nullopt, {0, 2},
       "Resource type 'r0' is oversubscribed.\n  time step: 2\n"
       "  #operations: 2\n  limit: 1"},
      // II 4: slots {0,1} and {2,3}.
      {"two in four slots", 2, 4u, {0, 2}, ""},
      // II 4: slots {3,0} wrap onto slot 0 of the other.
      {"wrapping window", 2, 4u, {0, 3},
       "Resource type 'r0' is oversubscribed.\n  congruence class: 0\n"
       "  #operations: 2\n  limit: 1"},
      // Occupancy 5 over II 4 holds slot 1 twice: one operation alone
      // overlaps itself across iterations.
      {"overlapping itself", 5, 4u, {1, 9},
       "Resource type 'r0' is oversubscribed.\n  congruence class: 1\n"
       "  #operations: 2\n  limit: 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OccupancyDef def{{1, 1}, {0, 0}, {{1, c.occupancy}}, {}};
    if (c.what == std::string("overlapping itself"))
      def = OccupancyDef{{1}, {0}, {{1, c.occupancy}}, {}};
    std::unique_ptr<SharedOperatorsProblem> prob;
    if (c.ii) {
      auto modulo = build<ModuloProblem>(def);
      ASSERT_TRUE(modulo);
      modulo->setInitiationInterval(*c.ii);
      prob = std::move(modulo);
    } else {
      prob = build<SharedOperatorsProblem>(def);
    }
    ASSERT_TRUE(prob && succeeded(prob->check()));
    std::vector<unsigned> starts = c.starts;
    starts.resize(def.latencies.size());
    setStarts(*prob, def, starts);
    EXPECT_EQ(succeeded(prob->verify()), c.message.empty());
    std::vector<std::string> expected;
    if (!c.message.empty())
      expected.push_back(c.message);
    EXPECT_EQ(takeDiagnostics(), expected);
  }
}

// verify() accepts exactly the schedules that the step-by-step count
// accepts, on every start-time vector of small random problems.
TEST_F(OccupancyTest, VerifyAgreesWithCounting) {
  unsigned index = 0;
  for (const OccupancyDef &def : makeRandomProblems(40, true, 7)) {
    SCOPED_TRACE("problem " + std::to_string(index++));
    for (unsigned ii : {2u, 3u, 5u}) {
      auto prob = build<ModuloProblem>(def);
      ASSERT_TRUE(prob && succeeded(prob->check()));
      prob->setInitiationInterval(ii);
      anyStartTimes(def.latencies.size(), 6,
                    [&](std::vector<unsigned> &starts) {
                      setStarts(*prob, def, starts);
                      bool holds = holdsByCounting(def, starts, ii);
                      EXPECT_EQ(succeeded(prob->verify()), holds)
                          << "II " << ii;
                      takeDiagnostics();
                      return ::testing::Test::HasFailure();
                    });
    }
    auto shared = build<SharedOperatorsProblem>(def);
    ASSERT_TRUE(shared && succeeded(shared->check()));
    anyStartTimes(def.latencies.size(), 6, [&](std::vector<unsigned> &starts) {
      setStarts(*shared, def, starts);
      // Without an II the back edge does not constrain.
      OccupancyDef acyclic = def;
      llvm::erase_if(acyclic.edges,
                     [](const EdgeDef &e) { return e.distance != 0; });
      EXPECT_EQ(succeeded(shared->verify()),
                holdsByCounting(acyclic, starts, std::nullopt));
      takeDiagnostics();
      return ::testing::Test::HasFailure();
    });
  }
}

// The resource bound counts every unit that the uses hold: ceil(uses x
// occupancy / limit), which also covers one operation overlapping itself.
TEST_F(OccupancyTest, ResourceBoundCountsHeldUnits) {
  struct Case {
    const char *what;
    unsigned users;
    ResourceDef resource;
    unsigned bound;
  };
  const Case cases[] = {
      {"pipelined", 3, {2, 1}, 2},
      {"two dividers of four steps", 2, {1, 4}, 8},
      {"one operation longer than the II", 1, {1, 5}, 5},
      {"shared by two units", 3, {2, 3}, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OccupancyDef def;
    def.resources.push_back(c.resource);
    for (unsigned op = 0; op < c.users; ++op) {
      def.latencies.push_back(1);
      def.uses.push_back(0u);
    }
    auto prob = build<ModuloProblem>(def);
    ASSERT_TRUE(prob && succeeded(prob->check()));
    EXPECT_EQ(computeResourceMII(*prob), c.bound);
    FailureOr<IIBounds> bounds = explainIIBounds(*prob);
    ASSERT_TRUE(succeeded(bounds) && bounds->resource);
    EXPECT_EQ(bounds->resourceMII, c.bound);
    EXPECT_EQ(bounds->resource->occupancy, c.resource.occupancy);
    // The bound is reached: the oracle finds a schedule at it and none
    // below.
    EXPECT_EQ(findLeastII(def, c.bound + 2, 12), c.bound);
  }
}

// The SDC scheduler of shared operators honours occupancy: its schedules
// hold by counting, on small random problems.
TEST_F(OccupancyTest, SharedOperatorsSDCHonoursOccupancy) {
  unsigned index = 0;
  for (const OccupancyDef &def : makeRandomProblems(60, false, 11)) {
    SCOPED_TRACE("problem " + std::to_string(index++));
    auto prob = build<SharedOperatorsProblem>(def);
    ASSERT_TRUE(prob && succeeded(prob->check()));
    ASSERT_TRUE(succeeded(scheduleSDC(*prob, op("z"))));
    EXPECT_TRUE(holdsByCounting(def, readStarts(*prob, def), std::nullopt));
    EXPECT_TRUE(succeeded(prob->verify()));
    EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
  }
}

// The SDC modulo scheduler honours occupancy, at an II no smaller than the
// least that the exhaustive search finds.
TEST_F(OccupancyTest, ModuloSDCHonoursOccupancy) {
  unsigned index = 0;
  for (const OccupancyDef &def : makeRandomProblems(60, true, 13)) {
    SCOPED_TRACE("problem " + std::to_string(index++));
    auto prob = build<ModuloProblem>(def);
    ASSERT_TRUE(prob && succeeded(prob->check()));
    ASSERT_TRUE(succeeded(scheduleSDC(*prob, op("z"))))
        << ::testing::PrintToString(takeDiagnostics());
    unsigned ii = *prob->getInitiationInterval();
    EXPECT_TRUE(holdsByCounting(def, readStarts(*prob, def), ii));
    EXPECT_TRUE(succeeded(prob->verify()))
        << ::testing::PrintToString(takeDiagnostics());
    // A horizon that holds the schedule found, so that the search finds
    // one at its II at the latest.
    std::vector<unsigned> starts = readStarts(*prob, def);
    unsigned horizon = std::max(8u, *llvm::max_element(starts) + 1);
    std::optional<unsigned> least = findLeastII(def, ii, horizon);
    ASSERT_TRUE(least);
    EXPECT_GE(ii, *least);
    EXPECT_GE(*least, computeResourceMII(*prob));
    EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
  }
}

// A larger modulo problem where many operations share few units: the
// placement must skip over windows of full slots and still hold.
TEST_F(OccupancyTest, ModuloSDCPacksLongHoldings) {
  OccupancyDef def;
  def.resources = {{2, 3}, {1, 2}};
  for (unsigned op = 0; op < 12; ++op) {
    def.latencies.push_back(1 + op % 3);
    def.uses.push_back(op % 4 == 3 ? 1u : 0u);
    if (op > 0 && op % 2 == 0)
      def.edges.push_back({op - 1, op, 0});
  }
  def.edges.push_back({11, 0, 1});
  auto prob = build<ModuloProblem>(def);
  ASSERT_TRUE(prob && succeeded(prob->check()));
  ASSERT_TRUE(succeeded(scheduleSDC(*prob, op("z"))));
  unsigned ii = *prob->getInitiationInterval();
  // Nine users of 3 steps on 2 units need 14 slots; three of 2 on one, 6.
  EXPECT_GE(ii, 14u);
  EXPECT_TRUE(holdsByCounting(def, readStarts(*prob, def), ii));
  EXPECT_TRUE(succeeded(prob->verify()));
}

// The simplex schedulers model a unit held in the start step only and
// refuse a longer occupancy instead of ignoring it; an occupancy set to 1
// changes nothing.
TEST_F(OccupancyTest, SimplexSchedulersRefuseLongerOccupancy) {
  const std::string refusal = "Resource type 'r0' has occupancy 2; this "
                              "scheduler supports an occupancy of 1 only.";
  OccupancyDef def{{1, 1}, {0, 0}, {{1, 2}}, {{0, 1, 0}}};
  auto shared = build<SharedOperatorsProblem>(def);
  ASSERT_TRUE(shared && succeeded(shared->check()));
  EXPECT_TRUE(failed(scheduleSimplex(*shared, op("z"))));
  EXPECT_EQ(takeDiagnostics(), std::vector<std::string>{refusal});
  auto modulo = build<ModuloProblem>(def);
  ASSERT_TRUE(modulo && succeeded(modulo->check()));
  EXPECT_TRUE(failed(scheduleSimplex(*modulo, op("z"))));
  EXPECT_EQ(takeDiagnostics(), std::vector<std::string>{refusal});

  def.resources[0].occupancy = 1;
  auto unit = build<ModuloProblem>(def);
  ASSERT_TRUE(unit && succeeded(unit->check()));
  EXPECT_TRUE(succeeded(scheduleSimplex(*unit, op("z"))));
  EXPECT_TRUE(succeeded(unit->verify()));
  EXPECT_EQ(unit->getInitiationInterval(), std::optional<unsigned>(2));
}

#ifdef MORVA_HAVE_OPTIMAL_MODULO_TESTS
// The exact scheduler's schedules hold by counting, and it proves the least
// II that the exhaustive search finds.
TEST_F(OccupancyTest, OptimalModuloProvesTheLeastII) {
  std::vector<OccupancyDef> problems = makeRandomProblems(40, true, 17);
  // Three users of 3 steps on 2 units need 5 slots, but the recurrence
  // packs them so tightly that two would share a unit too long: the least
  // II is 6, above MII 5.
  problems.push_back(OccupancyDef{{1, 1, 3},
                                  {0, 0, 0},
                                  {{2, 3}},
                                  {{0, 1, 0}, {1, 2, 0}, {2, 0, 1}}});
  unsigned index = 0, aboveMII = 0;
  for (const OccupancyDef &def : problems) {
    SCOPED_TRACE("problem " + std::to_string(index++));
    auto prob = build<ModuloProblem>(def);
    ASSERT_TRUE(prob && succeeded(prob->check()));
    OptimalModuloReport report;
    ASSERT_TRUE(succeeded(scheduleOptimalModulo(*prob, op("z"), {}, &report)))
        << ::testing::PrintToString(takeDiagnostics());
    unsigned ii = *prob->getInitiationInterval();
    EXPECT_TRUE(holdsByCounting(def, readStarts(*prob, def), ii));
    EXPECT_TRUE(succeeded(prob->verify()));
    std::vector<unsigned> starts = readStarts(*prob, def);
    unsigned horizon = std::max(8u, *llvm::max_element(starts) + 1);
    std::optional<unsigned> least = findLeastII(def, ii, horizon);
    ASSERT_TRUE(least);
    // Small enough to be decided: proven, and at the least II. An encoding
    // that counts too few held slots finds no valid schedule below and
    // proves nothing there.
    EXPECT_TRUE(report.proven);
    EXPECT_EQ(ii, *least);
    aboveMII += *least > std::max(computeResourceMII(*prob),
                                  *computeRecurrenceMII(*prob));
    EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
  }
  // Some problems need a proof beyond the bounds.
  EXPECT_GT(aboveMII, 0u);
}
#endif

} // namespace
