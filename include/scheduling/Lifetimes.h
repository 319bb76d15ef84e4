//===- Lifetimes.h - Value lifetimes of a modulo schedule -------*- C++ -*-===//
//
// How many registers a pipelined loop body needs. In a modulo schedule with
// initiation interval II, a new iteration starts every II time steps, so the
// values of several iterations are alive at once. Terms:
//
//   - a *value* is a result of an operation of the problem that another
//     operation of the problem reads through a def-use dependence
//     (auxiliary dependences order operations but carry no value);
//   - its *lifetime* runs from the time step at which its producer's result
//     is ready, start + latency, to the latest time step at which one of its
//     consumers reads it, start + distance * II, counted in the producer's
//     iteration. The value occupies a register in the time steps
//     [begin, end); a value read in the step it becomes ready (chaining)
//     occupies none;
//   - the *steady state* is the part of the loop's execution in which every
//     iteration that overlaps is running: there, time step t of the loop is
//     slot t mod II of every iteration alike, and the values alive in slot s
//     are the copies, from all overlapping iterations, whose lifetime covers
//     a time step congruent to s. A lifetime of length L covers each slot
//     floor(L / II) times and L mod II slots once more, starting at
//     begin mod II;
//   - *MaxLive* is the largest number of values alive in one slot: the
//     number of registers the loop needs when each copy of a value holds one
//     register for its lifetime (the classic register-pressure measure of
//     modulo scheduling; Rau, "Iterative modulo scheduling", 1994).
//
// Example: a load with latency 1 at step 0 feeding an add at step 3, II 2.
// The value lives in steps [1, 3): slot 1 then slot 0, so each slot holds one
// copy and MaxLive is 1. With the add at step 4 the lifetime [1, 4) covers
// slot 1 twice (steps 1 and 3) and MaxLive is 2.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_LIFETIMES_H
#define SCHEDULING_LIFETIMES_H

#include "scheduling/Export.h"
#include "scheduling/Problems.h"

#include <cstdint>

namespace morva {
namespace scheduling {

using mlir::FailureOr;

/// The lifetime of one value: time steps [begin, end) of the producer's
/// iteration. Computed in 64 bits, since distance * II may exceed 32.
struct ValueLifetime {
  mlir::Value value;
  Operation *producer;
  uint64_t begin;
  uint64_t end;

  uint64_t getLength() const { return end > begin ? end - begin : 0; }
};

/// A run of slots with the same number of live values: the slots from
/// `firstSlot` up to the next segment's first slot (or the II for the last
/// segment) each hold `count` values.
struct LiveSegment {
  unsigned firstSlot;
  uint64_t count;
};

/// The register figure of a scheduled cyclic problem.
struct MORVA_EXPORT LiveValues {
  /// Every value, by its producer in registration order, then result order.
  llvm::SmallVector<ValueLifetime> lifetimes;
  /// The values alive per slot of the steady state, as runs over slots
  /// 0 .. II-1 in increasing order; the first run starts at slot 0. Runs,
  /// not one entry per slot, so that a huge II costs no memory.
  llvm::SmallVector<LiveSegment> perSlot;
  /// The largest count of `perSlot`.
  uint64_t maxLive = 0;

  /// The number of values alive in `slot` (less than the II).
  uint64_t getLiveInSlot(unsigned slot) const;
};

/// Computes the lifetimes of the values of `prob` and the values alive per
/// slot of its steady state, and their maximum, MaxLive. Expects a solution:
/// an initiation interval of at least 1, a start time for every operation and
/// a latency for every linked operator type; otherwise it fails with
/// "cannot count live values without a schedule" on the containing
/// operation. Runs in O(V log V) for V values.
MORVA_EXPORT FailureOr<LiveValues> computeMaxLive(CyclicProblem &prob);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_LIFETIMES_H
