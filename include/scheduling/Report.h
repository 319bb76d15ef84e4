//===- Report.h - Schedules as JSON and as an HTML report -------*- C++ -*-===//
//
// Two views of scheduled problems for people and for their tools:
//
//   - the JSON export, one object per schedule: its class, scheduler,
//     initiation interval and the bounds that explain it, the schedule
//     length, the register figure (Lifetimes.h), the resource types with
//     their limits, and per operation its start time, stage, slot, start
//     time in cycle and resources, per dependence its ends and distance;
//     docs/schedule-report.md describes every field;
//   - the HTML report, one self-contained page (inline CSS, script and SVG;
//     nothing fetched) that holds the same JSON and draws from it, per
//     schedule: a summary, a chart of operations over time steps, the
//     reservation table of the II's slots, the values alive per slot and
//     the bounding recurrence highlighted; an operation's dependences show
//     on hover or selection.
//
// A schedule is described once (`describeSchedule`) into its JSON text; the
// documents are written from a list of such texts, so that a pass can gather
// the schedules of a whole run (OutputCollector.h) before writing them.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_REPORT_H
#define SCHEDULING_REPORT_H

#include "scheduling/Explanation.h"
#include "scheduling/Export.h"
#include "scheduling/Problems.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/Support/raw_ostream.h"

#include <optional>
#include <string>
#include <vector>

namespace morva {
namespace scheduling {

/// One scheduled problem as the views show it. The problem must hold a
/// schedule (start times, and an II for the cyclic classes) that verifies.
struct ScheduleDescription {
  Problem *problem = nullptr;
  /// The schedule's title: a problem's name, a loop's operation name.
  std::string name;
  /// Where it stands in the source, `file:line`; empty when unknown.
  std::string location;
  /// The problem class and the scheduler, by their option names.
  std::string problemClass;
  std::string scheduler;
  /// Each operation's label and source location, in registration order;
  /// an operation without a label is shown by its MLIR operation name.
  std::vector<std::string> operationNames;
  std::vector<std::string> operationLocations;
  /// The cycle time of a chaining schedule, which places the operations
  /// within their time step.
  std::optional<float> cycleTime;
  /// The bounds of the II (Explanation.h) of a cyclic schedule.
  std::optional<IIBounds> bounds;
  /// Whether the II is proven least, and below which II every II is proven
  /// infeasible, where the scheduler tells.
  std::optional<bool> provenOptimal;
  std::optional<unsigned> provenLowerBound;
  /// Further remarks shown under the summary, such as aliasing notes.
  std::vector<std::string> notes;
};

/// The JSON object of one schedule (an element of "schedules" in
/// docs/schedule-report.md), as compact text. Fails only when the register
/// figure cannot be computed, with the error of `computeMaxLive`.
MORVA_EXPORT mlir::FailureOr<std::string>
describeSchedule(const ScheduleDescription &description);

/// Writes the JSON document holding `schedules`, texts of
/// `describeSchedule`, in the order given.
MORVA_EXPORT void writeScheduleJSON(llvm::ArrayRef<std::string> schedules,
                                    llvm::raw_ostream &os);

/// Writes the HTML report holding `schedules`, texts of `describeSchedule`,
/// in the order given.
MORVA_EXPORT void writeScheduleHTML(llvm::ArrayRef<std::string> schedules,
                                    llvm::raw_ostream &os);

/// The label of `loc` for a report: `file:line` of the file-line location
/// it holds (the file without its directories), or empty.
MORVA_EXPORT std::string getReportLocation(mlir::Location loc);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_REPORT_H
