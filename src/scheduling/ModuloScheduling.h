//===- ModuloScheduling.h - Parts of the modulo scheduler -------*- C++ -*-===//
//
// Private to the library and its tests: the modulo reservation table of the
// modulo simplex scheduler, a trace of what one call of the scheduler did,
// and the entry point that fills it in.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_MODULOSCHEDULING_H
#define SCHEDULING_MODULOSCHEDULING_H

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
  bool fitsTypes(
      llvm::ArrayRef<std::pair<Problem::ResourceType, unsigned>> types,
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

/// What one call of the modulo scheduler did, for the tests.
struct ModuloTrace {
  /// Whether the schedule of the plain rule was returned.
  bool plainRuleReturned = false;
  /// Runs of the full rule, the last one included.
  unsigned runs = 0;
  /// Runs of the full rule that were given up for a fresh one.
  unsigned abandonedRuns = 0;
  /// Whether the last run, with its simpler rule, was needed.
  bool lastResort = false;
  /// Raises of the II by the II-raising path of the full rule.
  unsigned placementRaises = 0;
  /// Rebuilds of the table of the full rule after a solve raised T on its
  /// own during the placement.
  unsigned tableRebuilds = 0;
  /// Schedules of any rule that the quiet verification rejected.
  unsigned rejectedSchedules = 0;
  /// Candidate steps of the placement, all runs and rules together: slots
  /// probed in the table, and fixes tried in the tableau (each a re-solve).
  unsigned slotProbes = 0;
  unsigned candidateFixes = 0;
};

/// Which rules the modulo scheduler may use.
enum class ModuloRules {
  /// The plain rule, and the full one where the plain rule fails.
  PlainFirst,
  /// Only the full rule and its last run.
  FullOnly,
};

/// How the placement walks the candidate steps of an operation.
enum class CandidateSearch {
  /// Passes over a run of steps at which a fix would fail without changing
  /// anything in one move.
  PassOverUnchangedFailures,
  /// Tries the fix at every step whose slot has room; the same schedules,
  /// at a cost that grows with the II.
  EveryStep,
};

/// `scheduleSimplex` for a modulo problem, with a choice of rules and of
/// candidate search, and a trace of what it did.
LogicalResult scheduleSimplex(
    ModuloProblem &prob, Operation *lastOp, ModuloRules rules,
    ModuloTrace *trace,
    CandidateSearch search = CandidateSearch::PassOverUnchangedFailures);

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_MODULOSCHEDULING_H
