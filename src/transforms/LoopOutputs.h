//===- LoopOutputs.h - The files a loop-scheduling run writes ---*- C++ -*-===//
//
// The `dot=`, `report=` and `json=` files of --morva-schedule-loops: every
// loop scheduled in one run, in program order, in one file each, however
// the pass manager nests and threads the pass (OutputCollector.h). The pass
// and its copies share one `LoopOutputs`.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_TRANSFORMS_LOOPOUTPUTS_H
#define SCHEDULING_TRANSFORMS_LOOPOUTPUTS_H

#include "scheduling/IR/LoopScheduling.h"
#include "scheduling/OutputCollector.h"

#include <memory>
#include <string>

namespace morva {
namespace scheduling {

class LoopOutputs {
public:
  /// The files to write, each empty for none and '-' for stdout.
  LoopOutputs(const std::string &dotFile, const std::string &reportFile,
              const std::string &jsonFile);

  /// Whether any file is to be written.
  bool isEnabled() const { return dot || report || json; }

  /// Gathers the loops scheduled under `anchor` (the operation a pass
  /// instance ran on), in program order, scheduled with `options`, and
  /// rewrites the files. A file that cannot be written is reported as an
  /// error on the first of the loops (on `anchor` without loops), and fails.
  LogicalResult add(Operation *anchor, llvm::ArrayRef<LoopSchedule> schedules,
                    const LoopScheduleOptions &options);

private:
  std::unique_ptr<OutputCollector> dot, report, json;
};

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_TRANSFORMS_LOOPOUTPUTS_H
