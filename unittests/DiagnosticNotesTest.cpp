//===- DiagnosticNotesTest.cpp - Notes that name operations ---------------===//

#include "TestUtilities.h"

#include <functional>
#include <string>
#include <vector>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

using ModuloScheduler = std::function<LogicalResult(ModuloProblem &,
                                                    Operation *)>;

class DiagnosticNotesTest : public SchedulingTest {
protected:
  /// Expects exactly one diagnostic, with text `message`, and returns its
  /// notes.
  std::vector<Note> takeNotes(const std::string &message) {
    std::vector<std::vector<Note>> notes = diagnosticNotes;
    EXPECT_EQ(takeDiagnostics(), std::vector<std::string>{message});
    return notes.size() == 1 ? notes.front() : std::vector<Note>();
  }

  /// A chain o0 -> o1 -> ... -> o{count-1} (latency 1 each) closed by a
  /// dependence without distance from the last to the first, which also
  /// feeds the last operation z.
  std::unique_ptr<ModuloProblem> buildRing(unsigned count) {
    ModuloProblemDef def;
    def.latencies = {{"A", 1}};
    for (unsigned i = 0; i < count; ++i) {
      def.ops.push_back({"o" + std::to_string(i), "A"});
      if (i > 0)
        def.deps.push_back({"o" + std::to_string(i - 1),
                            "o" + std::to_string(i)});
    }
    std::string last = "o" + std::to_string(count - 1);
    def.deps.push_back({last, "o0"});
    def.ops.push_back({"z", "A"});
    def.deps.push_back({last, "z"});
    return buildModuloProblem(def);
  }
};

/// The modulo schedulers of the core library; the exact one has its own
/// test of the same notes.
const std::pair<const char *, ModuloScheduler> moduloSchedulers[] = {
    {"simplex",
     [](ModuloProblem &prob, Operation *lastOp) {
       return scheduleSimplex(prob, lastOp);
     }},
    {"sdc",
     [](ModuloProblem &prob, Operation *lastOp) {
       return scheduleSDC(prob, lastOp);
     }},
};

/// Three recurrences, registered in the order v, w, p, q, x, b, c, a, z:
/// v -> w -> v of latency 0, which any schedule meets; p -> q -> p, closed
/// with distance 1; and a -> b -> c -> a, whose back edge c -> a lacks its
/// distance (as an iter_args value forgotten by a problem builder). v, w
/// and a have latency 0, the others 1; x feeds a, and w, q and c feed z.
ModuloProblemDef threeRecurrences() {
  return {{{"A", 1}, {"W", 0}},
          {},
          {{"v", "W"},
           {"w", "W"},
           {"p", "A"},
           {"q", "A"},
           {"x", "A"},
           {"b", "A"},
           {"c", "A"},
           {"a", "W"},
           {"z", "A"}},
          {{"v", "w"},
           {"w", "v"},
           {"w", "z"},
           {"p", "q"},
           {"q", "p", 1u},
           {"x", "a"},
           {"a", "b"},
           {"b", "c"},
           {"c", "a"},
           {"q", "z"},
           {"c", "z"}},
          "z"};
}

} // namespace

TEST_F(DiagnosticNotesTest, InfeasibleNamesTheCycle) {
  // Where distances count, only the recurrence without distance is
  // infeasible, and its notes start at its first registered operation, b,
  // although the search closes the cycle at c (a's latency is 0). Where
  // distances are ignored, p -> q -> p comes first. The cycle of latency 0
  // is named by neither.
  const std::vector<Note> zeroDistanceCycle = {
      {"b", "operation 1 of 3 on a dependence cycle of latency 2 and "
            "distance 0"},
      {"c", "operation 2 of 3 on a dependence cycle of latency 2 and "
            "distance 0"},
      {"a", "operation 3 of 3 on a dependence cycle of latency 2 and "
            "distance 0"}};
  const std::vector<Note> anyDistanceCycle = {
      {"p", "operation 1 of 2 on a dependence cycle of latency 2"},
      {"q", "operation 2 of 2 on a dependence cycle of latency 2"}};
  struct Case {
    const char *what;
    ModuloScheduler schedule;
    const std::vector<Note> &notes;
  } cases[] = {
      {"simplex, cyclic",
       [](ModuloProblem &prob, Operation *lastOp) {
         return scheduleSimplex(static_cast<CyclicProblem &>(prob), lastOp);
       },
       zeroDistanceCycle},
      {"sdc, cyclic",
       [](ModuloProblem &prob, Operation *lastOp) {
         return scheduleSDC(static_cast<CyclicProblem &>(prob), lastOp);
       },
       zeroDistanceCycle},
      {"simplex, modulo", moduloSchedulers[0].second, zeroDistanceCycle},
      {"sdc, modulo", moduloSchedulers[1].second, zeroDistanceCycle},
      {"recurrence bound",
       [](ModuloProblem &prob, Operation *) {
         return LogicalResult(computeRecurrenceMII(prob));
       },
       zeroDistanceCycle},
      {"simplex, base",
       [](ModuloProblem &prob, Operation *lastOp) {
         return scheduleSimplex(static_cast<Problem &>(prob), lastOp);
       },
       anyDistanceCycle},
      {"sdc, base",
       [](ModuloProblem &prob, Operation *lastOp) {
         return scheduleSDC(static_cast<Problem &>(prob), lastOp);
       },
       anyDistanceCycle},
      {"simplex, shared operators",
       [](ModuloProblem &prob, Operation *lastOp) {
         return scheduleSimplex(static_cast<SharedOperatorsProblem &>(prob),
                                lastOp);
       },
       anyDistanceCycle},
      {"sdc, shared operators",
       [](ModuloProblem &prob, Operation *lastOp) {
         return scheduleSDC(static_cast<SharedOperatorsProblem &>(prob),
                            lastOp);
       },
       anyDistanceCycle},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ModuloProblem> prob =
        buildModuloProblem(threeRecurrences());
    ASSERT_TRUE(prob);
    ASSERT_TRUE(succeeded(prob->check()));
    EXPECT_TRUE(failed(c.schedule(*prob, op("z"))));
    EXPECT_EQ(takeNotes("problem is infeasible"), c.notes);
  }
}

TEST_F(DiagnosticNotesTest, InfeasibleNamesABrokenChain) {
  // s uses its own result; its delays (3.0 in and out) exceed the cycle time
  // 5.0, so its chain-breaking dependence on itself demands one step.
  const char *ir = R"mlir(
    "test.problem"() ({
      %s = "test.op"(%s) {name = "s"} : (i32) -> i32
      "test.op"(%s) {name = "u"} : (i32) -> ()
    }) : () -> ()
  )mlir";
  const std::string acyclic =
      "operation 1 of 1 on a dependence cycle of latency 1; the chain that "
      "ends here exceeds the cycle time";
  const std::string cyclic =
      "operation 1 of 1 on a dependence cycle of latency 1 and distance 0; "
      "the chain that ends here exceeds the cycle time";
  struct Case {
    const char *what;
    std::function<LogicalResult(ChainingCyclicProblem &, Operation *)> schedule;
    const std::string &note;
  } cases[] = {
      {"simplex",
       [](ChainingCyclicProblem &prob, Operation *lastOp) {
         return scheduleSimplex(static_cast<ChainingProblem &>(prob), lastOp,
                                5.0f);
       },
       acyclic},
      {"sdc",
       [](ChainingCyclicProblem &prob, Operation *lastOp) {
         return scheduleSDC(static_cast<ChainingProblem &>(prob), lastOp,
                            5.0f);
       },
       acyclic},
      {"simplex, cyclic",
       [](ChainingCyclicProblem &prob, Operation *lastOp) {
         return scheduleSimplex(prob, lastOp, 5.0f);
       },
       cyclic},
      {"sdc, cyclic",
       [](ChainingCyclicProblem &prob, Operation *lastOp) {
         return scheduleSDC(prob, lastOp, 5.0f);
       },
       cyclic},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ChainingCyclicProblem prob(parse(ir));
    Problem::OperatorType opr = prob.getOrInsertOperatorType("comb");
    prob.setLatency(opr, 0);
    prob.setIncomingDelay(opr, 3.0f);
    prob.setOutgoingDelay(opr, 3.0f);
    insertAllOperations(prob);
    for (Operation *operation : prob.getOperations())
      prob.setLinkedOperatorType(operation, opr);
    ASSERT_TRUE(succeeded(prob.check()));
    EXPECT_TRUE(failed(c.schedule(prob, op("u"))));
    std::vector<Note> expected = {{"s", c.note}};
    EXPECT_EQ(takeNotes("problem is infeasible"), expected);
  }
}

TEST_F(DiagnosticNotesTest, InfeasibleCapsALongCycle) {
  // A ring of 1000 operations without distance: the first eight are named,
  // the rest counted on the containing operation.
  std::vector<Note> expected;
  for (unsigned i = 0; i < 8; ++i)
    expected.push_back(
        {"o" + std::to_string(i),
         "operation " + std::to_string(i + 1) +
             " of 1000 on a dependence cycle of latency 1000 and distance 0"});
  expected.push_back({"", "and 992 more operations of the cycle"});
  for (const auto &[name, schedule] : moduloSchedulers) {
    SCOPED_TRACE(name);
    std::unique_ptr<ModuloProblem> prob = buildRing(1000);
    ASSERT_TRUE(prob);
    EXPECT_TRUE(failed(schedule(*prob, op("z"))));
    EXPECT_EQ(takeNotes("problem is infeasible"), expected);
  }
}

TEST_F(DiagnosticNotesTest, SinkErrorsNameTheOperations) {
  // The last operation z feeds a with distance 1, which keeps z a sink,
  // and b with distance 0, which does not: the successor named is b.
  ModuloProblemDef notASink = {{{"A", 1}},
                               {},
                               {{"a", "A"}, {"b", "A"}, {"z", "A"}},
                               {{"z", "a", 1u}, {"z", "b", 0u}, {"a", "b"}},
                               "z"};
  // a, b and z are sinks; x and y are not.
  ModuloProblemDef threeSinks = {
      {{"A", 1}},
      {},
      {{"x", "A"}, {"a", "A"}, {"y", "A"}, {"b", "A"}, {"z", "A"}},
      {{"x", "a"}, {"y", "b"}, {"x", "y"}, {"y", "z"}},
      "z"};
  struct Case {
    const char *what;
    ModuloProblemDef def;
    const char *message;
    std::vector<Note> notes;
  } cases[] = {
      {"last operation not a sink", notASink, "last operation is not a sink",
       {{"z", "the last operation"},
        {"b", "a successor of the last operation, by a dependence of "
              "distance 0"}}},
      {"multiple sinks", threeSinks, "multiple sinks detected",
       {{"z", "the last operation"},
        {"a", "another sink: no dependence of distance 0 starts here"},
        {"b", "another sink: no dependence of distance 0 starts here"}}},
  };
  for (const auto &[name, schedule] : moduloSchedulers) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(name) + ", " + c.what);
      std::unique_ptr<ModuloProblem> prob = buildModuloProblem(c.def);
      ASSERT_TRUE(prob);
      EXPECT_TRUE(failed(schedule(*prob, op(c.def.lastOp))));
      EXPECT_EQ(takeNotes(c.message), c.notes);
    }
  }
}

TEST_F(DiagnosticNotesTest, MultipleSinksCapsTheList) {
  // 1000 operations without dependences: the last one and eight others are
  // named, the remaining 991 counted on the containing operation.
  ModuloProblemDef def;
  def.latencies = {{"A", 1}};
  for (unsigned i = 0; i < 1000; ++i)
    def.ops.push_back({"o" + std::to_string(i), "A"});
  def.lastOp = "o999";
  std::vector<Note> expected = {{"o999", "the last operation"}};
  for (unsigned i = 0; i < 8; ++i)
    expected.push_back({"o" + std::to_string(i),
                        "another sink: no dependence of distance 0 starts "
                        "here"});
  expected.push_back({"", "and 991 more sinks"});
  for (const auto &[name, schedule] : moduloSchedulers) {
    SCOPED_TRACE(name);
    std::unique_ptr<ModuloProblem> prob = buildModuloProblem(def);
    ASSERT_TRUE(prob);
    EXPECT_TRUE(failed(schedule(*prob, op("o999"))));
    EXPECT_EQ(takeNotes("multiple sinks detected"), expected);
  }
}
