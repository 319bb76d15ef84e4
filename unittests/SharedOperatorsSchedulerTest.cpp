//===- SharedOperatorsSchedulerTest.cpp - Resource-limited simplex --------===//

#include "TestUtilities.h"

#include <climits>
#include <map>
#include <random>
#include <set>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

/// Operations without operands (dependences are auxiliary), and a def-use
/// chain p -> q -> r.
constexpr const char *sharedIR = R"mlir(
  "test.problem"() ({
    "test.op"() {name = "a"} : () -> ()
    "test.op"() {name = "b"} : () -> ()
    "test.op"() {name = "c"} : () -> ()
    "test.op"() {name = "d"} : () -> ()
    "test.op"() {name = "e"} : () -> ()
    "test.op"() {name = "x"} : () -> ()
    "test.op"() {name = "y"} : () -> ()
    "test.op"() {name = "p0"} : () -> ()
    "test.op"() {name = "p1"} : () -> ()
    "test.op"() {name = "p2"} : () -> ()
    "test.op"() {name = "p3"} : () -> ()
    %p = "test.op"() {name = "p"} : () -> i32
    %q = "test.op"(%p) {name = "q"} : (i32) -> i32
    "test.op"(%q) {name = "r"} : (i32) -> ()
  }) : () -> ()
)mlir";


struct Resource {
  const char *name;
  std::optional<unsigned> limit;
  bool registered = true;
};

struct Case {
  const char *what;
  std::vector<const char *> order;
  // Each listed operation is linked to an operator type of its own name with
  // this latency (`noLatency`: the type has none); unlisted ones are not
  // linked.
  std::vector<std::pair<const char *, int64_t>> latencies;
  std::vector<std::pair<const char *, const char *>> auxDeps;
  std::vector<Resource> resources;
  std::vector<std::pair<const char *, std::vector<const char *>>> uses;
  const char *lastOp;
  bool succeeds;
  std::map<std::string, unsigned> startTimes;
  std::string diagnostic = "";
  // The operation the diagnostic is on; null for the containing one.
  const char *diagnosticOp = nullptr;
};

/// Whether every resource type with a positive limit has at most that many
/// users per start time step, each operation counted once per type; written
/// apart from the problem's own check.
static bool respectsLimits(SharedOperatorsProblem &prob) {
  std::map<std::pair<std::string, unsigned>, unsigned> counts;
  for (Operation *op : prob.getOperations()) {
    auto types = prob.getLinkedResourceTypes(op);
    if (!types)
      continue;
    std::set<std::string> seen;
    for (Problem::ResourceType rsrc : *types) {
      std::optional<unsigned> limit = prob.getLimit(rsrc);
      std::string name = rsrc.getAttr().getValue().str();
      if (!limit || !*limit || !seen.insert(name).second)
        continue;
      if (++counts[{name, *prob.getStartTime(op)}] > *limit)
        return false;
    }
  }
  return true;
}

class SharedOperatorsSchedulerTest : public SchedulingTest {
protected:
  void run(const Case &c) {
    SCOPED_TRACE(c.what);
    Operation *containing = parse(sharedIR);
    ASSERT_TRUE(containing);
    SharedOperatorsProblem prob(containing);
    for (const char *name : c.order)
      prob.insertOperation(op(name));
    linkOperatorTypes(prob, c.latencies);
    for (auto [src, dst] : c.auxDeps)
      ASSERT_TRUE(succeeded(prob.insertDependence({op(src), op(dst)})));
    std::map<std::string, Problem::ResourceType> types;
    for (const Resource &r : c.resources) {
      Problem::ResourceType rsrc =
          r.registered ? prob.getOrInsertResourceType(r.name)
                       : Problem::ResourceType(
                             mlir::StringAttr::get(&context, r.name));
      if (r.limit)
        prob.setLimit(rsrc, *r.limit);
      types[r.name] = rsrc;
    }
    for (auto &[name, list] : c.uses) {
      llvm::SmallVector<Problem::ResourceType> linked;
      for (const char *rsrc : list)
        linked.push_back(types.at(rsrc));
      prob.setLinkedResourceTypes(op(name), linked);
    }
    prob.setStartTime(op(c.order.front()), 77);

    ASSERT_EQ(succeeded(scheduleSimplex(prob, op(c.lastOp))), c.succeeds);

    std::map<std::string, unsigned> startTimes = getStartTimes(prob);

    if (!c.succeeds) {
      EXPECT_EQ(startTimes,
                (std::map<std::string, unsigned>{{c.order.front(), 77}}));
      ASSERT_EQ(diagnostics, std::vector<std::string>{c.diagnostic});
      mlir::Location expected = c.diagnosticOp ? op(c.diagnosticOp)->getLoc()
                                               : containing->getLoc();
      EXPECT_EQ(diagnosticOps.front(), expected);
      takeDiagnostics();
      return;
    }
    EXPECT_EQ(startTimes, c.startTimes);
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_TRUE(succeeded(prob.verify()));
    EXPECT_TRUE(respectsLimits(prob));
    EXPECT_TRUE(diagnostics.empty());
    takeDiagnostics();
  }
};

TEST_F(SharedOperatorsSchedulerTest, Placement) {
  const Case cases[] = {
      // The start times of the base scheduler.
      {"no limited operation",
       {"p", "q", "r", "a"},
       {{"p", 2}, {"q", 3}, {"r", 1}, {"a", 1}},
       {},
       {{"R", std::nullopt}},
       {{"p", {"R"}}, {"q", {"R"}}},
       "r",
       true,
       {{"p", 0}, {"q", 2}, {"r", 5}, {"a", 0}}},
      // b moves to 1 and takes its successor c along.
      {"limit 1",
       {"a", "b", "c"},
       {{"a", 1}, {"b", 2}, {"c", 1}},
       {{"b", "c"}},
       {{"R", 1}},
       {{"a", {"R"}}, {"b", {"R"}}},
       "c",
       true,
       {{"a", 0}, {"b", 1}, {"c", 3}}},
      {"limited last operation",
       {"a", "b"},
       {{"a", 1}, {"b", 1}},
       {},
       {{"R", 1}},
       {{"a", {"R"}}, {"b", {"R"}}},
       "b",
       true,
       {{"a", 0}, {"b", 1}}},
      {"limit 2",
       {"a", "b", "c"},
       {{"a", 1}, {"b", 1}, {"c", 1}},
       {},
       {{"R", 2}},
       {{"a", {"R"}}, {"b", {"R"}}, {"c", {"R"}}},
       "a",
       true,
       {{"a", 0}, {"b", 0}, {"c", 1}}},
      // Neither a limit 0 of an unregistered type (never verified) nor a
      // missing limit makes an operation limited.
      {"not limited",
       {"a", "b", "c", "d"},
       {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}},
       {},
       {{"F", std::nullopt}, {"Z", 0, false}},
       {{"a", {"F"}}, {"b", {"F"}}, {"c", {"Z"}}, {"d", {"Z"}}},
       "a",
       true,
       {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}}},
      {"different resource types do not compete",
       {"a", "b"},
       {{"a", 1}, {"b", 1}},
       {},
       {{"R1", 1}, {"R2", 1}},
       {{"a", {"R1"}}, {"b", {"R2"}}},
       "a",
       true,
       {{"a", 0}, {"b", 0}}},
      // b's move pushes c to 2, and d (sorted before c, both at 1) takes 2,
      // so c searches on from its new start time 2 and lands at 3. e, which
      // is not minimised, ends at 1 in the final basis.
      {"pushed successors are placed from their new start times",
       {"a", "b", "e", "d", "c"},
       {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}},
       {{"b", "c"}, {"e", "d"}},
       {{"R", 1}},
       {{"a", {"R"}}, {"b", {"R"}}, {"c", {"R"}}, {"d", {"R"}}},
       "c",
       true,
       {{"a", 0}, {"b", 1}, {"c", 3}, {"d", 2}, {"e", 1}}},
      // a, non-basic, is fixed at 4 behind p0 .. p3, and b follows to 6.
      {"fixing a non-basic variable",
       {"p0", "p1", "p2", "p3", "a", "b"},
       {{"p0", 1}, {"p1", 1}, {"p2", 1}, {"p3", 1}, {"a", 2}, {"b", 1}},
       {{"a", "b"}},
       {{"R", 1}},
       {{"p0", {"R"}}, {"p1", {"R"}}, {"p2", {"R"}}, {"p3", {"R"}},
        {"a", {"R"}}},
       "b",
       true,
       {{"p0", 0}, {"p1", 1}, {"p2", 2}, {"p3", 3}, {"a", 4}, {"b", 6}}},
      // b and y are basic at 2; b is pivoted out of its row and fixed there,
      // y moves to 3, and x, basic in y's former row, follows to 1 (only the
      // last operation is minimised).
      {"fixing a basic variable",
       {"a", "b", "x", "y"},
       {{"a", 2}, {"b", 1}, {"x", 2}, {"y", 1}},
       {{"a", "b"}, {"x", "y"}},
       {{"R", 1}},
       {{"b", {"R"}}, {"y", {"R"}}},
       "y",
       true,
       {{"a", 0}, {"b", 2}, {"x", 1}, {"y", 3}}},
      // A type listed twice counts once.
      {"duplicate resource type",
       {"a", "b"},
       {{"a", 1}, {"b", 1}},
       {},
       {{"R", 2}},
       {{"a", {"R", "R"}}, {"b", {"R"}}},
       "a",
       true,
       {{"a", 0}, {"b", 0}}},
      // The limited type need not come first in the list.
      {"limited type after an unlimited one",
       {"a", "b"},
       {{"a", 1}, {"b", 1}},
       {},
       {{"F", std::nullopt}, {"R", 1}},
       {{"a", {"F", "R"}}, {"b", {"F", "R"}}},
       "a",
       true,
       {{"a", 0}, {"b", 1}}},
      // b must find a step where both of its limited types have room.
      {"every limited type of an operation is respected",
       {"a", "b"},
       {{"a", 1}, {"b", 1}},
       {},
       {{"R1", 1}, {"R2", 1}},
       {{"a", {"R2"}}, {"b", {"R1", "R2"}}},
       "a",
       true,
       {{"a", 0}, {"b", 1}}},
  };
  for (const Case &c : cases)
    run(c);
}

TEST_F(SharedOperatorsSchedulerTest, Failures) {
  const char *overflow =
      "problem exceeds the 32-bit range of the simplex tableau";
  const Case cases[] = {
      {"last operation not registered", {"a"}, {{"a", 1}}, {}, {}, {}, "b",
       false, {}, "problem does not include last operation"},
      {"infeasible precedence", {"a", "b"}, {{"a", 1}, {"b", 1}},
       {{"a", "b"}, {"b", "a"}}, {{"R", 1}}, {{"a", {"R"}}}, "a", false, {},
       "problem is infeasible"},
      {"source without operator type", {"a", "b"}, {{"b", 1}}, {{"a", "b"}},
       {}, {}, "b", false, {}, "Operation is not linked to an operator type",
       "a"},
      {"operator type without latency", {"a", "b"}, {{"a", noLatency}},
       {{"a", "b"}}, {}, {}, "b", false, {},
       "Operator type 'a' has no latency"},
      // verify() admits no user of a registered type with limit 0.
      {"registered resource type with limit 0", {"a", "b"},
       {{"a", 1}, {"b", 1}}, {}, {{"R", 1}, {"Z", 0}},
       {{"a", {"R"}}, {"b", {"R", "Z"}}}, "a", false, {},
       "operation uses resource type 'Z', whose limit of 0 admits no "
       "operation",
       "b"},
      // Input that check() rejects: u has latency 0, so w, registered first,
      // shares its start time and is fixed first; every step from u's next
      // free one on lies after w.
      {"limited operation of latency 0", {"b", "a"}, {{"a", 0}, {"b", 1}},
       {{"a", "b"}}, {{"R", 1}}, {{"a", {"R"}}, {"b", {"R"}}}, "b", false, {},
       "cannot place operation on its limited resources without violating a "
       "dependence",
       "a"},
      // x starts at INT_MAX, so y's free step is beyond the range.
      {"placement beyond the tableau's range", {"a", "x", "y"},
       {{"a", INT_MAX}, {"x", 1}, {"y", 1}}, {{"a", "x"}, {"a", "y"}},
       {{"R", 1}}, {{"x", {"R"}}, {"y", {"R"}}}, "x", false, {}, overflow},
      {"latency beyond the tableau's range", {"a", "b"},
       {{"a", unsigned(INT_MAX) + 1}, {"b", 1}}, {{"a", "b"}}, {}, {}, "b",
       false, {}, overflow},
  };
  for (const Case &c : cases)
    run(c);
}

//===----------------------------------------------------------------------===//
// Randomized problems
//===----------------------------------------------------------------------===//

/// Random problems with up to three resource types per operation (limits
/// unset, 1, 2 or 3, duplicates in the lists), a few dependence cycles, and
/// now and then a limited operation of latency 0. Every success must satisfy
/// the problem's own verify() and an independent count of the users per
/// step; every failure must come with exactly one diagnostic of the expected
/// kind.
TEST_F(SharedOperatorsSchedulerTest, RandomizedResultsVerify) {
  std::mt19937 rng(31337);
  unsigned successes = 0, placementFailures = 0;
  for (unsigned iteration = 0; iteration < 300; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    unsigned size = 2 + rng() % 12;
    Operation *containing = parse(makeOperationsIR(size));
    ASSERT_TRUE(containing);
    SharedOperatorsProblem prob(containing);
    insertAllOperations(prob);
    llvm::ArrayRef<Operation *> ops = prob.getOperations();

    Problem::ResourceType types[3];
    for (unsigned k = 0; k < 3; ++k) {
      types[k] = prob.getOrInsertResourceType("r" + std::to_string(k));
      if (unsigned limit = rng() % 4)
        prob.setLimit(types[k], limit);
    }
    std::vector<unsigned> latencies(size);
    bool zeroLatencyLimited = false;
    for (unsigned i = 0; i < size; ++i) {
      llvm::SmallVector<Problem::ResourceType> list;
      for (unsigned k = rng() % 4; k > 0; --k)
        list.push_back(types[rng() % 3]);
      bool limited = llvm::any_of(list, [&](Problem::ResourceType r) {
        return prob.getLimit(r).value_or(0) > 0;
      });
      latencies[i] = 1 + rng() % 3;
      if (rng() % 4 == 0)
        latencies[i] = 0;
      if (limited && latencies[i] == 0) {
        if (rng() % 3)
          latencies[i] = 1;
        else
          zeroLatencyLimited = true;
      }
      if (!list.empty())
        prob.setLinkedResourceTypes(ops[i], list);
      Problem::OperatorType opr =
          prob.getOrInsertOperatorType("t" + std::to_string(i));
      prob.setLinkedOperatorType(ops[i], opr);
      prob.setLatency(opr, latencies[i]);
    }
    std::vector<std::pair<unsigned, unsigned>> edges;
    for (unsigned k = rng() % (2 * size); k > 0; --k) {
      unsigned a = rng() % size, b = rng() % size;
      if (a == b)
        continue;
      bool backward = rng() % 15 == 0;
      edges.emplace_back(backward ? std::max(a, b) : std::min(a, b),
                         backward ? std::min(a, b) : std::max(a, b));
      ASSERT_TRUE(succeeded(prob.insertDependence(
          {ops[edges.back().first], ops[edges.back().second]})));
    }

    // Precedence alone is feasible unless a cycle has positive latency.
    std::vector<int64_t> dist(size, 0);
    bool positiveCycle = true;
    for (unsigned round = 0; round <= size && positiveCycle; ++round) {
      positiveCycle = false;
      for (auto [src, dst] : edges)
        if (dist[src] + latencies[src] > dist[dst]) {
          dist[dst] = dist[src] + latencies[src];
          positiveCycle = true;
        }
    }

    LogicalResult result = scheduleSimplex(prob, ops[rng() % size]);
    if (positiveCycle) {
      EXPECT_TRUE(failed(result));
      EXPECT_EQ(takeDiagnostics(),
                std::vector<std::string>{"problem is infeasible"});
      continue;
    }
    if (failed(result)) {
      // Only input that check() rejects may fail in the placement.
      EXPECT_TRUE(zeroLatencyLimited);
      EXPECT_EQ(takeDiagnostics(),
                std::vector<std::string>{
                    "cannot place operation on its limited resources "
                    "without violating a dependence"});
      ++placementFailures;
      continue;
    }
    ++successes;
    EXPECT_TRUE(diagnostics.empty());
    for (auto [src, dst] : edges)
      EXPECT_LE(*prob.getStartTime(ops[src]) + latencies[src],
                *prob.getStartTime(ops[dst]));
    EXPECT_TRUE(respectsLimits(prob));
    EXPECT_TRUE(succeeded(prob.verify()));
    takeDiagnostics();
  }
  EXPECT_GT(successes, 200u);
  EXPECT_GT(placementFailures, 0u);
}

} // namespace
