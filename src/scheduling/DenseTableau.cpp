//===- DenseTableau.cpp - Dense integer dual simplex tableau --------------===//
//
// Work: the ratio test and the pivot skip zero entries. A pivot visits each
// row once to read its entry in the pivot column, and updates only the rows
// with a non-zero there, only in the columns where the pivot row is non-zero;
// the skipped additions are additions of 0, so the tableau is exactly the one
// that the dense update gives.
//
//===----------------------------------------------------------------------===//

#include "DenseTableau.h"

#include "llvm/Support/Debug.h"

#include <algorithm>
#include <cassert>
#include <climits>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

#define DEBUG_TYPE "morva-dense-tableau"

uint64_t morva::scheduling::detail::getPivotLimit(unsigned rowCount,
                                                  unsigned columnCount) {
  return std::max<uint64_t>(uint64_t(1) << 24,
                            uint64_t(16) * rowCount * columnCount);
}

/// How many rows ahead the scans of one column over every row prefetch their
/// entry: such a scan strides by a whole row and touches one cache line per
/// row, which the processor does not foresee. The prefetch changes no value.
static constexpr unsigned prefetchDistance = 16;

/// acc += factor * value, false when the product or the sum leaves the int
/// range (acc is then unspecified).
static bool addProduct(int &acc, int factor, int value) {
  int product;
  if (__builtin_mul_overflow(factor, value, &product))
    return false;
  return !__builtin_add_overflow(acc, product, &acc);
}

uint64_t
morva::scheduling::detail::getDenseTableauBytes(const TableauRows &rows) {
  return uint64_t(rows.rowCount) * rows.columnCount * sizeof(int);
}

/// `bytes` in MiB, rounded up.
static uint64_t toMiB(uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

DenseTableau::DenseTableau(const TableauRows &rows, EngineErrors &errors)
    : errors(errors), S(rows.s), T(rows.t), rowCount(rows.rowCount),
      columnCount(rows.columnCount), objectiveCount(rows.objectiveCount) {
  // A tableau above the limit is reported instead of allocated; the
  // objectives alone stand in for it, a consistent tableau on which every
  // solve fails at once since an error is reported.
  uint64_t bytes = getDenseTableauBytes(rows);
  if (bytes > kMaxDenseTableauBytes) {
    errors.report(llvm::Twine("the simplex tableau of this problem would "
                              "take ") +
                  llvm::Twine(toMiB(bytes)) + " MiB (" +
                  llvm::Twine(rows.rowCount) + " rows x " +
                  llvm::Twine(rows.columnCount) +
                  " columns), above its limit of " +
                  llvm::Twine(toMiB(kMaxDenseTableauBytes)) +
                  " MiB; scheduler=sdc schedules problems of this size");
    rowCount = objectiveCount;
  }
  matrix.assign(size_t(rowCount) * columnCount, 0);
  for (unsigned row = 0; row < rowCount; ++row)
    for (auto [column, value] : rows.getRow(row))
      getRowData(row)[column] = value;
  scratchColumn.assign(rowCount, 0);
  for (unsigned i = 0; i < rows.numVariables; ++i) {
    columnVariables.push_back(i);
    variableLocations.push_back(int(i) + 3);
  }
  for (unsigned row = objectiveCount; row < rowCount; ++row)
    rowVariables.push_back(rows.numVariables + row - objectiveCount);
}

//===----------------------------------------------------------------------===//
// Solving
//===----------------------------------------------------------------------===//

int DenseTableau::getRowValue(unsigned row) {
  const int *entries = getRowData(row);
  int64_t value =
      int64_t(entries[0]) + int64_t(S) * entries[1] + int64_t(T) * entries[2];
  if (value < INT_MIN || value > INT_MAX) {
    errors.reportOverflow();
    return 0;
  }
  return int(value);
}

LogicalResult DenseTableau::solve() { return solve(nullptr); }

LogicalResult DenseTableau::solve(std::optional<unsigned> *failedRunEnd) {
  const uint64_t pivotLimit = getPivotLimit(rowCount, columnCount);
  uint64_t pivotsAtThisT = 0;
  bool raisedT = false;
  unsigned runEnd = unsigned(INT_MAX);
  if (failedRunEnd)
    failedRunEnd->reset();

  while (true) {
    if (errors.hasReported())
      return mlir::failure();
    if (objectiveCount >= rowCount)
      return mlir::success();

    // The lowest-numbered constraint row with a negative value; every row is
    // scanned again after each pivot and each raise of T.
    std::optional<unsigned> pivotRow;
    for (unsigned row = objectiveCount; row < rowCount; ++row) {
      int value = getRowValue(row);
      if (errors.hasReported())
        return mlir::failure();
      if (value < 0) {
        pivotRow = row;
        break;
      }
    }
    if (!pivotRow)
      return mlir::success();
    if (failedRunEnd && !raisedT)
      runEnd = std::min(runEnd, findSameRowRunEnd(*pivotRow, unsigned(S)));

    if (std::optional<unsigned> column = findDualPivotColumn(*pivotRow)) {
      if (++pivotsAtThisT > pivotLimit) {
        errors.report(llvm::Twine("simplex solver made more than ") +
                      llvm::Twine(pivotLimit) +
                      " pivots without reaching a solution");
        return mlir::failure();
      }
      LLVM_DEBUG(llvm::dbgs() << "pivot on row " << *pivotRow << " (value "
                              << getRowValue(*pivotRow) << ", variable "
                              << rowVariables[*pivotRow - objectiveCount]
                              << ") and column " << *column << " (variable "
                              << columnVariables[*column - 3] << ")\n");
      pivot(*pivotRow, *column);
      continue;
    }
    if (errors.hasReported())
      return mlir::failure();
    if (failedRunEnd && !raisedT)
      *failedRunEnd = runEnd;

    // No pivot repairs the row: only a larger T can, if its coefficient is
    // positive. ~row[0] / d + 1 is the smallest T with row[0] + T * d >= 0
    // for a negative constant; the S term plays no part.
    const int *entries = getRowData(*pivotRow);
    int coefficient = entries[2];
    if (coefficient <= 0 || !canRaiseT) {
      LLVM_DEBUG(llvm::dbgs() << "row " << *pivotRow
                              << " has no pivot and no raise of T: fail\n");
      return mlir::failure();
    }
    int quotient = (~entries[0]) / coefficient;
    if (quotient < T) {
      LLVM_DEBUG(llvm::dbgs() << "row " << *pivotRow << " needs T <= " << T
                              << " already: fail\n");
      return mlir::failure();
    }
    if (quotient == INT_MAX) {
      errors.reportOverflow();
      return mlir::failure();
    }
    LLVM_DEBUG(llvm::dbgs() << "row " << *pivotRow << " has no pivot: raise T "
                            << T << " -> " << quotient + 1 << "\n");
    T = quotient + 1;
    pivotsAtThisT = 0;
    raisedT = true;
    if (failedRunEnd)
      failedRunEnd->reset();
  }
}

std::optional<unsigned> DenseTableau::findDualPivotColumn(unsigned row,
                                                          bool allowPositive) {
  if (errors.hasReported())
    return std::nullopt;

  // ratio(j, c) = tableau[j][c] / e, truncated toward zero; only
  // INT_MIN / -1 leaves the int range.
  auto getRatio = [&](unsigned objective, unsigned column, int element,
                      int &ratio) {
    int entry = getEntry(objective, column);
    if (entry == INT_MIN && element == -1) {
      errors.reportOverflow();
      return false;
    }
    ratio = entry / element;
    return true;
  };

  const int *entries = getRowData(row);
  bestRatios.assign(objectiveCount, INT_MIN);
  std::optional<unsigned> chosen;
  for (unsigned column = 3; column < columnCount; ++column) {
    int element = entries[column];
    if (!(element < 0 || (allowPositive && element != 0)))
      continue;
    if (fixedStartTimes.count(columnVariables[column - 3]))
      continue;

    // Lexicographic comparison with the best list: the first differing
    // position decides; an equal list is not greater.
    bool greater = false;
    for (unsigned objective = 0; objective < objectiveCount; ++objective) {
      int ratio;
      if (!getRatio(objective, column, element, ratio))
        return std::nullopt;
      if (ratio != bestRatios[objective]) {
        greater = ratio > bestRatios[objective];
        break;
      }
    }
    if (!greater)
      continue;
    for (unsigned objective = 0; objective < objectiveCount; ++objective)
      if (!getRatio(objective, column, element, bestRatios[objective]))
        return std::nullopt;
    chosen = column;
  }
  return chosen;
}

//  Pivot on element e = tableau[p][q] = +-1, with f = 1 / e = e:
//
//      row p  <- f * row p                  (now tableau[p][q] = 1)
//      row i  <- row i - a_i * row p        for i != p, a_i = tableau[i][q]
//      column q <- the coefficients of the leaving variable:
//      tableau[p][q] = f, tableau[i][q] = -a_i * f
//
//  The scratch column carries the new column q while the rows are updated.
void DenseTableau::pivot(unsigned row, unsigned column) {
  if (errors.hasReported())
    return;
  pivotColumnRows.clear();
  for (unsigned i = 0; i < rowCount; ++i) {
    if (i + prefetchDistance < rowCount)
      __builtin_prefetch(getRowData(i + prefetchDistance) + column);
    if (getEntry(i, column) != 0)
      pivotColumnRows.push_back(i);
  }
  pivot(row, column, pivotColumnRows);
}

void DenseTableau::pivot(unsigned row, unsigned column,
                         llvm::ArrayRef<unsigned> columnRows) {
  if (errors.hasReported())
    return;
  int *pivotRow = getRowData(row);
  int element = pivotRow[column];
  // The rows of this library are difference constraints and keep their
  // variable entries at -1, 0 or +1; anything else would break integrality.
  if (element != 1 && element != -1) {
    errors.report("simplex tableau has a pivot element other than 1 or -1");
    return;
  }

  scratchColumn[row] = 1;
  int factor = 1 / element;
  if (factor != 1) {
    for (unsigned c = 0; c < columnCount; ++c) {
      if (pivotRow[c] == INT_MIN) {
        errors.reportOverflow();
        return;
      }
      pivotRow[c] = -pivotRow[c];
    }
    scratchColumn[row] = -scratchColumn[row];
  }

  pivotRowColumns.clear();
  for (unsigned c = 0; c < columnCount; ++c)
    if (pivotRow[c] != 0)
      pivotRowColumns.push_back(c);

  for (unsigned i : columnRows) {
    if (i == row)
      continue;
    int *other = getRowData(i);
    int entry = other[column];
    assert(entry != 0 && "the listed rows have an entry in the column");
    if (entry == INT_MIN) {
      errors.reportOverflow();
      return;
    }
    int multiplier = -entry;
    for (unsigned c : pivotRowColumns) {
      if (!addProduct(other[c], multiplier, pivotRow[c])) {
        errors.reportOverflow();
        return;
      }
    }
    if (!addProduct(scratchColumn[i], multiplier, scratchColumn[row])) {
      errors.reportOverflow();
      return;
    }
    other[column] = scratchColumn[i];
    scratchColumn[i] = 0;
  }
  pivotRow[column] = scratchColumn[row];
  scratchColumn[row] = 0;

  unsigned entering = columnVariables[column - 3];
  unsigned leaving = rowVariables[row - objectiveCount];
  if (entering < variableLocations.size())
    variableLocations[entering] = -int(row);
  if (leaving < variableLocations.size())
    variableLocations[leaving] = int(column);
  columnVariables[column - 3] = leaving;
  rowVariables[row - objectiveCount] = entering;
}

LogicalResult DenseTableau::scheduleAt(unsigned variable, unsigned timeStep) {
  return scheduleAt(variable, timeStep, nullptr);
}

LogicalResult DenseTableau::scheduleAt(unsigned variable, unsigned timeStep,
                                       unsigned &unchangedUntil) {
  return scheduleAt(variable, timeStep, &unchangedUntil);
}

// Which steps fail alike. A call at step t depends on t only through S: the
// pivot that makes the variable non-basic, the S column and every entry but
// the S term of a row value are the same for every t. The solve then reads
// S only where its scan picks the first row with a negative value: the
// ratio test, the pivots, the pivot count and the test whether T can repair
// a row read entries, never S. So while every scan of the solve picks, at
// each t, the row it picked at timeStep, the solve makes the same pivots on
// the same entries and fails at the same row, and the tableau it leaves is
// the same for every t. A scan picks its row while that row's value stays
// negative and the values of the rows before it stay non-negative, each
// within the int range: linear conditions on t, one set per scan, which all
// hold on one run of steps. Over that run the call undoes the S column,
// erases the fix and makes the same closing solve (at S = 0). When that
// solve leaves every variable where it was, and T as it was, the tableau is
// the one the call started from (a basis and its placement determine every
// entry), so every call of the run, each made on that tableau, fails and
// changes nothing. A solve that raised T leaves a larger T, so it never
// reports a run.
LogicalResult DenseTableau::scheduleAt(unsigned variable, unsigned timeStep,
                                       unsigned *unchangedUntil) {
  if (unchangedUntil)
    *unchangedUntil = timeStep;
  if (errors.hasReported())
    return mlir::failure();
  // The time step becomes the value of S.
  if (timeStep > unsigned(INT_MAX)) {
    errors.reportOverflow();
    return mlir::failure();
  }
  int startT = T;
  llvm::SmallVector<unsigned, 12> startColumnVariables, startRowVariables;
  if (unchangedUntil) {
    startColumnVariables = columnVariables;
    startRowVariables = rowVariables;
  }

  // A basic variable leaves its row first, into a column of its own.
  int location = variableLocations[variable];
  unsigned column;
  if (-location >= int(objectiveCount)) {
    unsigned row = unsigned(-location);
    std::optional<unsigned> pivotColumn = findDualPivotColumn(row, true);
    if (!pivotColumn) {
      // Every variable entry of the row is 0 or belongs to a fixed variable:
      // the variable cannot be made non-basic. The tableau is unchanged, at
      // every step.
      if (unchangedUntil && !errors.hasReported())
        *unchangedUntil = unsigned(INT_MAX);
      return mlir::failure();
    }
    pivot(row, *pivotColumn);
    if (errors.hasReported())
      return mlir::failure();
    column = *pivotColumn;
  } else {
    column = unsigned(location);
  }
  fixedStartTimes[variable] = timeStep;
  LLVM_DEBUG(llvm::dbgs() << "fix variable " << variable << " at step "
                          << timeStep << " (column " << column << ")\n");

  // Let the S column stand for the variable: S * row[1] now carries the
  // variable's term of every row.
  for (unsigned r = 0; r < rowCount; ++r) {
    int *entries = getRowData(r);
    if (entries[column] == 0)
      continue;
    if (__builtin_sub_overflow(entries[1], entries[column], &entries[1])) {
      errors.reportOverflow();
      return mlir::failure();
    }
  }

  S = int(timeStep);
  // The run of steps that fail alike, worked out while the S column stands.
  std::optional<unsigned> runEnd;
  LogicalResult solved = solve(unchangedUntil ? &runEnd : nullptr);
  S = 0;
  if (errors.hasReported())
    return mlir::failure();

  if (mlir::succeeded(solved)) {
    // Fold the fixed time step into the constants.
    for (unsigned r = 0; r < rowCount; ++r) {
      int *entries = getRowData(r);
      if (entries[1] == 0)
        continue;
      if (!addProduct(entries[0], int(timeStep), entries[1])) {
        errors.reportOverflow();
        return mlir::failure();
      }
      entries[1] = 0;
    }
    LLVM_DEBUG(llvm::dbgs() << "fix of variable " << variable << " holds\n");
    return mlir::success();
  }
  LLVM_DEBUG(llvm::dbgs() << "fix of variable " << variable
                          << " fails: withdrawn\n");

  // Undo the S column: the failed solve applied the same row operations to
  // column 1 and to the variable's column, and neither was a pivot column.
  for (unsigned r = 0; r < rowCount; ++r) {
    int *entries = getRowData(r);
    if (entries[column] == 0)
      continue;
    if (__builtin_add_overflow(entries[1], entries[column], &entries[1])) {
      errors.reportOverflow();
      return mlir::failure();
    }
  }
  fixedStartTimes.erase(variable);
  (void)solve();
  if (runEnd && !errors.hasReported() && T == startT &&
      columnVariables == startColumnVariables &&
      rowVariables == startRowVariables)
    *unchangedUntil = *runEnd;
  return mlir::failure();
}

unsigned DenseTableau::findSameRowRunEnd(unsigned row, unsigned timeStep) {
  // A row's value at step t is a + b * t, with b its S coefficient. Each
  // condition a + b * t in [low, high], which holds at timeStep, bounds the
  // run from above when b is not 0. The numbers stay far below 2^63.
  int64_t last = INT_MAX;
  auto keepWithin = [&](const int *entries, int64_t low, int64_t high) {
    int64_t a = int64_t(entries[0]) + int64_t(T) * entries[2];
    int64_t b = entries[1];
    if (b > 0)
      last = std::min(last, (high - a) / b);
    else if (b < 0)
      last = std::min(last, (a - low) / -b);
  };
  for (unsigned r = objectiveCount; r < row; ++r)
    keepWithin(getRowData(r), 0, INT_MAX);
  keepWithin(getRowData(row), INT_MIN, -1);
  assert(last >= int64_t(timeStep) && "the conditions hold at the step");
  return unsigned(last);
}

unsigned DenseTableau::getStartTimeOrZero(unsigned variable) {
  int location = variableLocations[variable];
  if (-location >= int(objectiveCount))
    return unsigned(getRowValue(unsigned(-location)));
  auto it = fixedStartTimes.find(variable);
  return it != fixedStartTimes.end() ? it->second : 0;
}

FailureOr<unsigned> DenseTableau::getStartTime(unsigned variable) {
  unsigned time = getStartTimeOrZero(variable);
  if (errors.hasReported())
    return mlir::failure();
  return time;
}

//===----------------------------------------------------------------------===//
// Tableau operations of the modulo scheduler
//===----------------------------------------------------------------------===//

void DenseTableau::negateObjectiveRow(unsigned objectiveIndex) {
  int *entries = getRowData(objectiveIndex);
  for (unsigned c = 0; c < columnCount; ++c) {
    if (entries[c] == INT_MIN) {
      errors.reportOverflow();
      return;
    }
    entries[c] = -entries[c];
  }
  scratchColumn[objectiveIndex] = -scratchColumn[objectiveIndex];
}

// Primal simplex: while some free column improves the objectives
// lexicographically (its objective vector's first non-zero entry is
// negative), bring it into the basis at the row that limits it first. The
// ratio test keeps every constraint row non-negative, so a feasible tableau
// stays feasible.
LogicalResult DenseTableau::makeDualFeasible() {
  const uint64_t pivotLimit = getPivotLimit(rowCount, columnCount);
  for (uint64_t pivots = 0;; ++pivots) {
    if (errors.hasReported() || pivots > pivotLimit)
      return mlir::failure();

    std::optional<unsigned> column;
    // The objective vector is read before the map of fixed variables: most
    // columns fail on it, and it costs less to read.
    for (unsigned c = 3; c < columnCount && !column; ++c) {
      for (unsigned j = 0; j < objectiveCount; ++j) {
        int entry = getEntry(j, c);
        if (entry == 0)
          continue;
        if (entry < 0 && !fixedStartTimes.count(columnVariables[c - 3]))
          column = c;
        break;
      }
    }
    if (!column)
      return mlir::success();

    // The scan also lists the rows that the pivot updates.
    std::optional<unsigned> row;
    int bestQuotient = INT_MAX;
    pivotColumnRows.clear();
    for (unsigned r = 0; r < objectiveCount; ++r)
      if (getEntry(r, *column) != 0)
        pivotColumnRows.push_back(r);
    for (unsigned r = objectiveCount; r < rowCount; ++r) {
      if (r + prefetchDistance < rowCount)
        __builtin_prefetch(getRowData(r + prefetchDistance) + *column);
      int entry = getEntry(r, *column);
      if (entry == 0)
        continue;
      pivotColumnRows.push_back(r);
      if (entry < 0)
        continue;
      int quotient = getRowValue(r) / entry;
      if (errors.hasReported())
        return mlir::failure();
      if (!row || quotient < bestQuotient) {
        row = r;
        bestQuotient = quotient;
      }
    }
    // Nothing limits the column: the objective is unbounded.
    if (!row)
      return mlir::failure();
    pivot(*row, *column, pivotColumnRows);
  }
}

void DenseTableau::shiftFixedVariable(unsigned variable, unsigned amount) {
  moveFixedVariable(variable, int64_t(amount));
}

void DenseTableau::unshiftFixedVariable(unsigned variable, unsigned amount) {
  moveFixedVariable(variable, -int64_t(amount));
}

void DenseTableau::moveFixedVariable(unsigned variable, int64_t delta) {
  auto fixed = fixedStartTimes.find(variable);
  assert(fixed != fixedStartTimes.end() && "only a fixed variable moves");
  if (fixed == fixedStartTimes.end())
    return;
  int64_t time = int64_t(fixed->second) + delta;
  assert(time >= 0 && "a fixed variable does not move before step 0");
  // Fixed time steps are S values of `scheduleAt`, so they stay in int range.
  if (time > INT_MAX) {
    errors.reportOverflow();
    return;
  }
  fixed->second = unsigned(time);

  // A fixed variable never leaves its column; every row's term of it moves
  // into the constant.
  unsigned column = unsigned(variableLocations[variable]);
  for (unsigned r = 0; r < rowCount; ++r) {
    int *entries = getRowData(r);
    int entry = entries[column];
    if (entry == 0)
      continue;
    int64_t constant = int64_t(entries[0]) - int64_t(entry) * delta;
    if (constant < INT_MIN || constant > INT_MAX) {
      errors.reportOverflow();
      return;
    }
    entries[0] = int(constant);
  }
}
