//===- ASAPSchedulerTest.cpp - Tests of the ASAP scheduler ----------------===//

#include "TestUtilities.h"

#include <limits>
#include <map>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

/// A chain a -> b -> c, an operation e with the two predecessors a and d, and
/// two operations x and y without operands for auxiliary dependences.
constexpr const char *asapIR = R"mlir(
  "test.problem"() ({
    %a = "test.op"() {name = "a"} : () -> i32
    %b = "test.op"(%a) {name = "b"} : (i32) -> i32
    "test.op"(%b) {name = "c"} : (i32) -> ()
    %d = "test.op"() {name = "d"} : () -> i32
    "test.op"(%a, %d) {name = "e"} : (i32, i32) -> ()
    "test.op"() {name = "x"} : () -> ()
    "test.op"() {name = "y"} : () -> ()
  }) : () -> ()
)mlir";

constexpr int64_t maxLatency = std::numeric_limits<unsigned>::max();

struct Case {
  const char *what;
  std::vector<const char *> order;
  // Each listed operation is linked to an operator type of its own name with
  // this latency (`noLatency`: linked, but the type has no latency). Unlisted
  // operations are not linked to any operator type.
  std::vector<std::pair<const char *, int64_t>> latencies;
  std::vector<std::pair<const char *, const char *>> auxDeps;
  // Start times set before scheduling.
  std::vector<std::pair<const char *, unsigned>> presetStartTimes;
  bool succeeds;
  // The start time of every registered operation afterwards; unlisted ones
  // have none.
  std::map<std::string, unsigned> startTimes;
  std::vector<std::string> diagnostics;
  // The operation the diagnostic is emitted on; null for the containing one.
  const char *diagnosticOp = nullptr;
};

class ASAPSchedulerTest : public SchedulingTest {
protected:
  void run(const Case &c) {
    SCOPED_TRACE(c.what);
    Operation *containing = parse(asapIR);
    ASSERT_TRUE(containing);
    Problem prob(containing);
    for (const char *name : c.order)
      prob.insertOperation(op(name));
    linkOperatorTypes(prob, c.latencies);
    for (auto [src, dst] : c.auxDeps)
      ASSERT_TRUE(succeeded(prob.insertDependence({op(src), op(dst)})));
    for (auto [name, time] : c.presetStartTimes)
      prob.setStartTime(op(name), time);

    EXPECT_EQ(succeeded(scheduleASAP(prob)), c.succeeds);

    std::map<std::string, unsigned> startTimes = getStartTimes(prob);
    EXPECT_EQ(startTimes, c.startTimes);
    EXPECT_EQ(diagnostics, c.diagnostics);
    if (!c.diagnostics.empty() && !diagnosticOps.empty()) {
      mlir::Location expected = c.diagnosticOp ? op(c.diagnosticOp)->getLoc()
                                               : containing->getLoc();
      EXPECT_EQ(diagnosticOps.front(), expected);
    }
    takeDiagnostics();

    // Scheduling an unchanged, successfully scheduled problem again gives
    // the same start times.
    if (c.succeeds) {
      EXPECT_TRUE(succeeded(scheduleASAP(prob)));
      for (Operation *operation : prob.getOperations())
        EXPECT_EQ(prob.getStartTime(operation), startTimes[nameOf(operation)]);
      EXPECT_TRUE(diagnostics.empty());
    }
  }
};

TEST_F(ASAPSchedulerTest, EarliestStartTimes) {
  const Case cases[] = {
      {"empty problem", {}, {}, {}, {}, true, {}, {}},
      // Without predecessors an operation starts at 0, whatever its latency.
      {"sources start at 0",
       {"a", "d"},
       {{"a", 7}, {"d", 3}},
       {},
       {},
       true,
       {{"a", 0}, {"d", 0}},
       {}},
      // The source's latency counts; latency 0 keeps b and c in one step.
      {"chain",
       {"a", "b", "c"},
       {{"a", 2}, {"b", 0}, {"c", 5}},
       {},
       {},
       true,
       {{"a", 0}, {"b", 2}, {"c", 2}},
       {}},
      // Registration order changes only the number of passes.
      {"chain in reverse registration order",
       {"c", "b", "a"},
       {{"a", 2}, {"b", 0}, {"c", 5}},
       {},
       {},
       true,
       {{"a", 0}, {"b", 2}, {"c", 2}},
       {}},
      // The latest predecessor decides, whichever operand it feeds.
      {"maximum over predecessors",
       {"a", "d", "e"},
       {{"a", 3}, {"d", 1}, {"e", 1}},
       {},
       {},
       true,
       {{"a", 0}, {"d", 0}, {"e", 3}},
       {}},
      {"maximum over predecessors, later operand",
       {"a", "d", "e"},
       {{"a", 1}, {"d", 4}, {"e", 1}},
       {},
       {},
       true,
       {{"a", 0}, {"d", 0}, {"e", 4}},
       {}},
      // Auxiliary dependences constrain like def-use ones: x -> c after the
      // chain puts c behind x's latency.
      {"auxiliary dependence",
       {"x", "a", "b", "c"},
       {{"x", 9}, {"a", 1}, {"b", 1}, {"c", 1}},
       {{"x", "c"}},
       {},
       true,
       {{"x", 0}, {"a", 0}, {"b", 1}, {"c", 9}},
       {}},
      // b's operand is defined by a, which is not registered: no dependence.
      {"operand of an unregistered operation",
       {"b", "c"},
       {{"b", 2}, {"c", 1}},
       {},
       {},
       true,
       {{"b", 0}, {"c", 2}},
       {}},
      // Only sources need an operator type with a latency.
      {"sink without operator type",
       {"a", "b"},
       {{"a", 2}},
       {},
       {},
       true,
       {{"a", 0}, {"b", 2}},
       {}},
      // A start time left from before the call is no sign of readiness: c
      // waits until b's start time of this call is known (5), instead of
      // starting at 1 behind b's stale 0.
      {"stale start time of a predecessor",
       {"c", "b", "a"},
       {{"a", 5}, {"b", 1}, {"c", 1}},
       {},
       {{"b", 0}, {"c", 0}},
       true,
       {{"a", 0}, {"b", 5}, {"c", 6}},
       {}},
      // The largest start time that fits.
      {"start time at the top of the range",
       {"a", "b"},
       {{"a", maxLatency}, {"b", 1}},
       {},
       {},
       true,
       {{"a", 0}, {"b", std::numeric_limits<unsigned>::max()}},
       {}},
  };
  for (const Case &c : cases)
    run(c);
}

TEST_F(ASAPSchedulerTest, Failures) {
  const Case cases[] = {
      // The traversal reports the cycle; a and b, which do not depend on it,
      // get their start times, c waits for y and keeps the one it had.
      {"auxiliary cycle",
       {"x", "y", "a", "b", "c"},
       {{"x", 1}, {"y", 1}, {"a", 1}, {"b", 1}, {"c", 1}},
       {{"x", "y"}, {"y", "x"}, {"y", "c"}},
       {{"c", 7}},
       false,
       {{"a", 0}, {"b", 1}, {"c", 7}},
       {"dependence cycle detected"}},
      // c would start at 2^32 + 1: an error on c instead of a wrapped start
      // time. What was handled before keeps its start time; the traversal
      // stops, so d is not scheduled and no cycle is reported.
      {"start time beyond the 32-bit range",
       {"a", "b", "c", "d"},
       {{"a", maxLatency}, {"b", 2}, {"c", 1}, {"d", 1}},
       {},
       {},
       false,
       {{"a", 0}, {"b", 4294967295u}},
       {"start time 4294967297 exceeds the unsigned 32-bit range"},
       "c"},
      // Input that check() rejects: a is a source without operator type. One
      // diagnostic on a, then the traversal stops without a cycle report
      // although c stays pending.
      {"source without operator type",
       {"a", "b", "c", "x"},
       {{"b", 1}, {"c", 1}, {"x", 1}},
       {},
       {},
       false,
       {{"a", 0}},
       {"Operation is not linked to an operator type"},
       "a"},
      // The source's operator type has no latency: reported on the
      // containing operation.
      {"operator type without latency",
       {"c", "b", "a"},
       {{"a", noLatency}, {"b", 1}, {"c", 1}},
       {},
       {},
       false,
       {{"a", 0}},
       {"Operator type 'a' has no latency"}},
  };
  for (const Case &c : cases)
    run(c);
}

} // namespace
