//===- ModuloReservationTable.cpp - Modulo reservation table --------------===//
//
// The slots of the modulo simplex scheduler; see ModuloReservationTable.h.
//
//===----------------------------------------------------------------------===//

#include "ModuloReservationTable.h"
#include "SchedulerInputChecks.h"

#include <cassert>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

// Limits and resource lists are read from `prob` through a reference on every query and never
// cached, so the problem must outlive the table.
ModuloReservationTable::ModuloReservationTable(SharedOperatorsProblem &prob,
                                               unsigned ii,
                                               ReservationRule rule)
    : prob(prob), ii(ii), rule(rule) {
  assert(ii >= 1 && "slots need an II of at least 1");
}

// Entries may stay as they are because the II-raising path shifts fixed operations by their stage:
// step 5 under II 3 is stage 1, slot 2, and the shifted step 6 under II 4 is slot 2 again.
void ModuloReservationTable::setII(unsigned newII) {
  assert(newII >= 1 && "slots need an II of at least 1");
  ii = newII;
}

void ModuloReservationTable::getReservedTypes(
    Operation *op,
    llvm::SmallVectorImpl<std::pair<Problem::ResourceType, unsigned>> &result)
    const {
  if (rule == ReservationRule::EveryLimitedResourceType) {
    getLimitedResourceTypes(op, prob, result);
    return;
  }
  result.clear();
  std::optional<llvm::SmallVector<Problem::ResourceType>> types =
      prob.getLinkedResourceTypes(op);
  if (!types || types->empty())
    return;
  // A missing limit becomes 0, which `fitsTypes` rejects even for an empty slot, since 0 >= 0.
  result.emplace_back(types->front(),
                      prob.getLimit(types->front()).value_or(0));
}

bool ModuloReservationTable::fitsTypes(
    llvm::ArrayRef<std::pair<Problem::ResourceType, unsigned>> types,
    unsigned slot) const {
  // Without this check an empty list would pass the loop, and `enter` would record a slot with no
  // occupancy behind it.
  if (types.empty())
    return false;
  for (auto [rsrc, limit] : types) {
    unsigned count = 0;
    auto slots = occupancy.find(rsrc);
    if (slots != occupancy.end()) {
      auto users = slots->second.find(slot);
      if (users != slots->second.end())
        count = users->second.size();
    }
    if (count >= limit)
      return false;
  }
  return true;
}

bool ModuloReservationTable::fits(Operation *op, unsigned step) const {
  llvm::SmallVector<std::pair<Problem::ResourceType, unsigned>, 4> types;
  getReservedTypes(op, types);
  return fitsTypes(types, step % ii);
}

LogicalResult ModuloReservationTable::enter(Operation *op, unsigned step) {
  assert(!isEntered(op) && "an operation is entered once");
  llvm::SmallVector<std::pair<Problem::ResourceType, unsigned>, 4> types;
  getReservedTypes(op, types);
  unsigned slot = step % ii;
  // All types are checked before the first insertion, so a failure leaves nothing to undo.
  if (!fitsTypes(types, slot))
    return mlir::failure();
  for (auto [rsrc, limit] : types)
    occupancy[rsrc][slot].insert(op);
  slotOf[op] = slot;
  return mlir::success();
}

void ModuloReservationTable::release(Operation *op) {
  auto entry = slotOf.find(op);
  if (entry == slotOf.end())
    return;
  llvm::SmallVector<std::pair<Problem::ResourceType, unsigned>, 4> types;
  // The types are computed again, not remembered, so the operation's resource types and limits
  // must not change between `enter` and `release`. The slot does come from the record, as the II
  // may have changed since.
  getReservedTypes(op, types);
  // Emptied sets and maps go, so that the table holds entries only for
  // occupied slots, however many steps were tried.
  for (auto [rsrc, limit] : types) {
    auto slots = occupancy.find(rsrc);
    assert(slots != occupancy.end() && "an entered operation has its slot");
    auto users = slots->second.find(entry->second);
    assert(users != slots->second.end() && "an entered operation has its slot");
    users->second.erase(op);
    if (users->second.empty()) {
      slots->second.erase(users);
      if (slots->second.empty())
        occupancy.erase(slots);
    }
  }
  slotOf.erase(entry);
}

unsigned ModuloReservationTable::getNumOccupiedSlots() const {
  unsigned count = 0;
  // An operation that reserves two types adds two to the count. Counting map sizes works because
  // `release` erases emptied sets.
  for (const auto &slots : occupancy)
    count += slots.second.size();
  return count;
}

LogicalResult ModuloReservationTable::rebuild(
    unsigned newII, llvm::ArrayRef<std::pair<Operation *, unsigned>> entries) {
  occupancy.clear();
  slotOf.clear();
  // The II must be set before entering, because `enter` takes the step modulo it: with limit 1,
  // steps 0 and 2 collide in slot 0 under II 2 but fit under II 3.
  setII(newII);
  for (auto [op, step] : entries)
    if (mlir::failed(enter(op, step)))
      return mlir::failure();
  return mlir::success();
}
