//===- ModuloReservationTable.h - Modulo reservation table ------*- C++ -*-===//
//
// Private to the library and its tests: the modulo reservation table of the
// modulo simplex scheduler (ModuloSimplexScheduler.h).
//
// Terms:
//   - step: a time step of the flat schedule, a start time.
//   - slot: a residue of the time axis modulo the II; step t lies in slot
//     t mod II. Under a modulo schedule the operations in one slot overlap
//     in every steady-state iteration, so a slot is what a limit counts.
//   - stage: t div II, the iteration in flight that step t belongs to; the
//     II-raising path shifts every fixed operation by its stage so that it
//     keeps its slot under II + 1.
//   - enter / release: reserve the slot of a step in every reserved
//     resource type of an operation, and give it back.
//
// Example. II 2, one resource type of limit 1 used by a, b, c: entering a
// at step 0 takes slot 0; b fits at step 1 (slot 1) but not at step 2
// (slot 0, taken by a); c then finds no slot free, which is where the
// scheduler raises the II. After `setII(3)` the entries keep slots 0 and 1,
// and c enters at step 2 (slot 2); `rebuild(3, ...)` would instead
// recompute every slot from the steps it is given.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_MODULORESERVATIONTABLE_H
#define SCHEDULING_MODULORESERVATIONTABLE_H

#include "scheduling/Problems.h"
#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Compiler.h"

#include <utility>

namespace morva {
namespace scheduling {
namespace detail {

/// Which resource types of an operation the reservation table reserves.
enum class ReservationRule {
  /// The first type of the operation's list; a type without a limit counts
  /// as limit 0 and admits no operation.
  FirstResourceType,
  /// Every type of the list whose limit is set and not 0, each once
  /// (`getLimitedResourceTypes`); an operation without one is never entered.
  EveryLimitedResourceType,
};

/// The modulo reservation table: for each resource type and each slot (a
/// residue of the time axis modulo the table's II), the operations that
/// occupy an instance of it.
///
/// Invariant: op is in `occupancy[r][s]` exactly when `slotOf[op]` is s and
/// r is a type that op reserves, no set holds more operations than r's
/// limit, and every stored set is non-empty: probing a slot stores nothing.
/// Slots are residues under the II in force when the operation was entered:
/// `setII` does not renumber them, `rebuild` does.
class ModuloReservationTable {
public:
  /// An empty table with II `ii` (at least 1) for the operations of `prob`.
  ModuloReservationTable(SharedOperatorsProblem &prob, unsigned ii,
                         ReservationRule rule);

  unsigned getII() const { return ii; }
  /// Later entries compute their slots under `newII` (at least 1); the
  /// entries already made keep theirs.
  void setII(unsigned newII);

  /// Whether `enter(op, step)` would succeed.
  bool fits(Operation *op, unsigned step) const;
  /// Lets `op`, not yet entered, occupy the slot step mod II in the resource
  /// types it reserves. Fails, recording nothing, when one of them is full
  /// in that slot or when `op` reserves none.
  LogicalResult enter(Operation *op, unsigned step);
  /// Frees the slots that `op` occupies, as recorded when it was entered.
  /// Changes nothing when `op` is not entered.
  void release(Operation *op);
  bool isEntered(Operation *op) const { return slotOf.contains(op); }
  /// The (resource type, slot) pairs that hold operations, each once.
  unsigned getNumOccupiedSlots() const;
  /// Empties the table, sets its II to `newII` and enters every
  /// (operation, step) of `entries` in order. Fails at the first entry that
  /// does not fit; the entries before it stay entered.
  LogicalResult
  rebuild(unsigned newII,
          llvm::ArrayRef<std::pair<Operation *, unsigned>> entries);

private:
  /// The resource types that `op` reserves, with their limits.
  void getReservedTypes(
      Operation *op,
      llvm::SmallVectorImpl<std::pair<Problem::ResourceType, unsigned>> &result)
      const;
  /// Whether every type of `types` has an instance free in `slot`.
  bool
  fitsTypes(llvm::ArrayRef<std::pair<Problem::ResourceType, unsigned>> types,
            unsigned slot) const;

  SharedOperatorsProblem &prob;
  unsigned ii;
  ReservationRule rule;
  llvm::DenseMap<Problem::ResourceType,
                 llvm::DenseMap<unsigned, llvm::SmallPtrSet<Operation *, 4>>>
      occupancy;
  /// The slot of every entered operation, in each type it reserves.
  llvm::DenseMap<Operation *, unsigned> slotOf;
};

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_MODULORESERVATIONTABLE_H
