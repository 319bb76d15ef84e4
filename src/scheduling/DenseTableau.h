//===- DenseTableau.h - Dense integer dual simplex tableau ------*- C++ -*-===//
//
// Private to the library and its tests: the reference engine of the simplex
// schedulers (see SimplexEngine.h), the whole tableau as one contiguous
// row-major matrix of `rowCount` x `columnCount` 32-bit integers.
//
// Columns: 0 the constant term, 1 the coefficient of parameter S, 2 the
// coefficient of parameter T, 3 .. columnCount-1 one per non-basic variable.
// Rows: 0 .. objectiveCount-1 the objectives, then the constraint rows. A
// constraint row r holding basic variable x states
// x + sum(row[c] * var(c)) = value(r), with value(r) = row[0] + S * row[1] +
// T * row[2]. The solution is feasible when every constraint row has a
// non-negative value.
//
// T may be raised by the solver when only a larger T repairs a row; cyclic
// schedulers use it as the initiation interval. S is 0 except while
// `scheduleAt` re-solves with a variable fixed.
//
// Arithmetic: every sum and product that the tableau forms is checked; a
// result beyond the int range is reported as an overflow instead of letting
// a wrapped value choose pivots or become a start time.
//
// Terms (beside those of SimplexEngine.h):
//   - ratio test: the choice of the pivot column for a negative row: among
//     its negative entries (any non-zero one when a basic variable is to be
//     fixed), the column whose objective entries divided by the row's entry
//     are lexicographically greatest; fixed variables never enter.
//   - raise of T: a negative row without a pivot column and with a positive
//     T coefficient d is repaired by the least T with row[0] + T * d >= 0.
//   - run of failing steps: the steps from a failed fix's step on at which
//     the fix would fail alike and leave the tableau as it was
//     (`scheduleAt` with `unchangedUntil`).
//
// Method: the dual simplex method (Lemke) on an all-integer tableau, with a
// lexicographic ratio test (Dantzig, Orden and Wolfe) over the objective
// rows, which are thus optimised lexicographically. The constraint rows are
// difference constraints, a network matrix, so every pivot element is +1
// or -1 and the tableau stays integral without cuts. The parameters follow
// the parametric simplex scheduling of Dupont de Dinechin: T is raised
// where a row can be repaired only by it, S carries a fixed step.
//
// Example (the three operations of SimplexEngine.h). Columns (constant, S,
// T, a, b, c); row 0 the objective (0, 0, 0, 0, 0, 1), row 1 the row of
// a -> b (-2, 0, 0, 1, -1, 0), row 2 that of b -> c (-3, 0, 0, 0, 1, -1).
//   1. Row 1 is the first negative row (value -2); the ratio test picks
//      column 4 (b): b becomes basic in row 1, the slack s0 of row 1 takes
//      column 4. Row 2 now reads (-5, 0, 0, 1, 1, -1) in the columns
//      (a, s0, c).
//   2. Row 2 (value -5) pivots with column 5 (c).
//   3. No row is negative: the rows read (-5, 0, 0, 1, 1, 1),
//      (2, 0, 0, -1, -1, 0) and (5, 0, 0, -1, -1, -1) over the columns
//      (a, s0, s1): a = 0 non-basic, b = 2, c = 5, and the objective's
//      constant is minus the start time of c.
// With `-debug-only=morva-dense-tableau` a build with assertions traces
// every pivot, raise of T and fix.
//
// References:
//   - C. E. Lemke, "The dual method of solving the linear programming
//     problem", Naval Research Logistics Quarterly 1, 1954.
//   - G. B. Dantzig, A. Orden, P. Wolfe, "The generalized simplex method for
//     minimizing a linear form under linear inequality restraints", Pacific
//     Journal of Mathematics 5, 1955 (the lexicographic rule).
//   - B. Dupont de Dinechin, "Simplex Scheduling: More than
//     Lifetime-Sensitive Instruction Scheduling", 1994.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_DENSETABLEAU_H
#define SCHEDULING_DENSETABLEAU_H

#include "SimplexEngine.h"
#include "llvm/ADT/DenseMap.h"

#include <cstdint>
#include <vector>

namespace morva {
namespace scheduling {
namespace detail {

class LLVM_LIBRARY_VISIBILITY DenseTableau final : public SimplexEngine {
public:
  /// The tableau of `rows`, with S and T as the rows were built with;
  /// errors go to `errors`. A matrix above `kMaxDenseTableauBytes` is
  /// reported there and not allocated: every solve then fails.
  DenseTableau(const TableauRows &rows, EngineErrors &errors);

  LogicalResult solve() override;
  LogicalResult scheduleAt(unsigned variable, unsigned timeStep) override;
  /// `scheduleAt`, and on failure the last step of the run of steps from
  /// `timeStep` on at which the call, made on the tableau as it was, would
  /// have failed in the same way and left the tableau as it was too:
  /// `unchangedUntil` is `timeStep` itself unless this call has left the
  /// tableau exactly as it found it. A search over steps can pass over the
  /// rest of the run in one move.
  LogicalResult scheduleAt(unsigned variable, unsigned timeStep,
                           unsigned &unchangedUntil);
  FailureOr<unsigned> getStartTime(unsigned variable) override;
  int getT() const override { return T; }

  /// Sets T, as the modulo scheduler does when it raises the II itself.
  void setT(int t) { T = t; }
  /// Whether a solve may raise T. When false, a row that only a larger T
  /// would repair makes the solve fail, and T keeps its value.
  void setCanRaiseT(bool canRaise) { canRaiseT = canRaise; }
  /// `getStartTime` for callers that test `EngineErrors::hasReported`
  /// afterwards: 0 when the value has been reported as an overflow.
  unsigned getStartTimeOrZero(unsigned variable);
  /// Whether `scheduleAt` has fixed start-time variable `variable`.
  bool isFixed(unsigned variable) const {
    return fixedStartTimes.count(variable);
  }

  /// Tableau operations of the modulo scheduler.
  void negateObjectiveRow(unsigned objectiveIndex);
  /// Primal simplex on the objectives; keeps a feasible tableau feasible.
  /// Fails when an objective is unbounded.
  LogicalResult makeDualFeasible();
  /// Moves fixed start-time variable `variable` `amount` steps later, or
  /// back again; a step beyond the tableau's range is reported as an
  /// overflow.
  void shiftFixedVariable(unsigned variable, unsigned amount);
  void unshiftFixedVariable(unsigned variable, unsigned amount);

  /// The lexicographic dual ratio test on `row`.
  std::optional<unsigned> findDualPivotColumn(unsigned row,
                                              bool allowPositive = false);
  /// Entry (`row`, `column`) of the matrix.
  int getEntry(unsigned row, unsigned column) const {
    return matrix[size_t(row) * columnCount + column];
  }

private:
  int *getRowData(unsigned row) {
    return matrix.data() + size_t(row) * columnCount;
  }
  /// The value of tableau row `row`; a value beyond the int range is
  /// reported as an overflow (the result is then 0).
  int getRowValue(unsigned row);
  void pivot(unsigned row, unsigned column);
  /// `pivot` where `columnRows` already lists, in ascending order, every row
  /// with a non-zero entry in `column` (the pivot row may be among them).
  void pivot(unsigned row, unsigned column,
             llvm::ArrayRef<unsigned> columnRows);
  /// Moves fixed variable `variable` by `delta` steps, keeping every row's
  /// term of it in the constant.
  void moveFixedVariable(unsigned variable, int64_t delta);
  LogicalResult scheduleAt(unsigned variable, unsigned timeStep,
                           unsigned *unchangedUntil);
  /// `solve`; given `failedRunEnd`, a failure that raised no T sets it to
  /// the last value of S up to which the solve would pick the same rows,
  /// make the same pivots and fail at the same row (none otherwise).
  LogicalResult solve(std::optional<unsigned> *failedRunEnd);
  /// For a scan of the rows that picks `row` at S = `timeStep`: the last
  /// value of S up to which the scan would pick the same row, the values of
  /// the rows it reads staying within the int range.
  unsigned findSameRowRunEnd(unsigned row, unsigned timeStep);

  EngineErrors &errors;
  int S;
  int T;
  bool canRaiseT = true;
  unsigned rowCount;
  unsigned columnCount;
  unsigned objectiveCount;
  /// Row r occupies entries r * columnCount .. (r + 1) * columnCount - 1.
  std::vector<int> matrix;
  /// Work column of `pivot`; all zeros between pivots.
  llvm::SmallVector<int, 12> scratchColumn;
  /// Entry c - 3: the variable that variable column c holds.
  llvm::SmallVector<unsigned, 12> columnVariables;
  /// Entry r - objectiveCount: the variable that constraint row r holds.
  llvm::SmallVector<unsigned, 12> rowVariables;
  /// Per start-time variable: its column (>= 3) while non-basic, minus its
  /// row while basic.
  llvm::SmallVector<int, 12> variableLocations;
  /// Start-time variables fixed by `scheduleAt`, with their time steps.
  llvm::DenseMap<unsigned, unsigned> fixedStartTimes;
  /// Work lists of `pivot` and `findDualPivotColumn`, kept to avoid
  /// allocating per call: the non-zero columns of the pivot row, the rows
  /// with a non-zero entry in the pivot column, and the best ratio list.
  llvm::SmallVector<unsigned, 12> pivotRowColumns;
  llvm::SmallVector<unsigned, 12> pivotColumnRows;
  llvm::SmallVector<int, 4> bestRatios;
};

/// The largest matrix that a dense tableau allocates: 4 GiB. A larger one
/// is reported as an error on the problem (naming its size and the SDC
/// scheduler, which needs memory linear in the problem) instead of taking
/// the machine's memory.
constexpr uint64_t kMaxDenseTableauBytes = uint64_t(4) << 30;

/// The bytes of the matrix of a dense tableau of `rows`.
LLVM_LIBRARY_VISIBILITY uint64_t getDenseTableauBytes(const TableauRows &rows);

/// The pivots that one solve may make while T stays the same. The
/// lexicographic rule gives no proof against cycling, so the bound turns a
/// cycle into a diagnostic; it grows with the tableau and lies far above the
/// pivot count of any solve that ends.
LLVM_LIBRARY_VISIBILITY uint64_t getPivotLimit(unsigned rowCount,
                                               unsigned columnCount);

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_DENSETABLEAU_H
