//===- StronglyConnectedComponentsTest.cpp - Tests of the SCC helper ------===//

#include "StronglyConnectedComponents.h"

#include "gtest/gtest.h"

#include <random>
#include <vector>

using namespace morva::scheduling::detail;

namespace {

struct TestEdge {
  unsigned src, dst;
  bool skipped;
};

/// The components of a graph given as an edge list, through the helper.
static unsigned computeComponents(unsigned n,
                                  const std::vector<TestEdge> &edges,
                                  std::vector<unsigned> &componentOf) {
  std::vector<std::vector<unsigned>> outEdges(n);
  for (unsigned e = 0; e < edges.size(); ++e)
    outEdges[edges[e].src].push_back(e);
  componentOf.assign(n, ~0u);
  return computeStronglyConnectedComponents(
      n,
      [&](unsigned v) -> llvm::ArrayRef<unsigned> { return outEdges[v]; },
      [&](unsigned e) { return edges[e].skipped ? kSkippedEdge : edges[e].dst; },
      componentOf);
}

/// Random graphs of up to 12 nodes against reachability by
/// Floyd-Warshall: two nodes share a component exactly when each reaches
/// the other, the numbers are dense, and every edge between components
/// enters a smaller number.
TEST(StronglyConnectedComponentsTest, MatchesMutualReachability) {
  std::mt19937 rng(20261224);
  for (unsigned trial = 0; trial < 400; ++trial) {
    unsigned n = 1 + rng() % 12;
    unsigned m = rng() % (3 * n);
    std::vector<TestEdge> edges;
    for (unsigned k = 0; k < m; ++k)
      edges.push_back({unsigned(rng() % n), unsigned(rng() % n), rng() % 4 == 0});
    SCOPED_TRACE("trial " + std::to_string(trial));

    std::vector<std::vector<bool>> reaches(n, std::vector<bool>(n, false));
    for (unsigned v = 0; v < n; ++v)
      reaches[v][v] = true;
    for (const TestEdge &e : edges)
      if (!e.skipped)
        reaches[e.src][e.dst] = true;
    for (unsigned k = 0; k < n; ++k)
      for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j)
          if (reaches[i][k] && reaches[k][j])
            reaches[i][j] = true;

    std::vector<unsigned> componentOf;
    unsigned count = computeComponents(n, edges, componentOf);
    std::vector<bool> used(count, false);
    for (unsigned v = 0; v < n; ++v) {
      ASSERT_LT(componentOf[v], count);
      used[componentOf[v]] = true;
      for (unsigned w = 0; w < n; ++w)
        EXPECT_EQ(componentOf[v] == componentOf[w],
                  reaches[v][w] && reaches[w][v])
            << v << " and " << w;
    }
    for (unsigned c = 0; c < count; ++c)
      EXPECT_TRUE(used[c]) << "component " << c << " is empty";
    for (const TestEdge &e : edges)
      if (!e.skipped && componentOf[e.src] != componentOf[e.dst]) {
        EXPECT_GT(componentOf[e.src], componentOf[e.dst])
            << e.src << " -> " << e.dst;
      }
  }
}

/// The numbering follows the completion order of the depth-first search
/// from the roots in ascending order, which the schedulers' tie-breaking
/// relies on; a long path and a long cycle must not exhaust the call stack.
TEST(StronglyConnectedComponentsTest, NumbersInCompletionOrder) {
  struct Case {
    const char *name;
    unsigned n;
    std::vector<TestEdge> edges;
    std::vector<unsigned> expected;
  };
  const Case cases[] = {
      // Isolated nodes complete in root order.
      {"isolated", 3, {}, {0, 1, 2}},
      // A path completes from its end.
      {"path", 3, {{0, 1, false}, {1, 2, false}}, {2, 1, 0}},
      // A skipped edge leaves the path cut in two.
      {"skipped", 3, {{0, 1, true}, {1, 2, false}}, {0, 2, 1}},
      // A cycle 0 <-> 1 reaching 2 and reached from 3.
      {"cycle",
       4,
       {{0, 1, false}, {1, 0, false}, {1, 2, false}, {3, 0, false}},
       {1, 1, 0, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned> componentOf;
    computeComponents(c.n, c.edges, componentOf);
    EXPECT_EQ(componentOf, c.expected);
  }

  const unsigned n = 200000;
  std::vector<TestEdge> path, cycle;
  for (unsigned v = 0; v + 1 < n; ++v) {
    path.push_back({v, v + 1, false});
    cycle.push_back({v, v + 1, false});
  }
  cycle.push_back({n - 1, 0, false});
  std::vector<unsigned> componentOf;
  EXPECT_EQ(computeComponents(n, path, componentOf), n);
  EXPECT_EQ(componentOf.front(), n - 1);
  EXPECT_EQ(computeComponents(n, cycle, componentOf), 1u);
}

} // namespace
