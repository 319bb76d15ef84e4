//===- TargetModel.cpp - Operator types of a target, by op name ----------===//
//
// The model's storage. The JSON reader is TargetModelReader.cpp, the
// built-in default DefaultTargetModel.cpp.
//
//===----------------------------------------------------------------------===//

#include "scheduling/IR/TargetModel.h"

#include "llvm/ADT/STLExtras.h"

using namespace morva::scheduling;

// Stores a target's operator types and resources in maps keyed by name, with setters that
// overwrite, lookups that accept unknown names, sorted listings and equality by content. A
// resource is split over two maps: one holds its limit and decides whether it exists, the other
// holds its occupancy only when that is not 1. setResource keeps the two in step.
bool OperatorInfo::operator==(const OperatorInfo &other) const {
  return latency == other.latency && incomingDelay == other.incomingDelay &&
         outgoingDelay == other.outgoingDelay && resources == other.resources;
}

void TargetModel::setOperator(llvm::StringRef opName, OperatorInfo info) {
  operators[opName] = std::move(info);
}

// The result points into the map, so a later setOperator for the same name changes what it refers
// to.
const OperatorInfo *TargetModel::lookupOperator(llvm::StringRef opName) const {
  auto it = operators.find(opName);
  return it == operators.end() ? nullptr : &it->second;
}

void TargetModel::setResource(llvm::StringRef name,
                              std::optional<unsigned> limit,
                              unsigned occupancy) {
  assert(occupancy >= 1 && "a unit is held for at least one step");
  resources[name] = limit;
  // Erasing matters when a resource is set again: going from occupancy 3 to 1 would otherwise
  // still report 3.
  if (occupancy == 1)
    occupancies.erase(name);
  else
    occupancies[name] = occupancy;
}

// An unknown name also yields 1; hasResource tells the cases apart.
unsigned TargetModel::getResourceOccupancy(llvm::StringRef name) const {
  auto it = occupancies.find(name);
  return it == occupancies.end() ? 1 : it->second;
}

bool TargetModel::hasResource(llvm::StringRef name) const {
  return resources.count(name);
}

// Nullopt means either an unknown resource or one stored without a limit.
std::optional<unsigned>
TargetModel::getResourceLimit(llvm::StringRef name) const {
  auto it = resources.find(name);
  return it == resources.end() ? std::nullopt : it->second;
}

/// The keys of a string map, sorted, so that listings do not depend on the
/// map's hashing.
template <typename T>
static llvm::SmallVector<llvm::StringRef>
getSortedKeys(const llvm::StringMap<T> &map) {
  // These references point at the map's own keys, so they must not outlive its entries.
  llvm::SmallVector<llvm::StringRef> keys;
  for (const auto &entry : map)
    keys.push_back(entry.getKey());
  llvm::sort(keys);
  return keys;
}

llvm::SmallVector<llvm::StringRef> TargetModel::getOperatorNames() const {
  return getSortedKeys(operators);
}

llvm::SmallVector<llvm::StringRef> TargetModel::getResourceNames() const {
  return getSortedKeys(resources);
}

bool TargetModel::operator==(const TargetModel &other) const {
  if (operators.size() != other.operators.size() ||
      resources.size() != other.resources.size())
    return false;
  // With equal sizes, finding each name in the other model proves the key sets match, so no
  // reverse pass is needed.
  for (const auto &entry : operators) {
    const OperatorInfo *info = other.lookupOperator(entry.getKey());
    if (!info || *info != entry.second)
      return false;
  }
  for (const auto &entry : resources) {
    auto it = other.resources.find(entry.getKey());
    if (it == other.resources.end() || it->second != entry.second ||
        getResourceOccupancy(entry.getKey()) !=
            other.getResourceOccupancy(entry.getKey()))
      return false;
  }
  return true;
}
