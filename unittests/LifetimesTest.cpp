//===- LifetimesTest.cpp - Tests of value lifetimes and MaxLive ----------===//

#include "TestUtilities.h"

#include "scheduling/Lifetimes.h"

#include <random>
#include <string>
#include <vector>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

/// An operation of a lifetime test: its latency, start time and operands,
/// each an earlier (or, with a distance, any) operation's index and the
/// dependence's distance.
struct LiveOpDef {
  unsigned latency;
  unsigned start;
  std::vector<std::pair<unsigned, unsigned>> operands = {};
  bool scheduled = true;
};

class LifetimesTest : public SchedulingTest {
protected:
  /// Parses one operation with one result per element of `ops`, reading the
  /// operands given, and builds a scheduled cyclic problem with `ii`.
  std::unique_ptr<CyclicProblem> build(const std::vector<LiveOpDef> &ops,
                                       std::optional<unsigned> ii) {
    Operation *containing = parse(makeDefUseIR(ops));
    if (!containing)
      return nullptr;
    auto prob = std::make_unique<CyclicProblem>(containing);
    for (auto [index, o] : llvm::enumerate(ops)) {
      Operation *operation = op("o" + std::to_string(index));
      prob->insertOperation(operation);
      auto opr = prob->getOrInsertOperatorType("t" + std::to_string(index));
      prob->setLatency(opr, o.latency);
      prob->setLinkedOperatorType(operation, opr);
      if (o.scheduled)
        prob->setStartTime(operation, o.start);
      for (auto [k, operand] : llvm::enumerate(o.operands))
        if (operand.second)
          prob->setDistance(detail::Dependence(&operation->getOpOperand(k)),
                            operand.second);
    }
    if (ii)
      prob->setInitiationInterval(*ii);
    return prob;
  }
};

/// The values alive in slot s, counted without the slot formula: the copies
/// of every value from iterations 0, 1, ... (iteration n's lifetime shifted
/// by n * II) that are alive at a time step of the steady state congruent to
/// s, one iteration's length after every value of iteration 0 has died.
std::vector<uint64_t> countBySimulation(const std::vector<LiveOpDef> &ops,
                                        unsigned ii) {
  std::vector<std::pair<uint64_t, uint64_t>> lifetimes;
  std::vector<uint64_t> lastRead(ops.size(), 0);
  std::vector<bool> read(ops.size(), false);
  for (const LiveOpDef &o : ops)
    for (auto [producer, distance] : o.operands) {
      lastRead[producer] =
          std::max(lastRead[producer], o.start + uint64_t(distance) * ii);
      read[producer] = true;
    }
  uint64_t latest = 0;
  for (auto [index, o] : llvm::enumerate(ops))
    if (read[index]) {
      lifetimes.push_back({o.start + o.latency, lastRead[index]});
      latest = std::max(latest, lastRead[index]);
    }
  std::vector<uint64_t> perSlot(ii, 0);
  uint64_t base = latest + ii - latest % ii; // a multiple of the II
  for (uint64_t t = base; t < base + ii; ++t)
    for (uint64_t n = 0; n * ii <= t; ++n)
      for (auto [begin, end] : lifetimes)
        if (begin + n * ii <= t && t < end + n * ii)
          ++perSlot[t % ii];
  return perSlot;
}

/// The slots of `live`'s runs, after checking that the runs are canonical:
/// the first starts at slot 0, each later one at a larger slot below the II
/// and with a count other than the run before.
std::vector<uint64_t> expandSlots(const LiveValues &live, unsigned ii) {
  EXPECT_FALSE(live.perSlot.empty());
  for (auto [k, segment] : llvm::enumerate(live.perSlot)) {
    if (k == 0) {
      EXPECT_EQ(segment.firstSlot, 0u);
      continue;
    }
    EXPECT_GT(segment.firstSlot, live.perSlot[k - 1].firstSlot);
    EXPECT_LT(segment.firstSlot, ii);
    EXPECT_NE(segment.count, live.perSlot[k - 1].count);
  }
  std::vector<uint64_t> perSlot;
  for (unsigned slot = 0; slot < ii; ++slot)
    perSlot.push_back(live.getLiveInSlot(slot));
  return perSlot;
}

TEST_F(LifetimesTest, CountsCopiesPerSlot) {
  struct Case {
    const char *what;
    std::vector<LiveOpDef> ops;
    unsigned ii;
    std::vector<uint64_t> perSlot;
  };
  const Case cases[] = {
      // The header's example: [1, 3) covers slots 1 and 0 once each.
      {"short lifetime", {{1, 0}, {1, 3, {{0, 0}}}}, 2, {1, 1}},
      // [1, 4) covers slot 1 twice: two copies of one value.
      {"longer than the II", {{1, 0}, {1, 4, {{0, 0}}}}, 2, {1, 2}},
      // Read in the step it is ready: no register.
      {"chained", {{0, 2}, {1, 2, {{0, 0}}}}, 3, {0, 0, 0}},
      // The latest of two readers ends the value: [1, 5) at II 4.
      {"two readers", {{1, 0}, {1, 2, {{0, 0}}}, {1, 5, {{0, 0}}}}, 4,
       {1, 1, 1, 1}},
      // A reader one iteration later: [2, 1 + 3) = [2, 4) at II 3 wraps.
      {"distance", {{2, 0}, {1, 1, {{0, 1}}}}, 3, {1, 0, 1}},
      // A value nobody reads needs no register; a result read by an
      // operation before it in the body is read through a distance: o0's
      // value lives in [1, 2), o2's in [3, 0 + 4).
      {"unread and backward",
       {{1, 0, {{2, 1}}}, {5, 0}, {1, 2, {{0, 0}}}},
       4,
       {0, 1, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto prob = build(c.ops, c.ii);
    ASSERT_TRUE(prob);
    FailureOr<LiveValues> live = computeMaxLive(*prob);
    ASSERT_TRUE(succeeded(live));
    EXPECT_EQ(expandSlots(*live, c.ii), c.perSlot);
    EXPECT_EQ(expandSlots(*live, c.ii), countBySimulation(c.ops, c.ii));
    EXPECT_EQ(live->maxLive,
              *std::max_element(c.perSlot.begin(), c.perSlot.end()));
  }
  EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
}

TEST_F(LifetimesTest, MatchesSimulationOnRandomSchedules) {
  std::mt19937 rng(20270102);
  auto draw = [&](unsigned n) { return unsigned(rng() % n); };
  for (unsigned round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    unsigned ii = 1 + draw(6);
    std::vector<LiveOpDef> ops(2 + draw(7));
    for (auto [index, o] : llvm::enumerate(ops)) {
      o.latency = draw(5);
      o.start = draw(15);
      for (unsigned k = draw(3); k > 0; --k) {
        unsigned producer = draw(unsigned(ops.size()));
        // Operands of later operations come from earlier iterations.
        unsigned distance = (producer >= index ? 1 : 0) + draw(3);
        o.operands.push_back({producer, distance});
      }
    }
    auto prob = build(ops, ii);
    ASSERT_TRUE(prob);
    FailureOr<LiveValues> live = computeMaxLive(*prob);
    ASSERT_TRUE(succeeded(live));
    std::vector<uint64_t> expected = countBySimulation(ops, ii);
    EXPECT_EQ(expandSlots(*live, ii), expected);
    EXPECT_EQ(live->maxLive, *std::max_element(expected.begin(), expected.end()));
  }
}

TEST_F(LifetimesTest, HugeIntervalCostsNoMemory) {
  // Slots are runs: an II near the unsigned range holds three segments.
  auto prob = build({{1, 0}, {1, 10, {{0, 2}}}}, 4000000000u);
  ASSERT_TRUE(prob);
  FailureOr<LiveValues> live = computeMaxLive(*prob);
  ASSERT_TRUE(succeeded(live));
  // [1, 10 + 8e9): two copies everywhere, three in slots [1, 10).
  EXPECT_EQ(live->perSlot.size(), 3u);
  EXPECT_EQ(live->getLiveInSlot(0), 2u);
  EXPECT_EQ(live->getLiveInSlot(1), 3u);
  EXPECT_EQ(live->getLiveInSlot(9), 3u);
  EXPECT_EQ(live->getLiveInSlot(10), 2u);
  EXPECT_EQ(live->getLiveInSlot(3999999999u), 2u);
  EXPECT_EQ(live->maxLive, 3u);
}

TEST_F(LifetimesTest, FailsWithoutSchedule) {
  auto noII = build({{1, 0}, {1, 3, {{0, 0}}}}, std::nullopt);
  ASSERT_TRUE(noII);
  EXPECT_TRUE(failed(computeMaxLive(*noII)));
  auto noStart = build({{1, 0}, {1, 3, {{0, 0}}, /*scheduled=*/false}}, 2);
  ASSERT_TRUE(noStart);
  EXPECT_TRUE(failed(computeMaxLive(*noStart)));
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>(
                2, "cannot count live values without a schedule"));
}

} // namespace
