//===- DOTTest.cpp - Tests of the DOT dump --------------------------------===//

#include "TestUtilities.h"

#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/Program.h"

#include <functional>
#include <iterator>
#include <memory>
#include <random>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

/// a -> b -> c by def-use edges, and c also uses a directly.
constexpr const char *dotIR = R"mlir(
  "test.problem"() ({
    %a = "test.op"() {name = "a"} : () -> i32
    %b = "test.op"(%a) {name = "b"} : (i32) -> i32
    "test.sink"(%b, %a) {name = "c"} : (i32, i32) -> ()
  }) : () -> ()
)mlir";

/// The graph settings and the opening of the dependence graph, which every
/// dump starts with.
constexpr const char *prologue = R"(digraph G {
  rankdir = TB     // top to bottom
  splines = spline // draw edges and route around nodes
  nodesep = 0.2    // horizontal compression
  ranksep = 0.5    // vertical compression
  node [shape=box] // default node style
  compound = true  // allow edges between subgraphs

  // Operations
  subgraph dependence_graph {
)";

/// From the end of the dependence graph to the settings of the operator
/// type cluster.
constexpr const char *operatorTypesPrologue = R"(  }

  // Operator types
  subgraph cluster_operator_types {
    label = "Operator types"
    style = filled fillcolor = lightgray
    node [style = "rounded,filled" fillcolor = white]
)";

/// One problem to dump and the exact text expected.
struct DOTCase {
  const char *what;
  std::function<std::unique_ptr<Problem>(Operation *containing)> build;
  std::string expected;
};

class DOTTest : public SchedulingTest {
protected:
  static std::string dumpToString(Problem &prob) {
    std::string text;
    llvm::raw_string_ostream os(text);
    dumpAsDOT(prob, os);
    return text;
  }

  /// Renders the dump of `prob` with Graphviz `dot` to SVG and expects it to
  /// succeed without a word on its error stream.
  void expectGraphvizRenders(Problem &prob) {
    llvm::ErrorOr<std::string> dotProgram = llvm::sys::findProgramByName("dot");
    ASSERT_TRUE(dotProgram);
    llvm::SmallString<128> dotFile, svgFile, errFile;
    ASSERT_FALSE(
        llvm::sys::fs::createTemporaryFile("morva-dot", "dot", dotFile));
    ASSERT_FALSE(
        llvm::sys::fs::createTemporaryFile("morva-dot", "svg", svgFile));
    ASSERT_FALSE(
        llvm::sys::fs::createTemporaryFile("morva-dot", "err", errFile));
    EXPECT_TRUE(mlir::succeeded(dumpAsDOT(prob, dotFile.str())));
    EXPECT_TRUE(takeDiagnostics().empty());

    std::optional<llvm::StringRef> redirects[] = {std::nullopt, svgFile.str(),
                                                  errFile.str()};
    llvm::StringRef args[] = {*dotProgram, "-Tsvg", dotFile.str()};
    int rc =
        llvm::sys::ExecuteAndWait(*dotProgram, args, std::nullopt, redirects);
    EXPECT_EQ(rc, 0);

    auto svg = llvm::MemoryBuffer::getFile(svgFile);
    auto err = llvm::MemoryBuffer::getFile(errFile);
    ASSERT_TRUE(svg && err);
    EXPECT_NE((*svg)->getBuffer().find("<svg"), llvm::StringRef::npos);
    EXPECT_EQ((*err)->getBuffer(), "");

    for (const auto &file : {dotFile, svgFile, errFile})
      llvm::sys::fs::remove(file);
  }

  /// Registers a, b, c and links a and b to "add" (latency 1) with start
  /// times 0 and 1; c has no properties. "mul" is registered without
  /// properties.
  void buildBase(Problem &prob) {
    for (const char *name : {"a", "b", "c"})
      prob.insertOperation(op(name));
    Problem::OperatorType add = prob.getOrInsertOperatorType("add");
    prob.getOrInsertOperatorType("mul");
    prob.setLatency(add, 1);
    prob.setLinkedOperatorType(op("a"), add);
    prob.setLinkedOperatorType(op("b"), add);
    prob.setStartTime(op("a"), 0);
    prob.setStartTime(op("b"), 1);
  }

  /// The node of a and b as `buildBase` sets them up.
  static constexpr const char *baseOperationNodes =
      R"(    op0 [label = <<TABLE BORDER="0">
      <TR><TD COLSPAN="2"><B>#0 test.op</B></TD></TR>
      <TR><TD ALIGN="LEFT">linkedOpr:</TD><TD ALIGN="RIGHT">add</TD></TR>
      <TR><TD ALIGN="LEFT">startTime:</TD><TD ALIGN="RIGHT">0</TD></TR>
    </TABLE>>]
    op1 [label = <<TABLE BORDER="0">
      <TR><TD COLSPAN="2"><B>#1 test.op</B></TD></TR>
      <TR><TD ALIGN="LEFT">linkedOpr:</TD><TD ALIGN="RIGHT">add</TD></TR>
      <TR><TD ALIGN="LEFT">startTime:</TD><TD ALIGN="RIGHT">1</TD></TR>
    </TABLE>>]
    op2 [label = <<TABLE BORDER="0">
      <TR><TD COLSPAN="2"><B>#2 test.sink</B></TD></TR>
    </TABLE>>]
)";

  /// The operator types as `buildBase` sets them up.
  static constexpr const char *baseOperatorTypeNodes =
      R"(    opr0 [label = <<TABLE BORDER="0">
      <TR><TD COLSPAN="2"><B>add</B></TD></TR>
      <TR><TD ALIGN="LEFT">latency:</TD><TD ALIGN="RIGHT">1</TD></TR>
    </TABLE>>]
    opr1 [label = <<TABLE BORDER="0">
      <TR><TD COLSPAN="2"><B>mul</B></TD></TR>
    </TABLE>>]
  }
)";

  /// The def-use edges of `dotIR` without properties.
  static constexpr const char *plainDefUseEdges = R"(
    // Dependences
    op0 -> op1 []
    op1 -> op2 []
    op0 -> op2 []
)";

  std::vector<DOTCase> cases() {
    std::vector<DOTCase> result;

    // The skeleton: settings, the empty dependence graph and the empty
    // cluster, no instance note.
    result.push_back({"empty base problem",
                      [](Operation *containing) {
                        return std::make_unique<Problem>(containing);
                      },
                      std::string(prologue) + "\n    // Dependences\n" +
                          operatorTypesPrologue + "  }\n}\n"});

    // Nodes named by registration position, a node without properties, an
    // auxiliary edge next to the def-use one between the same operations,
    // and an operator type without properties.
    result.push_back({"base problem",
                      [this](Operation *containing) {
                        auto prob = std::make_unique<Problem>(containing);
                        buildBase(*prob);
                        EXPECT_TRUE(succeeded(
                            prob->insertDependence({op("a"), op("c")})));
                        return prob;
                      },
                      std::string(prologue) + baseOperationNodes +
                          plainDefUseEdges +
                          "    op0 -> op2 [style = dashed ]\n" +
                          operatorTypesPrologue + baseOperatorTypeNodes +
                          "}\n"});

    // A distance on a def-use edge (0 is shown) and on the auxiliary
    // back edge, an unset distance shown as no label, and the II in the
    // instance note. A modulo problem shows the same, its resource types
    // and limits left out.
    auto buildCyclic = [this](CyclicProblem &prob) {
      buildBase(prob);
      EXPECT_TRUE(succeeded(prob.insertDependence({op("c"), op("a")})));
      prob.setDistance(&op("b")->getOpOperand(0), 0);
      prob.setDistance({op("c"), op("a")}, 2);
      prob.setInitiationInterval(3);
    };
    std::string cyclicEdges = R"(
    // Dependences
    op2 -> op0 [style = dashed label = <<TABLE BORDER="0">
      <TR><TD ALIGN="LEFT">distance:</TD><TD ALIGN="RIGHT">2</TD></TR>
    </TABLE>>]
    op0 -> op1 [label = <<TABLE BORDER="0">
      <TR><TD ALIGN="LEFT">distance:</TD><TD ALIGN="RIGHT">0</TD></TR>
    </TABLE>>]
    op1 -> op2 []
    op0 -> op2 []
)";
    std::string cyclicInstance = R"(
  // Instance
  instance [shape = note, label = <<TABLE BORDER="0">
    <TR><TD COLSPAN="2"><B>Instance</B></TD></TR>
    <TR><TD ALIGN="LEFT">II:</TD><TD ALIGN="RIGHT">3</TD></TR>
  </TABLE>>]
}
)";
    std::string cyclicText = std::string(prologue) + baseOperationNodes +
                             cyclicEdges + operatorTypesPrologue +
                             baseOperatorTypeNodes + cyclicInstance;
    result.push_back({"cyclic problem",
                      [buildCyclic](Operation *containing) {
                        auto prob = std::make_unique<CyclicProblem>(containing);
                        buildCyclic(*prob);
                        return prob;
                      },
                      cyclicText});
    result.push_back({"modulo problem",
                      [this, buildCyclic](Operation *containing) {
                        auto prob = std::make_unique<ModuloProblem>(containing);
                        buildCyclic(*prob);
                        Problem::ResourceType port =
                            prob->getOrInsertResourceType("port");
                        prob->setLimit(port, 1);
                        prob->setLinkedResourceTypes(op("a"), {port});
                        return prob;
                      },
                      cyclicText});

    // Start times in cycle on the operations, delays as "%f" on the
    // operator types; "mul" has an outgoing delay only. A chaining cyclic
    // problem shows these together with the distances and the II.
    auto buildChaining = [this](ChainingProblem &prob) {
      buildBase(prob);
      Problem::OperatorType add = prob.getOrInsertOperatorType("add");
      Problem::OperatorType mul = prob.getOrInsertOperatorType("mul");
      prob.setIncomingDelay(add, 1.5f);
      prob.setOutgoingDelay(add, 2.25f);
      prob.setOutgoingDelay(mul, 0.1f);
      prob.setStartTimeInCycle(op("a"), 0.0f);
      prob.setStartTimeInCycle(op("c"), 12.5f);
    };
    std::string chainingOperationNodes = R"(    op0 [label = <<TABLE BORDER="0">
      <TR><TD COLSPAN="2"><B>#0 test.op</B></TD></TR>
      <TR><TD ALIGN="LEFT">linkedOpr:</TD><TD ALIGN="RIGHT">add</TD></TR>
      <TR><TD ALIGN="LEFT">startTime:</TD><TD ALIGN="RIGHT">0</TD></TR>
      <TR><TD ALIGN="LEFT">start time in cycle:</TD><TD ALIGN="RIGHT">0.000000</TD></TR>
    </TABLE>>]
    op1 [label = <<TABLE BORDER="0">
      <TR><TD COLSPAN="2"><B>#1 test.op</B></TD></TR>
      <TR><TD ALIGN="LEFT">linkedOpr:</TD><TD ALIGN="RIGHT">add</TD></TR>
      <TR><TD ALIGN="LEFT">startTime:</TD><TD ALIGN="RIGHT">1</TD></TR>
    </TABLE>>]
    op2 [label = <<TABLE BORDER="0">
      <TR><TD COLSPAN="2"><B>#2 test.sink</B></TD></TR>
      <TR><TD ALIGN="LEFT">start time in cycle:</TD><TD ALIGN="RIGHT">12.500000</TD></TR>
    </TABLE>>]
)";
    std::string chainingOperatorTypeNodes = R"(    opr0 [label = <<TABLE BORDER="0">
      <TR><TD COLSPAN="2"><B>add</B></TD></TR>
      <TR><TD ALIGN="LEFT">latency:</TD><TD ALIGN="RIGHT">1</TD></TR>
      <TR><TD ALIGN="LEFT">incoming delay:</TD><TD ALIGN="RIGHT">1.500000</TD></TR>
      <TR><TD ALIGN="LEFT">outgoing delay:</TD><TD ALIGN="RIGHT">2.250000</TD></TR>
    </TABLE>>]
    opr1 [label = <<TABLE BORDER="0">
      <TR><TD COLSPAN="2"><B>mul</B></TD></TR>
      <TR><TD ALIGN="LEFT">outgoing delay:</TD><TD ALIGN="RIGHT">0.100000</TD></TR>
    </TABLE>>]
  }
)";
    result.push_back({"chaining problem",
                      [buildChaining](Operation *containing) {
                        auto prob =
                            std::make_unique<ChainingProblem>(containing);
                        buildChaining(*prob);
                        return prob;
                      },
                      std::string(prologue) + chainingOperationNodes +
                          plainDefUseEdges + operatorTypesPrologue +
                          chainingOperatorTypeNodes + "}\n"});
    result.push_back(
        {"chaining cyclic problem",
         [buildChaining, buildCyclic](Operation *containing) {
           auto prob = std::make_unique<ChainingCyclicProblem>(containing);
           buildCyclic(*prob);
           buildChaining(*prob);
           return prob;
         },
         std::string(prologue) + chainingOperationNodes + cyclicEdges +
             operatorTypesPrologue + chainingOperatorTypeNodes +
             cyclicInstance});

    // Resource types, even with limits and users, are not shown.
    result.push_back({"shared-operators problem",
                      [this](Operation *containing) {
                        auto prob =
                            std::make_unique<SharedOperatorsProblem>(containing);
                        buildBase(*prob);
                        Problem::ResourceType port =
                            prob->getOrInsertResourceType("port");
                        prob->setLimit(port, 1);
                        prob->setLinkedResourceTypes(op("a"), {port});
                        prob->setLinkedResourceTypes(op("b"), {port});
                        return prob;
                      },
                      std::string(prologue) + baseOperationNodes +
                          plainDefUseEdges + operatorTypesPrologue +
                          baseOperatorTypeNodes + "}\n"});

    // An operator type's name may be any text: what the label syntax gives
    // a meaning is written as entities, in the header and in the linkedOpr
    // value alike.
    result.push_back(
        {"name needing escapes",
         [this](Operation *containing) {
           auto prob = std::make_unique<Problem>(containing);
           prob->insertOperation(op("a"));
           Problem::OperatorType odd =
               prob->getOrInsertOperatorType("<b>\"R&D\"</b>");
           prob->setLinkedOperatorType(op("a"), odd);
           return prob;
         },
         std::string(prologue) + R"(    op0 [label = <<TABLE BORDER="0">
      <TR><TD COLSPAN="2"><B>#0 test.op</B></TD></TR>
      <TR><TD ALIGN="LEFT">linkedOpr:</TD><TD ALIGN="RIGHT">&lt;b&gt;&quot;R&amp;D&quot;&lt;/b&gt;</TD></TR>
    </TABLE>>]

    // Dependences
)" + operatorTypesPrologue +
             R"(    opr0 [label = <<TABLE BORDER="0">
      <TR><TD COLSPAN="2"><B>&lt;b&gt;&quot;R&amp;D&quot;&lt;/b&gt;</B></TD></TR>
    </TABLE>>]
  }
}
)"});

    // Names that are not ordinary text: empty, a NUL, ASCII controls,
    // bytes that are no well-formed UTF-8 (a stray continuation byte, a
    // sequence cut short, an encoded surrogate, an overlong form), a C1
    // control and a code point XML forbids. Ordinary multi-byte text and a
    // backslash stay as they are.
    struct OddName {
      llvm::StringRef name;
      const char *shown;
    };
    static const OddName oddNames[] = {
        {"", "<I>(empty)</I>"},
        {llvm::StringRef("a\0b", 3), R"(a\x00b)"},
        {"tab\tline\nbell\a\x7F", R"(tab\x09line\x0Abell\x07\x7F)"},
        {"\x80", R"(\x80)"},
        {"cut\xE2\x82", R"(cut\xE2\x82)"},
        {"\xED\xA0\x80", R"(\xED\xA0\x80)"},
        {"\xC0\xAF", R"(\xC0\xAF)"},
        {"next\xC2\x85line", R"(next\u0085line)"},
        {"\xEF\xBF\xBE", R"(\uFFFE)"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\x41",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\x41"},
    };
    std::string oddText = std::string(prologue) +
                          R"(    op0 [label = <<TABLE BORDER="0">
      <TR><TD COLSPAN="2"><B>#0 test.op</B></TD></TR>
      <TR><TD ALIGN="LEFT">linkedOpr:</TD><TD ALIGN="RIGHT"><I>(empty)</I></TD></TR>
    </TABLE>>]

    // Dependences
)" + operatorTypesPrologue;
    for (auto [idx, odd] : llvm::enumerate(oddNames))
      oddText += "    opr" + std::to_string(idx) +
                 " [label = <<TABLE BORDER=\"0\">\n"
                 "      <TR><TD COLSPAN=\"2\"><B>" +
                 odd.shown + "</B></TD></TR>\n    </TABLE>>]\n";
    oddText += "  }\n}\n";
    result.push_back({"names that are not ordinary text",
                      [this](Operation *containing) {
                        auto prob = std::make_unique<Problem>(containing);
                        prob->insertOperation(op("a"));
                        for (const OddName &odd : oddNames)
                          prob->getOrInsertOperatorType(odd.name);
                        prob->setLinkedOperatorType(
                            op("a"), prob->getOrInsertOperatorType(""));
                        return prob;
                      },
                      oddText});

    return result;
  }
};

TEST_F(DOTTest, ExactText) {
  for (const DOTCase &c : cases()) {
    SCOPED_TRACE(c.what);
    Operation *containing = parse(dotIR);
    ASSERT_TRUE(containing);
    std::unique_ptr<Problem> prob = c.build(containing);
    EXPECT_EQ(dumpToString(*prob), c.expected);
    EXPECT_TRUE(takeDiagnostics().empty());
  }
}

/// Every dump above must be a graph that Graphviz accepts and lays out
/// without complaint, HTML-like labels included.
TEST_F(DOTTest, GraphvizRendersEveryDump) {
  if (!llvm::sys::findProgramByName("dot"))
    GTEST_SKIP() << "Graphviz dot is not installed";

  for (const DOTCase &c : cases()) {
    SCOPED_TRACE(c.what);
    Operation *containing = parse(dotIR);
    ASSERT_TRUE(containing);
    std::unique_ptr<Problem> prob = c.build(containing);
    expectGraphvizRenders(*prob);
  }
}

/// Operator types named by random bytes, biased towards the ones that need
/// care (controls, entities, lead and continuation bytes), all in one graph:
/// Graphviz must accept every name however it is escaped.
TEST_F(DOTTest, GraphvizRendersRandomNames) {
  if (!llvm::sys::findProgramByName("dot"))
    GTEST_SKIP() << "Graphviz dot is not installed";

  const unsigned char interesting[] = {0x00, 0x09, 0x0A, 0x1F, '&',  '<',
                                       '"',  0x7F, 0x80, 0x9F, 0xBF, 0xC0,
                                       0xC2, 0xE0, 0xED, 0xEF, 0xF0, 0xF4,
                                       0xF5, 0xFF};
  std::mt19937 rng(14);
  Operation *containing = parse(dotIR);
  ASSERT_TRUE(containing);
  Problem prob(containing);
  for (unsigned i = 0; i < 500; ++i) {
    std::string name = std::to_string(i) + ":";
    for (unsigned len = rng() % 8; len; --len)
      name += rng() % 2 ? static_cast<char>(rng() % 256)
                        : static_cast<char>(
                              interesting[rng() % std::size(interesting)]);
    prob.getOrInsertOperatorType(name);
  }
  expectGraphvizRenders(prob);
}

TEST_F(DOTTest, FileReceivesTheStreamText) {
  Operation *containing = parse(dotIR);
  ASSERT_TRUE(containing);
  Problem prob(containing);
  buildBase(prob);

  llvm::SmallString<128> path;
  ASSERT_FALSE(llvm::sys::fs::createTemporaryFile("morva-dot", "dot", path));
  // An existing file is replaced, not appended to or overwritten in part.
  {
    std::error_code ec;
    llvm::raw_fd_ostream old(path, ec);
    ASSERT_FALSE(ec);
    old << std::string(10000, 'x');
  }

  EXPECT_TRUE(mlir::succeeded(dumpAsDOT(prob, path.str())));
  EXPECT_TRUE(diagnostics.empty());
  auto content = llvm::MemoryBuffer::getFile(path);
  ASSERT_TRUE(content);
  EXPECT_EQ((*content)->getBuffer(), dumpToString(prob));
  llvm::sys::fs::remove(path);
}

/// Several problems share one file in the order given; an empty list does
/// not touch the file.
TEST_F(DOTTest, FileReceivesSeveralGraphsInOrder) {
  Operation *containing = parse(dotIR);
  ASSERT_TRUE(containing);
  Problem empty(containing);
  Problem base(containing);
  buildBase(base);

  llvm::SmallString<128> path;
  ASSERT_FALSE(llvm::sys::fs::createTemporaryFile("morva-dot", "dot", path));
  auto readFile = [&]() {
    auto content = llvm::MemoryBuffer::getFile(path);
    return content ? (*content)->getBuffer().str() : std::string("<none>");
  };

  EXPECT_TRUE(mlir::succeeded(
      dumpAsDOT(llvm::ArrayRef<Problem *>{&base, &empty}, path.str())));
  EXPECT_EQ(readFile(), dumpToString(base) + dumpToString(empty));
  EXPECT_TRUE(mlir::succeeded(dumpAsDOT(llvm::ArrayRef<Problem *>{}, path.str())));
  EXPECT_EQ(readFile(), dumpToString(base) + dumpToString(empty));
  EXPECT_TRUE(diagnostics.empty());
  llvm::sys::fs::remove(path);
}

TEST_F(DOTTest, FileErrorsAreReported) {
  struct Case {
    const char *what;
    std::string path;
    std::string diagnostic;
  };
  llvm::SmallString<128> missingDir;
  ASSERT_FALSE(llvm::sys::fs::createUniqueDirectory("morva-dot", missingDir));
  llvm::sys::fs::remove(missingDir);
  std::string inMissingDir = (missingDir + "/graph.dot").str();

  std::vector<Case> cases = {
      // The directory does not exist: the file cannot be created.
      {"cannot create", inMissingDir,
       "cannot open DOT file '" + inMissingDir +
           "': No such file or directory"},
  };
  // The device accepts the open and fails every write, so the error comes
  // from flushing the stream.
  if (llvm::sys::fs::exists("/dev/full"))
    cases.push_back({"cannot write", "/dev/full",
                     "cannot write DOT file '/dev/full': No space left on "
                     "device"});

  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Operation *containing = parse(dotIR);
    ASSERT_TRUE(containing);
    Problem prob(containing);
    buildBase(prob);
    EXPECT_TRUE(mlir::failed(dumpAsDOT(prob, c.path)));
    ASSERT_EQ(diagnostics, std::vector<std::string>{c.diagnostic});
    EXPECT_EQ(diagnosticOps.front(), containing->getLoc());
    takeDiagnostics();
  }
}

} // namespace
