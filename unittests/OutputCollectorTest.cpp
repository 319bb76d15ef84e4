//===- OutputCollectorTest.cpp - Tests of the per-run output collector ----===//

#include "TestUtilities.h"

#include "scheduling/OutputCollector.h"

#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"

#include <thread>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

/// Writes the texts one per line, so that the file shows their order.
void writeLines(llvm::ArrayRef<std::string> texts, llvm::raw_ostream &os) {
  for (const std::string &text : texts)
    os << text << "\n";
}

class OutputCollectorTest : public SchedulingTest {
protected:
  OutputCollectorTest() {
    llvm::SmallString<128> path;
    EXPECT_FALSE(llvm::sys::fs::createTemporaryFile("collector", "txt", path));
    fileName = std::string(path);
    llvm::sys::fs::remove(fileName);
    // Four anchors: the functions of a module; the third one nests an
    // operation of the same name, which is no peer.
    parse(R"mlir(
      "test.f"() ({}) {name = "f0"} : () -> ()
      "test.f"() ({}) {name = "f1"} : () -> ()
      "test.f"() ({
        "test.f"() ({}) {name = "inner"} : () -> ()
      }) {name = "f2"} : () -> ()
      "test.f"() ({}) {name = "f3"} : () -> ()
    )mlir");
  }
  ~OutputCollectorTest() override { llvm::sys::fs::remove(fileName); }

  /// The file's text, or "<none>" when it does not exist.
  std::string read() {
    auto buffer = llvm::MemoryBuffer::getFile(fileName);
    return buffer ? (*buffer)->getBuffer().str() : "<none>";
  }

  std::string fileName;
};

TEST_F(OutputCollectorTest, WritesInProgramOrderOnceEveryPeerReported) {
  OutputCollector collector(fileName, "test", writeLines,
                            /*writeWhenEmpty=*/false);
  // Out of program order, as threads finish; f1 has nothing to show.
  EXPECT_TRUE(succeeded(collector.add(op("f3"), {"c"})));
  EXPECT_TRUE(succeeded(collector.add(op("f1"), {})));
  EXPECT_TRUE(succeeded(collector.add(op("f2"), {"b1", "b2"})));
  EXPECT_EQ(read(), "<none>");
  EXPECT_TRUE(succeeded(collector.add(op("f0"), {"a"})));
  EXPECT_EQ(read(), "a\nb1\nb2\nc\n");
  // A repeated run on one anchor replaces its texts.
  EXPECT_TRUE(succeeded(collector.add(op("f2"), {"B"})));
  EXPECT_EQ(read(), "a\nB\nc\n");
  EXPECT_EQ(takeDiagnostics(), std::vector<std::string>());
}

TEST_F(OutputCollectorTest, OrdersByOuterPositionFirst) {
  // Anchors two levels down: the first container's second function comes
  // before the second container's first.
  parse(R"mlir(
    "test.m"() ({
      "test.f"() ({}) {name = "a"} : () -> ()
      "test.f"() ({}) {name = "b"} : () -> ()
    }) : () -> ()
    "test.m"() ({
      "test.f"() ({}) {name = "c"} : () -> ()
    }) : () -> ()
  )mlir");
  OutputCollector collector(fileName, "test", writeLines,
                            /*writeWhenEmpty=*/false);
  for (const char *name : {"c", "b", "a"})
    EXPECT_TRUE(succeeded(collector.add(op(name), {name})));
  EXPECT_EQ(read(), "a\nb\nc\n");
}

TEST_F(OutputCollectorTest, ThreadsGiveTheSameFile) {
  OutputCollector collector(fileName, "test", writeLines,
                            /*writeWhenEmpty=*/false);
  std::vector<std::thread> threads;
  for (const char *name : {"f0", "f1", "f2", "f3"}) {
    Operation *anchor = op(name);
    threads.emplace_back([&collector, anchor, name] {
      (void)collector.add(anchor, {name, name});
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(read(), "f0\nf0\nf1\nf1\nf2\nf2\nf3\nf3\n");
}

TEST_F(OutputCollectorTest, WritesTheRestWhenReleased) {
  {
    // A pipeline that runs on some of the peers only: the file is written
    // when the collector goes.
    OutputCollector collector(fileName, "test", writeLines,
                              /*writeWhenEmpty=*/false);
    EXPECT_TRUE(succeeded(collector.add(op("f2"), {"b"})));
    EXPECT_TRUE(succeeded(collector.add(op("f0"), {"a"})));
    EXPECT_EQ(read(), "<none>");
  }
  EXPECT_EQ(read(), "a\nb\n");
}

TEST_F(OutputCollectorTest, EmptyRunWritesOnlyWhenAsked) {
  {
    OutputCollector collector(fileName, "test", writeLines,
                              /*writeWhenEmpty=*/false);
    for (const char *name : {"f0", "f1", "f2", "f3"})
      EXPECT_TRUE(succeeded(collector.add(op(name), {})));
  }
  EXPECT_EQ(read(), "<none>");
  {
    OutputCollector collector(
        fileName, "test",
        [](llvm::ArrayRef<std::string> texts, llvm::raw_ostream &os) {
          os << texts.size() << " texts\n";
        },
        /*writeWhenEmpty=*/true);
    EXPECT_TRUE(succeeded(collector.add(module->getOperation(), {})));
    EXPECT_EQ(read(), "0 texts\n");
  }
}

TEST_F(OutputCollectorTest, UnwritableFileFailsOnTheGivenOperation) {
  OutputCollector collector(fileName + ".missing/out.txt", "test", writeLines,
                            /*writeWhenEmpty=*/false);
  EXPECT_TRUE(succeeded(collector.add(op("f0"), {"a"})));
  EXPECT_TRUE(succeeded(collector.add(op("f1"), {"b"})));
  EXPECT_TRUE(succeeded(collector.add(op("f2"), {"c"})));
  EXPECT_TRUE(failed(collector.add(op("f3"), {"d"}, op("inner"))));
  std::vector<std::string> diagnostics = takeDiagnostics();
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].rfind("cannot open test file '", 0), 0u)
      << diagnostics[0];
  EXPECT_EQ(diagnosticOps[0], op("inner")->getLoc());
}

} // namespace
