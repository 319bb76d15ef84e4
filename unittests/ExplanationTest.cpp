//===- ExplanationTest.cpp - What bounds the initiation interval ---------===//
//
// The recurrence and the resource type that `explainIIBounds` names, on
// small problems whose bounding cycle is known, and on random problems
// against an independent oracle: the least II at which a max-plus closure of
// the constraint weights has no positive cycle.
//
//===----------------------------------------------------------------------===//

#include "TestUtilities.h"

#include "scheduling/Explanation.h"

#include <random>
#include <string>
#include <vector>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

class ExplanationTest : public SchedulingTest {
protected:
  /// The names of the recurrence's operations, in its order.
  static std::vector<std::string> namesOf(const RecurrenceBound &recurrence) {
    std::vector<std::string> names;
    for (Operation *op : recurrence.operations)
      names.push_back(nameOf(op));
    return names;
  }
};

/// Expects that `recurrence` is a cycle of `prob`'s dependences: step i is
/// a dependence of the problem from operation i to operation i + 1 (the
/// last back to the first), with the source's latency and the dependence's
/// distance, and the sums and the bound add up.
void expectRecurrenceOf(CyclicProblem &prob,
                        const RecurrenceBound &recurrence) {
  unsigned count = recurrence.operations.size();
  ASSERT_EQ(recurrence.steps.size(), count);
  ASSERT_GT(count, 0u);
  uint64_t latencySum = 0, distanceSum = 0;
  for (unsigned i = 0; i < count; ++i) {
    const RecurrenceStep &step = recurrence.steps[i];
    Operation *src = recurrence.operations[i];
    Operation *dst = recurrence.operations[(i + 1) % count];
    EXPECT_EQ(step.dependence.getSource(), src) << "step " << i;
    EXPECT_EQ(step.dependence.getDestination(), dst) << "step " << i;
    bool found = false;
    for (detail::Dependence dep : prob.getDependences(dst))
      found |= dep == step.dependence;
    EXPECT_TRUE(found) << "step " << i << " is no dependence of the problem";
    EXPECT_EQ(step.latency, *prob.getLatency(*prob.getLinkedOperatorType(src)));
    EXPECT_EQ(step.distance, prob.getDistance(step.dependence).value_or(0));
    latencySum += step.latency;
    distanceSum += step.distance;
  }
  EXPECT_EQ(recurrence.latencySum, latencySum);
  EXPECT_EQ(recurrence.distanceSum, distanceSum);
  ASSERT_GT(distanceSum, 0u);
  EXPECT_EQ(recurrence.bound, (latencySum + distanceSum - 1) / distanceSum);
}

} // namespace

// The bounding cycle, its operations in dependence order from the one
// registered first, whatever other cycles the problem holds.
TEST_F(ExplanationTest, BoundingRecurrence) {
  struct Case {
    const char *what;
    ModuloProblemDef def;
    unsigned recurrenceMII;
    /// Empty: no recurrence.
    std::vector<std::string> operations;
    uint64_t latencySum;
    uint64_t distanceSum;
  };
  const Case cases[] = {
      // a -> b -> c -> a registered as b, c, a: the cycle starts at b and
      // keeps the direction of the dependences.
      {"three operations, registered out of order",
       {{{"L2", 2}, {"L1", 1}},
        {},
        {{"b", "L1"}, {"c", "L1"}, {"a", "L2"}, {"z", "L1"}},
        {{"a", "b"}, {"b", "c"}, {"c", "a", 1}, {"c", "z"}}},
       4,
       {"b", "c", "a"},
       4,
       1},
      // p -> q -> p has latency 10 over distance 5 (bound 2); the cycle of
      // bound 3 is the one that sets the bound.
      {"the cycle of the larger ratio",
       {{{"L5", 5}, {"L1", 1}},
        {},
        {{"p", "L5"},
         {"q", "L5"},
         {"c", "L1"},
         {"d", "L1"},
         {"e", "L1"},
         {"z", "L1"}},
        {{"p", "q"},
         {"q", "p", 5},
         {"c", "d"},
         {"d", "e"},
         {"e", "c", 1},
         {"q", "z"},
         {"e", "z"}}},
       3,
       {"c", "d", "e"},
       3,
       1},
      // Distances on several steps add up: latency 6 over distance 2.
      {"distance spread over the cycle",
       {{{"L2", 2}},
        {},
        {{"a", "L2"}, {"b", "L2"}, {"c", "L2"}, {"z", "L2"}},
        {{"a", "b", 1}, {"b", "c"}, {"c", "a", 1}, {"c", "z"}}},
       3,
       {"a", "b", "c"},
       6,
       2},
      // An accumulator: one operation on its own cycle.
      {"self-loop",
       {{{"L3", 3}},
        {},
        {{"s", "L3"}, {"z", "L3"}},
        {{"s", "s", 1}, {"s", "z"}}},
       3,
       {"s"},
       3,
       1},
      // Latency 2 over distance 2 bounds nothing beyond II 1, but is the
      // recurrence.
      {"a recurrence of bound 1",
       {{{"L1", 1}},
        {},
        {{"a", "L1"}, {"b", "L1"}, {"z", "L1"}},
        {{"a", "b", 1}, {"b", "a", 1}, {"b", "z"}}},
       1,
       {"a", "b"},
       2,
       2},
      // A cycle of latency 0 demands nothing.
      {"zero latency",
       {{{"L0", 0}, {"L1", 1}},
        {},
        {{"a", "L0"}, {"b", "L0"}, {"z", "L1"}},
        {{"a", "b"}, {"b", "a", 1}, {"b", "z"}}},
       1,
       {},
       0,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(c.def);
    ASSERT_TRUE(prob);
    FailureOr<IIBounds> bounds = explainIIBounds(*prob);
    ASSERT_TRUE(succeeded(bounds));
    EXPECT_EQ(bounds->recurrenceMII, c.recurrenceMII);
    if (c.operations.empty()) {
      EXPECT_FALSE(bounds->recurrence.has_value());
      continue;
    }
    ASSERT_TRUE(bounds->recurrence.has_value());
    EXPECT_EQ(namesOf(*bounds->recurrence), c.operations);
    EXPECT_EQ(bounds->recurrence->latencySum, c.latencySum);
    EXPECT_EQ(bounds->recurrence->distanceSum, c.distanceSum);
    EXPECT_EQ(bounds->recurrence->bound, c.recurrenceMII);
    expectRecurrenceOf(*prob, *bounds->recurrence);
  }
  EXPECT_TRUE(takeDiagnostics().empty());
}

// The resource type of the largest bound, the one registered first among
// equals; a type named twice by one operation counts one use, and a type
// without a limit none.
TEST_F(ExplanationTest, BoundingResource) {
  struct Case {
    const char *what;
    ModuloProblemDef def;
    /// Empty: no resource bound.
    std::string type;
    unsigned uses;
    unsigned limit;
    unsigned resourceMII;
  };
  auto ops = [](std::vector<std::vector<std::string>> resources) {
    std::vector<ModuloOpDef> result;
    for (unsigned i = 0; i < resources.size(); ++i)
      result.push_back({"o" + std::to_string(i), "A", resources[i]});
    result.push_back({"z", "A"});
    return result;
  };
  auto sinks = [](unsigned count) {
    std::vector<ModuloDepDef> result;
    for (unsigned i = 0; i < count; ++i)
      result.push_back({"o" + std::to_string(i), "z"});
    return result;
  };
  const Case cases[] = {
      // port: 2 uses of limit 1; alu: 3 of limit 2; both bound 2.
      {"equal bounds: the type registered first",
       {{{"A", 1}},
        {{"port", 1}, {"alu", 2}},
        ops({{"alu"}, {"alu"}, {"alu"}, {"port"}, {"port"}}),
        sinks(5)},
       "port",
       2,
       1,
       2},
      {"the larger bound wins over the first registered",
       {{{"A", 1}},
        {{"port", 2}, {"alu", 1}},
        ops({{"port"}, {"alu"}, {"alu"}, {"alu"}}),
        sinks(4)},
       "alu",
       3,
       1,
       3},
      {"a type named twice by one operation counts once",
       {{{"A", 1}}, {{"port", 1}}, ops({{"port", "port"}, {"port"}}), sinks(2)},
       "port",
       2,
       1,
       2},
      {"a type without limit bounds nothing",
       {{{"A", 1}},
        {{"free", std::nullopt}},
        ops({{"free"}, {"free"}}),
        sinks(2)},
       "",
       0,
       0,
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(c.def);
    ASSERT_TRUE(prob);
    ASSERT_TRUE(succeeded(prob->check()));
    FailureOr<IIBounds> bounds = explainIIBounds(*prob);
    ASSERT_TRUE(succeeded(bounds));
    EXPECT_EQ(bounds->resourceMII, c.resourceMII);
    EXPECT_EQ(bounds->resourceMII, computeResourceMII(*prob));
    EXPECT_EQ(bounds->mii,
              std::max(bounds->resourceMII, bounds->recurrenceMII));
    if (c.type.empty()) {
      EXPECT_FALSE(bounds->resource.has_value());
      continue;
    }
    ASSERT_TRUE(bounds->resource.has_value());
    EXPECT_EQ(bounds->resource->type.attr.getValue(), c.type);
    EXPECT_EQ(bounds->resource->uses, c.uses);
    EXPECT_EQ(bounds->resource->limit, c.limit);
    EXPECT_EQ(bounds->resource->bound, c.resourceMII);

    // Seen as a cyclic problem, the modulo problem still counts its
    // resources.
    FailureOr<IIBounds> viaCyclic =
        explainIIBounds(static_cast<CyclicProblem &>(*prob));
    ASSERT_TRUE(succeeded(viaCyclic));
    EXPECT_EQ(viaCyclic->resourceMII, c.resourceMII);
  }
}

// A problem without resources has the resource bound 1, and an infeasible
// one fails with the recurrence bound's error.
TEST_F(ExplanationTest, CyclicProblemAndInfeasibility) {
  Operation *containing = parse(makeOperationsIR(2));
  ASSERT_TRUE(containing);
  CyclicProblem prob(containing);
  insertAllOperations(prob);
  linkOperatorTypes(prob, {{"o0", 2}, {"o1", 1}});
  detail::Dependence back(op("o1"), op("o0"));
  ASSERT_TRUE(succeeded(prob.insertDependence({op("o0"), op("o1")})));
  ASSERT_TRUE(succeeded(prob.insertDependence(back)));
  prob.setDistance(back, 1);
  FailureOr<IIBounds> bounds = explainIIBounds(prob);
  ASSERT_TRUE(succeeded(bounds));
  EXPECT_EQ(bounds->recurrenceMII, 3u);
  EXPECT_EQ(bounds->resourceMII, 1u);
  EXPECT_EQ(bounds->mii, 3u);
  EXPECT_FALSE(bounds->resource.has_value());
  ASSERT_TRUE(bounds->recurrence.has_value());
  EXPECT_EQ(namesOf(*bounds->recurrence),
            (std::vector<std::string>{"o0", "o1"}));

  prob.setDistance(back, 0);
  EXPECT_TRUE(failed(explainIIBounds(prob)));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>{"problem is infeasible"});

  // The modulo overload fails alike.
  ModuloProblem modulo(containing);
  insertAllOperations(modulo);
  linkOperatorTypes(modulo, {{"o0", 2}, {"o1", 1}});
  ASSERT_TRUE(succeeded(modulo.insertDependence({op("o0"), op("o1")})));
  ASSERT_TRUE(succeeded(modulo.insertDependence(back)));
  EXPECT_TRUE(failed(explainIIBounds(modulo)));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>{"problem is infeasible"});
}

// Random problems of up to seven operations: the recurrence bound is the
// oracle's, the recurrence a real cycle of that bound starting at its
// operation registered first, and a recurrence is named exactly when some
// cycle has a positive latency.
TEST_F(ExplanationTest, RandomProblemsAgreeWithOracle) {
  std::mt19937 rng(1812);
  unsigned checked = 0;
  for (unsigned trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    unsigned numOps = 1 + rng() % 7;
    Operation *containing = parse(makeOperationsIR(numOps));
    ASSERT_TRUE(containing);
    CyclicProblem prob(containing);
    insertAllOperations(prob);
    std::vector<unsigned> latency(numOps);
    for (unsigned i = 0; i < numOps; ++i) {
      latency[i] = rng() % 4;
      std::string name = "o" + std::to_string(i);
      Problem::OperatorType opr = prob.getOrInsertOperatorType(name);
      prob.setLinkedOperatorType(op(name), opr);
      prob.setLatency(opr, latency[i]);
    }
    // Dependences forward without distance, backward (or onto the same
    // operation) with one, so that most problems are feasible.
    struct Dep {
      unsigned src, dst, distance;
    };
    std::vector<Dep> deps;
    unsigned numDeps = rng() % (2 * numOps + 1);
    for (unsigned k = 0; k < numDeps; ++k) {
      unsigned src = rng() % numOps, dst = rng() % numOps;
      // One dependence per pair: the problem keeps one distance for it.
      if (llvm::any_of(
              deps, [&](const Dep &d) { return d.src == src && d.dst == dst; }))
        continue;
      unsigned distance = src < dst ? (rng() % 3 == 0 ? 1 : 0) : rng() % 3;
      detail::Dependence dep(op("o" + std::to_string(src)),
                             op("o" + std::to_string(dst)));
      if (failed(prob.insertDependence(dep)))
        continue;
      if (distance)
        prob.setDistance(dep, distance);
      deps.push_back({src, dst, distance});
    }

    // The oracle: whether the weights latency(src) - distance * ii have a
    // positive cycle, by a max-plus closure.
    auto hasPositiveCycle = [&](int64_t ii) {
      constexpr int64_t none = INT64_MIN / 4;
      std::vector<std::vector<int64_t>> w(numOps,
                                          std::vector<int64_t>(numOps, none));
      for (const Dep &d : deps)
        w[d.src][d.dst] =
            std::max(w[d.src][d.dst],
                     int64_t(latency[d.src]) - int64_t(d.distance) * ii);
      for (unsigned k = 0; k < numOps; ++k)
        for (unsigned u = 0; u < numOps; ++u)
          for (unsigned v = 0; v < numOps; ++v)
            if (w[u][k] != none && w[k][v] != none)
              w[u][v] = std::max(w[u][v], w[u][k] + w[k][v]);
      for (unsigned v = 0; v < numOps; ++v)
        if (w[v][v] > 0)
          return true;
      return false;
    };
    // Beyond the sum of all latencies only a cycle of distance 0 stays
    // positive.
    int64_t beyond = 1;
    for (unsigned l : latency)
      beyond += l;
    FailureOr<IIBounds> bounds = explainIIBounds(prob);
    if (hasPositiveCycle(beyond)) {
      EXPECT_TRUE(failed(bounds));
      takeDiagnostics();
      continue;
    }
    ASSERT_TRUE(succeeded(bounds));
    unsigned oracleMII = 1;
    while (hasPositiveCycle(oracleMII))
      ++oracleMII;
    EXPECT_EQ(bounds->recurrenceMII, oracleMII);
    EXPECT_EQ(bounds->mii, oracleMII);
    EXPECT_EQ(bounds->recurrence.has_value(), hasPositiveCycle(0));
    if (!bounds->recurrence)
      continue;
    ++checked;
    expectRecurrenceOf(prob, *bounds->recurrence);
    EXPECT_EQ(bounds->recurrence->bound, oracleMII);
    std::vector<std::string> names = namesOf(*bounds->recurrence);
    EXPECT_EQ(names.front(), *std::min_element(names.begin(), names.end()))
        << "starts at the operation registered first";
  }
  // The random problems hold enough recurrences to mean something.
  EXPECT_GT(checked, 100u);
}
