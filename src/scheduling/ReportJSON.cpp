//===- ReportJSON.cpp - Schedules as JSON ---------------------------------===//
//
// The JSON export of docs/schedule-report.md. Every figure is read from the
// problem through its public accessors, so the export shows exactly what the
// problem holds; operations and dependences refer to operations by their
// position in registration order. Object keys are written sorted (llvm::json
// does), so the text is deterministic.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Report.h"

#include "scheduling/Lifetimes.h"

#include "LoopModel.h"
#include "ProblemInternals.h"

#include "mlir/IR/Location.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/Support/JSON.h"
#include "llvm/Support/Path.h"

using namespace mlir;
using namespace morva::scheduling;
namespace json = llvm::json;

/// A string value from any bytes: names come from user files, and the JSON
/// library wants UTF-8.
static json::Value text(llvm::StringRef s) {
  // json::Value built from a StringRef keeps only a reference to its bytes, so the valid case goes
  // through an owned std::string. In the other case fixUTF8 returns a new string with each invalid
  // sequence replaced by the Unicode replacement character, so a badly encoded name is altered and
  // never drops the entry.
  return json::isUTF8(s) ? json::Value(s.str()) : json::Value(json::fixUTF8(s));
}

/// At most this many slots are listed one by one in "livePerSlot"; the runs
/// of "liveSegments" hold every II.
static constexpr unsigned maxListedSlots = 4096;

// Reduces a location to "file:line", without directory or column: /a/b/loop.mlir:12:5 becomes
// "loop.mlir:12". Wrapping locations are unwrapped by recursion until a file position turns up. An
// empty string means that none was found, which the fused case below relies on to go on searching.
std::string morva::scheduling::getReportLocation(Location loc) {
  if (auto fileLoc = dyn_cast<FileLineColLoc>(loc))
    return (llvm::sys::path::filename(fileLoc.getFilename().getValue()) +
            ":" + llvm::Twine(fileLoc.getLine()))
        .str();
  // The name itself is dropped; only the position it wraps is of use here.
  if (auto nameLoc = dyn_cast<NameLoc>(loc))
    return getReportLocation(nameLoc.getChildLoc());
  // Follows the callee, so the result points at the code inside the called function and not at the
  // place of the call.
  if (auto callLoc = dyn_cast<CallSiteLoc>(loc))
    return getReportLocation(callLoc.getCallee());
  // The parts are tried in their stored order and the first one that yields a position wins; later
  // ones are ignored.
  if (auto fused = dyn_cast<FusedLoc>(loc))
    for (Location inner : fused.getLocations()) {
      std::string found = getReportLocation(inner);
      if (!found.empty())
        return found;
    }
  return "";
}

// Builds one JSON object for a scheduled problem and returns it as text. Facts that are absent are
// left out as keys instead of being written as null, so a reader must test for presence. The only
// failure is that of computeMaxLive in section 5; a problem that is not cyclic, or has no
// initiation interval, never reaches it.
FailureOr<std::string>
morva::scheduling::describeSchedule(const ScheduleDescription &description) {
  Problem &prob = *description.problem;
  // Each cast gives null when the problem lacks that aspect. The sections below test these
  // pointers to decide which keys apply, and one problem may pass several of the casts.
  auto *cyclic = dynamic_cast<CyclicProblem *>(&prob);
  auto *shared = dynamic_cast<SharedOperatorsProblem *>(&prob);
  auto *chaining = dynamic_cast<ChainingProblem *>(&prob);
  std::optional<unsigned> ii =
      cyclic ? cyclic->getInitiationInterval() : std::nullopt;

  // Operations by their index in the problem's loop model.
  detail::LoopModel model = detail::LoopModel::build(prob);
  // Needed where the bounds and lifetimes name operations by pointer. The model's dependences
  // already carry indices and skip this lookup.
  auto indexOf = [&](Operation *op) {
    return detail::ProblemInternals::lookupOperationIndex(prob, op);
  };

  json::Object schedule;
  schedule["name"] = text(description.name);
  if (!description.location.empty())
    schedule["location"] = text(description.location);
  schedule["class"] = text(description.problemClass);
  schedule["scheduler"] = text(description.scheduler);
  if (ii)
    schedule["ii"] = *ii;
  if (description.cycleTime)
    schedule["cycleTime"] = double(*description.cycleTime);

  // 1. Operator and resource types.
  json::Array operatorTypes;
  for (Problem::OperatorType opr : prob.getOperatorTypes()) {
    json::Object type{{"name", text(opr.getAttr().getValue())}};
    // A type without a latency has no such key here, while section 2 counts the latency of its
    // operations as 0 when it computes their end.
    if (std::optional<unsigned> latency = prob.getLatency(opr))
      type["latency"] = *latency;
    if (chaining) {
      // Widening float to double is exact, so the text shows the stored binary value: a delay of
      // 0.1f prints as 0.10000000149011612.
      if (std::optional<float> delay = chaining->getIncomingDelay(opr))
        type["incomingDelay"] = double(*delay);
      if (std::optional<float> delay = chaining->getOutgoingDelay(opr))
        type["outgoingDelay"] = double(*delay);
    }
    operatorTypes.push_back(std::move(type));
  }
  schedule["operatorTypes"] = std::move(operatorTypes);
  json::Array resources;
  for (Problem::ResourceType rsrc : prob.getResourceTypes()) {
    json::Object type{{"name", text(rsrc.getAttr().getValue())}};
    if (shared)
      if (std::optional<unsigned> limit = shared->getLimit(rsrc))
        type["limit"] = *limit;
    resources.push_back(std::move(type));
  }
  schedule["resources"] = std::move(resources);

  // 2. Operations: start, end, stage and slot, resources.
  uint64_t length = 0;
  json::Array operations;
  // The index i is the "id" that dependences, bounds and lifetimes refer to. The names and
  // locations of the description are matched by the same index, so they must follow registration
  // order too.
  for (auto [i, op] : llvm::enumerate(prob.getOperations())) {
    json::Object entry{{"id", int64_t(i)},
                       {"op", text(op->getName().getStringRef())}};
    // Both lists may be shorter than the operations or hold empty entries. A missing name falls
    // back to the operation's own name, a missing location drops the key.
    entry["name"] = text(i < description.operationNames.size() &&
                                 !description.operationNames[i].empty()
                             ? description.operationNames[i]
                             : op->getName().getStringRef().str());
    if (i < description.operationLocations.size() &&
        !description.operationLocations[i].empty())
      entry["location"] = text(description.operationLocations[i]);
    std::optional<Problem::OperatorType> opr = prob.getLinkedOperatorType(op);
    if (opr)
      entry["operatorType"] = text(opr->getAttr().getValue());
    // Stays 0 without an operator type or latency, so such an operation ends at the step where it
    // starts.
    unsigned latency = 0;
    if (opr)
      if (std::optional<unsigned> value = prob.getLatency(*opr)) {
        latency = *value;
        entry["latency"] = latency;
      }
    if (std::optional<unsigned> start = prob.getStartTime(op)) {
      entry["start"] = *start;
      // Added in 64 bits, since a start near the top of the unsigned range would wrap: 4294967295
      // + 1 must give 4294967296, not 0.
      uint64_t end = uint64_t(*start) + latency;
      entry["end"] = end;
      // The largest end over the operations that have a start time; with none scheduled the length
      // remains 0.
      length = std::max(length, end);
      // The test for a positive interval guards the division. With an II of 3, a start of 7 gives
      // stage 2 and slot 1.
      if (ii && *ii > 0) {
        entry["stage"] = *start / *ii;
        entry["slot"] = *start % *ii;
      }
    }
    if (chaining)
      if (std::optional<float> inCycle = chaining->getStartTimeInCycle(op))
        entry["startInCycle"] = double(*inCycle);
    json::Array uses;
    if (auto linked = prob.getLinkedResourceTypes(op))
      for (Problem::ResourceType rsrc : *linked)
        uses.push_back(text(rsrc.getAttr().getValue()));
    // Written even when empty, unlike the optional keys around it.
    entry["resources"] = std::move(uses);
    operations.push_back(std::move(entry));
  }
  schedule["operations"] = std::move(operations);
  schedule["length"] = length;

  // 3. Dependences, by destination in registration order; those from
  //    outside the problem (block arguments) are left out.
  json::Array dependences;
  for (const detail::LoopModel::Dependence &dep : model.dependences) {
    json::Object edge{{"from", int64_t(dep.source)},
                      {"to", int64_t(dep.target)},
                      {"auxiliary", dep.isAuxiliary()}};
    // Left out for acyclic problems, so a missing distance differs from a distance of 0.
    if (cyclic)
      edge["distance"] = dep.distance;
    dependences.push_back(std::move(edge));
  }
  schedule["dependences"] = std::move(dependences);

  // 4. Bounds and what the scheduler proved.
  if (const std::optional<IIBounds> &bounds = description.bounds) {
    json::Object entry{{"mii", bounds->mii},
                       {"recurrenceMII", bounds->recurrenceMII},
                       {"resourceMII", bounds->resourceMII}};
    if (const std::optional<RecurrenceBound> &cycle = bounds->recurrence) {
      json::Array members;
      for (Operation *op : cycle->operations)
        if (std::optional<unsigned> i = indexOf(op))
          members.push_back(int64_t(*i));
      json::Array steps;
      for (const RecurrenceStep &step : cycle->steps) {
        Operation *from = step.dependence.getSource();
        Operation *to = step.dependence.getDestination();
        std::optional<unsigned> fromIndex = indexOf(from);
        std::optional<unsigned> toIndex = indexOf(to);
        // A step is kept only when both ends are registered operations, because an edge needs two
        // valid ids. The latency and distance sums below come from the bound itself and are not
        // recomputed from the steps written.
        if (fromIndex && toIndex)
          steps.push_back(json::Object{{"from", int64_t(*fromIndex)},
                                       {"to", int64_t(*toIndex)},
                                       {"distance", step.distance}});
      }
      entry["recurrence"] =
          json::Object{{"operations", std::move(members)},
                       {"steps", std::move(steps)},
                       {"latency", cycle->latencySum},
                       {"distance", cycle->distanceSum},
                       {"bound", cycle->bound}};
    }
    if (const std::optional<ResourceBound> &resource = bounds->resource) {
      json::Object object{{"name", text(resource->type.getAttr().getValue())},
                          {"uses", resource->uses},
                          {"limit", resource->limit},
                          {"bound", resource->bound}};
      // Only where it matters, so that pipelined units read as before.
      if (resource->occupancy > 1)
        object["occupancy"] = resource->occupancy;
      entry["resource"] = std::move(object);
    }
    schedule["bounds"] = std::move(entry);
  }
  // Tests whether a value is present, not what it is, so a held false is still exported.
  if (description.provenOptimal)
    schedule["provenOptimal"] = *description.provenOptimal;
  if (description.provenLowerBound)
    schedule["provenLowerBound"] = *description.provenLowerBound;
  if (!description.notes.empty()) {
    json::Array notes;
    for (const std::string &note : description.notes)
      notes.push_back(text(note));
    schedule["notes"] = std::move(notes);
  }

  // 5. The register figure of a cyclic schedule.
  if (cyclic && ii) {
    FailureOr<LiveValues> live = computeMaxLive(*cyclic);
    // Gives up the whole object, including the sections already built, so a caller never gets a
    // cyclic schedule without its register figure.
    if (failed(live))
      return failure();
    schedule["maxLive"] = live->maxLive;
    json::Array segments;
    for (const LiveSegment &segment : live->perSlot)
      segments.push_back(json::Object{{"firstSlot", segment.firstSlot},
                                      {"count", segment.count}});
    schedule["liveSegments"] = std::move(segments);
    // Keeps the text from growing with a huge II: at 4096 each slot is listed, at 4097 the key is
    // missing and a reader has to expand the segments.
    if (*ii <= maxListedSlots) {
      json::Array perSlot;
      for (unsigned slot = 0; slot < *ii; ++slot)
        perSlot.push_back(live->getLiveInSlot(slot));
      schedule["livePerSlot"] = std::move(perSlot);
    }
    json::Array lifetimes;
    // The cast requires each live value to be an operation result; a block argument would trip its
    // assertion.
    for (const ValueLifetime &lifetime : live->lifetimes)
      lifetimes.push_back(
          json::Object{{"producer",
                        int64_t(indexOf(lifetime.producer).value_or(0))},
                       {"result", int64_t(cast<OpResult>(lifetime.value)
                                              .getResultNumber())},
                       {"begin", lifetime.begin},
                       {"end", lifetime.end}});
    schedule["lifetimes"] = std::move(lifetimes);
  }

  std::string result;
  llvm::raw_string_ostream os(result);
  // Printed in compact form, with line breaks inside strings escaped, so the object takes exactly
  // one line.
  os << json::Value(std::move(schedule));
  return result;
}

// Wraps finished objects in the report's envelope. The strings are pasted in as they are, neither
// parsed nor escaped, so each must already be a complete JSON value such as describeSchedule
// returns.
void morva::scheduling::writeScheduleJSON(llvm::ArrayRef<std::string> schedules,
                                          llvm::raw_ostream &os) {
  os << "{\"format\":\"morva-schedule-report\",\"version\":1,\"schedules\":[";
  // The separator goes before each entry, which avoids a trailing comma: two schedules A and B
  // give "A,", a line break and "B". An empty list still yields a valid document with an empty
  // array.
  for (auto [i, schedule] : llvm::enumerate(schedules))
    os << (i ? ",\n" : "\n") << schedule;
  os << "\n]}\n";
}
