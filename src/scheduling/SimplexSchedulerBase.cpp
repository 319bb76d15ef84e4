//===- SimplexSchedulerBase.cpp - Skeleton of the simplex schedulers ------===//
//
// The row builder, the row hooks shared by the schedulers, the choice of the
// engine and the error protocol.
//
//===----------------------------------------------------------------------===//

#include "LibraryDiagnostics.h"
#include "DiagnosticNotes.h"
#include "SchedulerInputChecks.h"
#include "SimplexSchedulerBase.h"
#include "DenseTableau.h"
#include "EngineFallback.h"

#include "llvm/ADT/STLExtras.h"

#include <algorithm>
#include <climits>
#include <cstdint>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

SimplexSchedulerBase::SimplexSchedulerBase(Operation *lastOp)
    : lastOp(lastOp) {}

SimplexSchedulerBase::~SimplexSchedulerBase() = default;

SimplexEngine::~SimplexEngine() = default;

void EngineErrors::report(const llvm::Twine &message, Operation *op) {
  if (reported)
    return;
  reported = true;
  assert((op || containingOp) && "an error names its operation");
  detail::emitError((op ? op : containingOp), message);
}

void SimplexSchedulerBase::reportError(const llvm::Twine &message,
                                       Operation *op) {
  errors.setContainingOp(getProblem().getContainingOp());
  errors.report(message, op);
}

LogicalResult SimplexSchedulerBase::reportInfeasible(
    CyclicProblem *distances, llvm::ArrayRef<Dependence> chainBreaking) {
  if (hasReportedError())
    return mlir::failure();
  return emitInfeasibleError(getProblem(), distances, chainBreaking);
}

//===----------------------------------------------------------------------===//
// Rows
//===----------------------------------------------------------------------===//

LogicalResult SimplexSchedulerBase::checkLastOp() {
  return detail::checkLastOp(getProblem(), lastOp);
}

bool SimplexSchedulerBase::fillObjectiveRow(Row &row,
                                            unsigned objectiveIndex) {
  row[getColumn(lastOp)] = 1;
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
  row[getColumn(src)] = 1;
  row[getColumn(dst)] = -1;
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

TableauRows SimplexSchedulerBase::buildRows(int s, int t) {
  Problem &prob = getProblem();
  errors.setContainingOp(prob.getContainingOp());
  assert(operationVariables.empty() && "the rows are built once");

  // 1. One start-time variable per operation, in column 3 + its index.
  TableauRows rows;
  unsigned index = 0;
  for (Operation *op : prob.getOperations())
    operationVariables[op] = index++;
  rows.numVariables = index;
  rows.columnCount = 3 + index;
  rows.s = s;
  rows.t = t;

  // The hooks fill one reusable row that records the columns they touch;
  // every built row is kept as its non-zero entries, so building costs the
  // entries, not rows x columns.
  llvm::SmallVector<unsigned, 8> touched;
  std::unique_ptr<bool[]> touchedFlags(new bool[rows.columnCount]());
  Row builder(rows.columnCount, touched, touchedFlags.get());
  auto finishRow = [&]() {
    rows.rowStarts.push_back(rows.entries.size());
    llvm::sort(touched);
    for (unsigned column : touched) {
      int &entry = builder.entries[column];
      if (entry != 0)
        rows.entries.emplace_back(column, entry);
      entry = 0;
      touchedFlags[column] = false;
    }
    touched.clear();
  };

  // 2. Objective rows, for as long as the hook asks for more.
  bool moreObjectives;
  do {
    moreObjectives = fillObjectiveRow(builder, rows.objectiveCount);
    finishRow();
    ++rows.objectiveCount;
  } while (moreObjectives);

  // 3. One row per dependence, each bringing the next slack variable; then
  //    one row per extra dependence.
  for (Operation *op : prob.getOperations()) {
    for (Dependence dep : prob.getDependences(op)) {
      fillConstraintRow(builder, dep);
      finishRow();
    }
  }
  for (Dependence dep : extraDependences) {
    fillAdditionalConstraintRow(builder, dep);
    finishRow();
  }
  rows.rowStarts.push_back(rows.entries.size());
  rows.rowCount = rows.rowStarts.size() - 1;
  return rows;
}

void SimplexSchedulerBase::buildEngine(int s, int t) {
  TableauRows rows = buildRows(s, t);
  // The spanning-tree engine serves where the rows suit it; it is not even
  // tried after an error of the row hooks, which every solve reports as a
  // failure anyway.
  std::vector<DifferenceRow> differenceRows;
  unsigned lastVariable;
  if (engineChoice == EngineChoice::Automatic && !hasReportedError() &&
      EngineFallback::getDifferenceRows(rows, differenceRows, lastVariable))
    engine = std::make_unique<EngineFallback>(
        std::move(rows), differenceRows, lastVariable, errors, trace);
  else
    engine = std::make_unique<DenseTableau>(rows, errors);
}

LogicalResult SimplexSchedulerBase::readStartTimes(
    SimplexEngine &from, llvm::SmallVectorImpl<unsigned> &startTimes) {
  startTimes.clear();
  for (Operation *op : getProblem().getOperations()) {
    FailureOr<unsigned> time = from.getStartTime(getVariable(op));
    if (mlir::failed(time))
      return mlir::failure();
    startTimes.push_back(*time);
  }
  return mlir::failure(hasReportedError());
}

void SimplexSchedulerBase::writeStartTimes(
    llvm::ArrayRef<unsigned> startTimes) {
  Problem &prob = getProblem();
  for (auto [op, time] : llvm::zip_equal(prob.getOperations(), startTimes))
    prob.setStartTime(op, time);
}
