//===- loops.cpp - A client pipeline with --morva-schedule-loops ---------===//
//
// Parses a loop in func/scf/memref/arith IR and runs a pipeline of its own
// that canonicalizes, schedules the loop and verifies the schedule, once
// with the passes built in code on the module and once named in a textual
// pipeline on each function; then schedules the loop through the library's
// entry, which returns the schedule and what bounds its II.
//
//===----------------------------------------------------------------------===//

#include "scheduling/IR/LoopScheduling.h"
#include "scheduling/Transforms.h"

#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Dialect/MemRef/IR/MemRef.h"
#include "mlir/Dialect/SCF/IR/SCF.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/Parser/Parser.h"
#include "mlir/Pass/PassManager.h"
#include "mlir/Pass/PassRegistry.h"
#include "mlir/Transforms/Passes.h"
#include "llvm/Support/raw_ostream.h"

using namespace mlir;
using namespace morva::scheduling;

// The sum of a vector: the addition (3 steps in the default target model)
// waits for the previous iteration's sum.
static const char *const kernel = R"mlir(
func.func @sum(%a: memref<?xf32>, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %zero = arith.constant 0.0 : f32
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%acc = %zero) -> (f32) {
    %x = memref.load %a[%i] : memref<?xf32>
    %s = arith.addf %acc, %x : f32
    scf.yield %s : f32
  }
  return %r : f32
}
)mlir";

/// Runs `pm` on a fresh copy of the kernel and prints the II written on its
/// loop; false when the pipeline failed.
static bool runAndPrint(MLIRContext &context, PassManager &pm,
                        llvm::StringRef label) {
  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(kernel, &context);
  if (!module || failed(pm.run(*module)))
    return false;
  module->walk([&](scf::ForOp loop) {
    llvm::outs() << label << ": ";
    if (auto ii = loop->getAttrOfType<IntegerAttr>("morva.ii"))
      llvm::outs() << "II " << ii.getInt() << "\n";
    else
      llvm::outs() << "not scheduled\n";
  });
  return true;
}

int main() {
  DialectRegistry registry;
  registry.insert<arith::ArithDialect, func::FuncDialect,
                  memref::MemRefDialect, scf::SCFDialect>();
  MLIRContext context(registry);

  PassManager built(&context);
  built.addPass(createCanonicalizerPass());
  ScheduleLoopsOptions options;
  options.scheduler = LoopScheduler::Simplex;
  built.addPass(createScheduleLoopsPass(options));
  built.addPass(createVerifyLoopsPass());
  if (!runAndPrint(context, built, "created"))
    return 1;

  // The created pass reads every option it is given: a register cap is
  // refused with the simplex scheduler (and accepted with the default).
  ScheduleLoopsOptions capped;
  capped.scheduler = LoopScheduler::Simplex;
  capped.maxLive = 4;
  PassManager refused(&context);
  refused.addPass(createScheduleLoopsPass(capped));
  llvm::outs() << "simplex with max-live: "
               << (runAndPrint(context, refused, "capped") ? "ran" : "refused")
               << "\n";

  registerCanonicalizerPass();
  registerScheduleLoopsPass();
  registerVerifyLoopsPass();
  PassManager parsed(&context, ModuleOp::getOperationName());
  if (failed(parsePassPipeline(
          "func.func(canonicalize,morva-schedule-loops{scheduler=sdc},"
          "morva-verify-loops)",
          parsed)) ||
      !runAndPrint(context, parsed, "registered"))
    return 1;

  OwningOpRef<ModuleOp> module = parseSourceString<ModuleOp>(kernel, &context);
  if (!module)
    return 1;
  bool ok = true;
  module->walk([&](scf::ForOp loop) {
    FailureOr<LoopSchedule> schedule =
        scheduleLoop(loop, TargetModel::getDefault(), LoopScheduleOptions());
    if (failed(schedule) || !schedule->bounds.recurrence) {
      ok = false;
      return;
    }
    const RecurrenceBound &recurrence = *schedule->bounds.recurrence;
    llvm::outs() << "scheduleLoop: II " << schedule->ii << ", MII "
                 << schedule->bounds.mii << ", recurrence through "
                 << recurrence.operations.front()->getName() << ", latency "
                 << recurrence.latencySum << " over distance "
                 << recurrence.distanceSum << "\n";
  });
  return ok ? 0 : 1;
}
