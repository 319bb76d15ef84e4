//===- References.cpp - The LP solver reference ---------------------------===//

#include "References.h"

#include <coin/ClpSimplex.hpp>
#include <coin/CoinPackedMatrix.hpp>

#include <vector>

using namespace morva::bench;

// Solves the start times of the base problem as a linear program with one column per operation.
// Distance-0 edges become rows, collected as (row, column, value) triplets and turned into a
// matrix, which CLP then minimises over the last operation's start time. An edge from an operation
// to itself never becomes a row: it is either dropped or ends the function early as infeasible.
// The graph needs a valid lastOp, since it selects the objective column.
LPResult morva::bench::solveWithCLP(const BenchGraph &graph) {
  LPResult result;
  int numCols = static_cast<int>(graph.numOps());
  std::vector<int> rowIndices, colIndices;
  std::vector<double> elements, rowLower, rowUpper;
  int numRows = 0;
  for (const BenchEdge &e : graph.edges) {
    if (e.distance != 0)
      continue;
    double latency = graph.latency(e.src);
    if (e.src == e.dst) {
      // t - t >= latency: harmless for latency 0, infeasible otherwise.
      if (latency > 0) {
        result.status = "infeasible (dependence on itself)";
        return result;
      }
      continue;
    }
    // An edge 2 -> 5 with latency 3 becomes +1 in column 5, -1 in column 2 and lower bound 3, that
    // is t5 - t2 >= 3.
    rowIndices.push_back(numRows);
    colIndices.push_back(static_cast<int>(e.dst));
    elements.push_back(1.0);
    rowIndices.push_back(numRows);
    colIndices.push_back(static_cast<int>(e.src));
    elements.push_back(-1.0);
    rowLower.push_back(latency);
    rowUpper.push_back(COIN_DBL_MAX);
    ++numRows;
  }

  CoinPackedMatrix matrix(/*colordered=*/true, rowIndices.data(),
                          colIndices.data(), elements.data(),
                          static_cast<CoinBigIndex>(elements.size()));
  // The triplet constructor sizes the matrix by the largest index seen;
  // operations without edges still need their columns.
  matrix.setDimensions(numRows, numCols);
  // Without the lower bound 0 all start times could sink together and the minimum would be
  // unbounded.
  std::vector<double> colLower(numCols, 0.0), colUpper(numCols, COIN_DBL_MAX);
  std::vector<double> objective(numCols, 0.0);
  // Only the last operation has a cost, so the others may take any feasible start time.
  objective[graph.lastOp] = 1.0;

  ClpSimplex model;
  model.setLogLevel(0);
  model.loadProblem(matrix, colLower.data(), colUpper.data(), objective.data(),
                    rowLower.data(), rowUpper.data());
  model.dual();
  if (model.isProvenOptimal()) {
    result.optimal = true;
    result.objective = model.objectiveValue();
  } else {
    static const char *const statusTexts[] = {
        "optimal", "primal infeasible", "dual infeasible", "stopped on limit",
        "stopped on errors"};
    // CLP's status is the index into the texts, so their order matters; the range test covers
    // values such as -1.
    int status = model.status();
    result.status = status >= 0 && status <= 4 ? statusTexts[status]
                                               : "unknown status";
  }
  return result;
}
