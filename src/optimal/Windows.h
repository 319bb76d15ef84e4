//===- Windows.h - The time windows of the exact scheduler -----*- C++ -*-===//
//
// Private to libMORVAOptimalModulo: the bounds of the start times that an
// encoding covers. At an II, the window of operation i is [a_i, b_i]:
//   - a_i, the earliest start, is the least solution of the precedence
//     constraints t_j >= t_i + c (c = latency - distance * II) with t >= 0
//     (`computeLongestPaths`); every schedule lies above it.
//   - b_i is the greatest solution of the precedence constraints below an
//     upper bound (`computeLatest`): either U_i of `computeUpperBounds`,
//     which keeps the least schedule of every slot assignment, so that an
//     unsatisfiable encoding proves the II infeasible, or L - latency_i for
//     the schedules of length L or less.
//
//===----------------------------------------------------------------------===//

#ifndef OPTIMAL_WINDOWS_H
#define OPTIMAL_WINDOWS_H

#include "Deadline.h"
#include "ExactLoop.h"

namespace morva {
namespace scheduling {
namespace optimal {

/// Raises `times` to the least solution of t(target) >= t(source) + c at
/// `ii` that is no lower than `times` on entry, by the loop model's
/// longest paths. Fails on a positive cycle, and when `deadline` is given
/// and reached between two rounds.
LogicalResult computeLongestPaths(const Loop &loop, int64_t ii,
                                  llvm::SmallVectorImpl<int64_t> &times,
                                  Deadline *deadline = nullptr);

/// Lowers `times` to the greatest solution of t(source) <= t(target) - c at
/// `ii` that is no higher than `times` on entry, by the loop model's latest
/// times. Fails on a positive cycle, and as `computeLongestPaths` at
/// `deadline`.
LogicalResult computeLatest(const Loop &loop, int64_t ii,
                            llvm::SmallVectorImpl<int64_t> &times,
                            Deadline *deadline = nullptr);

/// The bound U of every start time in the least schedule of every
/// assignment of slots to the limited operations (see the derivation in
/// Windows.cpp). Fails on a positive cycle at `ii`, and at `deadline`.
LogicalResult computeUpperBounds(const Loop &loop, int64_t ii,
                                 llvm::SmallVectorImpl<int64_t> &upper,
                                 Deadline *deadline = nullptr);

/// Sums the window widths b_i - a_i into `literals` (the start-time
/// literals of an encoding) and finds the widest; fails when a window is
/// empty.
LogicalResult countLiterals(llvm::ArrayRef<int64_t> earliest,
                            llvm::ArrayRef<int64_t> latest, int64_t &literals,
                            int64_t &widest);

/// Moves every operation of `times`, a schedule at `ii`, to its least start
/// time that keeps the slot (start time modulo `ii`) of each operation on a
/// limited resource type: the least solution of the precedence constraints
/// with those residues fixed. The resource use per slot depends on those
/// residues alone, so the result is a schedule, pointwise no later than
/// `times` (which solves the same constraints), and so within every window
/// that holds `times`. Returns false, leaving `times`, when the relaxation
/// does not settle within its budget of dependence visits.
bool compactSchedule(const Loop &loop, unsigned ii,
                     llvm::SmallVectorImpl<int64_t> &times);

} // namespace optimal
} // namespace scheduling
} // namespace morva

#endif // OPTIMAL_WINDOWS_H
