//===- ProblemClassesTest.cpp - The class table of morva-opt ------------===//
//
// The class table of the problem-file reader: names, traits and typed views
// of every row, checked against the library's own run-time type information.
//
//===----------------------------------------------------------------------===//

#include "ProblemFormat.h"
#include "TestUtilities.h"

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

class ProblemClassesTest : public SchedulingTest {};

/// A typed view must be present exactly when the problem object is of that
/// class, as `dynamic_cast` finds it, and must be the same object.
template <typename ViewT> void expectView(ProblemInstance &instance) {
  SCOPED_TRACE(typeid(ViewT).name());
  auto *expected = dynamic_cast<ViewT *>(&instance.getProblem());
  EXPECT_EQ(instance.getAs<ViewT>(), expected);
}

TEST_F(ProblemClassesTest, EveryRowHasItsNameTraitsAndViews) {
  Operation *containingOp = parse(R"("test.problem"() ({}) : () -> ())");
  ASSERT_TRUE(containingOp);
  const ProblemClass kinds[] = {
#define PROBLEM_CLASS(ENUMERATOR, NAME, TYPE) ProblemClass::ENUMERATOR,
#include "ProblemClasses.def"
  };
  for (ProblemClass kind : kinds) {
    llvm::StringRef name = getProblemClassName(kind);
    SCOPED_TRACE(name.str());
    EXPECT_EQ(parseProblemClass(name), kind);

    ProblemInstance instance(kind, containingOp);
    EXPECT_EQ(instance.getClass(), kind);
    expectView<Problem>(instance);
    expectView<CyclicProblem>(instance);
    expectView<ChainingProblem>(instance);
    expectView<SharedOperatorsProblem>(instance);
    expectView<ModuloProblem>(instance);
    expectView<ChainingCyclicProblem>(instance);

    Problem *prob = &instance.getProblem();
    EXPECT_EQ(hasTrait(kind, ClassTrait::Cyclic),
              dynamic_cast<CyclicProblem *>(prob) != nullptr);
    EXPECT_EQ(hasTrait(kind, ClassTrait::Chaining),
              dynamic_cast<ChainingProblem *>(prob) != nullptr);
    EXPECT_EQ(hasTrait(kind, ClassTrait::Resources),
              dynamic_cast<SharedOperatorsProblem *>(prob) != nullptr);
  }
  EXPECT_EQ(parseProblemClass("Base"), std::nullopt);
  EXPECT_EQ(parseProblemClass(""), std::nullopt);
}

} // namespace
