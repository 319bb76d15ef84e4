//===- StageSchedulerTest.cpp - Tests of the re-staging of schedules -----===//

#include "StageScheduler.h"
#include "TestUtilities.h"

#include "scheduling/Algorithms.h"
#include "scheduling/Lifetimes.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

/// An operation of a stage test: its latency, start time, limited resource
/// (none when empty) and operands, each an operation's index and the
/// dependence's distance. The last operation is the loop's sink: every
/// operation that no operation of the same iteration reads gets an
/// auxiliary dependence to it.
struct StageOpDef {
  unsigned latency;
  unsigned start = 0;
  std::vector<std::pair<unsigned, unsigned>> operands = {};
  bool limited = false;
};

class StageSchedulerTest : public SchedulingTest {
protected:
  std::unique_ptr<ModuloProblem> build(const std::vector<StageOpDef> &ops,
                                       std::optional<unsigned> ii) {
    Operation *containing = parse(makeDefUseIR(ops));
    if (!containing)
      return nullptr;
    auto prob = std::make_unique<ModuloProblem>(containing);
    Problem::ResourceType rsrc = prob->getOrInsertResourceType("r");
    prob->setLimit(rsrc, 1);
    std::vector<bool> isRead(ops.size(), false);
    for (auto [index, o] : llvm::enumerate(ops)) {
      Operation *operation = op("o" + std::to_string(index));
      prob->insertOperation(operation);
      auto opr = prob->getOrInsertOperatorType("t" + std::to_string(index));
      prob->setLatency(opr, o.latency);
      prob->setLinkedOperatorType(operation, opr);
      if (o.limited)
        prob->setLinkedResourceTypes(operation, {rsrc});
      if (ii)
        prob->setStartTime(operation, o.start);
      for (auto [k, operand] : llvm::enumerate(o.operands)) {
        // A read by a later iteration does not make the producer a sink.
        isRead[operand.first] = isRead[operand.first] || !operand.second;
        if (operand.second)
          prob->setDistance(detail::Dependence(&operation->getOpOperand(k)),
                            operand.second);
      }
    }
    for (unsigned index = 0; index + 1 < ops.size(); ++index)
      if (!isRead[index]) {
        EXPECT_TRUE(succeeded(prob->insertDependence(
            detail::Dependence(op("o" + std::to_string(index)), lastOp(ops)))));
      }
    if (ii)
      prob->setInitiationInterval(*ii);
    return prob;
  }

  Operation *lastOp(const std::vector<StageOpDef> &ops) {
    return op("o" + std::to_string(ops.size() - 1));
  }
};

/// The start times of `prob`, by registration order.
std::vector<unsigned> getStarts(ModuloProblem &prob) {
  std::vector<unsigned> starts;
  for (Operation *op : prob.getOperations())
    starts.push_back(*prob.getStartTime(op));
  return starts;
}

/// The largest start + latency.
unsigned getLength(ModuloProblem &prob) {
  unsigned length = 0;
  for (Operation *op : prob.getOperations())
    length =
        std::max(length, *prob.getStartTime(op) +
                             *prob.getLatency(*prob.getLinkedOperatorType(op)));
  return length;
}

uint64_t sumLifetimes(ModuloProblem &prob) {
  uint64_t sum = 0;
  FailureOr<LiveValues> live = computeMaxLive(prob);
  for (const ValueLifetime &lifetime : live->lifetimes)
    sum += lifetime.getLength();
  return sum;
}

/// The least sum of lifetimes over every choice of stages that keeps the
/// rows, every dependence, the length and the last operation's start,
/// found by trying them all; the problem's schedule is restored.
uint64_t findLeastLifetimes(ModuloProblem &prob, Operation *last) {
  unsigned ii = *prob.getInitiationInterval();
  std::vector<unsigned> original = getStarts(prob);
  unsigned length = getLength(prob);
  llvm::ArrayRef<Operation *> ops = prob.getOperations();
  uint64_t best = std::numeric_limits<uint64_t>::max();
  std::function<void(unsigned)> visit = [&](unsigned k) {
    if (k == ops.size()) {
      for (Operation *dst : ops)
        for (detail::Dependence dep : prob.getDependences(dst)) {
          Operation *src = dep.getSource();
          if (*prob.getStartTime(src) +
                  *prob.getLatency(*prob.getLinkedOperatorType(src)) >
              *prob.getStartTime(dst) + prob.getDistance(dep).value_or(0) * ii)
            return;
        }
      best = std::min(best, sumLifetimes(prob));
      return;
    }
    unsigned latency = *prob.getLatency(*prob.getLinkedOperatorType(ops[k]));
    unsigned latest = ops[k] == last ? original[k] : length - latency;
    for (unsigned t = original[k] % ii; t <= latest; t += ii) {
      prob.setStartTime(ops[k], t);
      visit(k + 1);
    }
  };
  visit(0);
  for (auto [op, start] : llvm::zip(ops, original))
    prob.setStartTime(op, start);
  return best;
}

// Hand-made schedules that waste registers, re-staged to the least sum of
// lifetimes that any choice of stages reaches, with fewer live values.
TEST_F(StageSchedulerTest, ReachesTheLeastLifetimesOnSmallLoops) {
  struct Case {
    const char *what;
    std::vector<StageOpDef> ops;
    unsigned ii;
  };
  const Case cases[] = {
      // The header's example: the load moves one stage later.
      {"load a stage early", {{1, 0}, {1, 4, {{0, 0}}}, {1, 5, {{1, 0}}}}, 2},
      // The add reads the load at once and the store reads the add at once;
      // the load's value is long only through the store's second operand:
      // the load and the add must move later together.
      {"chain a stage early",
       {{1, 0}, {1, 1, {{0, 0}}}, {1, 5, {{1, 0}, {0, 0}}}},
       2},
      // Two readers of one value a stage after it is ready, and a sink a
      // stage after its operand: the load moves later, the sink earlier.
      {"two readers a stage late",
       {{1, 0},
        {1, 3, {{0, 0}}},
        {1, 3, {{0, 0}}},
        {0, 4, {{1, 0}, {2, 0}}},
        {1, 6, {{3, 0}}}},
       2},
      // An operation with two inputs and one output a stage late: only it
      // can move, earlier, since the long o2 pins the loads to the length.
      {"two inputs a stage late",
       {{1, 0},
        {1, 0},
        {5, 1, {{0, 0}, {1, 0}}},
        {1, 3, {{0, 0}, {1, 0}}},
        {0, 6, {{2, 0}, {3, 0}}}},
       2},
      // A value read by the next iteration, a whole II after it is ready.
      {"carried value", {{1, 0}, {1, 1, {{0, 1}}}, {1, 5, {{1, 0}}}}, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ModuloProblem> prob = build(c.ops, c.ii);
    ASSERT_TRUE(prob);
    ASSERT_TRUE(succeeded(prob->verify()));
    uint64_t least = findLeastLifetimes(*prob, lastOp(c.ops));
    uint64_t lifetimesBefore = sumLifetimes(*prob);
    uint64_t maxLiveBefore = computeMaxLive(*prob)->maxLive;
    unsigned lengthBefore = getLength(*prob);
    detail::StageScheduleReport report =
        detail::rescheduleStages(*prob, lastOp(c.ops));
    EXPECT_TRUE(report.applied);
    EXPECT_TRUE(succeeded(prob->verify()));
    EXPECT_LT(least, lifetimesBefore);
    EXPECT_EQ(sumLifetimes(*prob), least);
    EXPECT_EQ(report.lifetimesBefore, lifetimesBefore);
    EXPECT_EQ(report.lifetimesAfter, least);
    EXPECT_LT(computeMaxLive(*prob)->maxLive, maxLiveBefore);
    EXPECT_LE(getLength(*prob), lengthBefore);
  }
}

// On random loops the re-staged schedule keeps every row, dependence and
// slot, the II, the length and the last operation's start, never has more
// live values, and lies between the schedule given and the exhaustive
// optimum; the modulo heuristic ends with exactly this pass.
TEST_F(StageSchedulerTest, RandomSchedulesStayValidAndNeverWorsen) {
  std::mt19937 rng(7);
  unsigned improved = 0, reachedLeast = 0;
  for (unsigned seed = 0; seed < 150; ++seed) {
    SCOPED_TRACE("loop " + std::to_string(seed));
    unsigned n = 4 + rng() % 3;
    std::vector<StageOpDef> ops(n);
    for (unsigned i = 0; i < n; ++i) {
      ops[i].latency = rng() % 6;
      // An operation on a limited resource needs a latency.
      ops[i].limited = ops[i].latency > 0 && rng() % 2;
      for (unsigned j = 0; j < i; ++j)
        if (rng() % 3 == 0)
          ops[i].operands.push_back({j, 0});
      // A value of a later iteration, never the sink's.
      if (i + 2 < n && rng() % 4 == 0)
        ops[i].operands.push_back({i + 1 + rng() % (n - i - 2), 1});
    }
    std::unique_ptr<ModuloProblem> prob = build(ops, std::nullopt);
    ASSERT_TRUE(prob);
    ASSERT_TRUE(succeeded(prob->check()));
    Operation *last = lastOp(ops);
    ModuloProblem withStages(*prob);
    SDCModuloOptions plain;
    plain.rescheduleStages = false;
    ASSERT_TRUE(succeeded(scheduleSDC(*prob, last, plain)));
    ASSERT_TRUE(succeeded(scheduleSDC(withStages, last)));

    unsigned ii = *prob->getInitiationInterval();
    std::vector<unsigned> before = getStarts(*prob);
    uint64_t lifetimesBefore = sumLifetimes(*prob);
    uint64_t maxLiveBefore = computeMaxLive(*prob)->maxLive;
    unsigned lengthBefore = getLength(*prob);
    uint64_t least = findLeastLifetimes(*prob, last);
    detail::StageScheduleReport report = detail::rescheduleStages(*prob, last);

    expectValidModuloSchedule(*prob);
    EXPECT_EQ(*prob->getInitiationInterval(), ii);
    std::vector<unsigned> after = getStarts(*prob);
    for (unsigned i = 0; i < n; ++i)
      EXPECT_EQ(after[i] % ii, before[i] % ii) << "row of o" << i;
    EXPECT_LE(getLength(*prob), lengthBefore);
    EXPECT_LE(after.back(), before.back());
    EXPECT_LE(computeMaxLive(*prob)->maxLive, maxLiveBefore);
    EXPECT_LE(sumLifetimes(*prob), lifetimesBefore);
    EXPECT_GE(sumLifetimes(*prob), least);
    EXPECT_EQ(report.applied, after != before);
    improved += report.applied;
    reachedLeast += sumLifetimes(*prob) == least;
    EXPECT_EQ(getStarts(withStages), after);
    EXPECT_EQ(*withStages.getInitiationInterval(), ii);
  }
  // The loops exercise the pass, not only its refusals.
  EXPECT_GT(improved, 10u);
  // On loops this small the search is seen to reach the optimum nearly
  // always; a much lower figure means a lost kind of move.
  EXPECT_GE(reachedLeast, 140u);
}

// A schedule whose values are all read as soon as they are ready is left
// as it is.
TEST_F(StageSchedulerTest, LeavesATightScheduleAlone) {
  std::vector<StageOpDef> ops = {{1, 0}, {1, 1, {{0, 0}}}, {0, 2, {{1, 0}}}};
  std::unique_ptr<ModuloProblem> prob = build(ops, 4);
  ASSERT_TRUE(prob);
  detail::StageScheduleReport report =
      detail::rescheduleStages(*prob, lastOp(ops));
  EXPECT_FALSE(report.applied);
  EXPECT_EQ(report.moves, 0u);
  EXPECT_EQ(getStarts(*prob), (std::vector<unsigned>{0, 1, 2}));
}

// A tight chain of 3000 operations at II 1: a move of any operation drags
// every operation after (or before) it and fails at the chain's end, so one
// sweep would visit about 9 million operations and dependences. The search
// stops at its budget, one move set past it at most, and leaves the
// schedule as it is.
TEST_F(StageSchedulerTest, StopsAtItsWorkBudget) {
  constexpr unsigned n = 3000;
  std::vector<StageOpDef> ops;
  ops.push_back({1, 0});
  for (unsigned i = 1; i < n; ++i)
    ops.push_back({1, i, {{i - 1, 0}}});
  std::unique_ptr<ModuloProblem> prob = build(ops, 1);
  ASSERT_TRUE(prob);
  detail::StageScheduleReport report =
      detail::rescheduleStages(*prob, lastOp(ops));
  EXPECT_EQ(report.moves, 0u);
  EXPECT_FALSE(report.applied);
  uint64_t elements = 2 * n - 1;
  EXPECT_GT(report.work, detail::kStageWorkFloor);
  EXPECT_LE(report.work, detail::kStageWorkFloor + elements);
  EXPECT_EQ(getStarts(*prob)[n - 1], n - 1);
}

// A search that lowers the sum of lifetimes but ends with more values alive
// in one slot is not taken. II 4: moving o3 from step 5 to 1 cuts the
// lifetimes of o0 and o1, which o2 still reads at step 2, by three steps
// each, and lengthens o3's own by four: sum 11 to 9, but slot 1, where the
// cut lifetimes still are, then holds four values instead of three.
TEST_F(StageSchedulerTest, KeepsTheScheduleWhenMaxLiveWouldGrow) {
  std::vector<StageOpDef> ops = {{1, 0},
                                 {1, 0},
                                 {1, 2, {{0, 0}, {1, 0}}},
                                 {1, 5, {{0, 0}, {1, 0}}},
                                 {0, 6, {{2, 0}, {3, 0}}}};
  std::unique_ptr<ModuloProblem> prob = build(ops, 4);
  ASSERT_TRUE(prob);
  ASSERT_TRUE(succeeded(prob->verify()));
  detail::StageScheduleReport report =
      detail::rescheduleStages(*prob, lastOp(ops));
  EXPECT_GT(report.moves, 0u);
  EXPECT_EQ(report.lifetimesBefore, 11u);
  EXPECT_EQ(report.lifetimesAfter, 9u);
  EXPECT_EQ(report.maxLiveBefore, 3u);
  EXPECT_EQ(report.maxLiveAfter, 4u);
  EXPECT_FALSE(report.applied);
  EXPECT_EQ(getStarts(*prob), (std::vector<unsigned>{0, 0, 2, 5, 6}));
}

// No move takes a read with a distance past the unsigned 32-bit range of the
// problem's checks. II 2^31: moving o2 one stage later would shorten the
// sum, since o3 keeps o0's value alive anyway, but o2 then reads o0's next
// value at step 2^32.
TEST_F(StageSchedulerTest, KeepsReadsWithinThe32BitRange) {
  constexpr unsigned ii = 1u << 31;
  std::vector<StageOpDef> ops = {{1, 0},
                                 {ii + 10, 0},
                                 {1, 0, {{0, 1}}},
                                 {1, 9, {{0, 1}}},
                                 {0, ii + 10, {{1, 0}, {2, 0}, {3, 0}}}};
  std::unique_ptr<ModuloProblem> prob = build(ops, ii);
  ASSERT_TRUE(prob);
  ASSERT_TRUE(succeeded(prob->verify()));
  detail::rescheduleStages(*prob, lastOp(ops));
  EXPECT_TRUE(succeeded(prob->verify()));
  EXPECT_EQ(getStarts(*prob), (std::vector<unsigned>{0, 0, 0, 9, ii + 10}));
}

// Under a register cap the modulo heuristic judges the re-staged schedule:
// a loop whose first schedule keeps one value too many meets the cap at the
// uncapped II, where without re-staging it needs a larger one.
TEST_F(StageSchedulerTest, RegisterCapSeesTheRestagedSchedule) {
  // o3 reads o0 and o2; o0 and o1 read o2 of the next iteration.
  std::vector<StageOpDef> ops = {{0, 0, {{2, 1}}},
                                 {1, 0, {{2, 1}}, true},
                                 {3, 0},
                                 {4, 0, {{0, 0}, {2, 0}}, true}};
  std::unique_ptr<ModuloProblem> prob = build(ops, std::nullopt);
  ASSERT_TRUE(prob);
  Operation *last = lastOp(ops);
  auto schedule = [&](bool rescheduleStages, std::optional<uint64_t> cap,
                      ModuloProblem &result) {
    SDCModuloOptions options;
    options.rescheduleStages = rescheduleStages;
    options.maxLive = cap;
    return scheduleSDC(result, last, options);
  };
  ModuloProblem plain(*prob), restaged(*prob);
  ASSERT_TRUE(succeeded(schedule(false, std::nullopt, plain)));
  ASSERT_TRUE(succeeded(schedule(true, std::nullopt, restaged)));
  unsigned ii = *plain.getInitiationInterval();
  EXPECT_EQ(*restaged.getInitiationInterval(), ii);
  uint64_t cap = computeMaxLive(restaged)->maxLive;
  ASSERT_LT(cap, computeMaxLive(plain)->maxLive);

  ModuloProblem capped(*prob);
  ASSERT_TRUE(succeeded(schedule(true, cap, capped)));
  expectValidModuloSchedule(capped);
  EXPECT_EQ(*capped.getInitiationInterval(), ii);
  EXPECT_LE(computeMaxLive(capped)->maxLive, cap);
  EXPECT_TRUE(takeDiagnostics().empty());

  // Without re-staging, the cap costs a larger II.
  ModuloProblem cappedPlain(*prob);
  ASSERT_TRUE(succeeded(schedule(false, cap, cappedPlain)));
  EXPECT_GT(*cappedPlain.getInitiationInterval(), ii);
  EXPECT_LE(computeMaxLive(cappedPlain)->maxLive, cap);
}

} // namespace
