//===- TableauDifferentialTest.cpp - Spanning-tree vs dense tableau -------===//
//
// The simplex schedulers choose between two representations of the tableau.
// On seeded random problems of every class that uses the spanning-tree
// engine, both must give the same outcome, start times, initiation interval,
// start times in cycle and diagnostics. Some problems carry latencies large
// enough to make the tree engine hand over to the dense tableau before or
// during the solve, or to overflow the tableau. The engines' trace shows
// which engine served and when it handed over.
//
//===----------------------------------------------------------------------===//

#include "SimplexEngine.h"
#include "EngineChoice.h"
#include "TestUtilities.h"

#include <random>

using namespace morva::scheduling;
using namespace morva::scheduling::test;
using detail::EngineChoice;

namespace {

enum class Class { Base, Cyclic, SharedOperators, Chaining, ChainingCyclic };

/// One random problem, independent of the problem object it is put into.
struct RandomProblem {
  struct Operator {
    std::string name;
    unsigned latency;
    float delay;
  };
  struct AuxDep {
    unsigned src, dst, distance;
  };
  std::vector<Operator> operators;
  std::vector<unsigned> linkedOperator;
  std::vector<std::vector<unsigned>> operands;
  std::vector<unsigned> operandDistances;
  std::vector<AuxDep> auxDeps;
  std::vector<unsigned> registrationOrder;
  std::vector<int> resource;
  unsigned limits[2];
  unsigned lastOp;
  float cycleTime;
};

RandomProblem generate(Class cls, unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](unsigned n) { return unsigned(rng() % n); };
  RandomProblem p;
  unsigned numOps = 1 + pick(14);
  bool huge = pick(8) == 0;
  bool cyclic = cls == Class::Cyclic || cls == Class::ChainingCyclic;
  bool chaining = cls == Class::Chaining || cls == Class::ChainingCyclic;

  unsigned numOperators = 1 + pick(4);
  for (unsigned i = 0; i < numOperators; ++i) {
    unsigned latency = pick(4);
    // Latencies from 2^25 make long paths leave the tree engine's range
    // during a solve; latencies from 2^29 overflow the tableau.
    if (huge && pick(2))
      latency = pick(3) ? (1u << 25) + pick(1u << 25)
                        : (1u << 29) + pick(1u << 29);
    if (cls == Class::SharedOperators && latency == 0 && i == 0)
      latency = 1;
    p.operators.push_back(
        {"opr" + std::to_string(i), latency, 0.5f * float(pick(7))});
  }
  for (unsigned i = 0; i < numOps; ++i) {
    p.linkedOperator.push_back(pick(numOperators));
    std::vector<unsigned> uses;
    if (i > 0)
      for (unsigned k = pick(3); k > 0; --k)
        uses.push_back(pick(i));
    p.operands.push_back(uses);
    for (size_t k = 0; k < uses.size(); ++k)
      p.operandDistances.push_back(cls == Class::Cyclic ? pick(3) : 0);
  }
  for (unsigned k = pick(2 * numOps + 1); k > 0; --k) {
    unsigned src = pick(numOps), dst = pick(numOps);
    // Mostly forward edges; backward ones close cycles.
    if (src > dst && pick(4) != 0)
      std::swap(src, dst);
    p.auxDeps.push_back({src, dst, cyclic ? pick(4) : 0});
  }
  for (unsigned i = 0; i < numOps; ++i)
    p.registrationOrder.push_back(i);
  std::shuffle(p.registrationOrder.begin(), p.registrationOrder.end(), rng);

  p.limits[0] = 1 + pick(2);
  p.limits[1] = 1 + pick(3);
  for (unsigned i = 0; i < numOps; ++i) {
    int res = cls == Class::SharedOperators ? int(pick(3)) - 1 : -1;
    // A limited operation needs a latency of at least 1.
    if (res >= 0 && p.operators[p.linkedOperator[i]].latency == 0)
      p.linkedOperator[i] = 0;
    p.resource.push_back(res);
  }
  p.lastOp = pick(numOps);
  p.cycleTime = chaining ? 1.5f + 0.5f * float(pick(8)) : 0.0f;
  return p;
}

class TableauDifferentialTest : public SchedulingTest {
protected:
  /// Builds the operations of `p` as IR; returns the containing operation.
  Operation *buildIR(const RandomProblem &p) {
    mlir::OpBuilder builder(&context);
    mlir::Location loc = builder.getUnknownLoc();
    module = mlir::ModuleOp::create(loc);
    mlir::OperationState containerState(loc, "test.problem");
    containerState.addRegion();
    Operation *container = Operation::create(containerState);
    module->push_back(container);
    auto *block = new mlir::Block();
    container->getRegion(0).push_back(block);
    builder.setInsertionPointToEnd(block);
    ops.clear();
    for (const std::vector<unsigned> &uses : p.operands) {
      mlir::OperationState state(loc, "test.op");
      for (unsigned use : uses)
        state.addOperands(ops[use]->getResult(0));
      state.addTypes(builder.getI32Type());
      ops.push_back(builder.create(state));
    }
    return container;
  }

  /// Fills `prob` with the components and input properties of `p`.
  void fill(Problem &prob, const RandomProblem &p) {
    std::vector<Problem::OperatorType> oprs;
    for (const RandomProblem::Operator &opr : p.operators) {
      oprs.push_back(prob.getOrInsertOperatorType(opr.name));
      prob.setLatency(oprs.back(), opr.latency);
      if (auto *chaining = dynamic_cast<ChainingProblem *>(&prob)) {
        // Zero-latency types need equal delays.
        chaining->setIncomingDelay(oprs.back(), opr.delay);
        chaining->setOutgoingDelay(oprs.back(), opr.latency ? opr.delay * 0.5f
                                                            : opr.delay);
      }
    }
    for (unsigned i : p.registrationOrder) {
      prob.insertOperation(ops[i]);
      prob.setLinkedOperatorType(ops[i], oprs[p.linkedOperator[i]]);
    }
    auto *cyclic = dynamic_cast<CyclicProblem *>(&prob);
    unsigned distanceIndex = 0;
    for (unsigned i = 0; i < ops.size(); ++i)
      for (mlir::OpOperand &operand : ops[i]->getOpOperands()) {
        unsigned distance = p.operandDistances[distanceIndex++];
        if (cyclic && distance)
          cyclic->setDistance(detail::Dependence(&operand), distance);
      }
    for (const RandomProblem::AuxDep &dep : p.auxDeps) {
      detail::Dependence aux(ops[dep.src], ops[dep.dst]);
      ASSERT_TRUE(mlir::succeeded(prob.insertDependence(aux)));
      if (cyclic && dep.distance)
        cyclic->setDistance(aux, dep.distance);
    }
    if (auto *shared = dynamic_cast<SharedOperatorsProblem *>(&prob)) {
      Problem::ResourceType rsrc[2] = {prob.getOrInsertResourceType("r0"),
                                       prob.getOrInsertResourceType("r1")};
      shared->setLimit(rsrc[0], p.limits[0]);
      shared->setLimit(rsrc[1], p.limits[1]);
      for (unsigned i = 0; i < ops.size(); ++i)
        if (p.resource[i] >= 0)
          prob.setLinkedResourceTypes(ops[i], {rsrc[p.resource[i]]});
    }
  }

  /// Everything that a scheduler run makes observable.
  struct Outcome {
    bool succeeded;
    std::vector<std::string> diagnostics;
    std::vector<std::optional<unsigned>> startTimes;
    std::optional<unsigned> initiationInterval;
    std::vector<std::optional<float>> startTimesInCycle;

    bool operator==(const Outcome &other) const {
      return succeeded == other.succeeded &&
             diagnostics == other.diagnostics &&
             startTimes == other.startTimes &&
             initiationInterval == other.initiationInterval &&
             startTimesInCycle == other.startTimesInCycle;
    }
  };

  template <typename ProblemT>
  Outcome run(Class cls, const RandomProblem &p, EngineChoice choice,
              detail::EngineTrace *trace = nullptr) {
    ProblemT prob(container);
    fill(prob, p);
    takeDiagnostics();
    Outcome outcome;
    Operation *lastOp = ops[p.lastOp];
    LogicalResult result = mlir::failure();
    if constexpr (std::is_base_of_v<ChainingProblem, ProblemT>)
      result =
          detail::scheduleSimplex(prob, lastOp, p.cycleTime, choice, trace);
    else
      result = detail::scheduleSimplex(prob, lastOp, choice, trace);
    outcome.succeeded = mlir::succeeded(result);
    outcome.diagnostics = takeDiagnostics();
    for (Operation *op : ops)
      outcome.startTimes.push_back(prob.getStartTime(op));
    if constexpr (std::is_base_of_v<CyclicProblem, ProblemT>)
      outcome.initiationInterval = prob.getInitiationInterval();
    if constexpr (std::is_base_of_v<ChainingProblem, ProblemT>)
      for (Operation *op : ops)
        outcome.startTimesInCycle.push_back(prob.getStartTimeInCycle(op));
    return outcome;
  }

  template <typename ProblemT> void compareOnSeeds(Class cls) {
    unsigned succeeded = 0, failed = 0;
    // Runs that the tree engine served to the end, that it handed over, and
    // that it declined at once.
    unsigned servedByTree = 0, handedOver = 0, declined = 0;
    for (unsigned seed = 0; seed < 2000; ++seed) {
      RandomProblem p = generate(cls, seed);
      container = buildIR(p);
      detail::EngineTrace automaticTrace, denseTrace;
      Outcome automatic =
          run<ProblemT>(cls, p, EngineChoice::Automatic, &automaticTrace);
      Outcome dense = run<ProblemT>(cls, p, EngineChoice::Dense, &denseTrace);
      ASSERT_TRUE(automatic == dense) << "seed " << seed;
      ++(automatic.succeeded ? succeeded : failed);

      ASSERT_FALSE(denseTrace.treeEngineStarted) << "seed " << seed;
      if (!automaticTrace.treeEngineStarted) {
        ++declined;
        ASSERT_EQ(automaticTrace.finalEngine, detail::EngineKind::Dense);
        continue;
      }
      if (automaticTrace.handOverAfterCalls) {
        ++handedOver;
        ASSERT_EQ(automaticTrace.finalEngine, detail::EngineKind::Dense);
        ASSERT_LT(*automaticTrace.handOverAfterCalls, automaticTrace.calls);
      } else {
        ++servedByTree;
        ASSERT_EQ(automaticTrace.finalEngine,
                  detail::EngineKind::SpanningTree);
      }
    }
    // Both outcomes, and every way of the engines, must have been exercised
    // for the comparison to mean anything.
    EXPECT_GT(succeeded, 100u);
    EXPECT_GT(failed, 20u);
    EXPECT_GT(servedByTree, 1000u);
    EXPECT_GT(handedOver, 5u);
    EXPECT_GT(declined, 5u);
  }

  Operation *container = nullptr;
  std::vector<Operation *> ops;
};

TEST_F(TableauDifferentialTest, Base) {
  compareOnSeeds<Problem>(Class::Base);
}

TEST_F(TableauDifferentialTest, Cyclic) {
  compareOnSeeds<CyclicProblem>(Class::Cyclic);
}

TEST_F(TableauDifferentialTest, SharedOperators) {
  compareOnSeeds<SharedOperatorsProblem>(Class::SharedOperators);
}

TEST_F(TableauDifferentialTest, Chaining) {
  compareOnSeeds<ChainingProblem>(Class::Chaining);
}

TEST_F(TableauDifferentialTest, ChainingCyclic) {
  compareOnSeeds<ChainingCyclicProblem>(Class::ChainingCyclic);
}

// Four chains a -> b -> c whose limited ends c share one instance, and a sink
// z after them. The latency B = 2^26 - 1 puts every c at 2B = 2^27 - 2 after
// the first solve; placing them one step apart moves the last ones past the
// range of the tree engine after several fixes, so the dense tableau has to
// replay the solve and the earlier fixes before it takes over.
TEST_F(TableauDifferentialTest, DenseTableauTakesOverAfterSeveralFixes) {
  std::string ir = R"mlir("test.problem"() ({)mlir";
  for (int i = 0; i < 4; ++i) {
    std::string n = std::to_string(i);
    ir += "%a" + n + " = \"test.op\"() {name = \"a" + n +
          "\"} : () -> i32\n";
    ir += "%b" + n + " = \"test.op\"(%a" + n + ") {name = \"b" + n +
          "\"} : (i32) -> i32\n";
    ir += "%c" + n + " = \"test.op\"(%b" + n + ") {name = \"c" + n +
          "\"} : (i32) -> i32\n";
  }
  ir += R"mlir("test.op"(%c0, %c1, %c2, %c3) {name = "z"}
                   : (i32, i32, i32, i32) -> ()
               }) : () -> ())mlir";
  Operation *container = parse(ir);
  ASSERT_TRUE(container);
  const unsigned big = (1u << 26) - 1;

  auto schedule = [&](EngineChoice choice, detail::EngineTrace *trace) {
    SharedOperatorsProblem prob(container);
    insertAllOperations(prob);
    Problem::OperatorType slow = prob.getOrInsertOperatorType("slow");
    Problem::OperatorType fast = prob.getOrInsertOperatorType("fast");
    prob.setLatency(slow, big);
    prob.setLatency(fast, 1);
    Problem::ResourceType unit = prob.getOrInsertResourceType("unit");
    prob.setLimit(unit, 1);
    for (Operation *op : prob.getOperations()) {
      bool isEnd = op->getAttrOfType<mlir::StringAttr>("name")
                       .getValue()
                       .starts_with("c");
      bool isSink = op == this->op("z");
      prob.setLinkedOperatorType(op, isEnd || isSink ? fast : slow);
      if (isEnd)
        prob.setLinkedResourceTypes(op, {unit});
    }
    EXPECT_TRUE(mlir::succeeded(prob.check()));
    EXPECT_TRUE(mlir::succeeded(
        detail::scheduleSimplex(prob, this->op("z"), choice, trace)));
    EXPECT_TRUE(mlir::succeeded(prob.verify()));
    std::vector<std::optional<unsigned>> times;
    for (Operation *op : prob.getOperations())
      times.push_back(prob.getStartTime(op));
    return times;
  };

  detail::EngineTrace trace;
  std::vector<std::optional<unsigned>> automatic =
      schedule(EngineChoice::Automatic, &trace);
  EXPECT_EQ(automatic, schedule(EngineChoice::Dense, nullptr));
  EXPECT_TRUE(takeDiagnostics().empty());
  // The tree engine served the solve and the first fixes: the last two ends
  // move past its range, so the hand-over comes after at least three calls.
  EXPECT_TRUE(trace.treeEngineStarted);
  EXPECT_EQ(trace.finalEngine, detail::EngineKind::Dense);
  ASSERT_TRUE(trace.handOverAfterCalls.has_value());
  EXPECT_GE(*trace.handOverAfterCalls, 3u);
  EXPECT_LT(*trace.handOverAfterCalls, trace.calls);
  // The ends take the steps 2B .. 2B + 3 in registration order.
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(automatic[3 * i + 2], 2 * big + i);
  EXPECT_EQ(automatic.back(), 2 * big + 4);
}

} // namespace
