//===- ChainingTest.cpp - Tests of chaining support and its schedulers ----===//

#include "TestUtilities.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

using namespace morva::scheduling;
using namespace morva::scheduling::test;
using morva::scheduling::detail::Dependence;

namespace {

/// A chain a -> b -> c and an operation d without operands.
constexpr const char *chainIR = R"mlir(
  "test.problem"() ({
    %a = "test.op"() {name = "a"} : () -> i32
    %b = "test.op"(%a) {name = "b"} : (i32) -> i32
    %c = "test.op"(%b) {name = "c"} : (i32) -> i32
    %d = "test.op"() {name = "d"} : () -> i32
  }) : () -> ()
)mlir";

/// The same operation p feeding d directly and through the zero-latency q, in
/// both operand orders: d1 lists p first, d2 lists q first.
constexpr const char *twoPathIR = R"mlir(
  "test.problem"() ({
    %p = "test.op"() {name = "p"} : () -> i32
    %q = "test.op"(%p) {name = "q"} : (i32) -> i32
    "test.op"(%p, %q) {name = "d1"} : (i32, i32) -> ()
    "test.op"(%q, %p) {name = "d2"} : (i32, i32) -> ()
  }) : () -> ()
)mlir";

/// An operation s that uses its own result, and its user u.
constexpr const char *selfUseIR = R"mlir(
  "test.problem"() ({
    %s = "test.op"(%s) {name = "s"} : (i32) -> i32
    "test.op"(%s) {name = "u"} : (i32) -> ()
  }) : () -> ()
)mlir";

/// A def-use cycle x <-> y.
constexpr const char *cycleIR = R"mlir(
  "test.problem"() ({
    %x = "test.op"(%y) {name = "x"} : (i32) -> i32
    %y = "test.op"(%x) {name = "y"} : (i32) -> i32
  }) : () -> ()
)mlir";

using DepPair = std::pair<std::string, std::string>;

/// The dependences as (source, destination) names; each must be auxiliary.
std::set<DepPair> namesOf(llvm::ArrayRef<Dependence> deps) {
  std::set<DepPair> result;
  for (Dependence dep : deps) {
    EXPECT_TRUE(dep.isAuxiliary());
    result.insert({nameOf(dep.getSource()), nameOf(dep.getDestination())});
  }
  return result;
}

class ChainingTest : public SchedulingTest {
protected:
  /// Registers an operator type with a latency and both delays.
  static Problem::OperatorType addType(ChainingProblem &prob,
                                       llvm::StringRef name, unsigned latency,
                                       float in, float out) {
    Problem::OperatorType opr = prob.getOrInsertOperatorType(name);
    prob.setLatency(opr, latency);
    prob.setIncomingDelay(opr, in);
    prob.setOutgoingDelay(opr, out);
    return opr;
  }

  /// Registers the operations `names` in this order, each linked to `opr`.
  void insert(ChainingProblem &prob, std::initializer_list<const char *> names,
              Problem::OperatorType opr) {
    for (const char *name : names) {
      prob.insertOperation(op(name));
      prob.setLinkedOperatorType(op(name), opr);
    }
  }

  /// Expects exactly one diagnostic, `text`, emitted on `on`.
  void expectError(const std::string &text, Operation *on) {
    ASSERT_EQ(diagnostics.size(), 1u) << "expected: " << text;
    EXPECT_EQ(diagnostics.front(), text);
    EXPECT_EQ(diagnosticOps.front(), on->getLoc());
    takeDiagnostics();
  }

  std::map<std::string, float> startTimesInCycle(ChainingProblem &prob) {
    std::map<std::string, float> result;
    for (Operation *operation : prob.getOperations())
      if (std::optional<float> z = prob.getStartTimeInCycle(operation))
        result[nameOf(operation)] = *z;
    return result;
  }
};

//===----------------------------------------------------------------------===//
// computeChainBreakingDependences
//===----------------------------------------------------------------------===//

TEST_F(ChainingTest, ChainBreakingOfZeroLatencyChain) {
  struct Case {
    const char *what;
    float cycleTime;
    std::vector<const char *> order;
    std::set<DepPair> expected;
  } cases[] = {
      // a->b fits (2+2), the chain from a is 4.0 at c's input and 4+2 > 5;
      // the chain from b still fits at c.
      {"cycle time 5", 5.0f, {"a", "b", "c"}, {{"a", "c"}}},
      // Every chain fits; 4+2 equal to the cycle time is allowed.
      {"cycle time 6", 6.0f, {"a", "b", "c"}, {}},
      // Reverse registration only costs passes.
      {"reverse registration", 5.0f, {"c", "b", "a"}, {{"a", "c"}}},
      // Each pair is too long: b breaks from a, c from b. a's chain was cut
      // at b, so c does not see it.
      {"cycle time 3", 3.0f, {"a", "b", "c"}, {{"a", "b"}, {"b", "c"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ChainingProblem prob(parse(chainIR));
    Problem::OperatorType opr = addType(prob, "comb", 0, 2.0f, 2.0f);
    for (const char *name : c.order)
      insert(prob, {name}, opr);
    ASSERT_TRUE(succeeded(prob.check()));

    llvm::SmallVector<Dependence> result;
    ASSERT_TRUE(succeeded(
        computeChainBreakingDependences(prob, c.cycleTime, result)));
    EXPECT_EQ(namesOf(result), c.expected);
    EXPECT_TRUE(diagnostics.empty());
  }
}

TEST_F(ChainingTest, ChainBreakingAtLatencyPredecessor) {
  // A predecessor with latency 1 starts a new chain with its outgoing delay
  // 3.0; it breaks at b exactly when b's incoming delay pushes it past 5.0.
  for (float in : {3.0f, 2.0f}) {
    SCOPED_TRACE(in);
    ChainingProblem prob(parse(chainIR));
    insert(prob, {"a"}, addType(prob, "seq", 1, 1.0f, 3.0f));
    insert(prob, {"b"}, addType(prob, "sink", 1, in, 1.0f));
    ASSERT_TRUE(succeeded(prob.check()));
    llvm::SmallVector<Dependence> result;
    ASSERT_TRUE(succeeded(computeChainBreakingDependences(prob, 5.0f, result)));
    std::set<DepPair> expected;
    if (in == 3.0f)
      expected = {{"a", "b"}};
    EXPECT_EQ(namesOf(result), expected);
  }
}

TEST_F(ChainingTest, ChainBreakingIgnoresAuxiliaryDependences) {
  // a and d are not connected by values; the auxiliary dependences between
  // them carry no chain, however long it would be.
  ChainingProblem prob(parse(chainIR));
  insert(prob, {"a", "d"}, addType(prob, "comb", 0, 4.0f, 4.0f));
  ASSERT_TRUE(succeeded(prob.insertDependence({op("a"), op("d")})));
  ASSERT_TRUE(succeeded(prob.check()));
  llvm::SmallVector<Dependence> result;
  ASSERT_TRUE(succeeded(computeChainBreakingDependences(prob, 5.0f, result)));
  EXPECT_TRUE(result.empty());
}

TEST_F(ChainingTest, ChainBreakingKeepsLongestChainWhateverTheOperandOrder) {
  // p (latency 1, outgoing 1.0) reaches d directly after 1.0 and through q
  // (zero latency, 3.0) after 4.0; with d's incoming delay 2.0 only the
  // longer one exceeds 5.0. Both operand orders must break the chain p -> d.
  ChainingProblem prob(parse(twoPathIR));
  insert(prob, {"p"}, addType(prob, "seq", 1, 1.0f, 1.0f));
  insert(prob, {"q"}, addType(prob, "comb", 0, 3.0f, 3.0f));
  insert(prob, {"d1", "d2"}, addType(prob, "sink", 1, 2.0f, 0.0f));
  ASSERT_TRUE(succeeded(prob.check()));
  llvm::SmallVector<Dependence> result;
  ASSERT_TRUE(succeeded(computeChainBreakingDependences(prob, 5.0f, result)));
  EXPECT_EQ(namesOf(result), (std::set<DepPair>{{"p", "d1"}, {"p", "d2"}}));
}

TEST_F(ChainingTest, ChainBreakingRejectsDelaysAndCycleTimes) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::string badCycleTime =
      "cycle time must be a positive finite number, got ";
  const std::string badDelays =
      "delays of operator type 'slow' must be finite non-negative numbers";
  struct Case {
    const char *what;
    float in, out, cycleTime;
    // Empty: accepted.
    std::string diagnostic;
  } cases[] = {
      {"delays equal to the cycle time", 5.0f, 5.0f, 5.0f, ""},
      {"outgoing delay above the cycle time", 1.0f, 6.0f, 5.0f,
       "Delays of operator type 'slow' exceed maximum cycle time: "
       "5.000000e+00"},
      {"incoming delay above the cycle time", 5.5f, 1.0f, 5.0f,
       "Delays of operator type 'slow' exceed maximum cycle time: "
       "5.000000e+00"},
      {"infinite delay", 1.0f, inf, 5.0f,
       "Delays of operator type 'slow' exceed maximum cycle time: "
       "5.000000e+00"},
      // Neither can be put through check(); they must not reach the
      // arithmetic all the same.
      {"NaN delay", nan, 1.0f, 5.0f, badDelays},
      {"negative delay", 1.0f, -1.0f, 5.0f, badDelays},
      {"NaN cycle time", 1.0f, 1.0f, nan, badCycleTime + "nan"},
      {"infinite cycle time", 1.0f, 1.0f, inf, badCycleTime + "INF"},
      {"negative cycle time", 1.0f, 1.0f, -2.0f,
       badCycleTime + "-2.000000e+00"},
      {"zero cycle time", 0.0f, 0.0f, 0.0f, badCycleTime + "0.000000e+00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Operation *containing = parse(chainIR);
    ChainingProblem prob(containing);
    insert(prob, {"a", "b"}, addType(prob, "fast", 0, 1.0f, 1.0f));
    addType(prob, "slow", 1, c.in, c.out);

    // The result is appended to, and untouched on failure.
    llvm::SmallVector<Dependence> result{Dependence(op("a"), op("a"))};
    bool ok =
        succeeded(computeChainBreakingDependences(prob, c.cycleTime, result));
    EXPECT_EQ(ok, c.diagnostic.empty());
    EXPECT_EQ(result.size(), 1u);
    if (c.diagnostic.empty()) {
      EXPECT_TRUE(diagnostics.empty());
    } else {
      expectError(c.diagnostic, containing);
    }
  }
}

TEST_F(ChainingTest, ChainBreakingOfSelfUse) {
  // s (zero latency, delays 2.0) uses its own result: it is handled, and its
  // own chain gains its outgoing delay (2.0). With cycle time 5.0 that chain
  // fits s (2 + 2) but not its user u (4 + 2); with 3.0 it already breaks at
  // s, and u sees none of it.
  for (float cycleTime : {5.0f, 3.0f}) {
    SCOPED_TRACE(cycleTime);
    ChainingProblem prob(parse(selfUseIR));
    insert(prob, {"s", "u"}, addType(prob, "comb", 0, 2.0f, 2.0f));
    ASSERT_TRUE(succeeded(prob.check()));
    llvm::SmallVector<Dependence> result;
    ASSERT_TRUE(
        succeeded(computeChainBreakingDependences(prob, cycleTime, result)));
    std::set<DepPair> expected = {{"s", "u"}};
    if (cycleTime == 3.0f)
      expected = {{"s", "s"}};
    EXPECT_EQ(namesOf(result), expected);
  }
}

TEST_F(ChainingTest, ChainingSupportReportsDependenceCycle) {
  Operation *containing = parse(cycleIR);
  ChainingProblem prob(containing);
  insert(prob, {"x", "y"}, addType(prob, "comb", 0, 1.0f, 1.0f));
  ASSERT_TRUE(succeeded(prob.check()));
  llvm::SmallVector<Dependence> result;
  EXPECT_TRUE(failed(computeChainBreakingDependences(prob, 5.0f, result)));
  expectError("dependence cycle detected", containing);
  EXPECT_TRUE(failed(computeStartTimesInCycle(prob)));
  expectError("dependence cycle detected", containing);
}

//===----------------------------------------------------------------------===//
// computeStartTimesInCycle
//===----------------------------------------------------------------------===//

TEST_F(ChainingTest, StartTimesInCycle) {
  struct Case {
    const char *what;
    unsigned aLatency;
    float aOut;
    unsigned aTime, bTime;
    float bZ;
  } cases[] = {
      // Both in step 0: b starts when a's result arrives.
      {"chained", 0, 2.0f, 0, 0, 2.0f},
      // b in a later step: a's result is there at the step's beginning.
      {"later step", 0, 2.0f, 0, 1, 0.0f},
      // a's result becomes available in step 1, after its outgoing delay;
      // a's own start time in cycle does not count.
      {"latency 1", 1, 1.5f, 0, 1, 1.5f},
      {"latency 1, later step", 1, 1.5f, 0, 2, 0.0f},
      // 2 + (2^32 - 1) must not wrap around to an early result.
      {"huge latency", 0xFFFFFFFFu, 1.5f, 2, 3, 1.5f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ChainingProblem prob(parse(chainIR));
    insert(prob, {"b"}, addType(prob, "sink", 1, 0.5f, 0.5f));
    insert(prob, {"a"}, addType(prob, "src", c.aLatency, c.aOut, c.aOut));
    prob.setStartTime(op("a"), c.aTime);
    prob.setStartTime(op("b"), c.bTime);
    ASSERT_TRUE(succeeded(computeStartTimesInCycle(prob)));
    EXPECT_EQ(startTimesInCycle(prob),
              (std::map<std::string, float>{{"a", 0.0f}, {"b", c.bZ}}));
  }
}

TEST_F(ChainingTest, StartTimesInCycleClearsStaleValues) {
  // Neither s (which uses its own result) nor its user u can be handled; the
  // values set before are removed all the same.
  Operation *containing = parse(selfUseIR);
  ChainingProblem prob(containing);
  insert(prob, {"s", "u"}, addType(prob, "comb", 0, 1.0f, 1.0f));
  prob.setStartTimeInCycle(op("s"), 0.5f);
  prob.setStartTimeInCycle(op("u"), 0.5f);
  EXPECT_TRUE(failed(computeStartTimesInCycle(prob)));
  expectError("dependence cycle detected", containing);
  EXPECT_TRUE(startTimesInCycle(prob).empty());
}

TEST_F(ChainingTest, StartTimesInCycleRejectsUnusableDelays) {
  // A NaN or infinite delay, which check() would not let through, is
  // reported instead of being turned into start times in cycle; the old
  // values stay.
  for (float out : {std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(out);
    Operation *containing = parse(chainIR);
    ChainingProblem prob(containing);
    insert(prob, {"a", "b"}, addType(prob, "bad", 1, 1.0f, out));
    prob.setStartTimeInCycle(op("a"), 0.5f);
    EXPECT_TRUE(failed(computeStartTimesInCycle(prob)));
    expectError(
        "delays of operator type 'bad' must be finite non-negative numbers",
        containing);
    EXPECT_EQ(startTimesInCycle(prob),
              (std::map<std::string, float>{{"a", 0.5f}}));
  }
}

//===----------------------------------------------------------------------===//
// Unchecked problems
//===----------------------------------------------------------------------===//

TEST_F(ChainingTest, UncheckedProblemsGetDiagnostics) {
  // Every entry point meets an operation without an operator type, or one
  // whose type has no latency, with a diagnostic and without writing.
  enum class Entry { ChainBreaking, StartTimes, Simplex, CyclicSimplex };
  struct Case {
    const char *what;
    Entry entry;
    bool withLatency;
    std::string diagnostic;
    bool onContaining;
  } cases[] = {
      {"chain breaking", Entry::ChainBreaking, true,
       "Operation is not linked to an operator type", false},
      {"start times", Entry::StartTimes, true,
       "Operation is not linked to an operator type", false},
      {"simplex", Entry::Simplex, true,
       "Operation is not linked to an operator type", false},
      {"cyclic simplex", Entry::CyclicSimplex, true,
       "Operation is not linked to an operator type", false},
      {"simplex, no latency", Entry::Simplex, false,
       "Operator type 'comb' has no latency", true},
      {"cyclic simplex, no latency", Entry::CyclicSimplex, false,
       "Operator type 'comb' has no latency", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Operation *containing = parse(chainIR);
    ChainingCyclicProblem prob(containing);
    Problem::OperatorType opr = prob.getOrInsertOperatorType("comb");
    prob.setIncomingDelay(opr, 1.0f);
    prob.setOutgoingDelay(opr, 1.0f);
    if (c.withLatency)
      prob.setLatency(opr, 0);
    insert(prob, {"a", "b"}, opr);
    // c is registered as the destination of b's result, but without type
    // when the case asks for it.
    prob.insertOperation(op("c"));
    if (!c.withLatency)
      prob.setLinkedOperatorType(op("c"), opr);
    prob.setStartTimeInCycle(op("a"), 0.5f);

    llvm::SmallVector<Dependence> deps;
    LogicalResult result = mlir::success();
    switch (c.entry) {
    case Entry::ChainBreaking:
      result = computeChainBreakingDependences(prob, 5.0f, deps);
      break;
    case Entry::StartTimes:
      result = computeStartTimesInCycle(prob);
      break;
    case Entry::Simplex:
      result = scheduleSimplex(static_cast<ChainingProblem &>(prob), op("c"),
                               5.0f);
      break;
    case Entry::CyclicSimplex:
      result = scheduleSimplex(prob, op("c"), 5.0f);
      break;
    }
    EXPECT_TRUE(failed(result));
    expectError(c.diagnostic, c.onContaining ? containing : op("c"));
    EXPECT_TRUE(deps.empty());
    EXPECT_TRUE(getStartTimes(prob).empty());
    EXPECT_EQ(startTimesInCycle(prob),
              (std::map<std::string, float>{{"a", 0.5f}}));
    EXPECT_FALSE(prob.getInitiationInterval());
  }
}

//===----------------------------------------------------------------------===//
// Chaining simplex schedulers
//===----------------------------------------------------------------------===//

TEST_F(ChainingTest, SchedulersBreakChains) {
  struct Case {
    const char *what;
    float cycleTime;
    std::map<std::string, unsigned> startTimes;
    std::map<std::string, float> startTimesInCycle;
  } cases[] = {
      // The chain-breaking dependence (a, c) puts c one step after a.
      {"cycle time 5", 5.0f, {{"a", 0}, {"b", 0}, {"c", 1}},
       {{"a", 0.0f}, {"b", 2.0f}, {"c", 0.0f}}},
      {"cycle time 6", 6.0f, {{"a", 0}, {"b", 0}, {"c", 0}},
       {{"a", 0.0f}, {"b", 2.0f}, {"c", 4.0f}}},
  };
  for (bool cyclic : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (cyclic ? ", cyclic" : ""));
      Operation *containing = parse(chainIR);
      ChainingProblem plainProb(containing);
      ChainingCyclicProblem cyclicProb(containing);
      ChainingProblem &prob = cyclic ? cyclicProb : plainProb;
      insert(prob, {"a", "b", "c"}, addType(prob, "comb", 0, 2.0f, 2.0f));
      ASSERT_TRUE(succeeded(prob.check()));
      LogicalResult result =
          cyclic ? scheduleSimplex(cyclicProb, op("c"), c.cycleTime)
                 : scheduleSimplex(plainProb, op("c"), c.cycleTime);
      ASSERT_TRUE(succeeded(result));
      EXPECT_EQ(getStartTimes(prob), c.startTimes);
      EXPECT_EQ(startTimesInCycle(prob), c.startTimesInCycle);
      if (cyclic) {
        EXPECT_EQ(cyclicProb.getInitiationInterval(), 1u);
      }
      EXPECT_TRUE(succeeded(prob.verify()));
      EXPECT_TRUE(diagnostics.empty());
    }
  }
}

TEST_F(ChainingTest, CyclicSchedulerRaisesII) {
  // a (latency 2) -> b (latency 1) and b -> a with distance 1: II 3, as
  // without delays, and the chain-breaking rows leave it alone.
  ChainingCyclicProblem prob(parse(chainIR));
  insert(prob, {"a"}, addType(prob, "two", 2, 1.0f, 1.0f));
  insert(prob, {"b"}, addType(prob, "one", 1, 1.0f, 1.0f));
  ASSERT_TRUE(succeeded(prob.insertDependence({op("b"), op("a")})));
  prob.setDistance({op("b"), op("a")}, 1);
  ASSERT_TRUE(succeeded(prob.check()));
  ASSERT_TRUE(succeeded(scheduleSimplex(prob, op("b"), 5.0f)));
  EXPECT_EQ(prob.getInitiationInterval(), 3u);
  EXPECT_EQ(getStartTimes(prob), (std::map<std::string, unsigned>{{"a", 0},
                                                                {"b", 2}}));
  EXPECT_TRUE(succeeded(prob.verify()));
}

TEST_F(ChainingTest, CyclicChainBreakingIgnoresAuxiliaryDistance) {
  // An auxiliary dependence a -> c with distance 1 coincides with the
  // chain-breaking dependence (a, c). Its distance must not weaken the
  // chain-breaking row: c still has to leave a's step, or the chain
  // a -> b -> c would take 6.0 of a 5.0 cycle.
  ChainingCyclicProblem prob(parse(chainIR));
  insert(prob, {"a", "b", "c"}, addType(prob, "comb", 0, 2.0f, 2.0f));
  ASSERT_TRUE(succeeded(prob.insertDependence({op("a"), op("c")})));
  prob.setDistance({op("a"), op("c")}, 1);
  ASSERT_TRUE(succeeded(prob.check()));
  ASSERT_TRUE(succeeded(scheduleSimplex(prob, op("c"), 5.0f)));
  EXPECT_EQ(getStartTimes(prob),
            (std::map<std::string, unsigned>{{"a", 0}, {"b", 0}, {"c", 1}}));
  EXPECT_EQ(startTimesInCycle(prob),
            (std::map<std::string, float>{{"a", 0.0f}, {"b", 2.0f},
                                          {"c", 0.0f}}));
  EXPECT_EQ(prob.getInitiationInterval(), 1u);
  EXPECT_TRUE(succeeded(prob.verify()));
}

TEST_F(ChainingTest, SchedulerFailuresWriteNothing) {
  enum class Setup {
    MissingLastOp,
    DelayExceedsCycleTime,
    BadCycleTime,
    DependenceCycle,
    Infeasible,
    SelfUseLatency0,
    SelfUseWithLatency,
    SelfUseBroken,
    DefUseDistance,
  };
  struct Case {
    const char *what;
    Setup setup;
    const char *ir;
    std::string diagnostic;
    // Whether the case applies to the cyclic scheduler only.
    bool cyclicOnly = false;
  } cases[] = {
      {"last operation not registered", Setup::MissingLastOp, chainIR,
       "problem does not include last operation"},
      {"delay above the cycle time", Setup::DelayExceedsCycleTime, chainIR,
       "Delays of operator type 'slow' exceed maximum cycle time: "
       "5.000000e+00"},
      {"bad cycle time", Setup::BadCycleTime, chainIR,
       "cycle time must be a positive finite number, got -1.000000e+00"},
      {"def-use cycle", Setup::DependenceCycle, cycleIR,
       "dependence cycle detected"},
      // An auxiliary dependence of a (latency 2) on itself.
      {"infeasible", Setup::Infeasible, chainIR, "problem is infeasible"},
      // The tableau accepts a zero-latency self-use, the start times in
      // cycle cannot be computed for it.
      {"self-use, latency 0", Setup::SelfUseLatency0, selfUseIR,
       "dependence cycle detected"},
      {"self-use with latency", Setup::SelfUseWithLatency, selfUseIR,
       "problem is infeasible"},
      // The self-use chain exceeds the cycle time: its chain-breaking row
      // cannot be met.
      {"self-use, broken chain", Setup::SelfUseBroken, selfUseIR,
       "problem is infeasible"},
      {"def-use distance", Setup::DefUseDistance, chainIR,
       "Def-use dependence cannot have non-zero distance.\nOn operation: "
       "%1 = \"test.op\"(%0) {name = \"b\"} : (i32) -> i32.\n",
       true},
  };
  for (bool cyclic : {false, true}) {
    for (const Case &c : cases) {
      if (c.cyclicOnly && !cyclic)
        continue;
      SCOPED_TRACE(std::string(c.what) + (cyclic ? ", cyclic" : ""));
      Operation *containing = parse(c.ir);
      ChainingCyclicProblem prob(containing);
      unsigned latency = c.setup == Setup::SelfUseWithLatency ||
                                 c.setup == Setup::Infeasible
                             ? 2
                             : 0;
      // With delays 3.0, the self-use chain takes 3 + 3 > 5.
      float delay = c.setup == Setup::SelfUseBroken ? 3.0f : 1.0f;
      Problem::OperatorType opr = addType(prob, "comb", latency, delay, delay);
      insertAllOperations(prob);
      for (Operation *operation : prob.getOperations())
        prob.setLinkedOperatorType(operation, opr);
      Operation *lastOp = &containing->getRegion(0).front().back();
      float cycleTime = 5.0f;
      switch (c.setup) {
      case Setup::MissingLastOp:
        lastOp = containing;
        break;
      case Setup::DelayExceedsCycleTime:
        addType(prob, "slow", 1, 6.0f, 1.0f);
        break;
      case Setup::BadCycleTime:
        cycleTime = -1.0f;
        break;
      case Setup::Infeasible:
        ASSERT_TRUE(succeeded(prob.insertDependence({op("a"), op("a")})));
        break;
      case Setup::DefUseDistance:
        for (Dependence dep : prob.getDependences(op("b")))
          prob.setDistance(dep, 1);
        break;
      default:
        break;
      }
      if (c.setup != Setup::DefUseDistance) {
        ASSERT_TRUE(succeeded(prob.check()));
      }

      // Values from an earlier run, which a failure must leave alone.
      for (Operation *operation : prob.getOperations()) {
        prob.setStartTime(operation, 7);
        prob.setStartTimeInCycle(operation, 0.25f);
      }
      prob.setInitiationInterval(9);

      LogicalResult result =
          cyclic ? scheduleSimplex(prob, lastOp, cycleTime)
                 : scheduleSimplex(static_cast<ChainingProblem &>(prob),
                                   lastOp, cycleTime);
      EXPECT_TRUE(failed(result));
      expectError(c.diagnostic, containing);
      for (Operation *operation : prob.getOperations()) {
        EXPECT_EQ(prob.getStartTime(operation), 7u);
        EXPECT_EQ(prob.getStartTimeInCycle(operation), 0.25f);
      }
      EXPECT_EQ(prob.getInitiationInterval(), 9u);
    }
  }
}

//===----------------------------------------------------------------------===//
// Randomized problems
//===----------------------------------------------------------------------===//

/// A random chaining problem over n operations in a def-use DAG: operation i
/// uses only results of operations before it in block order, and is
/// registered in a random order.
struct RandomProblem {
  struct OpInfo {
    unsigned type;
    std::vector<unsigned> operands;
  };
  struct TypeInfo {
    unsigned latency;
    float in, out;
  };
  struct AuxDep {
    unsigned src, dst, distance;
  };
  std::vector<TypeInfo> types;
  std::vector<OpInfo> ops;
  std::vector<unsigned> registration;
  std::vector<AuxDep> auxDeps;
  unsigned lastOp;
  float cycleTime;

  static RandomProblem generate(unsigned seed, bool cyclic) {
    std::mt19937 rng(seed);
    auto pick = [&rng](unsigned n) { return unsigned(rng() % n); };
    // Multiples of 0.5 keep every sum exact.
    auto delay = [&]() { return 0.5f * float(pick(7)); };

    RandomProblem p;
    unsigned typeCount = 1 + pick(4);
    for (unsigned i = 0; i < typeCount; ++i) {
      unsigned latency = std::vector<unsigned>{0, 0, 1, 2}[pick(4)];
      float in = delay();
      float out = latency == 0 ? in : delay();
      p.types.push_back({latency, in, out});
    }
    unsigned n = 2 + pick(12);
    for (unsigned i = 0; i < n; ++i) {
      OpInfo info{pick(typeCount), {}};
      for (unsigned j = 0; j < i; ++j)
        if (pick(3) == 0)
          info.operands.push_back(j);
      // An operand used twice, and operands out of block order.
      if (!info.operands.empty() && pick(4) == 0)
        info.operands.push_back(info.operands[pick(info.operands.size())]);
      std::shuffle(info.operands.begin(), info.operands.end(), rng);
      p.ops.push_back(info);
    }
    for (unsigned k = 0, e = pick(n); k < e; ++k) {
      unsigned a = pick(n), b = pick(n);
      if (a < b)
        p.auxDeps.push_back({a, b, cyclic ? pick(3) : 0});
      else if (cyclic)
        // Backward (or onto itself): loop-carried, so at least distance 1.
        p.auxDeps.push_back({a, b, 1 + pick(2)});
    }
    for (unsigned i = 0; i < n; ++i)
      p.registration.push_back(i);
    std::shuffle(p.registration.begin(), p.registration.end(), rng);
    p.lastOp = pick(n);
    // Mostly at least the largest delay (3.0); sometimes below it.
    p.cycleTime = std::vector<float>{2.5f, 3.0f, 3.5f, 4.0f, 5.0f, 6.5f,
                                     9.0f}[pick(7)];
    return p;
  }

  /// Whether some delay exceeds the cycle time.
  bool hasOversizedDelay() const {
    for (const TypeInfo &t : types)
      if (t.in > cycleTime || t.out > cycleTime)
        return true;
    return false;
  }

  /// Longest path to `lastOp` where a def-use dependence weighs the source's
  /// latency plus `defUseExtra` and an auxiliary one (distance 0 only) the
  /// latency.
  unsigned longestPathToLastOp(unsigned defUseExtra) const {
    std::vector<unsigned> dist(ops.size(), 0);
    // Block order is a topological order of def-use and forward auxiliary
    // dependences.
    for (unsigned i = 0; i < ops.size(); ++i) {
      for (unsigned j : ops[i].operands)
        dist[i] = std::max(dist[i], dist[j] + types[ops[j].type].latency +
                                        defUseExtra);
      for (const AuxDep &d : auxDeps)
        if (d.dst == i && d.distance == 0)
          dist[i] = std::max(dist[i], dist[d.src] + types[ops[d.src].type].latency);
    }
    return dist[lastOp];
  }
};

class ChainingRandomTest : public ChainingTest {
protected:
  /// Schedules a random problem and checks the result independently.
  void run(unsigned seed, bool cyclic) {
    RandomProblem p = RandomProblem::generate(seed, cyclic);
    std::string ir = makeDefUseIR(p.ops);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + ir);
    Operation *containing = parse(ir);
    ASSERT_TRUE(containing);
    mlir::Block &block = containing->getRegion(0).front();
    std::vector<Operation *> ops;
    for (Operation &operation : block)
      ops.push_back(&operation);

    // The non-cyclic scheduler gets a plain chaining problem, so that its
    // verify() knows no distances.
    std::unique_ptr<ChainingProblem> owned;
    ChainingCyclicProblem *cyclicProb = nullptr;
    if (cyclic)
      owned.reset(cyclicProb = new ChainingCyclicProblem(containing));
    else
      owned.reset(new ChainingProblem(containing));
    ChainingProblem &prob = *owned;
    std::vector<Problem::OperatorType> oprs;
    for (unsigned i = 0; i < p.types.size(); ++i)
      oprs.push_back(addType(prob, "t" + std::to_string(i),
                             p.types[i].latency, p.types[i].in,
                             p.types[i].out));
    for (unsigned i : p.registration) {
      prob.insertOperation(ops[i]);
      prob.setLinkedOperatorType(ops[i], oprs[p.ops[i].type]);
    }
    for (const RandomProblem::AuxDep &d : p.auxDeps) {
      Dependence dep(ops[d.src], ops[d.dst]);
      ASSERT_TRUE(succeeded(prob.insertDependence(dep)));
      // Explicit distances of 0 for every other seed.
      if (cyclic && (d.distance || seed % 2))
        cyclicProb->setDistance(dep, d.distance);
    }
    ASSERT_TRUE(succeeded(prob.check()));
    for (Operation *operation : ops) {
      prob.setStartTime(operation, 99);
      prob.setStartTimeInCycle(operation, 0.25f);
    }

    LogicalResult result =
        cyclic ? scheduleSimplex(*cyclicProb, ops[p.lastOp], p.cycleTime)
               : scheduleSimplex(prob, ops[p.lastOp], p.cycleTime);

    if (p.hasOversizedDelay()) {
      // The only expected failure; nothing may be written.
      EXPECT_TRUE(failed(result));
      ASSERT_EQ(diagnostics.size(), 1u);
      EXPECT_NE(diagnostics[0].find("exceed maximum cycle time"),
                std::string::npos);
      for (Operation *operation : ops) {
        EXPECT_EQ(prob.getStartTime(operation), 99u);
        EXPECT_EQ(prob.getStartTimeInCycle(operation), 0.25f);
      }
      return;
    }
    ASSERT_TRUE(succeeded(result)) << (diagnostics.empty() ? "" : diagnostics[0]);
    EXPECT_TRUE(succeeded(prob.verify()));
    EXPECT_TRUE(diagnostics.empty()) << diagnostics[0];

    // Walk the chains: the time within its start step at which each
    // operation's last input arrives over values that reach it in that very
    // step. Block order is a topological order of the def-use dependences.
    std::vector<unsigned> t(ops.size());
    std::vector<float> z(ops.size(), 0.0f);
    for (unsigned i = 0; i < ops.size(); ++i) {
      t[i] = *prob.getStartTime(ops[i]);
      for (unsigned j : p.ops[i].operands) {
        const RandomProblem::TypeInfo &src = p.types[p.ops[j].type];
        ASSERT_LE(t[j] + src.latency, t[i]) << "o" << j << " -> o" << i;
        if (t[j] + src.latency < t[i])
          continue;
        z[i] = std::max(z[i], (src.latency == 0 ? z[j] : 0.0f) + src.out);
      }
      const RandomProblem::TypeInfo &own = p.types[p.ops[i].type];
      EXPECT_LE(z[i] + own.in, p.cycleTime) << "chain too long at o" << i;
      EXPECT_EQ(prob.getStartTimeInCycle(ops[i]), z[i]) << "o" << i;
    }

    if (!cyclic) {
      // Bounds on the optimum: no better than the latencies allow, no worse
      // than breaking every def-use dependence. When no chain can exceed the
      // cycle time, even with everything in one step, the lower bound is
      // reached.
      EXPECT_GE(t[p.lastOp], p.longestPathToLastOp(0));
      EXPECT_LE(t[p.lastOp], p.longestPathToLastOp(1));
      bool anyTooLong = false;
      std::vector<float> zMax(ops.size(), 0.0f);
      for (unsigned i = 0; i < ops.size(); ++i) {
        for (unsigned j : p.ops[i].operands) {
          const RandomProblem::TypeInfo &src = p.types[p.ops[j].type];
          zMax[i] =
              std::max(zMax[i], (src.latency == 0 ? zMax[j] : 0.0f) + src.out);
        }
        anyTooLong |= zMax[i] + p.types[p.ops[i].type].in > p.cycleTime;
      }
      if (!anyTooLong) {
        EXPECT_EQ(t[p.lastOp], p.longestPathToLastOp(0));
      }
    } else {
      bool anyDistance = false;
      for (const RandomProblem::AuxDep &d : p.auxDeps)
        anyDistance |= d.distance != 0;
      if (!anyDistance) {
        EXPECT_EQ(cyclicProb->getInitiationInterval(), 1u);
      }
    }
  }
};

TEST_F(ChainingRandomTest, ChainingScheduler) {
  for (unsigned seed = 0; seed < 300; ++seed) {
    run(seed, /*cyclic=*/false);
    takeDiagnostics();
    if (HasFatalFailure() || HasFailure())
      return;
  }
}

TEST_F(ChainingRandomTest, ChainingCyclicScheduler) {
  for (unsigned seed = 1000; seed < 1300; ++seed) {
    run(seed, /*cyclic=*/true);
    takeDiagnostics();
    if (HasFatalFailure() || HasFailure())
      return;
  }
}

} // namespace
