//===- EngineFallback.cpp - Spanning-tree engine with a dense fallback ----===//

#include "EngineFallback.h"

#include "llvm/Support/Debug.h"

#include <cassert>
#include <climits>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

// Serves solve and scheduleAt from one of two engines over the same rows, with exactly one of them
// alive between calls. While the network lives, finishCall either logs a call's outcome or
// discards it, rebuilds the state in a dense tableau and repeats the call there. The switch is
// one-way: once dense is set, calls go straight to it and the log stays empty. getDifferenceRows
// must accept the rows first, since its output feeds the constructor.
#define DEBUG_TYPE "morva-engine-fallback"

// Columns from 3 on belong to variables, so column c stands for variable c - 3. The entries (0,
// -4), (3, 1), (5, -1) give constant -4, tail 0 and head 2. On false, result may be partly filled
// and lastVariable may be unset, so use them only after true.
bool EngineFallback::getDifferenceRows(const TableauRows &rows,
                                       std::vector<DifferenceRow> &result,
                                       unsigned &lastVariable) {
  result.clear();
  if (rows.objectiveCount != 1 || rows.numVariables == 0)
    return false;
  auto objective = rows.getRow(0);
  if (objective.size() != 1 || objective[0].first < 3 ||
      objective[0].second != 1)
    return false;
  lastVariable = objective[0].first - 3;
  result.reserve(rows.rowCount - rows.objectiveCount);
  for (unsigned row = rows.objectiveCount; row < rows.rowCount; ++row) {
    DifferenceRow diff{~0u, ~0u, 0, 0};
    // Column 1, a second +1 or -1, and any other variable coefficient all reach the final else and
    // reject the whole set of rows.
    for (auto [column, value] : rows.getRow(row)) {
      if (column == 0)
        diff.constant = value;
      else if (column == 2)
        diff.tCoefficient = value;
      else if (column >= 3 && value == 1 && diff.tail == ~0u)
        diff.tail = column - 3;
      else if (column >= 3 && value == -1 && diff.head == ~0u)
        diff.head = column - 3;
      else
        return false;
    }
    // A row without variables becomes a self-loop on variable 0, whose two terms cancel and leave
    // the constant and the T term. Variable 0 exists because empty problems were rejected above.
    if (diff.tail == ~0u && diff.head == ~0u)
      diff.tail = diff.head = 0;
    else if (diff.tail == ~0u || diff.head == ~0u)
      return false;
    result.push_back(diff);
  }
  return true;
}

EngineFallback::EngineFallback(TableauRows builtRows,
                               llvm::ArrayRef<DifferenceRow> differenceRows,
                               unsigned lastVariable, EngineErrors &errors,
                               EngineTrace *trace)
    : rows(std::move(builtRows)), errors(errors), trace(trace) {
  assert(differenceRows.size() == rows.rowCount - rows.objectiveCount &&
         "one difference row per constraint row");
  network = std::make_unique<NetworkSimplex>(
      rows.numVariables, lastVariable, differenceRows, rows.s, rows.t,
      getPivotLimit(rows.rowCount, rows.columnCount));
  if (!network->isSupported()) {
    LLVM_DEBUG(llvm::dbgs() << "tree engine declines the rows' magnitudes: "
                               "dense tableau from the start\n");
    // Nothing has been logged yet, so no replay is needed, and the early return leaves the trace
    // untouched.
    network.reset();
    dense = std::make_unique<DenseTableau>(rows, errors);
    return;
  }
  LLVM_DEBUG(llvm::dbgs() << "tree engine serves " << rows.numVariables
                          << " variables and "
                          << rows.rowCount - rows.objectiveCount
                          << " difference rows\n");
  if (trace) {
    trace->treeEngineStarted = true;
    trace->finalEngine = EngineKind::SpanningTree;
  }
}

EngineFallback::~EngineFallback() = default;

void EngineFallback::handOver() {
  LLVM_DEBUG(llvm::dbgs() << "tree engine declines after " << calls.size()
                          << " calls: the dense tableau replays them\n");
  network.reset();
  dense = std::make_unique<DenseTableau>(rows, errors);
  if (trace) {
    trace->handOverAfterCalls = calls.size();
    trace->finalEngine = EngineKind::Dense;
  }
  // The dense tableau makes the same choices, so the replayed calls end in
  // the state that the spanning-tree engine had reached before it declined.
  for (const Call &call : calls) {
    // Replay calls dense directly, so it adds nothing to the trace's call count.
    LogicalResult result = call.isScheduleAt
                               ? dense->scheduleAt(call.variable, call.timeStep)
                               : dense->solve();
    assert(
        (errors.hasReported() || (mlir::succeeded(result) == call.succeeded &&
                                  dense->getT() == call.t)) &&
        "the dense tableau replays the spanning-tree engine's results");
    (void)result;
  }
  calls.clear();
}

LogicalResult EngineFallback::finishCall(LogicalResult result,
                                         bool isScheduleAt, unsigned variable,
                                         unsigned timeStep) {
  // Support is tested before the result is looked at, because a declined call's result must not
  // reach the caller. Failed calls are logged too, so that a replay repeats them.
  if (network->isSupported()) {
    calls.push_back({isScheduleAt, variable, timeStep, mlir::succeeded(result),
                     network->getT()});
    return result;
  }
  handOver();
  return isScheduleAt ? dense->scheduleAt(variable, timeStep) : dense->solve();
}

LogicalResult EngineFallback::solve() {
  if (trace)
    ++trace->calls;
  if (dense)
    return dense->solve();
  // A call refused here never reaches the network and is not logged, though the trace has counted
  // it.
  if (errors.hasReported())
    return mlir::failure();
  return finishCall(network->solve(), /*isScheduleAt=*/false, 0, 0);
}

LogicalResult EngineFallback::scheduleAt(unsigned variable, unsigned timeStep) {
  if (trace)
    ++trace->calls;
  if (dense)
    return dense->scheduleAt(variable, timeStep);
  if (errors.hasReported())
    return mlir::failure();
  // The time step becomes the value of S, which the dense tableau keeps in
  // int range.
  if (timeStep > unsigned(INT_MAX)) {
    // The largest accepted step is 2147483647.
    errors.reportOverflow();
    return mlir::failure();
  }
  return finishCall(network->scheduleAt(variable, timeStep),
                    /*isScheduleAt=*/true, variable, timeStep);
}

FailureOr<unsigned> EngineFallback::getStartTime(unsigned variable) {
  if (errors.hasReported())
    return mlir::failure();
  if (dense)
    return dense->getStartTime(variable);
  return network->getStartTime(variable);
}

int EngineFallback::getT() const {
  return dense ? dense->getT() : network->getT();
}
