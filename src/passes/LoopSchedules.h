//===- LoopSchedules.h - Loop schedules among problem files -----*- C++ -*-===//
//
// --morva-schedule-loops writes its schedules into ordinary loops
// (scheduling/IR/ProblemBuilders.h): `morva.ii` and `morva.terminator` on
// the loop, `morva.start_time` and `morva.start_time_in_cycle` on the
// operations of its body. The problem-file passes leave these attributes to
// --morva-verify-loops, which judges them; --morva-print-schedule shows the
// loops that carry them next to the problems of the file.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_PASSES_LOOPSCHEDULES_H
#define SCHEDULING_PASSES_LOOPSCHEDULES_H

#include "scheduling/IR/TargetModel.h"
#include "scheduling/Problems.h"

#include <memory>
#include <string>
#include <vector>

namespace morva {
namespace scheduling {

/// Whether the attribute `attrName` of `op` stands where the loop pass
/// writes it: a loop's own schedule attribute on a loop, an operation's on
/// an operation of a loop's body. Only the place is judged, not the value.
bool isLoopScheduleAttr(Operation *op, llvm::StringRef attrName);

/// Whether an operation under `root` (`root` included, problem operations
/// excepted) carries a loop schedule attribute where the loop pass writes
/// it.
bool hasLoopSchedules(Operation *root);

/// One scheduled loop read back from the IR: its problem, built again from
/// the IR, with the schedule of its attributes.
struct LoopScheduleInstance {
  Operation *loop;
  std::unique_ptr<Problem> problem;

  /// "loop scf.for at FILE:LINE:COL (modulo)".
  std::string getHeading() const;
  /// "#<position in the body> <operation name>".
  std::string getOperationName(Operation *op) const;
};

/// Reads every loop under `root` (`root` included, problem operations
/// excepted) that carries schedule attributes, in pre-order: its problem is
/// built with `model`, as a chaining cyclic problem when the body holds
/// start times in cycle and as a modulo problem otherwise, and its schedule
/// is read from the attributes. Fails when any loop cannot be built or read;
/// every fault has then been reported once, and the loops read without
/// fault are still appended.
mlir::LogicalResult
readLoopSchedules(Operation *root, const TargetModel &model,
                  std::vector<std::unique_ptr<LoopScheduleInstance>> &loops);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_PASSES_LOOPSCHEDULES_H
