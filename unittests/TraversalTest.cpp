//===- TraversalTest.cpp - Tests of the topological traversal -------------===//

#include "TestUtilities.h"

#include "llvm/ADT/DenseSet.h"

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

/// A chain a -> b -> c, an operation d that uses a, and two operations x and
/// y without operands, which the cases tie into cycles with auxiliary
/// dependences.
constexpr const char *traversalIR = R"mlir(
  "test.problem"() ({
    %a = "test.op"() {name = "a"} : () -> i32
    %b = "test.op"(%a) {name = "b"} : (i32) -> i32
    "test.op"(%b) {name = "c"} : (i32) -> ()
    "test.op"(%a) {name = "d"} : (i32) -> ()
    "test.op"() {name = "x"} : () -> ()
    "test.op"() {name = "y"} : () -> ()
  }) : () -> ()
)mlir";

/// What the callback answers when offered an operation.
enum class Answer {
  Accept,  // always handles it
  Decline, // never handles it
  Ready,   // handles it once every predecessor has been handled
};

class TraversalTest : public SchedulingTest {};

TEST_F(TraversalTest, PassesOfferPendingOperationsInOrder) {
  struct Case {
    const char *what;
    std::vector<const char *> order;
    std::vector<std::pair<const char *, const char *>> auxDeps;
    Answer answer;
    // Every offer, in call order.
    std::vector<std::string> offers;
    std::vector<std::string> handled;
    bool succeeds;
  };
  const Case cases[] = {
      // Nothing to offer: the callback is never called.
      {"empty problem", {}, {}, Answer::Decline, {}, {}, true},
      // Each operation is offered once, in registration order.
      {"always accepts",
       {"c", "a", "b"},
       {},
       Answer::Accept,
       {"c", "a", "b"},
       {"c", "a", "b"},
       true},
      // One pass without progress is a cycle.
      {"always declines",
       {"a", "b", "c"},
       {},
       Answer::Decline,
       {"a", "b", "c"},
       {},
       false},
      // Handling a makes b ready within the same pass, and b makes c ready.
      {"dependence order takes one pass",
       {"a", "b", "c"},
       {},
       Answer::Ready,
       {"a", "b", "c"},
       {"a", "b", "c"},
       true},
      // One operation per pass; each pass offers only the pending ones.
      {"reverse dependence order takes a pass per operation",
       {"c", "b", "a"},
       {},
       Answer::Ready,
       {"c", "b", "a", "c", "b", "c"},
       {"a", "b", "c"},
       true},
      // a is handled before the failing pass; d waits for the cycle through
      // y and stays pending, keeping its place between x and y.
      {"operations outside a cycle are handled",
       {"x", "d", "y", "a"},
       {{"x", "y"}, {"y", "x"}, {"y", "d"}},
       Answer::Ready,
       {"x", "d", "y", "a", "x", "d", "y"},
       {"a"},
       false},
      // An operation that depends on itself can never become ready.
      {"self dependence",
       {"x"},
       {{"x", "x"}},
       Answer::Ready,
       {"x"},
       {},
       false},
  };

  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Operation *containing = parse(traversalIR);
    ASSERT_TRUE(containing);
    Problem prob(containing);
    for (const char *name : c.order)
      prob.insertOperation(op(name));
    for (auto [src, dst] : c.auxDeps)
      ASSERT_TRUE(succeeded(prob.insertDependence({op(src), op(dst)})));

    std::vector<std::string> offers, handled;
    llvm::DenseSet<Operation *> handledOps;
    LogicalResult result = handleOperationsInTopologicalOrder(
        prob, [&](Operation *operation) -> LogicalResult {
          offers.push_back(nameOf(operation));
          bool accept = c.answer == Answer::Accept;
          if (c.answer == Answer::Ready) {
            accept = true;
            for (detail::Dependence dep : prob.getDependences(operation))
              accept &= handledOps.contains(dep.getSource());
          }
          if (!accept)
            return mlir::failure();
          handledOps.insert(operation);
          handled.push_back(nameOf(operation));
          return mlir::success();
        });

    EXPECT_EQ(succeeded(result), c.succeeds);
    EXPECT_EQ(offers, c.offers);
    EXPECT_EQ(handled, c.handled);
    if (c.succeeds) {
      EXPECT_TRUE(diagnostics.empty());
    } else {
      ASSERT_EQ(diagnostics, std::vector<std::string>{"dependence cycle detected"});
      EXPECT_EQ(diagnosticOps.front(), containing->getLoc());
    }
    takeDiagnostics();
  }
}

} // namespace
