//===- SimplexSchedulerBase.cpp - Integer dual simplex engine -------------===//
//
// The tableau engine shared by the simplex schedulers.
//
// Arithmetic: the tableau holds 32-bit signed integers. Every sum and product
// that the engine forms is checked; a result beyond the int range ends the
// run with one diagnostic instead of letting a wrapped value choose pivots or
// become a start time.
//
// Work: the ratio test and the pivot skip zero entries. A pivot visits each
// row once to read its entry in the pivot column, and updates only the rows
// with a non-zero there, only in the columns where the pivot row is non-zero;
// the skipped additions are additions of 0, so the tableau is exactly the one
// that the dense update gives.
//
//===----------------------------------------------------------------------===//

#include "SimplexSchedulerBase.h"
#include "NetworkSimplex.h"

#include "llvm/ADT/STLExtras.h"

#include <algorithm>
#include <climits>
#include <cstdint>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

/// The pivots that one `solveTableau` call may make while T stays the same.
/// The lexicographic rule gives no proof against cycling, so the bound turns
/// a cycle into a diagnostic; it grows with the tableau and lies far above
/// the pivot count of any solve that ends.
static uint64_t getPivotLimit(unsigned rowCount, unsigned columnCount) {
  return std::max<uint64_t>(uint64_t(1) << 24,
                            uint64_t(16) * rowCount * columnCount);
}

/// How many rows ahead the scans of one column over every row of the dense
/// tableau prefetch their entry: each row lies in its own allocation, so such
/// a scan touches one cache line (and page) per row, which the processor does
/// not foresee. The prefetch changes no value.
static constexpr unsigned prefetchDistance = 16;

/// acc += factor * value, false when the product or the sum leaves the int
/// range (acc is then unspecified).
static bool addProduct(int &acc, int factor, int value) {
  int product;
  if (__builtin_mul_overflow(factor, value, &product))
    return false;
  return !__builtin_add_overflow(acc, product, &acc);
}

SimplexSchedulerBase::SimplexSchedulerBase(Operation *lastOp)
    : lastOp(lastOp) {}

SimplexSchedulerBase::~SimplexSchedulerBase() = default;

void SimplexSchedulerBase::reportError(const llvm::Twine &message,
                                       Operation *op) {
  if (reportedError)
    return;
  reportedError = true;
  (op ? op : getProblem().getContainingOp())->emitError(message);
}

LogicalResult SimplexSchedulerBase::reportInfeasible() {
  if (!reportedError)
    getProblem().getContainingOp()->emitError("problem is infeasible");
  return mlir::failure();
}

//===----------------------------------------------------------------------===//
// Rows
//===----------------------------------------------------------------------===//

LogicalResult SimplexSchedulerBase::checkLastOp() {
  Problem &prob = getProblem();
  if (prob.hasOperation(lastOp))
    return mlir::success();
  return prob.getContainingOp()->emitError(
      "problem does not include last operation");
}

bool SimplexSchedulerBase::fillObjectiveRow(Row &row,
                                            unsigned objectiveIndex) {
  row[variableLocations[operationVariables.lookup(lastOp)]] = 1;
  return false;
}

void SimplexSchedulerBase::fillConstraintRow(Row &row, Dependence dep) {
  Problem &prob = getProblem();
  Operation *src = dep.getSource();
  Operation *dst = dep.getDestination();
  assert(operationVariables.count(src) && operationVariables.count(dst) &&
         "dependence between operations of the problem");

  // `check()` establishes both; the rows are built for unchecked problems
  // too, so their absence is reported with the texts of the input check.
  std::optional<Problem::OperatorType> opr = prob.getLinkedOperatorType(src);
  if (!opr) {
    reportError("Operation is not linked to an operator type", src);
    return;
  }
  std::optional<unsigned> latency = prob.getLatency(*opr);
  if (!latency) {
    reportError(llvm::Twine("Operator type '") + opr->getAttr().getValue() +
                "' has no latency");
    return;
  }
  if (*latency > unsigned(INT_MAX)) {
    reportOverflow();
    return;
  }

  row[0] = -int(*latency);
  if (src == dst)
    return;
  row[variableLocations[operationVariables.lookup(src)]] = 1;
  row[variableLocations[operationVariables.lookup(dst)]] = -1;
}

void SimplexSchedulerBase::fillAdditionalConstraintRow(Row &row,
                                                       Dependence dep) {}

void SimplexSchedulerBase::fillDistanceTerm(Row &row, CyclicProblem &prob,
                                            Dependence dep) {
  std::optional<unsigned> distance = prob.getDistance(dep);
  if (!distance)
    return;
  if (*distance > unsigned(INT_MAX)) {
    reportOverflow();
    return;
  }
  row[2] = int(*distance);
}

void SimplexSchedulerBase::buildTableau() {
  Problem &prob = getProblem();

  // 1. One start-time variable per operation, initially non-basic in column
  //    3 + its index.
  unsigned index = 0;
  for (Operation *op : prob.getOperations()) {
    columnVariables.push_back(index);
    operationVariables[op] = index;
    variableLocations.push_back(int(index) + 3);
    ++index;
  }
  columnCount = 3 + columnVariables.size();
  objectiveCount = 0;

  // The hooks fill one reusable row that records the columns they touch;
  // every built row is kept as its non-zero entries, so building costs the
  // entries, not rows x columns.
  Row builder(columnCount, 0);
  llvm::SmallVector<unsigned, 8> touched;
  std::unique_ptr<bool[]> touchedFlags(new bool[columnCount]());
  builder.touched = &touched;
  builder.touchedFlags = touchedFlags.get();
  builtRowStarts.clear();
  builtEntries.clear();
  auto finishRow = [&]() {
    builtRowStarts.push_back(builtEntries.size());
    llvm::sort(touched);
    for (unsigned column : touched) {
      int &entry = builder.entries[column];
      if (entry != 0)
        builtEntries.emplace_back(column, entry);
      entry = 0;
      touchedFlags[column] = false;
    }
    touched.clear();
  };

  // 2. Objective rows, for as long as the hook asks for more.
  bool moreObjectives;
  do {
    moreObjectives = fillObjectiveRow(builder, objectiveCount);
    finishRow();
    ++objectiveCount;
  } while (moreObjectives);

  // 3. One row per dependence, each bringing the next slack variable; then
  //    one row per extra dependence.
  unsigned nextVariable = index;
  for (Operation *op : prob.getOperations()) {
    for (Dependence dep : prob.getDependences(op)) {
      fillConstraintRow(builder, dep);
      finishRow();
      rowVariables.push_back(nextVariable++);
    }
  }
  for (Dependence dep : extraDependences) {
    fillAdditionalConstraintRow(builder, dep);
    finishRow();
    rowVariables.push_back(nextVariable++);
  }
  builtRowStarts.push_back(builtEntries.size());
  rowCount = builtRowStarts.size() - 1;
  builtS = S;
  builtT = T;

  // 4. The spanning-tree engine serves when every constraint row is a
  //    difference row (+1 in the source's column, -1 in the destination's,
  //    or no variable entry) without S term, and the only objective is +1 in
  //    the column of one start-time variable.
  auto getBuiltRow = [&](unsigned row) {
    unsigned begin = builtRowStarts[row], end = builtRowStarts[row + 1];
    return llvm::ArrayRef(builtEntries).slice(begin, end - begin);
  };
  auto tryNetwork = [&]() {
    if (objectiveCount != 1 || columnVariables.empty())
      return;
    auto objective = getBuiltRow(0);
    if (objective.size() != 1 || objective[0].first < 3 ||
        objective[0].second != 1)
      return;
    unsigned lastVariable = objective[0].first - 3;
    std::vector<DifferenceRow> rows;
    rows.reserve(rowCount - objectiveCount);
    for (unsigned row = objectiveCount; row < rowCount; ++row) {
      DifferenceRow diff{~0u, ~0u, 0, 0};
      for (auto [column, value] : getBuiltRow(row)) {
        if (column == 0)
          diff.constant = value;
        else if (column == 2)
          diff.tCoefficient = value;
        else if (column >= 3 && value == 1 && diff.tail == ~0u)
          diff.tail = column - 3;
        else if (column >= 3 && value == -1 && diff.head == ~0u)
          diff.head = column - 3;
        else
          return;
      }
      if (diff.tail == ~0u && diff.head == ~0u)
        diff.tail = diff.head = 0;
      else if (diff.tail == ~0u || diff.head == ~0u)
        return;
      rows.push_back(diff);
    }
    network = std::make_unique<NetworkSimplex>(
        columnVariables.size(), lastVariable, rows, S, T,
        getPivotLimit(rowCount, columnCount));
    if (!network->isSupported())
      network.reset();
  };
  if (tableauKind == TableauKind::Automatic && !reportedError)
    tryNetwork();
  if (!network)
    materializeDenseTableau();
}

void SimplexSchedulerBase::materializeDenseTableau() {
  tableau.clear();
  tableau.reserve(rowCount);
  scratchColumn.assign(rowCount, 0);
  for (unsigned row = 0; row < rowCount; ++row) {
    tableau.emplace_back(columnCount, 0);
    for (unsigned i = builtRowStarts[row]; i < builtRowStarts[row + 1]; ++i)
      tableau.back().entries[builtEntries[i].first] = builtEntries[i].second;
  }
  builtEntries = {};
  builtRowStarts = {};
}

void SimplexSchedulerBase::syncNetworkParameters() {
  if (S == network->getS() && T == network->getT())
    return;
  network->setParameters(S, T);
  networkCalls.push_back({EngineCall::SetParameters, 0, 0, S, T});
}

void SimplexSchedulerBase::fallBackToDenseTableau() {
  network.reset();
  materializeDenseTableau();
  S = builtS;
  T = builtT;
  llvm::SmallVector<EngineCall> calls = std::move(networkCalls);
  networkCalls.clear();
  // The dense tableau makes the same choices, so the replayed calls end in
  // the state that the spanning-tree engine had reached before it declined.
  for (const EngineCall &call : calls) {
    switch (call.kind) {
    case EngineCall::Solve:
      (void)solveTableau();
      break;
    case EngineCall::ScheduleAt:
      (void)scheduleAt(call.variable, call.timeStep);
      break;
    case EngineCall::SetParameters:
      S = call.s;
      T = call.t;
      break;
    }
  }
}

//===----------------------------------------------------------------------===//
// Solving
//===----------------------------------------------------------------------===//

int SimplexSchedulerBase::getRowValue(unsigned row) {
  assert(!network && "dense tableau operation on the spanning-tree engine");
  const Row &entries = tableau[row];
  int64_t value = int64_t(entries[0]) + int64_t(S) * entries[1] +
                  int64_t(T) * entries[2];
  if (value < INT_MIN || value > INT_MAX) {
    reportOverflow();
    return 0;
  }
  return int(value);
}

LogicalResult SimplexSchedulerBase::solveTableau() {
  if (network) {
    assert(canRaiseT && "the spanning-tree engine always may raise T");
    if (reportedError)
      return mlir::failure();
    syncNetworkParameters();
    NetworkSimplex::Result result = network->solve();
    if (result == NetworkSimplex::Result::Unsupported) {
      fallBackToDenseTableau();
      return solveTableau();
    }
    T = network->getT();
    networkCalls.push_back({EngineCall::Solve, 0, 0, 0, 0});
    return mlir::success(result == NetworkSimplex::Result::Success);
  }

  const uint64_t pivotLimit = getPivotLimit(rowCount, columnCount);
  uint64_t pivotsAtThisT = 0;

  while (true) {
    if (reportedError)
      return mlir::failure();
    if (objectiveCount >= rowCount)
      return mlir::success();

    // The lowest-numbered constraint row with a negative value; every row is
    // scanned again after each pivot and each raise of T.
    std::optional<unsigned> pivotRow;
    for (unsigned row = objectiveCount; row < rowCount; ++row) {
      int value = getRowValue(row);
      if (reportedError)
        return mlir::failure();
      if (value < 0) {
        pivotRow = row;
        break;
      }
    }
    if (!pivotRow)
      return mlir::success();

    if (std::optional<unsigned> column = findDualPivotColumn(*pivotRow)) {
      if (++pivotsAtThisT > pivotLimit) {
        reportError(llvm::Twine("simplex solver made more than ") +
                    llvm::Twine(pivotLimit) +
                    " pivots without reaching a solution");
        return mlir::failure();
      }
      pivot(*pivotRow, *column);
      continue;
    }
    if (reportedError)
      return mlir::failure();

    // No pivot repairs the row: only a larger T can, if its coefficient is
    // positive. ~row[0] / d + 1 is the smallest T with row[0] + T * d >= 0
    // for a negative constant; the S term plays no part.
    const Row &entries = tableau[*pivotRow];
    int coefficient = entries[2];
    if (coefficient <= 0 || !canRaiseT)
      return mlir::failure();
    int quotient = (~entries[0]) / coefficient;
    if (quotient < T)
      return mlir::failure();
    if (quotient == INT_MAX) {
      reportOverflow();
      return mlir::failure();
    }
    T = quotient + 1;
    pivotsAtThisT = 0;
  }
}

std::optional<unsigned>
SimplexSchedulerBase::findDualPivotColumn(unsigned row, bool allowPositive) {
  if (reportedError)
    return std::nullopt;

  // ratio(j, c) = tableau[j][c] / e, truncated toward zero; only
  // INT_MIN / -1 leaves the int range.
  auto getRatio = [&](unsigned objective, unsigned column, int element,
                      int &ratio) {
    int entry = tableau[objective][column];
    if (entry == INT_MIN && element == -1) {
      reportOverflow();
      return false;
    }
    ratio = entry / element;
    return true;
  };

  bestRatios.assign(objectiveCount, INT_MIN);
  std::optional<unsigned> chosen;
  for (unsigned column = 3; column < columnCount; ++column) {
    int element = tableau[row][column];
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
void SimplexSchedulerBase::pivot(unsigned row, unsigned column) {
  assert(!network && "dense tableau operation on the spanning-tree engine");
  if (reportedError)
    return;
  pivotColumnRows.clear();
  for (unsigned i = 0; i < rowCount; ++i) {
    if (i + prefetchDistance < rowCount)
      __builtin_prefetch(tableau[i + prefetchDistance].begin() + column);
    if (tableau[i][column] != 0)
      pivotColumnRows.push_back(i);
  }
  pivot(row, column, pivotColumnRows);
}

void SimplexSchedulerBase::pivot(unsigned row, unsigned column,
                                 llvm::ArrayRef<unsigned> columnRows) {
  assert(!network && "dense tableau operation on the spanning-tree engine");
  if (reportedError)
    return;
  Row &pivotRow = tableau[row];
  int element = pivotRow[column];
  // The rows of this library are difference constraints and keep their
  // variable entries at -1, 0 or +1; anything else would break integrality.
  if (element != 1 && element != -1) {
    reportError("simplex tableau has a pivot element other than 1 or -1");
    return;
  }

  scratchColumn[row] = 1;
  int factor = 1 / element;
  if (factor != 1) {
    for (int &entry : pivotRow) {
      if (entry == INT_MIN) {
        reportOverflow();
        return;
      }
      entry = -entry;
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
    Row &other = tableau[i];
    int entry = other[column];
    assert(entry != 0 && "the listed rows have an entry in the column");
    if (entry == INT_MIN) {
      reportOverflow();
      return;
    }
    int multiplier = -entry;
    for (unsigned c : pivotRowColumns) {
      if (!addProduct(other[c], multiplier, pivotRow[c])) {
        reportOverflow();
        return;
      }
    }
    if (!addProduct(scratchColumn[i], multiplier, scratchColumn[row])) {
      reportOverflow();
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

LogicalResult SimplexSchedulerBase::scheduleAt(unsigned variable,
                                               unsigned timeStep) {
  if (reportedError)
    return mlir::failure();
  // The time step becomes the value of S.
  if (timeStep > unsigned(INT_MAX)) {
    reportOverflow();
    return mlir::failure();
  }

  if (network) {
    syncNetworkParameters();
    NetworkSimplex::Result result = network->scheduleAt(variable, timeStep);
    if (result == NetworkSimplex::Result::Unsupported) {
      fallBackToDenseTableau();
      return scheduleAt(variable, timeStep);
    }
    T = network->getT();
    networkCalls.push_back(
        {EngineCall::ScheduleAt, variable, timeStep, 0, 0});
    return mlir::success(result == NetworkSimplex::Result::Success);
  }

  // A basic variable leaves its row first, into a column of its own.
  int location = variableLocations[variable];
  unsigned column;
  if (-location >= int(objectiveCount)) {
    unsigned row = unsigned(-location);
    std::optional<unsigned> pivotColumn = findDualPivotColumn(row, true);
    if (!pivotColumn) {
      // Every variable entry of the row is 0 or belongs to a fixed variable:
      // the variable cannot be made non-basic. The tableau is unchanged.
      return mlir::failure();
    }
    pivot(row, *pivotColumn);
    if (reportedError)
      return mlir::failure();
    column = *pivotColumn;
  } else {
    column = unsigned(location);
  }
  fixedStartTimes[variable] = timeStep;

  // Let the S column stand for the variable: S * row[1] now carries the
  // variable's term of every row.
  for (Row &entries : tableau) {
    if (entries[column] == 0)
      continue;
    if (__builtin_sub_overflow(entries[1], entries[column], &entries[1])) {
      reportOverflow();
      return mlir::failure();
    }
  }

  S = int(timeStep);
  LogicalResult solved = solveTableau();
  S = 0;
  if (reportedError)
    return mlir::failure();

  if (mlir::succeeded(solved)) {
    // Fold the fixed time step into the constants.
    for (Row &entries : tableau) {
      if (entries[1] == 0)
        continue;
      if (!addProduct(entries[0], int(timeStep), entries[1])) {
        reportOverflow();
        return mlir::failure();
      }
      entries[1] = 0;
    }
    return mlir::success();
  }

  // Undo the S column: the failed solve applied the same row operations to
  // column 1 and to the variable's column, and neither was a pivot column.
  for (Row &entries : tableau) {
    if (entries[column] == 0)
      continue;
    if (__builtin_add_overflow(entries[1], entries[column], &entries[1])) {
      reportOverflow();
      return mlir::failure();
    }
  }
  fixedStartTimes.erase(variable);
  (void)solveTableau();
  return mlir::failure();
}

unsigned SimplexSchedulerBase::getCurrentStartTime(unsigned variable) {
  if (network)
    return network->getCurrentStartTime(variable);
  int location = variableLocations[variable];
  if (-location >= int(objectiveCount))
    return unsigned(getRowValue(unsigned(-location)));
  auto it = fixedStartTimes.find(variable);
  return it != fixedStartTimes.end() ? it->second : 0;
}

LogicalResult SimplexSchedulerBase::readStartTimes(
    llvm::SmallVectorImpl<unsigned> &startTimes) {
  startTimes.clear();
  for (Operation *op : getProblem().getOperations())
    startTimes.push_back(getCurrentStartTime(operationVariables.lookup(op)));
  return mlir::failure(hasReportedError());
}

void SimplexSchedulerBase::writeStartTimes(
    llvm::ArrayRef<unsigned> startTimes) {
  Problem &prob = getProblem();
  for (auto [op, time] : llvm::zip_equal(prob.getOperations(), startTimes))
    prob.setStartTime(op, time);
}

//===----------------------------------------------------------------------===//
// Tableau operations of the modulo scheduler
//===----------------------------------------------------------------------===//

void SimplexSchedulerBase::negateObjectiveRow(unsigned objectiveIndex) {
  for (int &entry : tableau[objectiveIndex]) {
    if (entry == INT_MIN) {
      reportOverflow();
      return;
    }
    entry = -entry;
  }
  scratchColumn[objectiveIndex] = -scratchColumn[objectiveIndex];
}

// Primal simplex: while some free column improves the objectives
// lexicographically (its objective vector's first non-zero entry is
// negative), bring it into the basis at the row that limits it first. The
// ratio test keeps every constraint row non-negative, so a feasible tableau
// stays feasible.
LogicalResult SimplexSchedulerBase::makeDualFeasible() {
  const uint64_t pivotLimit = getPivotLimit(rowCount, columnCount);
  for (uint64_t pivots = 0;; ++pivots) {
    if (hasReportedError() || pivots > pivotLimit)
      return mlir::failure();

    std::optional<unsigned> column;
    // The objective vector is read before the map of fixed variables: most
    // columns fail on it, and it costs less to read.
    for (unsigned c = 3; c < columnCount && !column; ++c) {
      for (unsigned j = 0; j < objectiveCount; ++j) {
        if (tableau[j][c] == 0)
          continue;
        if (tableau[j][c] < 0 && !fixedStartTimes.count(columnVariables[c - 3]))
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
      if (tableau[r][*column] != 0)
        pivotColumnRows.push_back(r);
    for (unsigned r = objectiveCount; r < rowCount; ++r) {
      if (r + prefetchDistance < rowCount)
        __builtin_prefetch(tableau[r + prefetchDistance].begin() + *column);
      int entry = tableau[r][*column];
      if (entry == 0)
        continue;
      pivotColumnRows.push_back(r);
      if (entry < 0)
        continue;
      int quotient = getRowValue(r) / entry;
      if (hasReportedError())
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

void SimplexSchedulerBase::shiftFixedVariable(unsigned variable,
                                              unsigned amount) {
  moveFixedVariable(variable, int64_t(amount));
}

void SimplexSchedulerBase::unshiftFixedVariable(unsigned variable,
                                                unsigned amount) {
  moveFixedVariable(variable, -int64_t(amount));
}

void SimplexSchedulerBase::moveFixedVariable(unsigned variable,
                                             int64_t delta) {
  auto fixed = fixedStartTimes.find(variable);
  assert(fixed != fixedStartTimes.end() && "only a fixed variable moves");
  if (fixed == fixedStartTimes.end())
    return;
  int64_t time = int64_t(fixed->second) + delta;
  assert(time >= 0 && "a fixed variable does not move before step 0");
  // Fixed time steps are S values of `scheduleAt`, so they stay in int range.
  if (time > INT_MAX) {
    reportOverflow();
    return;
  }
  fixed->second = unsigned(time);

  // A fixed variable never leaves its column; every row's term of it moves
  // into the constant.
  unsigned column = unsigned(variableLocations[variable]);
  for (Row &entries : tableau) {
    int entry = entries[column];
    if (entry == 0)
      continue;
    int64_t constant = int64_t(entries[0]) - int64_t(entry) * delta;
    if (constant < INT_MIN || constant > INT_MAX) {
      reportOverflow();
      return;
    }
    entries[0] = int(constant);
  }
}
