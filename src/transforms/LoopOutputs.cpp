//===- LoopOutputs.cpp - The files a loop-scheduling run writes -----------===//

#include "LoopOutputs.h"

#include "scheduling/Report.h"
#include "scheduling/DOTDump.h"

#include "mlir/IR/BuiltinAttributes.h"
#include "mlir/Interfaces/FunctionInterfaces.h"

using namespace mlir;
using namespace morva::scheduling;

// Renders loop schedules as text and hands the texts to up to three collectors, one per requested
// file. The constructor creates a collector for each non-empty file name and pairs it with the
// function that writes the gathered texts. `add` then turns each schedule into a DOT graph, a
// description from `describeLoop`, or both, and passes them on under the anchor operation. JSON
// and HTML share the same descriptions, so a loop is described once even when both are wanted.
static void writeGraphs(llvm::ArrayRef<std::string> graphs,
                        llvm::raw_ostream &os) {
  for (const std::string &graph : graphs)
    os << graph;
}

LoopOutputs::LoopOutputs(const std::string &dotFile,
                         const std::string &reportFile,
                         const std::string &jsonFile) {
  if (!dotFile.empty())
    dot = std::make_unique<OutputCollector>(dotFile, "DOT", writeGraphs,
                                            /*writeWhenEmpty=*/false);
  if (!reportFile.empty())
    report = std::make_unique<OutputCollector>(
        reportFile, "report", writeScheduleHTML, /*writeWhenEmpty=*/true);
  if (!jsonFile.empty())
    json = std::make_unique<OutputCollector>(
        jsonFile, "JSON", writeScheduleJSON, /*writeWhenEmpty=*/true);
}

/// What the report says of `op`: its operation name, for the location a
/// separate label.
static std::string getLabel(Operation *op) {
  return op->getName().getStringRef().str();
}

/// The aliasing note of one memory dependence of the bounding recurrence.
static std::string describeAliasNote(const MemoryDependence &dep) {
  std::string text;
  llvm::raw_string_ostream os(text);
  os << "the memory dependence from " << getLabel(dep.source) << " ("
     << getReportLocation(dep.source->getLoc()) << ") to "
     << getLabel(dep.destination) << " ("
     << getReportLocation(dep.destination->getLoc()) << ")";
  // A distance of 0 is left out: the text then runs straight on to "is on the bounding
  // recurrence".
  if (dep.distance)
    os << " at distance " << dep.distance;
  os << " is on the bounding recurrence only because two memrefs may alias";
  if (dep.separableByNoAlias)
    os << "; distinct-arguments (or llvm.noalias) would remove it";
  return text;
}

static FailureOr<std::string>
describeLoop(const LoopSchedule &schedule, const LoopScheduleOptions &options) {
  ScheduleDescription description;
  // Borrowed, not owned: `schedule` must stay alive until `describeSchedule` returns.
  description.problem = schedule.problem.get();
  Operation *loop = schedule.loop;
  description.name = getLabel(loop);
  if (auto function = loop->getParentOfType<FunctionOpInterface>())
    description.name += " in @" + function.getName().str();
  description.location = getReportLocation(loop->getLoc());
  // The same test decides below whether `cycleTime` is set, so the two must change together.
  description.problemClass =
      options.cycleTime > 0.0 ? "chaining-cyclic" : "modulo";
  description.scheduler = getLoopSchedulerName(options.scheduler).str();
  // The two lists run parallel: entry i of both belongs to the i-th registered operation.
  for (Operation *op : schedule.problem->getOperations()) {
    description.operationNames.push_back(getLabel(op));
    description.operationLocations.push_back(getReportLocation(op->getLoc()));
  }
  if (options.cycleTime > 0.0)
    description.cycleTime = static_cast<float>(options.cycleTime);
  description.bounds = schedule.bounds;
  description.provenOptimal = schedule.provenOptimal;
  description.provenLowerBound = schedule.provenLowerBound;
  for (const MemoryDependence &dep : schedule.aliasNotes)
    description.notes.push_back(describeAliasNote(dep));
  return describeSchedule(description);
}

LogicalResult LoopOutputs::add(Operation *anchor,
                               llvm::ArrayRef<LoopSchedule> schedules,
                               const LoopScheduleOptions &options) {
  Operation *errorOp = schedules.empty() ? anchor : schedules.front().loop;
  bool ok = true;
  if (dot) {
    std::vector<std::string> graphs;
    for (const LoopSchedule &schedule : schedules) {
      // Writes straight into the new element; the stream ends with this iteration, before the next
      // `emplace_back` can move the strings.
      llvm::raw_string_ostream os(graphs.emplace_back());
      dumpAsDOT(*schedule.problem, os);
    }
    // `&=` does not short-circuit, so a file that fails leaves the others still to be attempted.
    ok &= succeeded(dot->add(anchor, std::move(graphs), errorOp));
  }
  if (report || json) {
    std::vector<std::string> texts;
    for (const LoopSchedule &schedule : schedules) {
      FailureOr<std::string> text = describeLoop(schedule, options);
      // Returns before JSON or the report receives any loop of this call, though the DOT graphs
      // have already been added.
      if (failed(text))
        return failure();
      texts.push_back(std::move(*text));
    }
    // JSON takes `texts` before the report moves from it; in the reverse order it would get a
    // moved-from vector.
    if (json)
      ok &= succeeded(json->add(anchor, texts, errorOp));
    if (report)
      ok &= succeeded(report->add(anchor, std::move(texts), errorOp));
  }
  return success(ok);
}
