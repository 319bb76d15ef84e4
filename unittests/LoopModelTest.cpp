//===- LoopModelTest.cpp - Tests of the loop model ------------------------===//

#include "LoopModel.h"
#include "TestUtilities.h"

#include <memory>
#include <vector>

using namespace morva::scheduling;
using namespace morva::scheduling::test;
using detail::LoopModel;

namespace {

class LoopModelTest : public SchedulingTest {
protected:
  /// The worked example of LoopModel.h: a = add, b = mul(a), c = add(b),
  /// and c -> a with distance 1; one multiplier of limit 1.
  std::unique_ptr<ModuloProblem> buildExample() {
    Operation *containing = parse(R"mlir(
      "test.problem"() ({
        %a = "test.op"() {name = "a"} : () -> i32
        %b = "test.op"(%a) {name = "b"} : (i32) -> i32
        %c = "test.op"(%b) {name = "c"} : (i32) -> i32
        "test.op"() {name = "outside"} : () -> ()
      }) : () -> ()
    )mlir");
    auto prob = std::make_unique<ModuloProblem>(containing);
    Problem::OperatorType add = prob->getOrInsertOperatorType("add");
    Problem::OperatorType mul = prob->getOrInsertOperatorType("mul");
    prob->setLatency(add, 1);
    prob->setLatency(mul, 3);
    Problem::ResourceType unit = prob->getOrInsertResourceType("mul unit");
    prob->setLimit(unit, 1);
    for (const char *name : {"a", "b", "c"})
      prob->insertOperation(op(name));
    prob->setLinkedOperatorType(op("a"), add);
    prob->setLinkedOperatorType(op("b"), mul);
    prob->setLinkedOperatorType(op("c"), add);
    prob->setLinkedResourceTypes(op("b"), {unit});
    for (const char *name : {"b", "c"})
      EXPECT_TRUE(succeeded(prob->insertDependence(
          detail::Dependence(&op(name)->getOpOperand(0)))));
    detail::Dependence back(op("c"), op("a"));
    EXPECT_TRUE(succeeded(prob->insertDependence(back)));
    prob->setDistance(back, 1);
    return prob;
  }
};

} // namespace

// The arrays of the worked example, as the header lists them.
TEST_F(LoopModelTest, BuildsTheWorkedExample) {
  std::unique_ptr<ModuloProblem> prob = buildExample();
  LoopModel model = LoopModel::build(*prob);
  ASSERT_EQ(model.getNumOperations(), 3u);
  EXPECT_EQ(model.operationTypes, (std::vector<unsigned>{0, 1, 0}));
  EXPECT_EQ(model.latencies, (std::vector<int64_t>{1, 3, 1}));
  EXPECT_EQ(model.dependenceBegin, (std::vector<unsigned>{0, 1, 2, 3}));
  struct Row {
    unsigned source, target, latency, distance, operand;
  };
  const Row rows[] = {{2, 0, 1, 1, LoopModel::kAuxiliary},
                      {0, 1, 1, 0, 0},
                      {1, 2, 3, 0, 0}};
  ASSERT_EQ(model.dependences.size(), 3u);
  for (unsigned k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const LoopModel::Dependence &dep = model.dependences[k];
    EXPECT_EQ(dep.source, rows[k].source);
    EXPECT_EQ(dep.target, rows[k].target);
    EXPECT_EQ(dep.latency, rows[k].latency);
    EXPECT_EQ(dep.distance, rows[k].distance);
    EXPECT_EQ(dep.operand, rows[k].operand);
    EXPECT_EQ(model.getProblemDependence(dep).getDestination(),
              model.operations[rows[k].target]);
  }
  EXPECT_FALSE(model.firstDependenceWithoutLatency);
  ASSERT_EQ(model.resources.size(), 1u);
  EXPECT_EQ(model.resources[0].users, 1u);
  EXPECT_EQ(model.resourceBegin, (std::vector<unsigned>{0, 0, 1, 1}));
  EXPECT_EQ(model.resourceIds, (std::vector<unsigned>{0}));
  EXPECT_EQ(model.computeResourceMII(), 1u);
}

// The recurrence of the example has latency 5 over distance 1: its longest
// paths and its latest starts settle at II 5 and not at II 4.
TEST_F(LoopModelTest, PathsSettleUnlessACycleIsPositive) {
  std::unique_ptr<ModuloProblem> prob = buildExample();
  LoopModel model = LoopModel::build(*prob);
  std::vector<int64_t> times(3, 0);
  ASSERT_TRUE(succeeded(model.computeLongestPaths(5, times)));
  EXPECT_EQ(times, (std::vector<int64_t>{0, 1, 4}));
  times.assign(3, 0);
  EXPECT_TRUE(failed(model.computeLongestPaths(4, times)));
  // The latest starts with c at 4 are the same times; below II 5 the
  // cycle is positive in this direction too.
  times.assign(3, 4);
  ASSERT_TRUE(succeeded(model.computeLatestTimes(5, times)));
  EXPECT_EQ(times, (std::vector<int64_t>{0, 1, 4}));
  times.assign(3, 4);
  EXPECT_TRUE(failed(model.computeLatestTimes(4, times)));
  // Without the dependence of distance 1 there is no cycle at any II.
  times.assign(3, 0);
  EXPECT_TRUE(succeeded(model.computeLongestPaths(
      0, times, [](const LoopModel::Dependence &dep) {
        return dep.distance == 0;
      })));
  EXPECT_EQ(times, (std::vector<int64_t>{0, 1, 4}));
}

// Which listed resource types an operation uses, and the bound they give.
TEST_F(LoopModelTest, ResourceUsesAndBound) {
  struct Case {
    const char *name;
    ModuloProblemDef def;
    std::vector<unsigned> users;
    unsigned resourceMII;
  };
  const Case cases[] = {
      // A type listed twice by one operation is used once.
      {"listed twice",
       {{{"A", 1}}, {{"R", 1}}, {{"a", "A", {"R", "R"}}, {"z", "A", {"R"}}}},
       {2},
       2},
      // A type without limit or with limit 0 is not limited.
      {"unlimited",
       {{{"A", 1}},
        {{"U", std::nullopt}, {"Zero", 0}, {"R", 2}},
        {{"a", "A", {"U", "Zero", "R"}}, {"z", "A", {"R"}}}},
       {2},
       1},
      // Three users of limit 2 need ceil(3 / 2) slots; types in order of
      // first use.
      {"ceiling",
       {{{"A", 1}},
        {{"R", 2}, {"S", 1}},
        {{"a", "A", {"S", "R"}}, {"b", "A", {"R"}}, {"z", "A", {"R"}}}},
       {1, 3},
       2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(c.def);
    ASSERT_TRUE(prob);
    LoopModel model = LoopModel::build(*prob);
    std::vector<unsigned> users;
    for (const LoopModel::Resource &rsrc : model.resources)
      users.push_back(rsrc.users);
    EXPECT_EQ(users, c.users);
    EXPECT_EQ(model.computeResourceMII(), c.resourceMII);
    EXPECT_EQ(computeResourceMII(*prob), c.resourceMII);
  }
}

// An operator type without latency is recorded on the first dependence
// that reads it, for the schedulers to report.
TEST_F(LoopModelTest, RecordsTheFirstSourceWithoutLatency) {
  ModuloProblemDef def{{{"A", 1}, {"N", noLatency}},
                       {},
                       {{"a", "A"}, {"b", "N"}, {"c", "N"}, {"z", "A"}},
                       {{"a", "z"}, {"c", "z"}, {"b", "z"}}};
  std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
  ASSERT_TRUE(prob);
  LoopModel model = LoopModel::build(*prob);
  ASSERT_TRUE(model.firstDependenceWithoutLatency);
  const LoopModel::Dependence &dep =
      model.dependences[*model.firstDependenceWithoutLatency];
  EXPECT_EQ(model.operations[dep.source], op("c"));
  EXPECT_EQ(model.latencies[1], LoopModel::kNoLatency);
}
