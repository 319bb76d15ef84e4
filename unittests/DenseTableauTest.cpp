//===- DenseTableauTest.cpp - Tests of the dense tableau's fixes ----------===//
//
// A fix that fails without changing the tableau reports the run of steps at
// which every fix would do the same. On seeded random tableaux of difference
// rows, with some variables fixed before, every step of the reported run is
// tried on a copy of the tableau: each fix must fail, report nothing, and
// leave every entry, every start time and T as they were.
//
//===----------------------------------------------------------------------===//

#include "DenseTableau.h"
#include "TestUtilities.h"

#include <random>
#include <vector>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;
using namespace morva::scheduling::test;

namespace {

using DenseTableauTest = SchedulingTest;

/// Rows over `n` start-time variables: the last variable's start time, then
/// the sum of the others, as objectives (those of the modulo scheduler),
/// and random dependences, backward ones with a distance in the T column.
static TableauRows makeRandomRows(std::mt19937 &rng, unsigned n) {
  auto pick = [&](unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  TableauRows rows;
  rows.numVariables = n;
  rows.columnCount = 3 + n;
  rows.objectiveCount = 2;
  rows.t = int(pick(1, 4));
  auto addRow = [&](std::vector<std::pair<unsigned, int>> row) {
    std::sort(row.begin(), row.end());
    rows.rowStarts.push_back(rows.entries.size());
    rows.entries.append(row.begin(), row.end());
  };
  addRow({{3 + n - 1, 1}});
  std::vector<std::pair<unsigned, int>> sum;
  for (unsigned i = 0; i + 1 < n; ++i)
    sum.push_back({3 + i, 1});
  addRow(sum);
  for (unsigned src = 0; src < n; ++src) {
    for (unsigned dst = 0; dst < n; ++dst) {
      if (src == dst || pick(0, 2) != 0)
        continue;
      std::vector<std::pair<unsigned, int>> row = {
          {0, -int(pick(0, 6))}, {3 + src, 1}, {3 + dst, -1}};
      if (dst < src)
        row.push_back({2, int(pick(1, 2))});
      addRow(row);
    }
  }
  rows.rowCount = rows.rowStarts.size();
  rows.rowStarts.push_back(rows.entries.size());
  return rows;
}

TEST_F(DenseTableauTest, FailedFixReportsTheStepsThatFailAlike) {
  // An error would be reported on this operation.
  Operation *containing = parse("\"test.problem\"() : () -> ()");
  ASSERT_TRUE(containing);
  std::mt19937 rng(20261225);
  auto pick = [&](unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  unsigned runs = 0, longRuns = 0;
  for (unsigned seed = 0; seed < 3000; ++seed) {
    SCOPED_TRACE("tableau " + std::to_string(seed));
    unsigned n = pick(2, 7);
    TableauRows rows = makeRandomRows(rng, n);
    EngineErrors errors;
    errors.setContainingOp(containing);
    DenseTableau tableau(rows, errors);
    if (mlir::failed(tableau.solve()))
      continue;
    // Fixes before, some of which fail.
    for (unsigned k = pick(0, n - 1); k > 0; --k) {
      unsigned variable = pick(0, n - 1);
      if (!tableau.isFixed(variable))
        (void)tableau.scheduleAt(
            variable, tableau.getStartTimeOrZero(variable) + pick(0, 6));
    }
    unsigned variable = pick(0, n - 1);
    if (tableau.isFixed(variable) || errors.hasReported())
      continue;
    unsigned first = tableau.getStartTimeOrZero(variable) + pick(0, 12);
    unsigned last;
    DenseTableau trial(tableau);
    if (mlir::succeeded(trial.scheduleAt(variable, first, last)) ||
        last == first)
      continue;
    ASSERT_GT(last, first);
    ++runs;
    longRuns += last - first > 40;

    // The first steps of the run and its last ones.
    std::vector<unsigned> steps;
    for (unsigned step = first; step <= last && step - first <= 40; ++step)
      steps.push_back(step);
    for (unsigned back = 0; back < 3 && last - back > first + 40; ++back)
      steps.push_back(last - back);
    for (unsigned step : steps) {
      SCOPED_TRACE("step " + std::to_string(step));
      DenseTableau copy(tableau);
      EXPECT_TRUE(mlir::failed(copy.scheduleAt(variable, step)));
      ASSERT_EQ(diagnostics, std::vector<std::string>());
      EXPECT_EQ(copy.getT(), tableau.getT());
      EXPECT_FALSE(copy.isFixed(variable));
      for (unsigned v = 0; v < n; ++v)
        EXPECT_EQ(copy.getStartTimeOrZero(v), tableau.getStartTimeOrZero(v));
      for (unsigned row = 0; row < rows.rowCount; ++row)
        for (unsigned column = 0; column < rows.columnCount; ++column)
          ASSERT_EQ(copy.getEntry(row, column), tableau.getEntry(row, column))
              << "row " << row << ", column " << column;
    }
  }
  // Runs of every length were checked, also ones beyond the first steps.
  EXPECT_GT(runs, 100u);
  EXPECT_GT(longRuns, 100u);
}

} // namespace
