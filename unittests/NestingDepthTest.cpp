//===- NestingDepthTest.cpp - Tests of the nesting depth check ------------===//

#include "NestingDepth.h"

#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"

#include "gtest/gtest.h"

#include <string>
#include <utility>

using namespace morva::scheduling;

namespace {

struct NestingCase {
  const char *what;
  const char *text;
  unsigned maxDepth;
  /// The line and column of the point found too deep; {0, 0} when the text
  /// is accepted.
  std::pair<unsigned, unsigned> tooDeepAt;
};

const NestingCase nestingCases[] = {
    // Every kind of bracket counts, and the limit itself is allowed.
    {"brackets of every kind", "([{<x>}])", 3, {1, 4}},
    {"at the limit", "([{x}])", 3, {0, 0}},
    {"closed brackets no longer count", "()[]{}<>(x)", 1, {0, 0}},
    // Brackets in string literals and comments are text, and an escaped
    // quotation mark does not end the string.
    {"strings and comments", "\"(\\\"((\" // (((\n(x)", 1, {0, 0}},
    // A backslash that ends the text escapes nothing.
    {"a string that ends in a backslash", "(\"((\\", 1, {0, 0}},
    // `->` neither closes nor is a minus sign, `>=` closes nothing and `<=`
    // opens nothing.
    {"arrow", "<(a -> b)<", 2, {0, 0}},
    {"greater or equal", "<x >= <", 1, {1, 7}},
    {"less or equal", "(a <= b)", 1, {0, 0}},
    // `>` closes only a directly enclosing `<`; the other closing brackets
    // close the innermost bracket of their kind and whatever lies inside it.
    {"> inside another bracket", "(<(>(", 3, {1, 5}},
    {") closes what lies inside", "({<)(((", 3, {0, 0}},
    {"unmatched closing brackets", ")]}>(((", 3, {0, 0}},
    {"a closing bracket of another kind", "((]((", 3, {1, 5}},
    // Each unary minus sign is one level; the signs before a bracket stay
    // counted inside it, and a sign ends with the token after it.
    {"unary minus signs", "(- - -d0)", 3, {1, 6}},
    {"signs before brackets", "-(-(-(", 5, {1, 6}},
    {"signs end with their operand", "-1 -2 -3 -4", 1, {0, 0}},
    // A use of an alias lies as deep as its definition below it.
    {"alias chain",
     "!t1 = tuple<tuple<i32>>\n!t2 = tuple<!t1>\n\"t.o\"() : () -> (!t2)",
     3,
     {3, 18}},
    // A definition ends where an operation begins, so the operation's
    // brackets are not the alias's.
    {"definition ends at an operation",
     "#a = 1\n\"t.o\"() {x = [[0]]} : () -> ()\n#b = 2\n\"t.p\"() {y = [[#a]]}",
     3,
     {0, 0}},
    // A value goes on after `=` and `:`: the string and its type are both
    // the alias's.
    {"definition with a typed string",
     "#a = \"s\" : tuple<tuple<i32>>\n\"t.o\"() {x = [#a]}",
     3,
     {2, 15}},
};

TEST(NestingDepthTest, FindsFirstPointTooDeep) {
  for (const NestingCase &c : nestingCases) {
    SCOPED_TRACE(c.what);
    llvm::SourceMgr sourceMgr;
    unsigned bufferId = sourceMgr.AddNewSourceBuffer(
        llvm::MemoryBuffer::getMemBuffer(c.text, "input"), llvm::SMLoc());
    std::vector<std::pair<std::pair<unsigned, unsigned>, std::string>> errors;
    sourceMgr.setDiagHandler(
        [](const llvm::SMDiagnostic &diag, void *context) {
          static_cast<decltype(errors) *>(context)->push_back(
              {{diag.getLineNo(), diag.getColumnNo() + 1},
               diag.getMessage().str()});
        },
        &errors);

    bool accepted =
        succeeded(checkNestingDepth(sourceMgr, bufferId, c.maxDepth));
    if (c.tooDeepAt.first == 0) {
      EXPECT_TRUE(accepted);
      EXPECT_TRUE(errors.empty());
      continue;
    }
    EXPECT_FALSE(accepted);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, c.tooDeepAt);
    EXPECT_EQ(errors[0].second,
              "nesting depth exceeds " + std::to_string(c.maxDepth));
  }
}

} // namespace
