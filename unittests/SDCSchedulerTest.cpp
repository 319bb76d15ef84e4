//===- SDCSchedulerTest.cpp - Graph-engine schedulers and II bounds -------===//
//
// The schedulers on the difference-constraint engine, the engine itself and
// the lower bounds of the initiation interval: worked cases, the faults that
// only this engine's range can show, the cost of a fix, and seeded random
// problems of every class against the simplex schedulers and a Bellman-Ford
// oracle of the least schedule.
//
//===----------------------------------------------------------------------===//

#include "SDCEngine.h"
#include "TestUtilities.h"

#include <chrono>
#include <memory>
#include <random>
#include <set>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

/// An auxiliary dependence between operations o<src> and o<dst>.
struct Edge {
  unsigned src, dst, distance;
};

/// Operations o0 .. o<n-1>, each of its own operator type, with auxiliary
/// dependences only.
class SDCTest : public SchedulingTest {
protected:
  /// Registers the operations parsed by `parseOperations`, each with an
  /// operator type of its own latency, and the auxiliary dependences
  /// `edges` (their distances only on a cyclic problem).
  void build(Problem &prob, llvm::ArrayRef<unsigned> latencies,
             llvm::ArrayRef<Edge> edges) {
    insertAllOperations(prob);
    for (unsigned i = 0; i < latencies.size(); ++i) {
      Problem::OperatorType opr =
          prob.getOrInsertOperatorType("t" + std::to_string(i));
      prob.setLatency(opr, latencies[i]);
      prob.setLinkedOperatorType(ops[i], opr);
    }
    for (const Edge &e : edges) {
      detail::Dependence dep(ops[e.src], ops[e.dst]);
      ASSERT_TRUE(mlir::succeeded(prob.insertDependence(dep)));
      if (auto *cyclic = dynamic_cast<CyclicProblem *>(&prob))
        if (e.distance)
          cyclic->setDistance(dep, e.distance);
    }
  }

  /// Parses operations o0 .. o<n-1> into `ops`; returns the containing
  /// operation.
  Operation *parseOperations(unsigned n) {
    Operation *container = parse(makeOperationsIR(n));
    ops.clear();
    // Without operations the region has no block.
    if (!container->getRegion(0).empty())
      for (Operation &op : container->getRegion(0).front())
        ops.push_back(&op);
    return container;
  }

  std::vector<Operation *> ops;
};

/// A difference constraint t(dst) >= t(src) + weight of the oracles below.
struct Arc {
  unsigned src, dst;
  int64_t weight;
};

/// The least solution from all zeros of the `arcs` over `n` variables, by
/// Bellman-Ford; empty when it does not converge (a positive cycle).
std::optional<std::vector<int64_t>> longestFromZero(unsigned n,
                                                    llvm::ArrayRef<Arc> arcs) {
  std::vector<int64_t> times(n, 0);
  for (unsigned pass = 0; pass <= n; ++pass) {
    bool changed = false;
    for (const Arc &a : arcs)
      if (times[a.src] + a.weight > times[a.dst]) {
        times[a.dst] = times[a.src] + a.weight;
        changed = true;
      }
    if (!changed)
      return times;
  }
  return std::nullopt;
}

/// The smallest II at which the edges admit a schedule, by Bellman-Ford at
/// every candidate from 1 on; no II when even the sum of all latencies plus
/// one (more than any cycle ratio) fails.
std::optional<uint64_t> oracleRecurrenceMII(llvm::ArrayRef<unsigned> latencies,
                                            llvm::ArrayRef<Edge> edges) {
  uint64_t limit = 1;
  for (unsigned latency : latencies)
    limit += latency;
  for (uint64_t ii = 1; ii <= limit; ++ii) {
    std::vector<Arc> arcs;
    for (const Edge &e : edges)
      arcs.push_back({e.src, e.dst,
                      int64_t(latencies[e.src]) - int64_t(e.distance * ii)});
    if (longestFromZero(latencies.size(), arcs))
      return ii;
  }
  return std::nullopt;
}

TEST_F(SDCTest, RecurrenceMIIOfWorkedCases) {
  struct Case {
    const char *what;
    std::vector<unsigned> latencies;
    std::vector<Edge> edges;
    std::optional<unsigned> mii;
  };
  const Case cases[] = {
      {"no operations: 1", {}, {}, 1},
      {"no cycle: at least 1", {3, 2}, {{0, 1, 0}}, 1},
      {"self loop, latency 3 over distance 1", {3}, {{0, 0, 1}}, 3},
      {"self loop, latency 3 over distance 2, rounded up", {3}, {{0, 0, 2}}, 2},
      {"two-operation cycle: (2 + 1) / 1", {2, 1}, {{0, 1, 0}, {1, 0, 1}}, 3},
      {"the larger of two cycle ratios: 7 / 2 beats 3 / 1",
       {3, 4, 1},
       {{0, 1, 0}, {1, 0, 2}, {0, 2, 0}, {2, 0, 1}},
       4},
      {"two disjoint recurrences", {5, 2, 1}, {{0, 0, 1}, {1, 2, 0}, {2, 1, 1}},
       5},
      {"zero-latency cycle of distance 0 is fine", {0, 0}, {{0, 1, 0}, {1, 0, 0}},
       1},
      {"positive cycle of distance 0", {1, 0}, {{0, 1, 0}, {1, 0, 0}},
       std::nullopt},
      {"latency 0 over distance 0 beside a real recurrence",
       {0, 0, 6},
       {{0, 1, 0}, {1, 0, 0}, {1, 2, 0}, {2, 1, 4}},
       2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Operation *container = parseOperations(c.latencies.size());
    CyclicProblem prob(container);
    build(prob, c.latencies, c.edges);
    ASSERT_TRUE(mlir::succeeded(prob.check()));
    FailureOr<unsigned> mii = computeRecurrenceMII(prob);
    std::vector<std::string> diags = takeDiagnostics();
    if (c.mii) {
      ASSERT_TRUE(mlir::succeeded(mii));
      EXPECT_EQ(*mii, *c.mii);
      EXPECT_TRUE(diags.empty());
    } else {
      EXPECT_TRUE(mlir::failed(mii));
      EXPECT_EQ(diags, std::vector<std::string>{"problem is infeasible"});
    }
  }
}

TEST_F(SDCTest, RecurrenceMIIStopsAtItsDeadline) {
  // Two recurrences, 7 / 2 and 3 / 1 (worked above): MII 4. A deadline far
  // ahead changes nothing; one already past gives up before the graph is
  // built; an engine whose deadline passes during the search stops with a
  // T that is still a lower bound. Giving up is silent.
  Operation *container = parseOperations(3);
  CyclicProblem prob(container);
  build(prob, {3, 4, 1}, {{0, 1, 0}, {1, 0, 2}, {0, 2, 0}, {2, 0, 1}});
  ASSERT_TRUE(mlir::succeeded(prob.check()));
  auto now = std::chrono::steady_clock::now();
  bool timedOut = true;
  unsigned proven = 0;
  FailureOr<unsigned> mii = computeRecurrenceMII(
      prob, now + std::chrono::hours(1), timedOut, proven);
  ASSERT_TRUE(mlir::succeeded(mii));
  EXPECT_EQ(*mii, 4u);
  EXPECT_FALSE(timedOut);

  mii = computeRecurrenceMII(prob, now - std::chrono::seconds(1), timedOut,
                             proven);
  EXPECT_TRUE(mlir::failed(mii));
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(proven, 1u);
  EXPECT_TRUE(takeDiagnostics().empty());

  detail::SDCEngine engine(3);
  engine.addConstraint(0, 1, 3, 0);
  engine.addConstraint(1, 0, 4, 2);
  engine.addConstraint(0, 2, 3, 0);
  engine.addConstraint(2, 0, 1, 1);
  engine.finalize();
  engine.setDeadline(now - std::chrono::seconds(1));
  EXPECT_TRUE(mlir::failed(engine.solveForLeastT(1)));
  EXPECT_TRUE(engine.wasInterrupted());
  EXPECT_LE(engine.getT(), 4u);
  engine.setDeadline(now + std::chrono::hours(1));
  EXPECT_TRUE(mlir::succeeded(engine.solveForLeastT(1)));
  EXPECT_FALSE(engine.wasInterrupted());
  EXPECT_EQ(engine.getT(), 4u);
}

TEST_F(SDCTest, RecurrenceMIIMatchesBellmanFordSearch) {
  unsigned feasible = 0, infeasible = 0, above1 = 0;
  for (unsigned seed = 0; seed < 1500; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](unsigned n) { return unsigned(rng() % n); };
    unsigned n = 1 + pick(9);
    std::vector<unsigned> latencies;
    for (unsigned i = 0; i < n; ++i)
      latencies.push_back(pick(3) ? pick(6) : pick(40));
    // The problem stores an auxiliary dependence once per pair.
    std::vector<Edge> edges;
    std::set<std::pair<unsigned, unsigned>> pairs;
    for (unsigned k = pick(3 * n + 1); k > 0; --k) {
      Edge e{pick(n), pick(n), pick(4) ? pick(4) : 0};
      if (pairs.insert({e.src, e.dst}).second)
        edges.push_back(e);
    }

    SCOPED_TRACE("seed " + std::to_string(seed));
    Operation *container = parseOperations(n);
    CyclicProblem prob(container);
    build(prob, latencies, edges);
    FailureOr<unsigned> mii = computeRecurrenceMII(prob);
    std::optional<uint64_t> expected = oracleRecurrenceMII(latencies, edges);
    ASSERT_EQ(mlir::succeeded(mii), expected.has_value());
    if (expected) {
      ASSERT_EQ(*mii, *expected);
      ++feasible;
      above1 += *expected > 1;
    } else {
      ++infeasible;
    }
    takeDiagnostics();
  }
  // The comparison must have seen all three outcomes often.
  EXPECT_GT(feasible, 300u);
  EXPECT_GT(above1, 200u);
  EXPECT_GT(infeasible, 100u);
}

TEST_F(SDCTest, ResourceMIICountsEachUserOnce) {
  Operation *container = parseOperations(5);
  ModuloProblem prob(container);
  insertAllOperations(prob);
  Problem::ResourceType two = prob.getOrInsertResourceType("two");
  Problem::ResourceType one = prob.getOrInsertResourceType("one");
  Problem::ResourceType zero = prob.getOrInsertResourceType("zero");
  Problem::ResourceType unset = prob.getOrInsertResourceType("unset");
  prob.setLimit(two, 2);
  prob.setLimit(one, 1);
  prob.setLimit(zero, 0);

  // No limited resource: the bound is 1.
  EXPECT_EQ(computeResourceMII(prob), 1u);

  // Five users of "two", one listing it twice: ceil(5 / 2) = 3, not 6 / 2.
  for (unsigned i = 0; i < 5; ++i)
    prob.setLinkedResourceTypes(ops[i], {two, zero, unset});
  prob.setLinkedResourceTypes(ops[0], {two, two});
  EXPECT_EQ(computeResourceMII(prob), 3u);

  // Four users of "one" (ops 1 .. 4, twice on op 4) raise the bound to 4.
  for (unsigned i = 1; i < 5; ++i)
    prob.setLinkedResourceTypes(ops[i], {one, two});
  prob.setLinkedResourceTypes(ops[4], {one, one, two});
  EXPECT_EQ(computeResourceMII(prob), 4u);
}

//===----------------------------------------------------------------------===//
// Worked cases and range faults
//===----------------------------------------------------------------------===//

TEST_F(SDCTest, WorkedCasesAndRangeFaults) {
  constexpr unsigned big = 4000000000u;
  struct Case {
    const char *what;
    bool cyclic;
    std::vector<unsigned> latencies;
    std::vector<Edge> edges;
    unsigned lastOp;
    std::vector<unsigned> startTimes; // empty: the run fails
    std::optional<unsigned> ii = std::nullopt;
    std::string diagnostic = "";
    // The operation the diagnostic is on; -1 for the containing one.
    int diagnosticOp = -1;
  };
  const Case cases[] = {
      {"chain of latencies 2, 3, 1", false, {2, 3, 1}, {{0, 1, 0}, {1, 2, 0}},
       2, {0, 2, 5}},
      {"every operation at its earliest step, not only the last",
       false, {1, 4, 0}, {{0, 2, 0}, {1, 2, 0}}, 0, {0, 0, 4}},
      {"zero-latency cycle shares one step", false, {0, 0, 4},
       {{0, 1, 0}, {1, 0, 0}, {2, 0, 0}}, 1, {4, 4, 0}},
      {"distances are ignored by the base class", false, {2, 1},
       {{0, 1, 0}, {1, 0, 3}}, 1, {}, std::nullopt, "problem is infeasible"},
      {"positive self-dependence", false, {1}, {{0, 0, 0}}, 0, {},
       std::nullopt, "problem is infeasible"},
      {"start time beyond 32 bits", false, {big, big, 0},
       {{0, 1, 0}, {1, 2, 0}}, 2, {}, std::nullopt,
       "start time 8000000000 exceeds the unsigned 32-bit range", 2},
      {"start time just within 32 bits", false, {big, 294967295u, 0},
       {{0, 1, 0}, {1, 2, 0}}, 2, {0, big, 4294967295u}},
      {"the cyclic example", true, {2, 1}, {{0, 1, 0}, {1, 0, 1}}, 1, {0, 2},
       3u},
      {"least start times at the least II", true, {3, 1, 2},
       {{0, 0, 1}, {2, 1, 0}, {1, 0, 0}}, 0, {3, 2, 0}, 3u},
      {"II beyond 32 bits", true, {big, big},
       {{0, 1, 0}, {1, 0, 1}}, 1, {}, std::nullopt,
       "initiation interval 8000000000 exceeds the unsigned 32-bit range"},
      {"start + distance * II beyond 32 bits", true, {3000000000u, 0},
       {{0, 0, 1}, {0, 1, 2}}, 1, {}, std::nullopt,
       "schedule exceeds the unsigned 32-bit range of the cyclic precedence "
       "check"},
      {"positive cycle of distance 0", true, {0, 5},
       {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, 1, {}, std::nullopt,
       "problem is infeasible"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Operation *container = parseOperations(c.latencies.size());
    std::unique_ptr<Problem> owned =
        c.cyclic ? std::make_unique<CyclicProblem>(container)
                 : std::make_unique<Problem>(container);
    Problem &prob = *owned;
    auto *cyclic = dynamic_cast<CyclicProblem *>(&prob);
    build(prob, c.latencies, c.edges);
    // A start time from before the call, overwritten only on success.
    prob.setStartTime(ops[0], 77);
    LogicalResult result = cyclic ? scheduleSDC(*cyclic, ops[c.lastOp])
                                  : scheduleSDC(prob, ops[c.lastOp]);
    if (c.startTimes.empty()) {
      ASSERT_TRUE(mlir::failed(result));
      EXPECT_EQ(getStartTimes(prob),
                (std::map<std::string, unsigned>{{"o0", 77}}));
      if (cyclic) {
        EXPECT_FALSE(cyclic->getInitiationInterval());
      }
      ASSERT_EQ(diagnostics, std::vector<std::string>{c.diagnostic});
      EXPECT_EQ(diagnosticOps.front(), c.diagnosticOp < 0
                                           ? container->getLoc()
                                           : ops[c.diagnosticOp]->getLoc());
      takeDiagnostics();
      continue;
    }
    ASSERT_TRUE(mlir::succeeded(result));
    for (unsigned i = 0; i < c.startTimes.size(); ++i)
      EXPECT_EQ(prob.getStartTime(ops[i]), c.startTimes[i]) << "o" << i;
    if (cyclic) {
      EXPECT_EQ(cyclic->getInitiationInterval(), c.ii);
    }
    EXPECT_TRUE(mlir::succeeded(prob.verify()));
    EXPECT_TRUE(takeDiagnostics().empty());
  }
}

TEST_F(SDCTest, InputFaultsOfEveryClass) {
  // o2 is not registered; o1 has no operator type, o0's type no latency.
  Operation *container = parseOperations(3);
  auto fill = [&](Problem &prob) {
    prob.insertOperation(ops[0]);
    prob.insertOperation(ops[1]);
    Problem::OperatorType opr = prob.getOrInsertOperatorType("opr");
    prob.setLinkedOperatorType(ops[0], opr);
    ASSERT_TRUE(mlir::succeeded(prob.insertDependence({ops[1], ops[0]})));
    ASSERT_TRUE(mlir::succeeded(prob.insertDependence({ops[0], ops[1]})));
  };
  const std::string notLinked = "Operation is not linked to an operator type";
  Problem base(container);
  CyclicProblem cyclic(container);
  SharedOperatorsProblem shared(container);
  ChainingProblem chaining(container);
  ChainingCyclicProblem chainingCyclic(container);
  fill(base), fill(cyclic), fill(shared), fill(chaining), fill(chainingCyclic);

  EXPECT_TRUE(mlir::failed(scheduleSDC(base, ops[2])));
  EXPECT_TRUE(mlir::failed(scheduleSDC(cyclic, ops[2])));
  EXPECT_TRUE(mlir::failed(scheduleSDC(shared, ops[2])));
  EXPECT_TRUE(mlir::failed(scheduleSDC(chaining, ops[2], 1.0f)));
  EXPECT_TRUE(mlir::failed(scheduleSDC(chainingCyclic, ops[2], 1.0f)));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>(
                5, "problem does not include last operation"));

  // The first dependence in enumeration order whose source lacks an operator
  // type is reported on that source, as the simplex schedulers do.
  EXPECT_TRUE(mlir::failed(scheduleSDC(base, ops[0])));
  EXPECT_EQ(diagnosticOps.front(), ops[1]->getLoc());
  EXPECT_TRUE(mlir::failed(scheduleSDC(cyclic, ops[0])));
  EXPECT_TRUE(mlir::failed(computeRecurrenceMII(cyclic)));
  EXPECT_TRUE(mlir::failed(scheduleSDC(shared, ops[0])));
  EXPECT_EQ(takeDiagnostics(), std::vector<std::string>(4, notLinked));
  for (Problem *prob : std::vector<Problem *>{&base, &cyclic, &shared})
    EXPECT_FALSE(prob->getStartTime(ops[0]));

  // The chaining classes check their inputs first, in operation order.
  EXPECT_TRUE(mlir::failed(scheduleSDC(chaining, ops[0], 1.0f)));
  EXPECT_TRUE(mlir::failed(scheduleSDC(chainingCyclic, ops[0], 1.0f)));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>(2, "Operator type 'opr' has no latency"));

  // The chaining faults of the cycle time and the delays.
  Problem::OperatorType opr = chaining.getOrInsertOperatorType("opr");
  chaining.setLatency(opr, 1);
  chaining.setLinkedOperatorType(ops[1], opr);
  chaining.setIncomingDelay(opr, 2.0f);
  chaining.setOutgoingDelay(opr, 2.0f);
  EXPECT_TRUE(mlir::failed(scheduleSDC(chaining, ops[0], 0.0f)));
  EXPECT_TRUE(mlir::failed(scheduleSDC(chaining, ops[0], 1.5f)));
  EXPECT_EQ(takeDiagnostics(),
            (std::vector<std::string>{
                "cycle time must be a positive finite number, got 0.000000e+00",
                "Delays of operator type 'opr' exceed maximum cycle time: "
                "1.500000e+00"}));
  EXPECT_FALSE(chaining.getStartTime(ops[0]));
  EXPECT_FALSE(chaining.getStartTimeInCycle(ops[0]));
}

TEST_F(SDCTest, ChainingRejectsSelfUseAsSimplexDoes) {
  // s uses its own result within its step, which no start time in cycle
  // can satisfy; both chaining classes report it and write nothing.
  Operation *container = parse(R"mlir(
    "test.problem"() ({
      %s = "test.op"(%s) {name = "s"} : (i32) -> i32
      "test.op"(%s) {name = "u"} : (i32) -> ()
    }) : () -> ()
  )mlir");
  auto run = [&](auto &prob, bool sdc) {
    insertAllOperations(prob);
    Problem::OperatorType comb = prob.getOrInsertOperatorType("comb");
    prob.setLatency(comb, 0);
    prob.setIncomingDelay(comb, 1.0f);
    prob.setOutgoingDelay(comb, 1.0f);
    for (Operation *op : prob.getOperations())
      prob.setLinkedOperatorType(op, comb);
    EXPECT_TRUE(mlir::failed(sdc ? scheduleSDC(prob, op("u"), 5.0f)
                                 : scheduleSimplex(prob, op("u"), 5.0f)));
    EXPECT_FALSE(prob.getStartTime(op("s")));
    EXPECT_FALSE(prob.getStartTimeInCycle(op("s")));
    return takeDiagnostics();
  };
  for (bool cyclic : {false, true}) {
    SCOPED_TRACE(cyclic ? "chaining cyclic" : "chaining");
    std::vector<std::string> expected, actual;
    if (cyclic) {
      ChainingCyclicProblem reference(container), prob(container);
      expected = run(reference, false);
      actual = run(prob, true);
    } else {
      ChainingProblem reference(container), prob(container);
      expected = run(reference, false);
      actual = run(prob, true);
    }
    EXPECT_EQ(actual, std::vector<std::string>{"dependence cycle detected"});
    EXPECT_EQ(actual, expected);
  }
}

TEST_F(SDCTest, ChainingCyclicRejectsDefUseDistanceFirst) {
  // A def-use dependence with a distance, with a valid and an invalid cycle
  // time: the distance is reported in both cases, as by the simplex
  // scheduler.
  Operation *container = parse(R"mlir(
    "test.problem"() ({
      %a = "test.op"() {name = "a"} : () -> i32
      "test.op"(%a) {name = "b"} : (i32) -> ()
    }) : () -> ()
  )mlir");
  for (float cycleTime : {5.0f, 0.0f}) {
    SCOPED_TRACE(cycleTime);
    std::vector<std::string> outcomes[2];
    for (bool sdc : {false, true}) {
      ChainingCyclicProblem prob(container);
      insertAllOperations(prob);
      linkOperatorTypes(prob, {{"a", 1}, {"b", 0}});
      for (Operation *op : prob.getOperations())
        for (detail::Dependence dep : prob.getDependences(op))
          prob.setDistance(dep, 1);
      EXPECT_TRUE(mlir::failed(sdc ? scheduleSDC(prob, op("b"), cycleTime)
                                   : scheduleSimplex(prob, op("b"), cycleTime)));
      EXPECT_FALSE(prob.getInitiationInterval());
      outcomes[sdc] = takeDiagnostics();
    }
    ASSERT_EQ(outcomes[1].size(), 1u);
    EXPECT_EQ(llvm::StringRef(outcomes[1][0]).take_front(48),
              "Def-use dependence cannot have non-zero distance");
    EXPECT_EQ(outcomes[1], outcomes[0]);
  }
}

TEST_F(SDCTest, PlacesManyOperationsOnOneUnitInNearLinearTime) {
  // 10^5 independent operations of latency 1 on a unit of limit 1, and a
  // sink of latency 0 after all of them: the placement must find each next
  // free step (the next free slot, modulo the II) without stepping over the
  // occupied ones, which took minutes. Operation i starts at step i in
  // registration order, and the II is the resource bound.
  constexpr unsigned n = 100000;
  Operation *container = parseOperations(n + 1);
  ASSERT_TRUE(container);
  auto setUp = [&](SharedOperatorsProblem &prob) {
    insertAllOperations(prob);
    Problem::OperatorType unit = prob.getOrInsertOperatorType("unit");
    Problem::OperatorType sink = prob.getOrInsertOperatorType("sink");
    prob.setLatency(unit, 1);
    prob.setLatency(sink, 0);
    Problem::ResourceType rsrc = prob.getOrInsertResourceType("r");
    prob.setLimit(rsrc, 1);
    for (unsigned i = 0; i < n; ++i) {
      prob.setLinkedOperatorType(ops[i], unit);
      prob.setLinkedResourceTypes(ops[i], {rsrc});
      ASSERT_TRUE(mlir::succeeded(
          prob.insertDependence(detail::Dependence(ops[i], ops[n]))));
    }
    prob.setLinkedOperatorType(ops[n], sink);
    ASSERT_TRUE(mlir::succeeded(prob.check()));
  };
  auto expectOneStepEach = [&](Problem &prob) {
    for (unsigned i = 0; i <= n; ++i)
      if (prob.getStartTime(ops[i]) != i)
        return ADD_FAILURE() << "operation " << i << " starts at "
                             << prob.getStartTime(ops[i]).value_or(~0u);
  };
  auto seconds = [](auto start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         start)
        .count();
  };

  {
    SharedOperatorsProblem prob(container);
    setUp(prob);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(mlir::succeeded(scheduleSDC(prob, ops[n])));
    EXPECT_LT(seconds(start), 10.0);
    expectOneStepEach(prob);
  }
  {
    ModuloProblem prob(container);
    setUp(prob);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(mlir::succeeded(scheduleSDC(prob, ops[n])));
    EXPECT_LT(seconds(start), 10.0);
    EXPECT_EQ(prob.getInitiationInterval(), n);
    EXPECT_TRUE(mlir::succeeded(prob.verify()));
  }
  EXPECT_TRUE(takeDiagnostics().empty());
}

TEST_F(SDCTest, LimitedOperationOfLatencyZeroIsPlacedAsBySimplex) {
  // o0 -> o1 on one instance, registered o1 first, o0 of latency 0 (input
  // that `check()` rejects): o1 is placed at 0 first, then o0 finds step 0
  // full and cannot move to 1 without breaking o0 -> o1.
  Operation *container = parseOperations(3);
  auto run = [&](bool sdc) {
    SharedOperatorsProblem prob(container);
    prob.insertOperation(ops[1]);
    prob.insertOperation(ops[0]);
    prob.insertOperation(ops[2]);
    Problem::OperatorType zero = prob.getOrInsertOperatorType("zero");
    Problem::OperatorType one = prob.getOrInsertOperatorType("one");
    prob.setLatency(zero, 0);
    prob.setLatency(one, 1);
    prob.setLinkedOperatorType(ops[0], zero);
    prob.setLinkedOperatorType(ops[1], one);
    prob.setLinkedOperatorType(ops[2], one);
    Problem::ResourceType unit = prob.getOrInsertResourceType("unit");
    prob.setLimit(unit, 1);
    prob.setLinkedResourceTypes(ops[0], {unit});
    prob.setLinkedResourceTypes(ops[1], {unit});
    EXPECT_TRUE(mlir::succeeded(prob.insertDependence({ops[0], ops[1]})));
    EXPECT_TRUE(mlir::failed(sdc ? scheduleSDC(prob, ops[2])
                                 : scheduleSimplex(prob, ops[2])));
    EXPECT_FALSE(prob.getStartTime(ops[1]));
    std::vector<mlir::Location> locations = diagnosticOps;
    return std::make_pair(takeDiagnostics(), locations);
  };
  auto simplex = run(false);
  auto sdc = run(true);
  EXPECT_EQ(sdc.first,
            std::vector<std::string>{"cannot place operation on its limited "
                                     "resources without violating a "
                                     "dependence"});
  EXPECT_EQ(sdc, simplex);
}

TEST_F(SDCTest, SharedOperatorsPlacementRechecksEveryTypeAfterAMove) {
  // One instance each of x, y and z; o0 on z and o1 on (z, x) put x's use at
  // step 1, o2 on y fills step 0 of y. o3 on (x, y) finds x free at 0, moves
  // to 1 for y, where x is full, and so ends at 2, as the simplex scheduler
  // places it.
  Operation *container = parseOperations(4);
  auto run = [&](bool sdc) {
    SharedOperatorsProblem prob(container);
    build(prob, {1, 1, 1, 1}, {});
    Problem::ResourceType x = prob.getOrInsertResourceType("x");
    Problem::ResourceType y = prob.getOrInsertResourceType("y");
    Problem::ResourceType z = prob.getOrInsertResourceType("z");
    for (Problem::ResourceType type : {x, y, z})
      prob.setLimit(type, 1);
    prob.setLinkedResourceTypes(ops[0], {z});
    prob.setLinkedResourceTypes(ops[1], {z, x});
    prob.setLinkedResourceTypes(ops[2], {y});
    prob.setLinkedResourceTypes(ops[3], {x, y});
    EXPECT_TRUE(mlir::succeeded(sdc ? scheduleSDC(prob, ops[3])
                                    : scheduleSimplex(prob, ops[3])));
    EXPECT_TRUE(mlir::succeeded(prob.verify()));
    std::vector<std::optional<unsigned>> starts;
    for (Operation *op : ops)
      starts.push_back(prob.getStartTime(op));
    return starts;
  };
  std::vector<std::optional<unsigned>> expected = {0u, 1u, 0u, 2u};
  EXPECT_EQ(run(/*sdc=*/false), expected);
  EXPECT_EQ(run(/*sdc=*/true), expected);
  EXPECT_TRUE(takeDiagnostics().empty());
}

TEST_F(SDCTest, SharedOperatorsPlacementReachesTheLast32BitStep) {
  // o1 and o2 share one instance after o0, which ends at 2^32 - 2: o1 takes
  // that step and o2 the next one, the last of the 32-bit range; o3, one
  // more, would need a step beyond it. Both ways of placing: the sweep
  // (users of latency 1), and the fixes one at a time for users of latency
  // 0, input that `check()` rejects.
  struct Case {
    unsigned userLatency;
    unsigned users;
  };
  for (Case c : {Case{1, 2}, Case{1, 3}, Case{0, 2}, Case{0, 3}}) {
    SCOPED_TRACE("user latency " + std::to_string(c.userLatency) + ", " +
                 std::to_string(c.users) + " users");
    Operation *container = parseOperations(c.users + 1);
    SharedOperatorsProblem prob(container);
    std::vector<unsigned> latencies(c.users + 1, c.userLatency);
    latencies[0] = 4294967294u;
    std::vector<Edge> edges;
    for (unsigned i = 1; i <= c.users; ++i)
      edges.push_back({0, i, 0});
    build(prob, latencies, edges);
    Problem::ResourceType unit = prob.getOrInsertResourceType("unit");
    prob.setLimit(unit, 1);
    for (unsigned i = 1; i <= c.users; ++i)
      prob.setLinkedResourceTypes(ops[i], {unit});
    EXPECT_EQ(mlir::succeeded(prob.check()), c.userLatency != 0);
    takeDiagnostics();
    LogicalResult result = scheduleSDC(prob, ops[1]);
    if (c.users == 2) {
      ASSERT_TRUE(mlir::succeeded(result));
      EXPECT_EQ(prob.getStartTime(ops[1]), 4294967294u);
      EXPECT_EQ(prob.getStartTime(ops[2]), 4294967295u);
      EXPECT_TRUE(mlir::succeeded(prob.verify()));
      EXPECT_TRUE(takeDiagnostics().empty());
    } else {
      EXPECT_TRUE(mlir::failed(result));
      EXPECT_EQ(takeDiagnostics(),
                std::vector<std::string>{
                    "start time 4294967296 exceeds the unsigned 32-bit "
                    "range"});
      EXPECT_FALSE(prob.getStartTime(ops[1]));
    }
  }
}

//===----------------------------------------------------------------------===//
// The engine
//===----------------------------------------------------------------------===//

TEST(SDCEngineTest, FixingCostsWhatMoves) {
  // A chain 0 -> 1 -> ... -> 999 of offset 1, and a side branch 0 -> 1000.
  constexpr unsigned n = 1000;
  detail::SDCEngine engine(n + 1);
  for (unsigned i = 0; i + 1 < n; ++i)
    engine.addConstraint(i, i + 1, 1, 0);
  engine.addConstraint(0, n, 2, 0);
  engine.finalize();
  ASSERT_EQ(engine.solve(), detail::SDCEngine::SolveStatus::Feasible);
  EXPECT_EQ(engine.getValue(n - 1), int64_t(n - 1));

  // The side branch moves alone.
  ASSERT_TRUE(mlir::succeeded(engine.scheduleAt(n, 10)));
  EXPECT_EQ(engine.getStatistics().lastMoved, 1u);
  // An operation fixed where it is: nothing moves.
  ASSERT_TRUE(mlir::succeeded(engine.scheduleAt(500, 500)));
  EXPECT_EQ(engine.getStatistics().lastMoved, 0u);
  // The end of the chain, three steps later: only it moves.
  ASSERT_TRUE(mlir::succeeded(engine.scheduleAt(n - 1, n + 2)));
  EXPECT_EQ(engine.getStatistics().lastMoved, 1u);
  // Moving 990 by 5 would push the fixed end: the fix is withdrawn and every
  // value restored.
  EXPECT_TRUE(mlir::failed(engine.scheduleAt(990, 995)));
  EXPECT_FALSE(engine.isFixed(990));
  EXPECT_EQ(engine.getValue(990), 990);
  EXPECT_EQ(engine.getValue(998), 998);
  EXPECT_EQ(engine.getValue(n - 1), int64_t(n + 2));
  // A step below the least value is refused.
  EXPECT_TRUE(mlir::failed(engine.scheduleAt(5, 4)));
  // Moving 996 by 1 within the slack of the end moves 996 .. 998.
  ASSERT_TRUE(mlir::succeeded(engine.scheduleAt(996, 997)));
  EXPECT_EQ(engine.getStatistics().lastMoved, 3u);
  EXPECT_EQ(engine.getValue(998), 999);
  // A fresh solve keeps the fixes.
  ASSERT_EQ(engine.solve(), detail::SDCEngine::SolveStatus::Feasible);
  EXPECT_EQ(engine.getValue(n), 10);
  EXPECT_EQ(engine.getValue(997), 998);
  EXPECT_EQ(engine.getValue(n - 1), int64_t(n + 2));
}

TEST(SDCEngineTest, LeastSolutionIgnoresConstraintOrder) {
  // A DAG added in every order: in target order with every edge forward,
  // `solve()` takes one pass over the constraints; any other order must give
  // the same values, and fixes after either kind of solve must work.
  std::vector<std::tuple<unsigned, unsigned, uint64_t>> edges = {
      {0, 1, 2}, {0, 2, 1}, {1, 2, 3}, {1, 3, 4}, {2, 3, 0}};
  std::vector<unsigned> order = {0, 1, 2, 3, 4};
  do {
    SCOPED_TRACE(::testing::PrintToString(order));
    detail::SDCEngine engine(4);
    for (unsigned k : order) {
      auto [src, dst, offset] = edges[k];
      engine.addConstraint(src, dst, offset, 0);
    }
    engine.finalize();
    ASSERT_EQ(engine.solve(), detail::SDCEngine::SolveStatus::Feasible);
    std::vector<int64_t> values;
    for (unsigned v = 0; v < 4; ++v)
      values.push_back(engine.getValue(v));
    EXPECT_EQ(values, (std::vector<int64_t>{0, 2, 5, 6}));

    ASSERT_TRUE(mlir::succeeded(engine.scheduleAt(0, 1)));
    EXPECT_EQ(engine.getStatistics().lastMoved, 4u);
    ASSERT_TRUE(mlir::succeeded(engine.scheduleAt(3, 7)));
    // 1 at 4 would push the fixed 3 to 8.
    EXPECT_TRUE(mlir::failed(engine.scheduleAt(1, 4)));
    ASSERT_EQ(engine.solve(), detail::SDCEngine::SolveStatus::Feasible);
    EXPECT_EQ(engine.getValue(2), 6);
    EXPECT_TRUE(engine.isFixed(3));
    EXPECT_FALSE(engine.isFixed(1));
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SDCEngineTest, PlacementSweepEqualsFixingOneAtATime) {
  // Random DAGs with zero-latency cycles among the unplaced variables; the
  // placed ones delay their successors by at least 1. The sweep must give
  // the values of fixing the placed variables one at a time in order of
  // their least values.
  unsigned placedCount = 0;
  for (unsigned seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](unsigned n) { return unsigned(rng() % n); };
    unsigned n = 2 + pick(30);
    std::vector<bool> placed(n);
    for (unsigned v = 0; v < n; ++v)
      placed[v] = pick(2);
    std::vector<std::tuple<unsigned, unsigned, unsigned>> edges;
    for (unsigned k = pick(3 * n); k > 0; --k) {
      unsigned a = pick(n), b = pick(n);
      if (a == b)
        continue;
      if (a < b)
        edges.emplace_back(a, b, placed[a] ? 1 + pick(3) : pick(3));
      else if (!placed[a] && !placed[b])
        edges.emplace_back(a, b, 0); // a zero-weight cycle, if b reaches a
    }
    auto makeEngine = [&](detail::SDCEngine &engine) {
      for (auto [a, b, offset] : edges)
        engine.addConstraint(a, b, offset, 0);
      engine.finalize();
      return engine.solve();
    };
    // The placed variables share one instance: each takes the earliest free
    // step, so the result depends on the order of placement.
    std::set<uint64_t> taken;
    auto place = [&](unsigned, uint64_t earliest) {
      while (taken.count(earliest))
        ++earliest;
      taken.insert(earliest);
      return earliest;
    };

    detail::SDCEngine sweep(n), oneByOne(n);
    if (makeEngine(sweep) != detail::SDCEngine::SolveStatus::Feasible)
      continue; // a back edge closed a cycle through a positive weight
    ASSERT_EQ(makeEngine(oneByOne), detail::SDCEngine::SolveStatus::Feasible);
    std::vector<std::pair<int64_t, unsigned>> order;
    for (unsigned v = 0; v < n; ++v)
      if (placed[v])
        order.emplace_back(oneByOne.getValue(v), v);
    std::sort(order.begin(), order.end());
    for (auto [least, v] : order) {
      (void)least;
      uint64_t step = place(v, uint64_t(oneByOne.getValue(v)));
      ASSERT_TRUE(mlir::succeeded(oneByOne.scheduleAt(v, step)));
    }
    taken.clear();
    sweep.placeInOrder([&](unsigned v) { return bool(placed[v]); }, place);
    for (unsigned v = 0; v < n; ++v) {
      ASSERT_EQ(sweep.getValue(v), oneByOne.getValue(v)) << v;
      ASSERT_EQ(sweep.isFixed(v), bool(placed[v]));
    }
    placedCount += order.size();
  }
  EXPECT_GT(placedCount, 1000u);
}

TEST(SDCEngineTest, CyclesAndTheLeastT) {
  // 0 -> 1 -> 2 -> 0 with offsets 2, 0, 3 and distances 0, 0, 2: ratio 5/2;
  // 3 <-> 4 with offsets 0: a zero-weight cycle at every T.
  detail::SDCEngine engine(5);
  engine.addConstraint(0, 1, 2, 0);
  engine.addConstraint(1, 2, 0, 0);
  engine.addConstraint(2, 0, 3, 2);
  engine.addConstraint(3, 4, 0, 0);
  engine.addConstraint(4, 3, 0, 0);
  engine.addConstraint(2, 3, 1, 0);
  engine.finalize();

  engine.setT(2);
  ASSERT_EQ(engine.solve(), detail::SDCEngine::SolveStatus::PositiveCycle);
  EXPECT_EQ(engine.getLastCycle().latency, 5u);
  EXPECT_EQ(engine.getLastCycle().distance, 2u);

  ASSERT_TRUE(mlir::succeeded(engine.solveForLeastT(1)));
  EXPECT_EQ(engine.getT(), 3u);
  std::vector<int64_t> expected = {0, 2, 2, 3, 3};
  for (unsigned v = 0; v < 5; ++v)
    EXPECT_EQ(engine.getValue(v), expected[v]) << v;

  // A lower bound above the ratio is kept.
  ASSERT_TRUE(mlir::succeeded(engine.solveForLeastT(7)));
  EXPECT_EQ(engine.getT(), 7u);
}

//===----------------------------------------------------------------------===//
// Seeded random problems against the simplex schedulers
//===----------------------------------------------------------------------===//

enum class Class { Base, Cyclic, SharedOperators, Chaining, ChainingCyclic };

/// A random problem of one class: a def-use DAG in block order plus
/// auxiliary dependences in both directions, registered in a random order.
struct RandomProblem {
  struct Type {
    unsigned latency;
    float in, out;
  };
  struct Op {
    unsigned type;
    std::vector<unsigned> operands;
    std::vector<unsigned> operandDistances;
    int resource; // -1: none, 2: both types
  };
  std::vector<Type> types;
  std::vector<Op> ops;
  std::vector<Edge> auxDeps;
  std::vector<unsigned> registration;
  unsigned limits[2];
  unsigned lastOp;
  float cycleTime;

  static RandomProblem generate(Class cls, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](unsigned n) { return unsigned(rng() % n); };
    bool cyclic = cls == Class::Cyclic || cls == Class::ChainingCyclic;
    RandomProblem p;
    unsigned typeCount = 1 + pick(4);
    for (unsigned i = 0; i < typeCount; ++i) {
      unsigned latency = std::vector<unsigned>{0, 0, 1, 2, 3}[pick(5)];
      // Type 0 can serve limited operations.
      if (i == 0 && cls == Class::SharedOperators)
        latency = 1 + pick(2);
      // Multiples of 0.5 keep the delay sums exact.
      float in = 0.5f * float(pick(7));
      p.types.push_back({latency, in, latency ? 0.5f * float(pick(7)) : in});
    }
    unsigned n = 1 + pick(12);
    for (unsigned i = 0; i < n; ++i) {
      Op op{pick(typeCount), {}, {}, -1};
      for (unsigned j = 0; j < i; ++j)
        if (pick(4) == 0) {
          op.operands.push_back(j);
          op.operandDistances.push_back(cls == Class::Cyclic ? pick(3) : 0);
        }
      if (cls == Class::SharedOperators && pick(2)) {
        op.resource = int(pick(3));
        if (p.types[op.type].latency == 0)
          op.type = 0;
      }
      p.ops.push_back(op);
    }
    std::set<std::pair<unsigned, unsigned>> pairs;
    for (unsigned k = pick(n + 2); k > 0; --k) {
      Edge e{pick(n), pick(n), cyclic ? pick(4) : 0};
      // Backward edges close cycles; in the cyclic classes mostly with a
      // distance, so that many problems stay feasible.
      if (cyclic && e.src >= e.dst && e.distance == 0 && pick(4))
        e.distance = 1;
      else if (!cyclic && e.src > e.dst && pick(4))
        std::swap(e.src, e.dst);
      if (pairs.insert({e.src, e.dst}).second)
        p.auxDeps.push_back(e);
    }
    for (unsigned i = 0; i < n; ++i)
      p.registration.push_back(i);
    std::shuffle(p.registration.begin(), p.registration.end(), rng);
    p.limits[0] = 1 + pick(2);
    p.limits[1] = 1 + pick(3);
    p.lastOp = pick(n);
    p.cycleTime = 2.5f + 0.5f * float(pick(8));
    return p;
  }
};

/// The least schedule of `prob` at initiation interval `ii` (0: distances
/// ignored) with `extra` dependences of one more step, by Bellman-Ford from
/// all zeros; empty when it does not converge (a positive cycle).
std::optional<std::vector<int64_t>>
oracleLeastSchedule(Problem &prob, llvm::ArrayRef<detail::Dependence> extra,
                    uint64_t ii) {
  llvm::DenseMap<Operation *, unsigned> index;
  for (Operation *op : prob.getOperations())
    index[op] = index.size();
  std::vector<Arc> arcs;
  auto *cyclic = dynamic_cast<CyclicProblem *>(&prob);
  auto latencyOf = [&](Operation *op) {
    return int64_t(*prob.getLatency(*prob.getLinkedOperatorType(op)));
  };
  for (Operation *op : prob.getOperations())
    for (detail::Dependence dep : prob.getDependences(op)) {
      int64_t distance = cyclic && ii ? cyclic->getDistance(dep).value_or(0) : 0;
      arcs.push_back({index[dep.getSource()], index[op],
                      latencyOf(dep.getSource()) - distance * int64_t(ii)});
    }
  for (detail::Dependence dep : extra)
    arcs.push_back({index[dep.getSource()], index[dep.getDestination()],
                    latencyOf(dep.getSource()) + 1});
  return longestFromZero(index.size(), arcs);
}

class SDCDifferentialTest : public SDCTest {
protected:
  void fill(Problem &prob, const RandomProblem &p) {
    std::vector<Problem::OperatorType> oprs;
    for (unsigned i = 0; i < p.types.size(); ++i) {
      oprs.push_back(prob.getOrInsertOperatorType("t" + std::to_string(i)));
      prob.setLatency(oprs.back(), p.types[i].latency);
      if (auto *chaining = dynamic_cast<ChainingProblem *>(&prob)) {
        chaining->setIncomingDelay(oprs.back(), p.types[i].in);
        chaining->setOutgoingDelay(oprs.back(), p.types[i].out);
      }
    }
    for (unsigned i : p.registration) {
      prob.insertOperation(ops[i]);
      prob.setLinkedOperatorType(ops[i], oprs[p.ops[i].type]);
    }
    auto *cyclic = dynamic_cast<CyclicProblem *>(&prob);
    for (unsigned i = 0; i < ops.size(); ++i)
      for (mlir::OpOperand &operand : ops[i]->getOpOperands())
        if (unsigned d = p.ops[i].operandDistances[operand.getOperandNumber()])
          cyclic->setDistance(detail::Dependence(&operand), d);
    for (const Edge &e : p.auxDeps) {
      detail::Dependence dep(ops[e.src], ops[e.dst]);
      ASSERT_TRUE(mlir::succeeded(prob.insertDependence(dep)));
      if (cyclic && e.distance)
        cyclic->setDistance(dep, e.distance);
    }
    if (auto *shared = dynamic_cast<SharedOperatorsProblem *>(&prob)) {
      Problem::ResourceType rsrc[2] = {prob.getOrInsertResourceType("r0"),
                                       prob.getOrInsertResourceType("r1")};
      shared->setLimit(rsrc[0], p.limits[0]);
      shared->setLimit(rsrc[1], p.limits[1]);
      for (unsigned i = 0; i < ops.size(); ++i)
        if (p.ops[i].resource == 2)
          prob.setLinkedResourceTypes(ops[i], {rsrc[0], rsrc[1]});
        else if (p.ops[i].resource >= 0)
          prob.setLinkedResourceTypes(ops[i], {rsrc[p.ops[i].resource]});
    }
  }

  template <typename ProblemT>
  LogicalResult schedule(ProblemT &prob, Operation *lastOp, float cycleTime,
                         bool sdc) {
    if constexpr (std::is_base_of_v<ChainingProblem, ProblemT>)
      return sdc ? scheduleSDC(prob, lastOp, cycleTime)
                 : scheduleSimplex(prob, lastOp, cycleTime);
    else
      return sdc ? scheduleSDC(prob, lastOp) : scheduleSimplex(prob, lastOp);
  }

  /// Runs both schedulers on fresh problems of every seed and compares the
  /// outcome, the diagnostics and the objective; checks every SDC schedule
  /// with `verify()`, and, except for the shared-operators class, against
  /// the least schedule of the oracle.
  template <typename ProblemT> void compareOnSeeds(Class cls) {
    constexpr bool isCyclic = std::is_base_of_v<CyclicProblem, ProblemT>;
    constexpr bool isChaining = std::is_base_of_v<ChainingProblem, ProblemT>;
    unsigned succeeded = 0, failed = 0, raisedII = 0;
    for (unsigned seed = 0; seed < 2000; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      RandomProblem p = RandomProblem::generate(cls, seed);
      Operation *container = parse(makeDefUseIR(p.ops));
      ops.clear();
      for (Operation &op : container->getRegion(0).front())
        ops.push_back(&op);
      ProblemT reference(container), prob(container);
      fill(reference, p);
      fill(prob, p);
      if (mlir::failed(prob.check())) {
        takeDiagnostics();
        continue;
      }
      Operation *lastOp = ops[p.lastOp];
      bool refOk = mlir::succeeded(
          schedule(reference, lastOp, p.cycleTime, /*sdc=*/false));
      std::vector<std::string> refDiags = takeDiagnostics();
      bool ok = mlir::succeeded(schedule(prob, lastOp, p.cycleTime, true));
      ASSERT_EQ(ok, refOk);
      ASSERT_EQ(takeDiagnostics(), refDiags);
      if (!ok) {
        ++failed;
        for (Operation *op : ops)
          ASSERT_FALSE(prob.getStartTime(op));
        continue;
      }
      ++succeeded;
      ASSERT_TRUE(mlir::succeeded(prob.verify()));
      if (cls != Class::SharedOperators) {
        ASSERT_EQ(prob.getStartTime(lastOp), reference.getStartTime(lastOp));
      }
      uint64_t ii = 0;
      if constexpr (isCyclic) {
        ASSERT_EQ(prob.getInitiationInterval(),
                  reference.getInitiationInterval());
        ii = *prob.getInitiationInterval();
        raisedII += ii > 1;
      }
      if (cls == Class::SharedOperators)
        continue;
      llvm::SmallVector<detail::Dependence> extra;
      if constexpr (isChaining) {
        ASSERT_TRUE(mlir::succeeded(
            computeChainBreakingDependences(prob, p.cycleTime, extra)));
      }
      std::optional<std::vector<int64_t>> least =
          oracleLeastSchedule(prob, extra, ii);
      ASSERT_TRUE(least);
      for (unsigned i = 0; i < least->size(); ++i)
        ASSERT_EQ(prob.getStartTime(prob.getOperations()[i]),
                  uint64_t((*least)[i]));
    }
    // Both outcomes must have been exercised for the comparison to mean
    // anything.
    EXPECT_GT(succeeded, 500u);
    EXPECT_GT(failed, 50u);
    if (isCyclic) {
      EXPECT_GT(raisedII, 200u);
    }
  }
};

TEST_F(SDCDifferentialTest, Base) { compareOnSeeds<Problem>(Class::Base); }

TEST_F(SDCDifferentialTest, Cyclic) {
  compareOnSeeds<CyclicProblem>(Class::Cyclic);
}

TEST_F(SDCDifferentialTest, SharedOperators) {
  compareOnSeeds<SharedOperatorsProblem>(Class::SharedOperators);
}

TEST_F(SDCDifferentialTest, Chaining) {
  compareOnSeeds<ChainingProblem>(Class::Chaining);
}

TEST_F(SDCDifferentialTest, ChainingCyclic) {
  compareOnSeeds<ChainingCyclicProblem>(Class::ChainingCyclic);
}

} // namespace
