//===- SimplexSchedulerTest.cpp - Base and cyclic simplex schedulers ------===//

#include "SchedulerInputChecks.h"
#include "TestUtilities.h"

#include <climits>
#include <map>
#include <random>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

/// Operations a .. f without operands (their dependences are auxiliary), and
/// a chain p -> q -> r of def-use dependences.
constexpr const char *simplexIR = R"mlir(
  "test.problem"() ({
    "test.op"() {name = "a"} : () -> ()
    "test.op"() {name = "b"} : () -> ()
    "test.op"() {name = "c"} : () -> ()
    "test.op"() {name = "d"} : () -> ()
    "test.op"() {name = "e"} : () -> ()
    "test.op"() {name = "f"} : () -> ()
    %p = "test.op"() {name = "p"} : () -> i32
    %q = "test.op"(%p) {name = "q"} : (i32) -> i32
    "test.op"(%q) {name = "r"} : (i32) -> ()
  }) : () -> ()
)mlir";

/// The cyclic example: a def-use dependence a -> b, and the auxiliary
/// dependence b -> a added by the case.
constexpr const char *loopIR = R"mlir(
  "test.problem"() ({
    %a = "test.op"() {name = "a"} : () -> i32
    "test.op"(%a) {name = "b"} : (i32) -> ()
  }) : () -> ()
)mlir";

constexpr unsigned intMax = INT_MAX;

enum class Mode {
  /// A `Problem` through the base overload.
  Base,
  /// A `CyclicProblem` through the cyclic overload.
  Cyclic,
  /// A `CyclicProblem` through the base overload: distances are ignored.
  CyclicAsBase,
};

struct Dep {
  const char *src;
  const char *dst;
};

struct Case {
  const char *what;
  Mode mode;
  const char *ir;
  std::vector<const char *> order;
  // Each listed operation is linked to an operator type of its own name with
  // this latency (`noLatency`: linked, but the type has no latency); unlisted
  // operations are not linked.
  std::vector<std::pair<const char *, int64_t>> latencies;
  std::vector<Dep> auxDeps;
  // Distances, set on every enumerated dependence from the first to the
  // second operation (def-use or auxiliary).
  std::vector<std::pair<Dep, unsigned>> distances;
  const char *lastOp;
  bool succeeds;
  std::map<std::string, unsigned> startTimes;
  std::optional<unsigned> ii = std::nullopt;
  std::string diagnostic = "";
  // The operation the diagnostic is on; null for the containing one.
  const char *diagnosticOp = nullptr;
};

class SimplexSchedulerTest : public SchedulingTest {
protected:
  void run(const Case &c) {
    SCOPED_TRACE(c.what);
    Operation *containing = parse(c.ir);
    ASSERT_TRUE(containing);
    std::unique_ptr<Problem> owned;
    CyclicProblem *cyclic = nullptr;
    if (c.mode == Mode::Base) {
      owned = std::make_unique<Problem>(containing);
    } else {
      auto cyclicOwned = std::make_unique<CyclicProblem>(containing);
      cyclic = cyclicOwned.get();
      owned = std::move(cyclicOwned);
    }
    Problem &prob = *owned;
    for (const char *name : c.order)
      prob.insertOperation(op(name));
    linkOperatorTypes(prob, c.latencies);
    for (Dep dep : c.auxDeps)
      ASSERT_TRUE(succeeded(prob.insertDependence({op(dep.src), op(dep.dst)})));
    for (auto [ends, distance] : c.distances) {
      ASSERT_TRUE(cyclic);
      for (detail::Dependence dep : prob.getDependences(op(ends.dst)))
        if (dep.getSource() == op(ends.src))
          cyclic->setDistance(dep, distance);
    }
    // A start time from before the call, overwritten only on success.
    prob.setStartTime(op(c.order.front()), 77);

    Operation *last = op(c.lastOp);
    LogicalResult result = c.mode == Mode::Cyclic
                               ? scheduleSimplex(*cyclic, last)
                               : scheduleSimplex(prob, last);
    ASSERT_EQ(succeeded(result), c.succeeds);

    std::map<std::string, unsigned> startTimes = getStartTimes(prob);

    if (!c.succeeds) {
      // Nothing written, one diagnostic.
      EXPECT_EQ(startTimes,
                (std::map<std::string, unsigned>{{c.order.front(), 77}}));
      if (cyclic) {
        EXPECT_FALSE(cyclic->getInitiationInterval());
      }
      ASSERT_EQ(diagnostics, std::vector<std::string>{c.diagnostic});
      mlir::Location expected = c.diagnosticOp ? op(c.diagnosticOp)->getLoc()
                                               : containing->getLoc();
      EXPECT_EQ(diagnosticOps.front(), expected);
      takeDiagnostics();
      return;
    }

    EXPECT_EQ(startTimes, c.startTimes);
    if (c.mode == Mode::Cyclic) {
      EXPECT_EQ(cyclic->getInitiationInterval(), c.ii);
    }
    EXPECT_TRUE(diagnostics.empty());
    if (c.mode != Mode::CyclicAsBase) {
      EXPECT_TRUE(succeeded(prob.verify()));
    }
    EXPECT_TRUE(diagnostics.empty());
    takeDiagnostics();
  }
};

TEST_F(SimplexSchedulerTest, BaseProblem) {
  const Case cases[] = {
      // Pivots on (a -> b, column of b), then (b -> c, column of c); a stays
      // non-basic at 0, and d, without dependences, too.
      {"chain",
       Mode::Base,
       simplexIR,
       {"p", "q", "r", "d"},
       {{"p", 2}, {"q", 3}, {"r", 1}, {"d", 4}},
       {},
       {},
       "r",
       true,
       {{"p", 0}, {"q", 2}, {"r", 5}, {"d", 0}}},
      // The later of two predecessors decides.
      {"two predecessors",
       Mode::Base,
       simplexIR,
       {"a", "b", "c"},
       {{"a", 3}, {"b", 1}, {"c", 1}},
       {{"a", "c"}, {"b", "c"}},
       {},
       "c",
       true,
       {{"a", 0}, {"b", 0}, {"c", 3}}},
      // Rows of latency 0 have value 0 and need no pivot.
      {"zero-latency chain",
       Mode::Base,
       simplexIR,
       {"a", "b", "c"},
       {{"a", 0}, {"b", 0}, {"c", 0}},
       {{"a", "b"}, {"b", "c"}},
       {},
       "c",
       true,
       {{"a", 0}, {"b", 0}, {"c", 0}}},
      {"zero-latency cycle shares one start time",
       Mode::Base,
       simplexIR,
       {"d", "a", "b", "c"},
       {{"d", 2}, {"a", 0}, {"b", 0}, {"c", 0}},
       {{"d", "a"}, {"a", "b"}, {"b", "c"}, {"c", "a"}},
       {},
       "c",
       true,
       {{"d", 0}, {"a", 2}, {"b", 2}, {"c", 2}}},
      {"self dependence of latency 0",
       Mode::Base,
       simplexIR,
       {"a", "b"},
       {{"a", 0}, {"b", 1}},
       {{"a", "a"}, {"b", "a"}},
       {},
       "a",
       true,
       {{"a", 1}, {"b", 0}}},
      // Only sources need an operator type.
      {"sink without operator type",
       Mode::Base,
       simplexIR,
       {"a", "b"},
       {{"a", 6}},
       {{"a", "b"}},
       {},
       "b",
       true,
       {{"a", 0}, {"b", 6}}},
      // Every dependence counts with distance 0 in the base overload.
      {"distances ignored",
       Mode::CyclicAsBase,
       simplexIR,
       {"a", "b", "c"},
       {{"a", 2}, {"b", 1}, {"c", 0}},
       {{"a", "b"}, {"b", "c"}},
       {{{"a", "b"}, 5}},
       "c",
       true,
       {{"a", 0}, {"b", 2}, {"c", 3}}},
      {"largest start time",
       Mode::Base,
       simplexIR,
       {"a", "b", "c"},
       {{"a", intMax - 1}, {"b", 1}},
       {{"a", "b"}, {"b", "c"}},
       {},
       "c",
       true,
       {{"a", 0}, {"b", intMax - 1}, {"c", intMax}}},
  };
  for (const Case &c : cases)
    run(c);
}

TEST_F(SimplexSchedulerTest, CyclicProblem) {
  const Case cases[] = {
      // The row of b -> a comes first (0 at T = 1); after the pivot on
      // a -> b it reads (-3, 0, 1, 0, 1), so T is raised to 3.
      {"recurrence raises T",
       Mode::Cyclic,
       loopIR,
       {"a", "b"},
       {{"a", 2}, {"b", 1}},
       {{"b", "a"}},
       {{{"b", "a"}, 1}},
       "b",
       true,
       {{"a", 0}, {"b", 2}},
       3},
      {"self dependence, distance 1",
       Mode::Cyclic,
       simplexIR,
       {"a"},
       {{"a", 3}},
       {{"a", "a"}},
       {{{"a", "a"}, 1}},
       "a",
       true,
       {{"a", 0}},
       3},
      // The smallest II with 2 * II >= 3.
      {"self dependence, distance 2",
       Mode::Cyclic,
       simplexIR,
       {"a"},
       {{"a", 3}},
       {{"a", "a"}},
       {{{"a", "a"}, 2}},
       "a",
       true,
       {{"a", 0}},
       2},
      {"without distances as in the base problem",
       Mode::Cyclic,
       simplexIR,
       {"p", "q", "r", "d"},
       {{"p", 2}, {"q", 3}, {"r", 1}, {"d", 4}},
       {},
       {},
       "r",
       true,
       {{"p", 0}, {"q", 2}, {"r", 5}, {"d", 0}},
       1},
      {"II is at least 1",
       Mode::Cyclic,
       simplexIR,
       {"a"},
       {{"a", 0}},
       {},
       {},
       "a",
       true,
       {{"a", 0}},
       1},
      // A distance into the chain lets the later operation run ahead.
      {"distance on a forward dependence",
       Mode::Cyclic,
       simplexIR,
       {"a", "b"},
       {{"a", 4}, {"b", 1}},
       {{"a", "b"}},
       {{{"a", "b"}, 1}},
       "b",
       true,
       {{"a", 0}, {"b", 3}},
       1},
      {"largest II",
       Mode::Cyclic,
       loopIR,
       {"a", "b"},
       {{"a", 1u << 30}, {"b", (1u << 30) - 1}},
       {{"b", "a"}},
       {{{"b", "a"}, 1}},
       "b",
       true,
       {{"a", 0}, {"b", 1u << 30}},
       intMax},
  };
  for (const Case &c : cases)
    run(c);
}

// The precedence check of a cyclic schedule computes start + distance * II
// in unsigned 32-bit arithmetic; the range check admits a schedule exactly
// while that sum fits.
TEST_F(SimplexSchedulerTest, CyclicRangeEndsAtTheLargestFittingSum) {
  Operation *containing = parse(loopIR);
  ASSERT_TRUE(containing);
  CyclicProblem prob(containing);
  prob.insertOperation(op("a"));
  prob.insertOperation(op("b"));
  linkOperatorTypes(prob, {{"a", 0}, {"b", 0}});
  ASSERT_TRUE(succeeded(prob.insertDependence({op("b"), op("a")})));
  for (Dependence dep : prob.getDependences(op("a")))
    if (dep.getSource() == op("b"))
      prob.setDistance(dep, 2);
  // a starts at 1, so II (2^32 - 2) / 2 makes 1 + 2 * II = 2^32 - 1.
  auto startTimeOf = [&](Operation *o) -> uint64_t {
    return o == op("a") ? 1 : 0;
  };
  uint64_t largest = (uint64_t(UINT32_MAX) - 1) / 2;
  EXPECT_TRUE(detail::fitsCyclicPrecedenceRange(prob, startTimeOf, largest));
  EXPECT_FALSE(
      detail::fitsCyclicPrecedenceRange(prob, startTimeOf, largest + 1));
}

TEST_F(SimplexSchedulerTest, Failures) {
  const char *notIncluded = "problem does not include last operation";
  const char *infeasible = "problem is infeasible";
  const char *overflow =
      "problem exceeds the 32-bit range of the simplex tableau";
  const Case cases[] = {
      {"last operation not registered", Mode::Base, simplexIR,
       {"a"}, {{"a", 1}}, {}, {}, "b", false, {}, {}, notIncluded},
      {"last operation not registered, cyclic", Mode::Cyclic, simplexIR,
       {"a"}, {{"a", 1}}, {}, {}, "b", false, {}, {}, notIncluded},
      // The row (-2, 0, 0, 0, ...) has no candidate and no T coefficient.
      {"self dependence", Mode::Base, simplexIR,
       {"a"}, {{"a", 2}}, {{"a", "a"}}, {}, "a", false, {}, {}, infeasible},
      {"positive cycle", Mode::Base, simplexIR,
       {"a", "b"}, {{"a", 1}, {"b", 0}}, {{"a", "b"}, {"b", "a"}}, {}, "a",
       false, {}, {}, infeasible},
      {"distance of a recurrence ignored by the base overload",
       Mode::CyclicAsBase, loopIR, {"a", "b"}, {{"a", 2}, {"b", 1}},
       {{"b", "a"}}, {{{"b", "a"}, 1}}, "b", false, {}, {}, infeasible},
      {"cycle without distance", Mode::Cyclic, simplexIR,
       {"a", "b"}, {{"a", 1}, {"b", 1}}, {{"a", "b"}, {"b", "a"}}, {}, "b",
       false, {}, {}, infeasible},
      {"cycle with explicit distances 0", Mode::Cyclic, simplexIR,
       {"a", "b"}, {{"a", 1}, {"b", 1}}, {{"a", "b"}, {"b", "a"}},
       {{{"a", "b"}, 0}, {{"b", "a"}, 0}}, "b", false, {}, {}, infeasible},

      // Problems that did not pass check(): the texts of the input check.
      {"source without operator type", Mode::Base, simplexIR,
       {"a", "b"}, {{"b", 1}}, {{"a", "b"}}, {}, "b", false, {}, {},
       "Operation is not linked to an operator type", "a"},
      {"source without operator type, cyclic", Mode::Cyclic, simplexIR,
       {"a", "b"}, {{"b", 1}}, {{"a", "b"}}, {}, "b", false, {}, {},
       "Operation is not linked to an operator type", "a"},
      {"operator type without latency", Mode::Base, simplexIR,
       {"a", "b"}, {{"a", noLatency}}, {{"a", "b"}}, {}, "b", false, {}, {},
       "Operator type 'a' has no latency"},
      {"operator type without latency, cyclic", Mode::Cyclic, simplexIR,
       {"a", "b"}, {{"a", noLatency}}, {{"a", "b"}}, {}, "b", false, {}, {},
       "Operator type 'a' has no latency"},

      // Beyond the 32-bit range of the tableau.
      {"latency above INT_MAX", Mode::Base, simplexIR,
       {"a", "b"}, {{"a", intMax + 1u}}, {{"a", "b"}}, {}, "b", false, {},
       {}, overflow},
      {"start time above INT_MAX", Mode::Base, simplexIR,
       {"a", "b", "c"}, {{"a", intMax}, {"b", 1}}, {{"a", "b"}, {"b", "c"}},
       {}, "c", false, {}, {}, overflow},
      {"constant of a pivoted row", Mode::Base, simplexIR,
       {"a", "b", "c"}, {{"a", intMax}, {"b", intMax}},
       {{"a", "b"}, {"b", "c"}}, {}, "c", false, {}, {}, overflow},
      {"distance above INT_MAX", Mode::Cyclic, simplexIR,
       {"a", "b"}, {{"a", 1}}, {{"a", "b"}}, {{{"a", "b"}, intMax + 1u}},
       "b", false, {}, {}, overflow},
      // The raise would make T 2^31.
      {"raise of T", Mode::Cyclic, loopIR,
       {"a", "b"}, {{"a", 1u << 30}, {"b", 1u << 30}}, {{"b", "a"}},
       {{{"b", "a"}, 1}}, "b", false, {}, {}, overflow},
      // At T = 2^30 the row of a -> b has the value -2^30 + 4 * 2^30.
      {"value of a row", Mode::Cyclic, simplexIR,
       {"a", "b"}, {{"a", 1u << 30}}, {{"a", "a"}, {"a", "b"}},
       {{{"a", "a"}, 1}, {{"a", "b"}, 4}}, "b", false, {}, {}, overflow},
      // Every value of the tableau fits: the recurrence c -> d -> c gives
      // II 2, a starts at INT_MAX and the row of a -> a (distance 2^30 +
      // 2^28, latency 2^30) has the value 2^30 + 2^29. But a + distance * II
      // exceeds the unsigned 32-bit range of the cyclic precedence check.
      {"start plus distance times II of the written schedule", Mode::Cyclic,
       simplexIR, {"a", "b", "c", "d"},
       {{"a", 1u << 30}, {"b", intMax}, {"c", 1}, {"d", 1}},
       {{"b", "a"}, {"a", "a"}, {"c", "d"}, {"d", "c"}},
       {{{"a", "a"}, (1u << 30) + (1u << 28)}, {{"d", "c"}, 1}}, "d", false,
       {}, {}, overflow},
  };
  for (const Case &c : cases)
    run(c);
}

//===----------------------------------------------------------------------===//
// Randomized problems against an independent longest-path computation
//===----------------------------------------------------------------------===//

struct RandomEdge {
  unsigned src, dst, distance;
};

struct RandomProblem {
  unsigned size;
  std::vector<unsigned> latencies;
  std::vector<RandomEdge> edges;
  unsigned lastOp;
};

/// A random graph: mostly forward edges, some backward ones (cycles), small
/// latencies with many zeros, distances 0 to 2 where `withDistances`.
static RandomProblem makeRandomProblem(std::mt19937 &rng, bool withDistances) {
  RandomProblem p;
  p.size = 2 + rng() % 9;
  for (unsigned i = 0; i < p.size; ++i)
    p.latencies.push_back(rng() % 3 == 0 ? 0 : rng() % 5);
  unsigned edgeCount = rng() % (2 * p.size + 1);
  for (unsigned k = 0; k < edgeCount; ++k) {
    unsigned a = rng() % p.size, b = rng() % p.size;
    bool backward = rng() % 6 == 0;
    unsigned src = backward ? std::max(a, b) : std::min(a, b);
    unsigned dst = backward ? std::min(a, b) : std::max(a, b);
    if (src == dst && rng() % 2)
      continue;
    unsigned distance = withDistances && (backward || rng() % 4 == 0)
                            ? 1 + rng() % 2
                            : 0;
    p.edges.push_back({src, dst, distance});
  }
  p.lastOp = rng() % p.size;
  return p;
}

/// The longest-path start times of the constraints t(dst) >= t(src) +
/// latency(src) - distance * ii from all-zero start times, by Bellman-Ford;
/// empty when a positive cycle makes them unbounded (no schedule).
static std::optional<std::vector<int64_t>>
computeLongestPaths(const RandomProblem &p, int64_t ii) {
  std::vector<int64_t> dist(p.size, 0);
  for (unsigned round = 0; round <= p.size; ++round) {
    bool changed = false;
    for (const RandomEdge &e : p.edges) {
      int64_t bound = dist[e.src] + p.latencies[e.src] - e.distance * ii;
      if (bound > dist[e.dst]) {
        dist[e.dst] = bound;
        changed = true;
      }
    }
    if (!changed)
      return dist;
  }
  return std::nullopt;
}

class SimplexRandomTest : public SchedulingTest {
protected:
  /// Builds `p` into `prob` over freshly parsed operations.
  void build(const RandomProblem &p, Problem &prob, CyclicProblem *cyclic) {
    std::vector<Operation *> ops;
    for (Operation &operation :
         prob.getContainingOp()->getRegion(0).front().getOperations())
      ops.push_back(&operation);
    for (unsigned i = 0; i < p.size; ++i) {
      prob.insertOperation(ops[i]);
      Problem::OperatorType opr =
          prob.getOrInsertOperatorType("t" + std::to_string(i));
      prob.setLinkedOperatorType(ops[i], opr);
      prob.setLatency(opr, p.latencies[i]);
    }
    for (const RandomEdge &e : p.edges) {
      detail::Dependence dep(ops[e.src], ops[e.dst]);
      ASSERT_TRUE(succeeded(prob.insertDependence(dep)));
      // Parallel edges share one auxiliary dependence; the largest distance
      // of the edges of a dependence would hide the others, so the oracle
      // reads the distance back below.
      if (cyclic && e.distance)
        cyclic->setDistance(dep, e.distance);
    }
  }
};

TEST_F(SimplexRandomTest, BaseMatchesLongestPath) {
  std::mt19937 rng(20261222);
  unsigned feasibleCount = 0;
  for (unsigned iteration = 0; iteration < 300; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    RandomProblem p = makeRandomProblem(rng, false);
    Operation *containing = parse(makeOperationsIR(p.size));
    ASSERT_TRUE(containing);
    Problem prob(containing);
    build(p, prob, nullptr);
    Operation *last = prob.getOperations()[p.lastOp];

    std::optional<std::vector<int64_t>> longest = computeLongestPaths(p, 0);
    LogicalResult result = scheduleSimplex(prob, last);
    ASSERT_EQ(succeeded(result), longest.has_value());
    if (!longest) {
      EXPECT_EQ(takeDiagnostics(),
                std::vector<std::string>{"problem is infeasible"});
      continue;
    }
    ++feasibleCount;
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_EQ(int64_t(*prob.getStartTime(last)), (*longest)[p.lastOp]);
    EXPECT_TRUE(succeeded(prob.verify()));
    takeDiagnostics();
  }
  // The generator yields both kinds of problems.
  EXPECT_GT(feasibleCount, 100u);
  EXPECT_LT(feasibleCount, 300u);
}

TEST_F(SimplexRandomTest, CyclicFindsSmallestII) {
  std::mt19937 rng(7);
  unsigned raisedCount = 0;
  for (unsigned iteration = 0; iteration < 300; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    RandomProblem p = makeRandomProblem(rng, true);
    Operation *containing = parse(makeOperationsIR(p.size));
    ASSERT_TRUE(containing);
    CyclicProblem prob(containing);
    build(p, prob, &prob);
    // The distances as stored (parallel edges share a dependence).
    for (RandomEdge &e : p.edges)
      e.distance = prob.getDistance({prob.getOperations()[e.src],
                                     prob.getOperations()[e.dst]})
                       .value_or(0);
    Operation *last = prob.getOperations()[p.lastOp];

    // The smallest II >= 1 without a positive cycle; none when a cycle of
    // positive latency has distance 0 (II beyond the sum of all latencies
    // cannot help then).
    int64_t latencySum = 1;
    for (unsigned latency : p.latencies)
      latencySum += latency;
    std::optional<int64_t> smallestII;
    for (int64_t ii = 1; ii <= latencySum && !smallestII; ++ii)
      if (computeLongestPaths(p, ii))
        smallestII = ii;

    LogicalResult result = scheduleSimplex(prob, last);
    ASSERT_EQ(succeeded(result), smallestII.has_value());
    if (!smallestII) {
      EXPECT_EQ(takeDiagnostics(),
                std::vector<std::string>{"problem is infeasible"});
      continue;
    }
    EXPECT_TRUE(diagnostics.empty());
    ASSERT_TRUE(prob.getInitiationInterval());
    EXPECT_EQ(int64_t(*prob.getInitiationInterval()), *smallestII);
    if (*smallestII > 1)
      ++raisedCount;
    // Optimal for the II found.
    EXPECT_EQ(int64_t(*prob.getStartTime(last)),
              (*computeLongestPaths(p, *smallestII))[p.lastOp]);
    EXPECT_TRUE(succeeded(prob.verify()));
    takeDiagnostics();
  }
  EXPECT_GT(raisedCount, 20u);
}

//===----------------------------------------------------------------------===//
// The pivot sequence against a plain transcription of the algorithm
//===----------------------------------------------------------------------===//

/// A dense transcription of the tableau algorithm in 64-bit arithmetic,
/// without the engine's sparse loops and range checks, for small problems.
/// Where several optimal schedules exist, the rows' order and the choice of
/// pivot row and column decide which one comes out; this pins them.
class ReferenceTableau {
public:
  /// Edges become rows per destination in registration order, each
  /// destination's sources in first-insertion order (the order of auxiliary
  /// dependences); distances count only with `cyclic`.
  ReferenceTableau(const RandomProblem &p, bool cyclic) {
    unsigned n = p.size;
    columns = 3 + n;
    for (unsigned i = 0; i < n; ++i) {
      columnVariables.push_back(i);
      locations.push_back(3 + i);
    }
    tableau.push_back(std::vector<int64_t>(columns, 0));
    tableau[0][3 + p.lastOp] = 1;
    unsigned next = n;
    for (unsigned dst = 0; dst < n; ++dst) {
      std::vector<unsigned> sources;
      for (const RandomEdge &e : p.edges)
        if (e.dst == dst &&
            std::find(sources.begin(), sources.end(), e.src) == sources.end())
          sources.push_back(e.src);
      for (unsigned src : sources) {
        std::vector<int64_t> row(columns, 0);
        row[0] = -int64_t(p.latencies[src]);
        if (cyclic)
          for (const RandomEdge &e : p.edges)
            if (e.src == src && e.dst == dst)
              row[2] = e.distance;
        if (src != dst) {
          row[3 + src] = 1;
          row[3 + dst] = -1;
        }
        tableau.push_back(row);
        rowVariables.push_back(next++);
      }
    }
  }

  int64_t value(unsigned r) {
    return tableau[r][0] + S * tableau[r][1] + T * tableau[r][2];
  }

  std::optional<unsigned> findColumn(unsigned r, bool allowPositive) {
    std::vector<int64_t> best(1, INT_MIN);
    std::optional<unsigned> chosen;
    for (unsigned c = 3; c < columns; ++c) {
      if (fixed.count(columnVariables[c - 3]))
        continue;
      int64_t e = tableau[r][c];
      if (!(e < 0 || (allowPositive && e != 0)))
        continue;
      std::vector<int64_t> ratios{tableau[0][c] / e};
      if (ratios > best) {
        best = ratios;
        chosen = c;
      }
    }
    return chosen;
  }

  void pivot(unsigned p, unsigned q) {
    int64_t f = 1 / tableau[p][q];
    for (int64_t &x : tableau[p])
      x *= f;
    std::vector<int64_t> newColumn(tableau.size(), 0);
    newColumn[p] = f;
    for (unsigned i = 0; i < tableau.size(); ++i) {
      int64_t a = tableau[i][q];
      if (i == p || a == 0)
        continue;
      for (unsigned c = 0; c < columns; ++c)
        tableau[i][c] -= a * tableau[p][c];
      newColumn[i] = -a * f;
    }
    for (unsigned i = 0; i < tableau.size(); ++i)
      tableau[i][q] = newColumn[i];
    unsigned entering = columnVariables[q - 3];
    unsigned leaving = rowVariables[p - 1];
    if (entering < locations.size())
      locations[entering] = -int64_t(p);
    if (leaving < locations.size())
      locations[leaving] = q;
    columnVariables[q - 3] = leaving;
    rowVariables[p - 1] = entering;
  }

  bool solve() {
    while (true) {
      std::optional<unsigned> p;
      for (unsigned r = 1; r < tableau.size() && !p; ++r)
        if (value(r) < 0)
          p = r;
      if (!p)
        return true;
      if (std::optional<unsigned> c = findColumn(*p, false)) {
        pivot(*p, *c);
        continue;
      }
      int64_t d = tableau[*p][2];
      if (d <= 0)
        return false;
      int64_t q = (-tableau[*p][0] - 1) / d;
      if (q < T)
        return false;
      T = q + 1;
    }
  }

  bool scheduleAt(unsigned v, unsigned t) {
    fixed[v] = t;
    int64_t l = locations[v];
    unsigned c = l;
    if (-l >= 1) {
      c = *findColumn(-l, true);
      pivot(-l, c);
    }
    for (auto &row : tableau)
      row[1] -= row[c];
    S = t;
    bool solved = solve();
    S = 0;
    if (solved) {
      for (auto &row : tableau) {
        row[0] += t * row[1];
        row[1] = 0;
      }
      return true;
    }
    for (auto &row : tableau)
      row[1] += row[c];
    fixed.erase(v);
    solve();
    return false;
  }

  int64_t startTime(unsigned v) {
    int64_t l = locations[v];
    if (-l >= 1)
      return value(-l);
    return fixed.count(v) ? fixed[v] : 0;
  }

  int64_t S = 0, T = 0;

private:
  unsigned columns;
  std::vector<std::vector<int64_t>> tableau;
  std::vector<unsigned> columnVariables, rowVariables;
  std::vector<int64_t> locations;
  std::map<unsigned, unsigned> fixed;
};

TEST_F(SimplexRandomTest, SameScheduleAsTranscription) {
  std::mt19937 rng(4242);
  for (unsigned iteration = 0; iteration < 400; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    bool cyclicRun = iteration % 2;
    RandomProblem p = makeRandomProblem(rng, cyclicRun);
    Operation *containing = parse(makeOperationsIR(p.size));
    ASSERT_TRUE(containing);
    CyclicProblem prob(containing);
    build(p, prob, &prob);
    for (RandomEdge &e : p.edges)
      e.distance = prob.getDistance({prob.getOperations()[e.src],
                                     prob.getOperations()[e.dst]})
                       .value_or(0);
    Operation *last = prob.getOperations()[p.lastOp];

    ReferenceTableau reference(p, cyclicRun);
    reference.T = cyclicRun ? 1 : 0;
    bool solved = reference.solve();
    LogicalResult result =
        cyclicRun ? scheduleSimplex(prob, last)
                  : scheduleSimplex(static_cast<Problem &>(prob), last);
    ASSERT_EQ(succeeded(result), solved);
    takeDiagnostics();
    if (!solved)
      continue;
    for (unsigned i = 0; i < p.size; ++i)
      EXPECT_EQ(int64_t(*prob.getStartTime(prob.getOperations()[i])),
                reference.startTime(i))
          << "operation o" << i;
    if (cyclicRun) {
      EXPECT_EQ(int64_t(*prob.getInitiationInterval()), reference.T);
    }
  }
}

/// The shared-operators flow on the transcription: the precedence solution,
/// then the limited operations by stable ascending start time, each fixed to
/// the first step from its start time on where its resource has room.
TEST_F(SimplexRandomTest, SharedOperatorsSameScheduleAsTranscription) {
  std::mt19937 rng(99);
  unsigned movedCount = 0;
  for (unsigned iteration = 0; iteration < 300; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    RandomProblem p = makeRandomProblem(rng, false);
    // Forward edges only, limited operations of latency at least 1, one of
    // two resource types or none per operation.
    for (RandomEdge &e : p.edges)
      if (e.src >= e.dst)
        e = {0, 0, 0};
    llvm::erase_if(p.edges, [](const RandomEdge &e) { return e.src == e.dst; });
    unsigned limits[2] = {1 + unsigned(rng() % 2), 1};
    std::vector<int> resource(p.size);
    for (unsigned i = 0; i < p.size; ++i) {
      resource[i] = int(rng() % 3) - 1;
      if (resource[i] >= 0 && p.latencies[i] == 0)
        p.latencies[i] = 1;
    }

    Operation *containing = parse(makeOperationsIR(p.size));
    ASSERT_TRUE(containing);
    SharedOperatorsProblem prob(containing);
    build(p, prob, nullptr);
    Problem::ResourceType types[2] = {prob.getOrInsertResourceType("r0"),
                                      prob.getOrInsertResourceType("r1")};
    prob.setLimit(types[0], limits[0]);
    prob.setLimit(types[1], limits[1]);
    for (unsigned i = 0; i < p.size; ++i)
      if (resource[i] >= 0)
        prob.setLinkedResourceTypes(prob.getOperations()[i],
                                    {types[resource[i]]});

    ReferenceTableau reference(p, false);
    ASSERT_TRUE(reference.solve());
    std::vector<std::pair<int64_t, unsigned>> limited;
    for (unsigned i = 0; i < p.size; ++i)
      if (resource[i] >= 0)
        limited.emplace_back(reference.startTime(i), i);
    std::stable_sort(limited.begin(), limited.end(),
                     [](auto &l, auto &r) { return l.first < r.first; });
    std::map<std::pair<int, int64_t>, unsigned> uses;
    for (auto [unused, i] : limited) {
      int64_t t = reference.startTime(i);
      while (uses[{resource[i], t}] == limits[resource[i]])
        ++t;
      if (t != reference.startTime(i))
        ++movedCount;
      ASSERT_TRUE(reference.scheduleAt(i, t));
      ++uses[{resource[i], t}];
    }

    ASSERT_TRUE(succeeded(scheduleSimplex(prob, prob.getOperations()[p.lastOp])));
    for (unsigned i = 0; i < p.size; ++i)
      EXPECT_EQ(int64_t(*prob.getStartTime(prob.getOperations()[i])),
                reference.startTime(i))
          << "operation o" << i;
    EXPECT_TRUE(succeeded(prob.verify()));
    EXPECT_TRUE(diagnostics.empty());
    takeDiagnostics();
  }
  EXPECT_GT(movedCount, 100u);
}

} // namespace
