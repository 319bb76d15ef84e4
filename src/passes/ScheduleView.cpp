//===- ScheduleView.cpp - Text view of a schedule -----------------------===//

#include "ScheduleView.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallString.h"
#include "llvm/Support/Format.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

using namespace mlir;
using namespace morva::scheduling;

using ResourceType = Problem::ResourceType;

/// The users of `rsrc` per time step, or per slot when `ii` is given.
static ResourceUse getResourceUse(Problem &prob, ResourceType rsrc,
                                  std::optional<unsigned> ii = std::nullopt) {
  if (ii)
    return computeResourceUse(prob, rsrc,
                              [&](unsigned time) { return time % *ii; });
  return computeResourceUse(prob, rsrc, [](unsigned time) { return time; });
}

/// The users of `rsrc` that hold a unit of it in time step `key`, or in
/// slot `key` of II `ii`, each as often as it holds one there, in
/// registration order; with an occupancy of 1 these are the users that
/// start there, as `use` groups them by the same key.
static llvm::SmallVector<Operation *>
getUsersAt(SharedOperatorsProblem &prob, ResourceType rsrc,
           const ResourceUse &use, unsigned key,
           std::optional<unsigned> ii = std::nullopt) {
  unsigned occupancy = prob.getOccupancy(rsrc);
  llvm::SmallVector<Operation *> users;
  if (occupancy == 1) {
    const auto *it =
        llvm::lower_bound(use.groups, key, [&](const auto &group, unsigned k) {
          return (ii ? group.first % *ii : group.first) < k;
        });
    if (it != use.groups.end() && (ii ? it->first % *ii : it->first) == key)
      users.append(it->second.begin(), it->second.end());
    return users;
  }
  for (Operation *op : prob.getOperations()) {
    std::optional<unsigned> start = prob.getStartTime(op);
    std::optional<llvm::SmallVector<ResourceType>> types =
        prob.getLinkedResourceTypes(op);
    if (start && types && llvm::is_contained(*types, rsrc))
      users.append(countHeldUnits(*start, occupancy, key, ii), op);
  }
  return users;
}

/// The limit of `rsrc` as the views show it, with its occupancy when that
/// is not 1.
static std::string describeResource(SharedOperatorsProblem &prob,
                                    ResourceType rsrc);

static std::string joinNames(OperationNamer nameOf,
                             llvm::ArrayRef<Operation *> ops) {
  std::string text;
  for (auto [index, op] : llvm::enumerate(ops)) {
    if (index)
      text += ", ";
    text += nameOf(op);
  }
  return text;
}

static std::string describeLimit(std::optional<unsigned> limit) {
  return limit ? "limit " + std::to_string(*limit) : std::string("no limit");
}

static std::string describeResource(SharedOperatorsProblem &prob,
                                    ResourceType rsrc) {
  std::string text = describeLimit(prob.getLimit(rsrc));
  if (unsigned occupancy = prob.getOccupancy(rsrc); occupancy != 1)
    text += ", held " + std::to_string(occupancy) + " steps";
  return text;
}

/// The view's text of a float: as short as "%g" makes it.
static std::string formatFloat(float value) {
  llvm::SmallString<16> text;
  llvm::raw_svector_ostream(text) << llvm::format("%g", double(value));
  return text.str().str();
}

/// The largest II whose reservation table shows every slot; a larger one
/// shows only the slots that hold an operation, so that the view stays
/// readable and its size follows the problem, not the II.
static constexpr unsigned maxAllSlots = 32;

/// Writes the reservation table of a modulo schedule: one row per resource
/// type, one column per slot (start time modulo II), each cell the users of
/// the resource type that hold a unit of it in the slot (once per unit).
/// Above `maxAllSlots` only the slots in which an operation starts are
/// shown.
static void printReservationTable(SharedOperatorsProblem &prob,
                                  OperationNamer nameOf, unsigned ii,
                                  llvm::raw_ostream &os) {
  SharedOperatorsProblem *shared = &prob;

  // The users of each resource type per slot, for the slots that have any.
  std::vector<ResourceUse> uses;
  std::set<unsigned> columns;
  for (ResourceType rsrc : prob.getResourceTypes()) {
    uses.push_back(getResourceUse(prob, rsrc, ii));
    for (const auto &group : uses.back().groups)
      columns.insert(group.first);
  }
  if (ii <= maxAllSlots)
    for (unsigned slot = 0; slot < ii; ++slot)
      columns.insert(slot);

  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> overloads;
  rows.push_back({"resource type"});
  for (unsigned slot : columns)
    rows.front().push_back("slot " + std::to_string(slot));

  for (auto [rsrc, use] : llvm::zip_equal(prob.getResourceTypes(), uses)) {
    std::optional<unsigned> limit = shared->getLimit(rsrc);
    std::vector<std::string> row;
    row.push_back((rsrc.getAttr().getValue() + " (" +
                   describeResource(prob, rsrc) + ")")
                      .str());
    for (unsigned slot : columns) {
      llvm::SmallVector<Operation *> users =
          getUsersAt(prob, rsrc, use, slot, ii);
      if (users.empty()) {
        row.push_back("-");
        continue;
      }
      row.push_back(joinNames(nameOf, users));
      if (limit && users.size() > *limit)
        overloads.push_back((rsrc.getAttr().getValue() + " in slot " +
                             llvm::Twine(slot) + ": " +
                             llvm::Twine(users.size()) + " operations, " +
                             describeLimit(limit))
                                .str());
    }
    rows.push_back(std::move(row));
  }

  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto &row : rows)
    for (auto [column, cell] : llvm::enumerate(row))
      widths[column] = std::max(widths[column], cell.size());

  os << "  reservation table (resource type x slot";
  if (ii > maxAllSlots)
    os << ", occupied slots of " << ii;
  os << "):\n";
  for (const auto &row : rows) {
    os << "   ";
    for (auto [column, cell] : llvm::enumerate(row)) {
      os << " " << cell;
      if (column + 1 < row.size())
        os.indent(widths[column] - cell.size() + 1);
    }
    os << "\n";
  }
  for (const std::string &overload : overloads)
    os << "  oversubscribed: " << overload << "\n";
}

void morva::scheduling::printScheduleView(Problem &prob,
                                          llvm::StringRef heading,
                                          OperationNamer nameOf,
                                          llvm::raw_ostream &os) {
  auto *cyclic = dynamic_cast<CyclicProblem *>(&prob);
  auto *chaining = dynamic_cast<ChainingProblem *>(&prob);
  auto *shared = dynamic_cast<SharedOperatorsProblem *>(&prob);
  // A modulo problem counts resource use per slot, the others per step.
  bool isModulo = dynamic_cast<ModuloProblem *>(&prob) != nullptr;

  os << heading << "\n";

  std::optional<unsigned> ii;
  if (cyclic) {
    ii = cyclic->getInitiationInterval();
    os << "  II: " << (ii ? std::to_string(*ii) : std::string("not set"))
       << "\n";
  }

  // The operations by start time, each step in registration order.
  std::map<unsigned, llvm::SmallVector<Operation *>> steps;
  llvm::SmallVector<Operation *> unscheduled;
  for (Operation *op : prob.getOperations()) {
    if (std::optional<unsigned> time = prob.getStartTime(op))
      steps[*time].push_back(op);
    else
      unscheduled.push_back(op);
  }

  if (prob.getOperations().empty())
    os << "  no operations\n";

  std::vector<ResourceUse> uses;
  if (shared && !isModulo)
    for (ResourceType rsrc : prob.getResourceTypes())
      uses.push_back(getResourceUse(prob, rsrc));

  size_t stepWidth =
      steps.empty() ? 1 : std::to_string(steps.rbegin()->first).size();
  std::vector<std::string> overloads;
  for (auto &[time, ops] : steps) {
    std::string label = std::to_string(time);
    os << "  step ";
    os.indent(stepWidth - label.size());
    os << label << ":";
    for (auto [index, op] : llvm::enumerate(ops)) {
      os << (index ? ", " : " ") << nameOf(op);
      if (chaining) {
        std::optional<float> z = chaining->getStartTimeInCycle(op);
        os << " (z=" << (z ? formatFloat(*z) : std::string("?")) << ")";
      }
    }
    os << "\n";

    // A modulo schedule shows its resource use per slot instead.
    if (!shared || isModulo)
      continue;
    for (auto [rsrc, use] : llvm::zip_equal(prob.getResourceTypes(), uses)) {
      llvm::SmallVector<Operation *> users =
          getUsersAt(*shared, rsrc, use, time);
      if (users.empty())
        continue;
      std::optional<unsigned> limit = shared->getLimit(rsrc);
      os.indent(9 + stepWidth)
          << rsrc.getAttr().getValue() << ": " << joinNames(nameOf, users)
          << " ("
          << (limit
                  ? std::to_string(users.size()) + " of " + describeLimit(limit)
                  : describeLimit(limit))
          << ")\n";
      if (limit && users.size() > *limit)
        overloads.push_back((rsrc.getAttr().getValue() + " in step " +
                             llvm::Twine(time) + ": " +
                             llvm::Twine(users.size()) + " operations, " +
                             describeLimit(limit))
                                .str());
    }
  }
  for (const std::string &overload : overloads)
    os << "  oversubscribed: " << overload << "\n";

  if (!unscheduled.empty())
    os << "  not scheduled: " << joinNames(nameOf, unscheduled) << "\n";

  if (isModulo && !prob.getResourceTypes().empty()) {
    if (ii && *ii > 0)
      printReservationTable(*shared, nameOf, *ii, os);
    else
      os << "  reservation table: needs an II of at least 1\n";
  }
}

void morva::scheduling::printScheduleView(ProblemInstance &instance,
                                          llvm::raw_ostream &os) {
  std::string heading = "problem " + instance.getDisplayName() + " (" +
                        getProblemClassName(instance.getClass()).str() + ")";
  printScheduleView(
      instance.getProblem(), heading,
      [&](Operation *op) { return instance.getOperationName(op); }, os);
}
