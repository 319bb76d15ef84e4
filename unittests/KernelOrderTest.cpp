//===- KernelOrderTest.cpp - Tests of the stages and kernel order ---------===//
//
// The oracle runs the pipelined loop as MLIR's transformation writes it,
// sequentially: kernel iteration j runs each operation of stage s, in kernel
// order, for iteration j - s where that iteration exists (the prologue and
// the epilogue are the kernel iterations at both ends with the missing
// iterations left out). Every dependence of the problem must then have its
// source instance run before its destination instance.
//
//===----------------------------------------------------------------------===//

#include "TestUtilities.h"

#include "scheduling/KernelOrder.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

/// The first dependence that the pipelined execution of `order` over
/// `iterations` iterations breaks, as "src -> dst", or "" when none is; an
/// operation missing from `order` or given twice is reported as such.
std::string findBrokenDependence(CyclicProblem &prob,
                                 const std::vector<StagedOperation> &order,
                                 unsigned iterations) {
  std::map<Operation *, unsigned> seen;
  unsigned maxStage = 0;
  for (auto [op, stage] : order) {
    ++seen[op];
    maxStage = std::max(maxStage, stage);
  }
  for (Operation *op : prob.getOperations())
    if (seen[op] != 1)
      return nameOf(op) + " not exactly once";

  // position[{op, iteration}] in the sequential run.
  std::map<std::pair<Operation *, unsigned>, unsigned> position;
  for (unsigned j = 0; j < iterations + maxStage; ++j)
    for (auto [op, stage] : order)
      if (j >= stage && j - stage < iterations)
        position[{op, j - stage}] = position.size();

  for (Operation *dst : prob.getOperations())
    for (detail::Dependence dep : prob.getDependences(dst)) {
      Operation *src = dep.getSource();
      if (!src || !prob.hasOperation(src))
        continue;
      unsigned distance = prob.getDistance(dep).value_or(0);
      for (unsigned k = 0; k + distance < iterations; ++k)
        if (position[{src, k}] >= position[{dst, k + distance}])
          return nameOf(src) + " -> " + nameOf(dst);
    }
  return "";
}

/// The order of one iteration's schedule: by start time, stages one after
/// another.
std::vector<StagedOperation>
orderByStartTime(CyclicProblem &prob, std::vector<StagedOperation> order) {
  std::stable_sort(order.begin(), order.end(),
                   [&](const StagedOperation &a, const StagedOperation &b) {
                     return *prob.getStartTime(a.first) <
                            *prob.getStartTime(b.first);
                   });
  return order;
}

class KernelOrderTest : public SchedulingTest {
protected:
  /// Builds `def` and sets its II and start times (by operation name).
  std::unique_ptr<ModuloProblem>
  buildScheduled(const ModuloProblemDef &def, unsigned ii,
                 const std::map<std::string, unsigned> &startTimes) {
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
    prob->setInitiationInterval(ii);
    for (auto &[name, time] : startTimes)
      prob->setStartTime(op(name), time);
    EXPECT_TRUE(succeeded(prob->check()));
    EXPECT_TRUE(succeeded(prob->verify()));
    return prob;
  }

  /// The names of `order` as "name:stage" in kernel order.
  static std::vector<std::string>
  describe(const std::vector<StagedOperation> &order) {
    std::vector<std::string> result;
    for (auto [op, stage] : order)
      result.push_back(nameOf(op) + ":" + std::to_string(stage));
    return result;
  }
};

// A store in slot 0 of stage 1 that the next iteration's load in slot 1 of
// stage 0 reads through memory: the kernel order puts the store first,
// which the order by start time does not, and a stage off by one breaks the
// dependence too.
TEST_F(KernelOrderTest, KeepsLoopCarriedDependenceAcrossStages) {
  ModuloProblemDef def{
      {{"load", 1}, {"add", 0}, {"store", 1}, {"end", 0}},
      {},
      {{"ld", "load"}, {"add", "add"}, {"st", "store"}, {"z", "end"}},
      {{"ld", "add"}, {"add", "st"}, {"st", "z"}, {"st", "ld", 1}}};
  std::unique_ptr<ModuloProblem> prob =
      buildScheduled(def, 2, {{"ld", 1}, {"add", 2}, {"st", 2}, {"z", 3}});
  // II 2: ld at 1 (stage 0, slot 1), add and st at 2 (stage 1, slot 0), z
  // at 3 (stage 1, slot 1).
  FailureOr<std::vector<StagedOperation>> order = computeKernelOrder(*prob);
  ASSERT_TRUE(succeeded(order));
  EXPECT_EQ(describe(*order),
            (std::vector<std::string>{"add:1", "st:1", "z:1", "ld:0"}));
  for (unsigned iterations : {1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(iterations);
    EXPECT_EQ(findBrokenDependence(*prob, *order, iterations), "");
  }

  // Planted faults, each caught by the oracle.
  EXPECT_EQ(findBrokenDependence(*prob, orderByStartTime(*prob, *order), 3),
            "st -> ld");
  std::vector<StagedOperation> wrongStage = *order;
  for (auto &[op, stage] : wrongStage)
    if (nameOf(op) == "ld")
      stage = 1;
  EXPECT_EQ(findBrokenDependence(*prob, wrongStage, 3), "ld -> add");
}

// Operations in one slot: the higher stage first where a zero-latency
// dependence crosses iterations, and at one start time the dependences of
// distance 0 decide against the registration order.
TEST_F(KernelOrderTest, OrdersOneSlotByStageThenDependences) {
  ModuloProblemDef def{{{"zero", 0}, {"one", 1}},
                       {},
                       {{"late", "zero"},
                        {"b", "zero"},
                        {"a", "zero"},
                        {"early", "zero"},
                        {"z", "one"}},
                       {{"a", "b"},
                        {"b", "z"},
                        {"late", "early", 1},
                        {"early", "z"},
                        {"late", "z"}}};
  // II 3: late at 3 (stage 1, slot 0) feeds early at 0 (stage 0, slot 0) of
  // the next iteration with latency 0; a and b both at 1.
  std::unique_ptr<ModuloProblem> prob = buildScheduled(
      def, 3, {{"late", 3}, {"b", 1}, {"a", 1}, {"early", 0}, {"z", 4}});
  FailureOr<std::vector<StagedOperation>> order = computeKernelOrder(*prob);
  ASSERT_TRUE(succeeded(order));
  EXPECT_EQ(describe(*order), (std::vector<std::string>{"late:1", "early:0",
                                                        "z:1", "a:0", "b:0"}));
  EXPECT_EQ(findBrokenDependence(*prob, *order, 4), "");
}

// Schedules of seeded random loops, by both modulo schedulers, pipeline
// correctly for every trip count up to beyond the stage count.
TEST_F(KernelOrderTest, KeepsEveryDependenceOfRandomSchedules) {
  for (unsigned seed = 0; seed < 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    unsigned n = 3 + rng() % 8;
    ModuloProblemDef def;
    def.latencies = {{"l0", 0}, {"l1", 1}, {"l2", 2}, {"l3", 3}};
    def.limits = {{"port", 1}};
    for (unsigned i = 0; i < n; ++i) {
      ModuloOpDef o{"o" + std::to_string(i), "l" + std::to_string(rng() % 4)};
      // Users of a limited resource need a latency.
      if (o.opr != "l0" && rng() % 3 == 0)
        o.resources = {"port"};
      def.ops.push_back(o);
    }
    def.ops.push_back({"z", "l0"});
    for (unsigned dst = 1; dst < n; ++dst)
      for (unsigned src = 0; src < dst; ++src)
        if (rng() % 3 == 0)
          def.deps.push_back(
              {"o" + std::to_string(src), "o" + std::to_string(dst)});
    for (unsigned k = 0; k < 1 + rng() % 3; ++k) {
      unsigned src = rng() % n, dst = rng() % n;
      def.deps.push_back({"o" + std::to_string(std::max(src, dst)),
                          "o" + std::to_string(std::min(src, dst)),
                          1 + unsigned(rng() % 2)});
    }
    for (unsigned i = 0; i < n; ++i)
      def.deps.push_back({"o" + std::to_string(i), "z"});

    for (bool sdc : {false, true}) {
      SCOPED_TRACE(sdc ? "sdc" : "simplex");
      std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
      ASSERT_TRUE(succeeded(prob->check())) << takeDiagnostics().front();
      ASSERT_TRUE(succeeded(sdc ? scheduleSDC(*prob, op("z"))
                                : scheduleSimplex(*prob, op("z"))));
      FailureOr<std::vector<StagedOperation>> order = computeKernelOrder(*prob);
      ASSERT_TRUE(succeeded(order));
      for (auto [op, stage] : *order)
        EXPECT_EQ(stage,
                  *prob->getStartTime(op) / *prob->getInitiationInterval());
      for (unsigned iterations = 1; iterations < 8; ++iterations)
        EXPECT_EQ(findBrokenDependence(*prob, *order, iterations), "")
            << "iterations " << iterations;
    }
  }
  EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
}

// What the view cannot order fails with one error.
TEST_F(KernelOrderTest, RejectsWhatHasNoKernelOrder) {
  struct Case {
    const char *what;
    std::optional<unsigned> ii;
    bool allStartTimes;
    bool cycle;
    const char *message;
  };
  const Case cases[] = {
      {"no II", std::nullopt, true, false,
       "kernel order needs an initiation interval of at least 1"},
      {"II 0", 0u, true, false,
       "kernel order needs an initiation interval of at least 1"},
      {"a start time missing", 2u, false, false,
       "kernel order needs a start time of every operation"},
      // a -> b -> a at distance 0 with latency 0 holds at one start time,
      // but no sequence runs both before each other.
      {"a zero-latency cycle", 2u, true, true,
       "no kernel order: the dependences of distance 0 form a cycle"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ModuloProblemDef def{
        {{"zero", 0}}, {}, {{"a", "zero"}, {"b", "zero"}}, {{"a", "b"}}};
    if (c.cycle)
      def.deps.push_back({"b", "a"});
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
    if (c.ii)
      prob->setInitiationInterval(*c.ii);
    prob->setStartTime(op("a"), 1);
    if (c.allStartTimes)
      prob->setStartTime(op("b"), 1);
    EXPECT_TRUE(failed(computeKernelOrder(*prob)));
    EXPECT_EQ(takeDiagnostics(), std::vector<std::string>{c.message});
  }
}

} // namespace
