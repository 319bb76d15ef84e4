//===- morva-fuzz-problem-file.cpp - Fuzzes the problem-file pipeline ----===//
//
// A libFuzzer target over everything morva-opt does with a file: the bytes
// pass morva-opt's nesting check, on a thread with morva-opt's stack, and
// are parsed as an MLIR file in the context morva-opt sets up (unregistered
// dialects allowed), then every pass runs through a pass manager:
// --morva-check, --morva-schedule with each scheduler (each on a fresh copy
// of the parsed file), and on every scheduled copy --morva-verify,
// --morva-print-schedule and --morva-dump-dot.
//
// The oracles: nothing crashes or trips a sanitizer; every failure, of the
// nesting check, of the parser or of a pass, comes with at least one error diagnostic; only the
// printing passes write to stdout; and a file that --morva-schedule wrote
// passes the other three passes. The
// diagnostics are collected by a handler, not printed. A broken oracle
// aborts, so libFuzzer saves the input.
//
//===----------------------------------------------------------------------===//

#include "NestingDepth.h"
#include "Passes.h"
#include "Schedulers.h"

#include "DiagnosticCounter.h"

#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Pass/PassManager.h"
#include "mlir/Pass/PassRegistry.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Support/thread.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace mlir;
using morva::fuzz::DiagnosticCounter;

/// Stops the run when `what` failed without an error diagnostic since the
/// count was `errorsBefore`.
static void requireError(LogicalResult result, const DiagnosticCounter &counter,
                         unsigned errorsBefore, llvm::StringRef what) {
  if (succeeded(result) || counter.getErrors() > errorsBefore)
    return;
  llvm::errs() << "morva-fuzz-problem-file: " << what
               << " failed without an error diagnostic\n";
  std::abort();
}

/// The size of what has been written to stdout, which is a temporary file
/// (`LLVMFuzzerInitialize`).
static off_t getStdoutSize() {
  llvm::outs().flush();
  std::fflush(stdout);
  struct stat written;
  if (fstat(STDOUT_FILENO, &written) != 0) {
    llvm::errs() << "morva-fuzz-problem-file: cannot read stdout's size\n";
    std::abort();
  }
  return written.st_size;
}

/// Runs the textual pass pipeline `pipeline` on `module`, which stays valid
/// whatever the passes do, and returns whether it succeeded. Only the passes
/// that print may write to stdout.
static LogicalResult runPipeline(ModuleOp module, llvm::StringRef pipeline,
                                 const DiagnosticCounter &counter) {
  PassManager pm(module->getContext());
  std::string errors;
  llvm::raw_string_ostream errorStream(errors);
  if (failed(parsePassPipeline(pipeline, pm, errorStream))) {
    llvm::errs() << "morva-fuzz-problem-file: bad pipeline '" << pipeline
                 << "': " << errors << "\n";
    std::abort();
  }
  unsigned before = counter.getErrors();
  off_t written = getStdoutSize();
  LogicalResult result = pm.run(module);
  requireError(result, counter, before, pipeline);
  bool prints = pipeline == "morva-print-schedule" || pipeline == "morva-dump-dot";
  if (!prints && getStdoutSize() != written) {
    llvm::errs() << "morva-fuzz-problem-file: " << pipeline
                 << " wrote to stdout\n";
    std::abort();
  }
  return result;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  morva::scheduling::registerSchedulingPasses();
  // --morva-print-schedule and --morva-dump-dot write to stdout, and nothing
  // else may; libFuzzer reports on stderr. stdout goes to an unnamed
  // temporary file, emptied for every input, whose size tells who wrote.
  FILE *captured = std::tmpfile();
  if (!captured || dup2(fileno(captured), STDOUT_FILENO) < 0) {
    llvm::errs() << "morva-fuzz-problem-file: cannot capture stdout\n";
    std::abort();
  }
  return 0;
}

/// Runs everything on one input, on the worker's stack (below). Returns -1
/// for an input refused before parsing.
static int runOneInput(llvm::StringRef text) {
  llvm::outs().flush();
  std::fflush(stdout);
  if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) {
    llvm::errs() << "morva-fuzz-problem-file: cannot empty stdout\n";
    std::abort();
  }

  // The copy is NUL-terminated, as the lexer expects of its buffer.
  llvm::SourceMgr sourceMgr;
  unsigned bufferId = sourceMgr.AddNewSourceBuffer(
      llvm::MemoryBuffer::getMemBufferCopy(text, "input"), llvm::SMLoc());

  // morva-opt's own check of the nesting, which reports through the source
  // manager; a refused input is not worth keeping in the corpus.
  unsigned depthErrors = 0;
  sourceMgr.setDiagHandler(
      [](const llvm::SMDiagnostic &diag, void *errors) {
        if (diag.getKind() == llvm::SourceMgr::DK_Error)
          ++*static_cast<unsigned *>(errors);
      },
      &depthErrors);
  if (failed(morva::scheduling::checkNestingDepth(sourceMgr, bufferId))) {
    if (depthErrors == 0) {
      llvm::errs() << "morva-fuzz-problem-file: the nesting check failed "
                      "without an error diagnostic\n";
      std::abort();
    }
    return -1;
  }

  // A context of its own per input, so that no input depends on the ones
  // before it, and a reproducer behaves alone as it did in the run.
  MLIRContext context(MLIRContext::Threading::DISABLED);
  context.allowUnregisteredDialects();
  // Printing the whole operation with every diagnostic only costs time.
  context.printOpOnDiagnostic(false);
  DiagnosticCounter counter(context);

  ParserConfig config(&context);
  OwningOpRef<ModuleOp> module = parseSourceFile<ModuleOp>(sourceMgr, config);
  requireError(success(bool(module)), counter, 0, "parsing");
  if (!module)
    return 0;

  (void)runPipeline(*module, "morva-check", counter);

  // The chaining classes need a cycle time; a few fixed ones, picked by the
  // input, reach both sides of typical delays.
  static constexpr const char *cycleTimes[] = {"1.0", "2.5", "5.0", "0.5"};
  const char *cycleTime = cycleTimes[text.size() % std::size(cycleTimes)];
  for (const morva::scheduling::SchedulerInfo &scheduler :
       morva::scheduling::getSchedulers()) {
    OwningOpRef<ModuleOp> copy = cast<ModuleOp>((*module)->clone());
    std::string options = ("scheduler=" + scheduler.name).str();
    options += std::string(" cycle-time=") + cycleTime;
    // The exact modulo scheduler's wall-time cap; its results come from a
    // deterministic budget all the same.
    if (scheduler.name == "optimal")
      options += " time-limit=0.5";
    LogicalResult scheduled =
        runPipeline(*copy, "morva-schedule{" + options + "}", counter);
    // A schedule that was verified before it was written reads back as
    // one that verifies, and shows.
    for (const char *pass : {"morva-verify", "morva-print-schedule",
                             "morva-dump-dot"})
      if (failed(runPipeline(*copy, pass, counter)) && succeeded(scheduled)) {
        llvm::errs() << "morva-fuzz-problem-file: " << pass
                     << " failed on the file that scheduler="
                     << scheduler.name << " wrote\n";
        std::abort();
      }
  }
  return 0;
}

namespace {

/// A thread with morva-opt's stack, sized for the deepest nesting that the
/// check lets through (the fuzzer's own thread holds MLIR's recursive parser
/// only for a few thousand levels), which runs the inputs one at a time. It
/// lives as long as the process: starting a thread with that stack for each
/// input would take longer than most inputs do.
class Worker {
public:
  Worker()
      : thread(std::optional<unsigned>(morva::scheduling::nestingStackBytes),
               [this] { serve(); }) {}

  int run(llvm::StringRef text) {
    std::unique_lock<std::mutex> lock(mutex);
    input = text;
    pending = true;
    changed.notify_all();
    changed.wait(lock, [this] { return !pending; });
    return result;
  }

private:
  void serve() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return pending; });
      result = runOneInput(input);
      pending = false;
      changed.notify_all();
    }
  }

  std::mutex mutex;
  std::condition_variable changed;
  llvm::StringRef input;
  bool pending = false;
  int result = 0;
  /// Last, so that it starts once the members it uses are there.
  llvm::thread thread;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Never destroyed: the thread serves until the process exits.
  static Worker *worker = new Worker;
  return worker->run(
      llvm::StringRef(reinterpret_cast<const char *>(data), size));
}
