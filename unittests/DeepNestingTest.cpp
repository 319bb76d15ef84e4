//===- DeepNestingTest.cpp - Problem builders on deep nests --------------===//
//
// The builders derive the cost of an operation holding regions from what it
// holds, at any depth. These tests build the deepest nests that morva-opt
// accepts, and region operations that gather many resource types, and
// build their loops' problems on threads with the stack of MLIR's worker
// threads, one per function, as a pass nested on functions does.
//
//===----------------------------------------------------------------------===//

#include "NestingDepth.h"

#include "scheduling/IR/ProblemBuilders.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Dialect/MemRef/IR/MemRef.h"
#include "mlir/Dialect/SCF/IR/SCF.h"
#include "mlir/IR/Builders.h"
#include "mlir/IR/BuiltinOps.h"
#include "llvm/Config/llvm-config.h"
#include "llvm/Support/thread.h"

#include "gtest/gtest.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace mlir;
using namespace morva::scheduling;

namespace {

/// The stack of a thread of MLIR's pool on Linux.
constexpr unsigned workerStackBytes = 8u << 20;

/// Creates an `OpTy` at the builder's insertion point: `OpTy::create` from
/// LLVM 21 on, where the builder's own `create` is deprecated.
template <typename OpTy, typename... Args>
OpTy createOp(OpBuilder &builder, Location loc, Args &&...args) {
#if LLVM_VERSION_MAJOR >= 21
  return OpTy::create(builder, loc, std::forward<Args>(args)...);
#else
  return builder.create<OpTy>(loc, std::forward<Args>(args)...);
#endif
}

/// A module of functions, each with one `scf.for` whose body is a nest of
/// `scf.if` operations `depth` deep around one load. The nest is erased from
/// the innermost operation out, so that no recursion of MLIR's destructors
/// runs as deep as the nest.
class NestedLoops {
public:
  NestedLoops(MLIRContext &context, unsigned functions, unsigned depth) {
    OpBuilder builder(&context);
    Location loc = builder.getUnknownLoc();
    module = ModuleOp::create(loc);
    auto memref = MemRefType::get({8}, builder.getI32Type());
    auto type = builder.getFunctionType({builder.getI1Type(), memref}, {});
    for (unsigned f = 0; f < functions; ++f) {
      builder.setInsertionPointToEnd(module.getBody());
      auto func =
          createOp<func::FuncOp>(builder, loc, "f" + std::to_string(f), type);
      Block *entry = func.addEntryBlock();
      builder.setInsertionPointToStart(entry);
      Value zero = createOp<arith::ConstantIndexOp>(builder, loc, 0);
      Value one = createOp<arith::ConstantIndexOp>(builder, loc, 1);
      Value eight = createOp<arith::ConstantIndexOp>(builder, loc, 8);
      auto loop = createOp<scf::ForOp>(builder, loc, zero, eight, one);
      loops.push_back(loop);
      builder.setInsertionPointToStart(loop.getBody());
      for (unsigned level = 0; level < depth; ++level) {
        auto ifOp = createOp<scf::IfOp>(builder, loc, entry->getArgument(0),
                                        /*withElseRegion=*/false);
        nest.push_back(ifOp);
        builder.setInsertionPointToStart(ifOp.thenBlock());
      }
      createOp<memref::LoadOp>(builder, loc, entry->getArgument(1),
                               ValueRange{loop.getInductionVar()});
      builder.setInsertionPointToEnd(entry);
      createOp<func::ReturnOp>(builder, loc);
    }
  }

  ~NestedLoops() {
    for (Operation *op : llvm::reverse(nest))
      op->erase();
    module.erase();
  }

  ModuleOp module;
  std::vector<scf::ForOp> loops;
  /// Every scf.if, each after the one holding it.
  std::vector<Operation *> nest;
};

class DeepNestingTest : public ::testing::Test {
protected:
  DeepNestingTest() {
    context.loadDialect<arith::ArithDialect, func::FuncDialect,
                        memref::MemRefDialect, scf::SCFDialect>();
  }

  MLIRContext context;
};

} // namespace

// An scf.if nest as deep as morva-opt accepts (one bracket per level, less
// the module's, the function's and the loop's) builds on worker stacks, one
// thread per function at once, and costs the outermost scf.if what the load
// at its bottom costs.
TEST_F(DeepNestingTest, NestAtTheBoundBuildsOnWorkerStacks) {
  constexpr unsigned functions = 2;
  unsigned depth = maxNestingDepth - 10;
  NestedLoops nested(context, functions, depth);
  TargetModel model = TargetModel::getDefault();

  std::vector<std::unique_ptr<ModuloProblem>> problems;
  for (scf::ForOp loop : nested.loops)
    problems.push_back(std::make_unique<ModuloProblem>(loop));
  std::vector<bool> built(functions, false);
  {
    std::vector<llvm::thread> threads;
    for (unsigned f = 0; f < functions; ++f)
      threads.emplace_back(std::optional<unsigned>(workerStackBytes), [&, f] {
        built[f] = succeeded(buildProblemFromLoop(
            *problems[f], cast<LoopLikeOpInterface>(*nested.loops[f]),
            model));
      });
    for (llvm::thread &thread : threads)
      thread.join();
  }
  for (unsigned f = 0; f < functions; ++f) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(built[f]);
    Operation *outermost = &nested.loops[f].getBody()->front();
    std::optional<Problem::OperatorType> opr =
        problems[f]->getLinkedOperatorType(outermost);
    ASSERT_TRUE(opr.has_value());
    EXPECT_EQ(problems[f]->getLatency(*opr), 2u);
    std::optional<llvm::SmallVector<Problem::ResourceType>> resources =
        problems[f]->getLinkedResourceTypes(outermost);
    ASSERT_TRUE(resources.has_value());
    ASSERT_EQ(resources->size(), 1u);
    EXPECT_EQ((*resources)[0].getAttr().str(), "memory port");
  }
}

// The resource types that an operation holding regions gathers are kept
// once each, in time linear in their number: an scf.if around one load that
// uses a hundred thousand resource types costs milliseconds, where comparing
// each name with those gathered before it took seconds.
TEST_F(DeepNestingTest, ManyResourceTypesGatherInLinearTime) {
  NestedLoops nested(context, /*functions=*/1, /*depth=*/1);
  TargetModel model = TargetModel::getDefault();
  OperatorInfo load = *model.lookupOperator("memref.load");
  constexpr unsigned count = 100000;
  for (unsigned i = 0; i < count; ++i) {
    std::string name = "port " + std::to_string(i);
    model.setResource(name, std::nullopt);
    // Listed twice, the load uses the resource type twice; the scf.if that
    // holds it still uses it once.
    load.resources.push_back(name);
    load.resources.push_back(name);
  }
  model.setOperator("memref.load", load);

  ModuloProblem prob(nested.loops[0]);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(succeeded(buildProblemFromLoop(
      prob, cast<LoopLikeOpInterface>(*nested.loops[0]), model)));
  double seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - start)
                       .count();
  EXPECT_LT(seconds, 2.0);
  std::optional<llvm::SmallVector<Problem::ResourceType>> resources =
      prob.getLinkedResourceTypes(nested.nest[0]);
  ASSERT_TRUE(resources.has_value());
  EXPECT_EQ(resources->size(), count + 1);
}
