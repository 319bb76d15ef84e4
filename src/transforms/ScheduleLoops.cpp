//===- ScheduleLoops.cpp - --morva-schedule-loops -------------------------===//
//
// Schedules the innermost loops of a program, one problem per loop:
//
//   1. The options are checked and the target model is read once, when the
//      pass is initialised, so that a fault is found once however many loops
//      there are. Nothing is scheduled yet then, so the fault waits for the
//      first run of the pass, which reports it as an error on the top-level
//      operation (once, whatever the nesting and threading) and fails
//      (LoopSchedulePass.h, which the pipelining pass shares).
//   2. The innermost `scf.for` and `affine.for` loops are collected in
//      program order.
//   3. Each loop is scheduled by `scheduleLoop` (LoopScheduling.h), written
//      back and reported in a remark. A loop that fails has reported why, as
//      a warning (an error under `strict`); the others are still scheduled.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Transforms.h"

#include "LoopSchedulePass.h"

#include "scheduling/IR/LoopScheduling.h"
#include "scheduling/IR/TargetModel.h"
#include "scheduling/Utilities.h"

#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/Location.h"
#include "mlir/Pass/PassRegistry.h"
#include "llvm/Support/raw_ostream.h"

using namespace mlir;
using namespace morva::scheduling;

namespace {

struct ScheduleLoopsPass : public LoopSchedulePass<ScheduleLoopsPass> {
  MLIR_DEFINE_EXPLICIT_INTERNAL_INLINE_TYPE_ID(ScheduleLoopsPass)

  ScheduleLoopsPass() = default;
  ScheduleLoopsPass(const ScheduleLoopsPass &other) = default;
  explicit ScheduleLoopsPass(const ScheduleLoopsOptions &options)
      : LoopSchedulePass(options) {}

  StringRef getArgument() const final { return "morva-schedule-loops"; }
  StringRef getDescription() const final {
    return "Modulo-schedule the body of every innermost scf.for and "
           "affine.for loop and write the schedule into the IR";
  }

  void runOnOperation() override;
};

} // namespace

void ScheduleLoopsPass::runOnOperation() {
  if (reportSetupFault())
    return;

  std::vector<LoopSchedule> scheduled;
  bool ok = scheduleLoops(
      "schedule", scheduled,
      [](const LoopSchedule &schedule) {
        writeLoopSchedule(schedule);
        emitLoopScheduleRemark(schedule);
      },
      // Outside strict mode the loop has its warning and stays unscheduled,
      // without the schedule of an earlier run.
      [](LoopLikeOpInterface loop) { removeScheduleAttributes(loop); });
  if (!ok)
    signalPassFailure();
}

std::unique_ptr<Pass>
morva::scheduling::createScheduleLoopsPass(const ScheduleLoopsOptions &options) {
  return std::make_unique<ScheduleLoopsPass>(options);
}

void morva::scheduling::registerScheduleLoopsPass() {
  PassRegistration<ScheduleLoopsPass>();
}
