//===- SDCSchedulerTest.cpp - Graph-engine schedulers and II bounds -------===//
//
// The lower bounds of the initiation interval, against first-principles
// oracles.
//
//===----------------------------------------------------------------------===//

#include "TestUtilities.h"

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
  /// Parses n operations and fills `prob` with their latencies and `edges`.
  void build(CyclicProblem &prob, llvm::ArrayRef<unsigned> latencies,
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
      if (e.distance)
        prob.setDistance(dep, e.distance);
    }
  }

  Operation *parseOperations(unsigned n) {
    Operation *container = parse(makeOperationsIR(n));
    ops.clear();
    for (Operation &op : container->getRegion(0).front())
      ops.push_back(&op);
    return container;
  }

  std::vector<Operation *> ops;
};

/// The smallest II at which the edges admit a schedule, by Bellman-Ford at
/// every candidate from 1 on; no II when even the sum of all latencies plus
/// one (more than any cycle ratio) fails.
std::optional<uint64_t> oracleRecurrenceMII(llvm::ArrayRef<unsigned> latencies,
                                            llvm::ArrayRef<Edge> edges) {
  uint64_t limit = 1;
  for (unsigned latency : latencies)
    limit += latency;
  unsigned n = latencies.size();
  for (uint64_t ii = 1; ii <= limit; ++ii) {
    std::vector<int64_t> dist(n, 0);
    bool changed = true;
    for (unsigned pass = 0; pass <= n && changed; ++pass) {
      changed = false;
      for (const Edge &e : edges) {
        int64_t w = int64_t(latencies[e.src]) - int64_t(e.distance * ii);
        if (dist[e.src] + w > dist[e.dst]) {
          dist[e.dst] = dist[e.src] + w;
          changed = true;
        }
      }
    }
    if (!changed)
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

} // namespace
