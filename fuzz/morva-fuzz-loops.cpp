//===- morva-fuzz-loops.cpp - Fuzzes the loop pass on generated programs -===//
//
// A libFuzzer target that decodes its bytes into an ordinary MLIR program
// (func, arith, memref, scf, affine) and runs --morva-schedule-loops on it
// with options taken from the bytes. Parsing the bytes as MLIR would spend
// the run in the parser's error paths; decoding them into valid programs
// reaches the builders and the schedulers instead. A program holds one
// function with
//   - memref arguments, each marked `llvm.noalias` or not, an allocation and
//     two globals, so that every kind of memory root occurs;
//   - an `scf.for` or `affine.for` loop with 0 to 2 iter_args, whose body
//     mixes arithmetic, plain and affine loads and stores, `scf.if`s that
//     hold accesses, calls (any memory, unknown to the default model, so a
//     builder error), inner loops (which make the outer one not innermost),
//     and yields values of the body or iter_args back (delay lines).
//
// The oracles:
//   - the pass fails with exactly one error diagnostic, or succeeds with
//     none;
//   - after a success the module verifies, --morva-verify-loops passes on
//     it with the same options, and every loop given an II
//     passes the `check()` and `verify()` of its problem built anew from the
//     IR with the schedule read back from the attributes.
// A broken oracle aborts, so libFuzzer saves the input.
//
//===----------------------------------------------------------------------===//

#include "DiagnosticCounter.h"
#include "scheduling/IR/ProblemBuilders.h"
#include "scheduling/Transforms.h"

#include "mlir/Dialect/Affine/IR/AffineOps.h"
#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Dialect/Math/IR/Math.h"
#include "mlir/Dialect/MemRef/IR/MemRef.h"
#include "mlir/Dialect/SCF/IR/SCF.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/Verifier.h"
#include "mlir/Interfaces/LoopLikeInterface.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Pass/PassManager.h"
#include "llvm/Support/raw_ostream.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace mlir;
using morva::fuzz::DiagnosticCounter;
using namespace morva::scheduling;

namespace {

/// Decodes the bytes into the text of one function and its globals.
class ProgramGenerator {
public:
  explicit ProgramGenerator(FuzzedDataProvider &data) : data(data) {}

  std::string generate() {
    affine = data.ConsumeBool();
    std::string text = "memref.global \"private\" @g : memref<64xf32>\n"
                       "memref.global \"private\" @h : memref<64xf32>\n"
                       "func.func private @opaque()\n"
                       "func.func @f(%x: f32, %p: i1, %n: index";
    for (const char *arg : {"%A", "%B"}) {
      text += std::string(", ") + arg + ": memref<64xf32>";
      if (data.ConsumeBool())
        text += " {llvm.noalias}";
    }
    text += ") {\n"
            "  %c0 = arith.constant 0 : index\n"
            "  %c1 = arith.constant 1 : index\n"
            "  %L = memref.alloca() : memref<64xf32>\n"
            "  %G = memref.get_global @g : memref<64xf32>\n"
            "  %H = memref.get_global @h : memref<64xf32>\n"
            "  %S = memref.subview %A[4] [32] [1] : memref<64xf32> to "
            "memref<32xf32, strided<[1], offset: 4>>\n";

    unsigned iterArgs = data.ConsumeIntegralInRange<unsigned>(0, 2);
    std::string results, inits, types;
    for (unsigned i = 0; i < iterArgs; ++i) {
      std::string sep = i ? ", " : "";
      results += sep + "%it" + std::to_string(i) + " = %x";
      types += sep + "f32";
      values.push_back("%it" + std::to_string(i));
    }
    values.push_back("%x");
    text += "  ";
    if (iterArgs)
      text += "%r:" + std::to_string(iterArgs) + " = ";
    if (affine) {
      unsigned step = data.ConsumeIntegralInRange<unsigned>(1, 3);
      text += "affine.for %i = 2 to 60 step " + std::to_string(step);
    } else {
      text += "scf.for %i = %c0 to %n step %c1";
    }
    if (iterArgs)
      text += " iter_args(" + results + ") -> (" + types + ")";
    text += " {\n";

    unsigned numOps = data.ConsumeIntegralInRange<unsigned>(0, 24);
    for (unsigned k = 0; k < numOps && data.remaining_bytes() > 0; ++k)
      text += generateOp("    ", /*depth=*/0);

    if (iterArgs) {
      text += affine ? "    affine.yield " : "    scf.yield ";
      for (unsigned i = 0; i < iterArgs; ++i)
        text += (i ? ", " : "") + pickValue();
      text += " : " + types + "\n";
    }
    text += "  }\n  return\n}\n";
    return text;
  }

private:
  std::string pickValue() {
    return values[data.ConsumeIntegralInRange<size_t>(0, values.size() - 1)];
  }

  /// An index of the loop's iteration, a few elements apart.
  std::string pickAffineIndex() {
    int offset = data.ConsumeIntegralInRange<int>(-2, 2);
    if (offset < 0)
      return "%i - " + std::to_string(-offset);
    return "%i + " + std::to_string(offset);
  }

  std::string freshValue() { return "%v" + std::to_string(nextValue++); }

  /// A memref and its type; the subview only with plain accesses, which
  /// take any memref.
  std::pair<std::string, std::string> pickMemref(bool forAffine) {
    static const char *memrefs[] = {"%A", "%B", "%L", "%G", "%H", "%S"};
    unsigned index = data.ConsumeIntegralInRange<unsigned>(0, forAffine ? 4 : 5);
    std::string type = index == 5
                           ? "memref<32xf32, strided<[1], offset: 4>>"
                           : "memref<64xf32>";
    return {memrefs[index], type};
  }

  /// One operation of a body at nesting `depth`, as text with a newline.
  std::string generateOp(const std::string &indent, unsigned depth) {
    unsigned kind = data.ConsumeIntegralInRange<unsigned>(0, 9);
    if (depth > 0 && kind >= 7)
      kind = data.ConsumeIntegralInRange<unsigned>(0, 4);
    switch (kind) {
    case 0:
    case 1: {
      static const char *ops[] = {"arith.addf", "arith.mulf", "arith.divf",
                                  "arith.subf"};
      std::string op = ops[data.ConsumeIntegralInRange<unsigned>(0, 3)];
      std::string lhs = pickValue(), rhs = pickValue(), result = freshValue();
      if (depth == 0)
        values.push_back(result);
      return indent + result + " = " + op + " " + lhs + ", " + rhs + " : f32\n";
    }
    case 2:
    case 3: {
      bool useAffine = affine && data.ConsumeBool();
      auto [memref, type] = pickMemref(useAffine);
      std::string result = freshValue();
      if (depth == 0)
        values.push_back(result);
      if (useAffine)
        return indent + result + " = affine.load " + memref + "[" +
               pickAffineIndex() + "] : " + type + "\n";
      return indent + result + " = memref.load " + memref + "[%i] : " + type +
             "\n";
    }
    case 4:
    case 5: {
      bool useAffine = affine && data.ConsumeBool();
      auto [memref, type] = pickMemref(useAffine);
      std::string value = pickValue();
      if (useAffine)
        return indent + "affine.store " + value + ", " + memref + "[" +
               pickAffineIndex() + "] : " + type + "\n";
      return indent + "memref.store " + value + ", " + memref + "[%i] : " +
             type + "\n";
    }
    case 6: {
      // An scf.if of one or two operations, whose values stay inside.
      std::string text = indent + "scf.if %p {\n";
      unsigned inner = data.ConsumeIntegralInRange<unsigned>(1, 2);
      for (unsigned k = 0; k < inner; ++k)
        text += generateOp(indent + "  ", depth + 1);
      return text + indent + "}\n";
    }
    case 7:
      return indent + "func.call @opaque() : () -> ()\n";
    case 8: {
      // An inner loop: the outer loop is then not innermost.
      std::string text =
          indent + "scf.for %j" + std::to_string(nextValue++) +
          " = %c0 to %n step %c1 {\n";
      text += generateOp(indent + "  ", depth + 1);
      return text + indent + "}\n";
    }
    default: {
      std::string operand = pickValue(), result = freshValue();
      if (depth == 0)
        values.push_back(result);
      return indent + result + " = math.sqrt " + operand + " : f32\n";
    }
    }
  }

  FuzzedDataProvider &data;
  bool affine = false;
  /// The f32 values that later operations of the body may use.
  std::vector<std::string> values;
  unsigned nextValue = 0;
};

} // namespace

/// Stops the run with `what` on stderr.
[[noreturn]] static void fail(const llvm::Twine &what) {
  llvm::errs() << "morva-fuzz-loops: " << what << "\n";
  std::abort();
}

namespace {

/// A memory access in a loop body, as the generator wrote it.
struct Access {
  /// The operation of the body that holds it.
  unsigned holder;
  /// What it touches: the argument, allocation or global behind its memref;
  /// empty for any memory.
  std::string root;
  Value memref;
  bool isWrite;
  bool isAffine;
};

} // namespace

/// The memory root of `memref` in a generated program: the memref itself, or
/// the source of the subview.
static std::string getRootName(Value memref) {
  if (auto subview = memref.getDefiningOp<memref::SubViewOp>())
    memref = subview.getSource();
  if (auto arg = dyn_cast<BlockArgument>(memref))
    return "arg" + std::to_string(arg.getArgNumber());
  if (auto global = memref.getDefiningOp<memref::GetGlobalOp>())
    return "global " + global.getName().str();
  return "alloca";
}

/// Checks, independently of the builders, that the schedule keeps every pair
/// of accesses that may touch the same memory in order: an argument marked
/// `llvm.noalias` (or every one, under `distinctArguments`) and the
/// allocation alias only themselves, two globals only themselves, and the
/// other arguments everything but those. Pairs of affine accesses of one
/// memref in an `affine.for` are the affine analysis's to decide.
static void checkMemoryOrder(ModuloProblem &prob, LoopLikeOpInterface loop,
                             const ProblemBuildOptions &options,
                             const std::string &program) {
  auto func = loop->getParentOfType<func::FuncOp>();
  auto isExclusive = [&](const std::string &root) {
    if (root == "alloca")
      return true;
    if (root.rfind("arg", 0) != 0)
      return false;
    unsigned number = std::stoul(root.substr(3));
    return options.distinctArguments ||
           func.getArgAttr(number, "llvm.noalias") != nullptr;
  };
  auto mayConflict = [&](const Access &a, const Access &b) {
    if (!a.isWrite && !b.isWrite)
      return false;
    if (a.root.empty() || b.root.empty() || a.root == b.root)
      return true;
    if (isExclusive(a.root) || isExclusive(b.root))
      return false;
    return a.root.rfind("global", 0) != 0 || b.root.rfind("global", 0) != 0;
  };

  Block &body = loop.getLoopRegions().front()->front();
  std::vector<Operation *> holders;
  std::vector<Access> accesses;
  for (Operation &op : body) {
    unsigned holder = holders.size();
    holders.push_back(&op);
    op.walk([&](Operation *inner) {
      bool isAffine = isa<affine::AffineLoadOp, affine::AffineStoreOp>(inner);
      if (auto load = dyn_cast<memref::LoadOp>(inner))
        accesses.push_back({holder, getRootName(load.getMemRef()),
                            load.getMemRef(), false, false});
      else if (auto store = dyn_cast<memref::StoreOp>(inner))
        accesses.push_back({holder, getRootName(store.getMemRef()),
                            store.getMemRef(), true, false});
      else if (auto load = dyn_cast<affine::AffineLoadOp>(inner))
        accesses.push_back({holder, getRootName(load.getMemRef()),
                            load.getMemRef(), false, isAffine});
      else if (auto store = dyn_cast<affine::AffineStoreOp>(inner))
        accesses.push_back({holder, getRootName(store.getMemRef()),
                            store.getMemRef(), true, isAffine});
      else if (isa<func::CallOp>(inner))
        accesses.push_back({holder, "", Value(), true, false});
    });
  }
  bool affineLoop = isa<affine::AffineForOp>(loop.getOperation());
  int64_t ii = *prob.getInitiationInterval();
  for (const Access &a : accesses)
    for (const Access &b : accesses) {
      if (&a == &b || !mayConflict(a, b) ||
          (affineLoop && a.isAffine && b.isAffine && a.memref == b.memref))
        continue;
      Operation *src = holders[a.holder], *dst = holders[b.holder];
      int64_t distance = a.holder < b.holder ? 0 : 1;
      int64_t end = *prob.getStartTime(src) +
                    *prob.getLatency(*prob.getLinkedOperatorType(src));
      if (*prob.getStartTime(dst) + distance * ii < end)
        fail("two accesses that may touch the same memory overlap in the "
             "schedule of a loop of:\n" + program);
    }
}

/// Checks the schedule that the pass wrote on `loop`: its problem, built
/// anew, with the start times and II read back, passes check and verify.
static void checkWrittenSchedule(LoopLikeOpInterface loop,
                                 const ProblemBuildOptions &options,
                                 DiagnosticCounter &counter,
                                 const std::string &program) {
  auto ii = loop->getAttrOfType<IntegerAttr>(attrs::initiationInterval);
  if (!ii)
    return;
  ModuloProblem prob(loop);
  if (failed(buildProblemFromLoop(prob, loop, TargetModel::getDefault(),
                                  options)))
    fail("a scheduled loop cannot be built again");
  for (Operation *op : prob.getOperations()) {
    auto start = op->getAttrOfType<IntegerAttr>(attrs::startTime);
    if (!start)
      fail("an operation of a scheduled loop has no start time");
    prob.setStartTime(op, start.getInt());
  }
  prob.setInitiationInterval(ii.getInt());
  unsigned before = counter.getErrors();
  if (failed(prob.check()) || failed(prob.verify()) ||
      counter.getErrors() != before)
    fail("the schedule written on a loop does not verify");
  checkMemoryOrder(prob, loop, options, program);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  registerScheduleLoopsPass();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);

  ScheduleLoopsOptions options;
  bool nested = data.ConsumeBool();
  options.distinctArguments = data.ConsumeBool();
  options.strict = data.ConsumeBool();
  options.scheduler = static_cast<LoopScheduler>(
      data.ConsumeIntegralInRange<unsigned>(0, 2));
  options.timeLimit = 0.2;
  // Chaining only sometimes, so that most loops keep their resources.
  static constexpr double cycleTimes[] = {0.0, 0.0, 0.0, 1.0, 2.5};
  options.cycleTime =
      cycleTimes[data.ConsumeIntegralInRange<unsigned>(0, 4)];
  std::string program = ProgramGenerator(data).generate();

  // A context of its own per input, so that a reproducer behaves alone as
  // it did in the run.
  DialectRegistry registry;
  registry.insert<affine::AffineDialect, arith::ArithDialect,
                  func::FuncDialect, math::MathDialect, memref::MemRefDialect,
                  scf::SCFDialect>();
  MLIRContext context(registry, MLIRContext::Threading::DISABLED);
  context.printOpOnDiagnostic(false);
  DiagnosticCounter counter(context);

  OwningOpRef<ModuleOp> module =
      parseSourceString<ModuleOp>(program, ParserConfig(&context));
  if (!module || counter.getErrors() != 0)
    fail("the generated program does not parse:\n" + program);

  PassManager pm(&context);
  if (nested)
    pm.nest<func::FuncOp>().addPass(createScheduleLoopsPass(options));
  else
    pm.addPass(createScheduleLoopsPass(options));
  // The verifier runs below, counting its own errors.
  pm.enableVerifier(false);
  // The optimal scheduler may be left out of the build; the pass then
  // refuses it with one error like any bad option.
  LogicalResult result = pm.run(*module);
  unsigned errors = counter.takeErrors();
  if (failed(result)) {
    if (errors != 1)
      fail("the pass failed with " + llvm::Twine(errors) +
           " errors on:\n" + program);
    return 0;
  }
  if (errors != 0)
    fail("the pass succeeded with errors on:\n" + program);
  if (failed(verify(*module)))
    fail("the scheduled module does not verify:\n" + program);
  // The schedules, read back from the IR alone, hold.
  VerifyLoopsOptions verifyOptions;
  verifyOptions.cycleTime = options.cycleTime;
  verifyOptions.distinctArguments = options.distinctArguments;
  PassManager verifier(&context);
  if (nested)
    verifier.nest<func::FuncOp>().addPass(createVerifyLoopsPass(verifyOptions));
  else
    verifier.addPass(createVerifyLoopsPass(verifyOptions));
  if (failed(verifier.run(*module)) || counter.takeErrors() != 0)
    fail("--morva-verify-loops fails on the scheduled module:\n" + program);
  if (options.cycleTime == 0.0) {
    ProblemBuildOptions buildOptions;
    buildOptions.distinctArguments = options.distinctArguments;
    (*module)->walk([&](LoopLikeOpInterface loop) {
      checkWrittenSchedule(loop, buildOptions, counter, program);
    });
  }
  return 0;
}
