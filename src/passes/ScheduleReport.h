//===- ScheduleReport.h - Problem files in the schedule report --*- C++ -*-===//
//
// How --morva-schedule describes a scheduled problem of a file for the HTML
// report and the JSON export (scheduling/Report.h): the problem's and its
// operations' `morva.name`s, its class and scheduler by their option names,
// and the bounds of its II.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_PASSES_SCHEDULEREPORT_H
#define SCHEDULING_PASSES_SCHEDULEREPORT_H

#include "ProblemFormat.h"

#include <optional>
#include <string>

namespace morva {
namespace scheduling {

/// The JSON text of the scheduled, verified problem of `instance` for the
/// views of scheduling/Report.h; fails with one error when its bounds or
/// register figure cannot be computed.
mlir::FailureOr<std::string> describeInstance(ProblemInstance &instance,
                                              llvm::StringRef scheduler,
                                              std::optional<float> cycleTime);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_PASSES_SCHEDULEREPORT_H
