//===- ProblemStorageTest.cpp - Tests of the index-based problem storage --===//
//
// Registration indices, the per-operation properties kept by index (also
// for operations that are set before they are registered), and the
// enumeration of all dependences by index against the dependence iterator.
//
//===----------------------------------------------------------------------===//

#include "TestUtilities.h"

#include "LoopModel.h"

#include <string>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

class ProblemStorageTest : public SchedulingTest {};

/// A block of `n` operations "o<i>", each using the results of up to three
/// earlier ones (and the block argument), and one operation "wide" that
/// uses every result: more operands than one lookup batch holds.
std::string buildWideIR(unsigned n) {
  std::string ir = "\"test.problem\"() ({\n^bb0(%arg0: i32):\n";
  for (unsigned i = 0; i < n; ++i) {
    llvm::SmallVector<std::string> operands;
    for (unsigned back : {1u, 3u, 7u})
      if (i >= back && (i + back) % 2 == 0)
        operands.push_back("%v" + std::to_string(i - back));
    if (i % 5 == 0)
      operands.push_back("%arg0");
    ir += "  %v" + std::to_string(i) + " = \"test.op\"(";
    for (size_t k = 0; k < operands.size(); ++k)
      ir += (k ? ", " : "") + operands[k];
    ir += ") {name = \"o" + std::to_string(i) + "\"} : (";
    for (size_t k = 0; k < operands.size(); ++k)
      ir += k ? ", i32" : "i32";
    ir += ") -> i32\n";
  }
  ir += "  \"test.op\"(";
  for (unsigned i = 0; i < n; ++i)
    ir += (i ? ", %v" : "%v") + std::to_string(i);
  ir += ") {name = \"wide\"} : (";
  for (unsigned i = 0; i < n; ++i)
    ir += i ? ", i32" : "i32";
  ir += ") -> ()\n}) : () -> ()\n";
  return ir;
}

TEST_F(ProblemStorageTest, IndicesFollowRegistration) {
  Operation *containingOp = parse(buildWideIR(300));
  Problem prob(containingOp);
  // Registered in reverse block order, every third skipped, so that the
  // table grows several times and indices differ from block positions.
  llvm::SmallVector<Operation *> ops;
  for (Operation &op : containingOp->getRegion(0).front())
    ops.push_back(&op);
  llvm::SmallVector<Operation *> registered;
  for (size_t k = ops.size(); k-- > 0;)
    if (k % 3 != 0) {
      prob.insertOperation(ops[k]);
      registered.push_back(ops[k]);
    }
  prob.insertOperation(registered.front());

  ASSERT_EQ(prob.getOperations(), llvm::ArrayRef(registered));
  llvm::SmallVector<unsigned> indices(ops.size());
  prob.getOperationIndices(ops, indices);
  for (size_t k = 0; k < ops.size(); ++k) {
    SCOPED_TRACE(k);
    std::optional<unsigned> index = prob.getOperationIndex(ops[k]);
    EXPECT_EQ(index.has_value(), k % 3 != 0);
    EXPECT_EQ(prob.hasOperation(ops[k]), k % 3 != 0);
    EXPECT_EQ(indices[k], index.value_or(Problem::kNotRegistered));
    if (index) {
      EXPECT_EQ(prob.getOperations()[*index], ops[k]);
    }
  }
  EXPECT_FALSE(prob.getOperationIndex(nullptr));
}

TEST_F(ProblemStorageTest, PropertiesOfUnregisteredOperationsSurviveRegistration) {
  Operation *containingOp = parse(R"(
"test.problem"() ({
  %a = "test.op"() {name = "a"} : () -> i32
  %b = "test.op"(%a) {name = "b"} : (i32) -> i32
  "test.op"(%b) {name = "c"} : (i32) -> ()
}) : () -> ()
)");
  ChainingProblem prob(containingOp);
  Operation *a = op("a"), *b = op("b"), *c = op("c");
  Problem::OperatorType x = prob.getOrInsertOperatorType("x");
  Problem::OperatorType y = prob.getOrInsertOperatorType("y");
  Problem::ResourceType r = prob.getOrInsertResourceType("r");

  // Set before registration: kept beside the index arrays.
  prob.setStartTime(b, 7);
  prob.setLinkedOperatorType(b, x);
  prob.setLinkedResourceTypes(b, {r, r});
  prob.setStartTimeInCycle(b, 0.5f);
  prob.insertOperation(a);
  prob.setStartTime(a, 3);
  prob.insertOperation(b);
  prob.insertOperation(c);

  // Read back by operation and by index.
  EXPECT_EQ(prob.getStartTime(b), 7u);
  EXPECT_EQ(prob.getStartTimeAt(1), 7u);
  EXPECT_EQ(prob.getLinkedOperatorTypeAt(1), x);
  EXPECT_EQ(prob.getStartTimeInCycleAt(1), 0.5f);
  ASSERT_TRUE(prob.getLinkedResourceTypesAt(1));
  EXPECT_EQ(prob.getLinkedResourceTypesAt(1)->size(), 2u);
  EXPECT_EQ(prob.getStartTimeAt(0), 3u);
  EXPECT_FALSE(prob.getStartTimeAt(2));
  EXPECT_FALSE(prob.getLinkedOperatorType(c));
  EXPECT_FALSE(prob.getLinkedResourceTypes(c));

  // A write after registration replaces the earlier value, by either way.
  prob.setStartTime(b, 8);
  EXPECT_EQ(prob.getStartTimeAt(1), 8u);
  prob.setStartTimeAt(1, 9);
  EXPECT_EQ(prob.getStartTime(b), 9u);
  prob.setLinkedOperatorType(b, y);
  EXPECT_EQ(prob.getLinkedOperatorType(b), y);
  prob.setStartTimeInCycleAt(2, 0.25f);
  EXPECT_EQ(prob.getStartTimeInCycle(c), 0.25f);

  // Clearing removes the start times in cycle of both kinds of storage.
  Operation *unregistered = containingOp;
  prob.setStartTimeInCycle(unregistered, 1.0f);
  prob.clearStartTimesInCycle();
  EXPECT_FALSE(prob.getStartTimeInCycle(b));
  EXPECT_FALSE(prob.getStartTimeInCycle(c));
  EXPECT_FALSE(prob.getStartTimeInCycle(unregistered));
  EXPECT_EQ(prob.getStartTime(b), 9u);
}

TEST_F(ProblemStorageTest, IndexedEnumerationMatchesIterator) {
  Operation *containingOp = parse(buildWideIR(300));
  Problem prob(containingOp);
  llvm::SmallVector<Operation *> ops;
  for (Operation &op : containingOp->getRegion(0).front())
    ops.push_back(&op);
  // Every fourth operation stays unregistered, so some operands name no
  // source; auxiliary dependences come from everywhere, duplicates
  // included.
  for (size_t k = 0; k < ops.size(); ++k)
    if (k % 4 != 1)
      prob.insertOperation(ops[k]);
  for (size_t k = 0; k + 5 < ops.size(); k += 9) {
    ASSERT_TRUE(succeeded(prob.insertDependence(Dependence(ops[k + 5], ops[k]))));
    ASSERT_TRUE(succeeded(prob.insertDependence(Dependence(ops[k], ops[k]))));
    ASSERT_TRUE(succeeded(prob.insertDependence(Dependence(ops[k + 5], ops[k]))));
  }

  detail::LoopModel model = detail::LoopModel::build(prob);
  llvm::ArrayRef<Operation *> registered = prob.getOperations();
  ASSERT_EQ(model.dependenceBegin.size(), registered.size() + 1);
  size_t numDefUse = 0;
  for (unsigned dst = 0; dst < registered.size(); ++dst) {
    SCOPED_TRACE(dst);
    llvm::SmallVector<Dependence> expected(
        prob.getDependences(registered[dst]));
    llvm::SmallVector<Dependence> actual;
    for (unsigned k = model.dependenceBegin[dst];
         k < model.dependenceBegin[dst + 1]; ++k) {
      const detail::LoopModel::Dependence &dep = model.dependences[k];
      EXPECT_EQ(dep.target, dst);
      actual.push_back(model.getProblemDependence(dep));
      numDefUse += !dep.isAuxiliary();
    }
    EXPECT_EQ(actual, expected);
  }
  // The wide operation alone has more def-use dependences than a batch.
  EXPECT_GT(numDefUse, 300u);
}

TEST_F(ProblemStorageTest, DistancesFollowDependenceIdentity) {
  Operation *containingOp = parse(R"(
"test.problem"() ({
  %a = "test.op"() {name = "a"} : () -> i32
  "test.op"(%a, %a) {name = "b"} : (i32, i32) -> ()
}) : () -> ()
)");
  CyclicProblem prob(containingOp);
  Operation *a = op("a"), *b = op("b");
  Dependence first(&b->getOpOperand(0)), second(&b->getOpOperand(1));
  Dependence aux(a, b);
  EXPECT_FALSE(prob.getDistance(first));
  EXPECT_FALSE(prob.getDistance(aux));

  // The two operands and the auxiliary dependence between the same ends are
  // three dependences; the same operand is one, however it is spelled.
  prob.setDistance(first, 1);
  prob.setDistance(aux, 2);
  EXPECT_EQ(prob.getDistance(Dependence(&b->getOpOperand(0))), 1u);
  EXPECT_FALSE(prob.getDistance(second));
  EXPECT_EQ(prob.getDistance(Dependence(a, b)), 2u);
  EXPECT_FALSE(prob.getDistance(Dependence(b, a)));
  prob.setDistance(first, 0);
  EXPECT_EQ(prob.getDistance(first), 0u);
  EXPECT_EQ(prob.getDistance(aux), 2u);

  // The null dependence is the auxiliary one without ends.
  prob.setDistance(Dependence(), 5);
  EXPECT_EQ(prob.getDistance(Dependence(nullptr, nullptr)), 5u);
}

} // namespace
