//===- SimplexEngine.h - Seam between schedulers and engines ----*- C++ -*-===//
//
// Private to the library and its tests: what a simplex scheduler sees of the
// engine that solves its tableau.
//
// A scheduler builds its rows once (`TableauRows`, filled by the row hooks
// of SimplexSchedulerBase.h) and hands them to an engine:
//   - `DenseTableau` (DenseTableau.h): the tableau as one contiguous matrix;
//     the reference, and the only engine of the modulo scheduler, whose time
//     windows and II raises work on its rows;
//   - `NetworkSimplex` (NetworkSimplex.h): the same pivots on a spanning tree,
//     for difference rows and a one-operation objective, within a magnitude
//     range;
//   - `EngineFallback` (EngineFallback.h): owns the spanning-tree engine and
//     the calls it served, and hands over to the dense tableau, replaying
//     them, when the tree engine declines.
//
// Variables: variable i < numVariables is the start time of the i-th
// registered operation; the k-th constraint row brings slack variable
// numVariables + k.
//
// Terms:
//   - row: one linear equation of the tableau; objective rows first, then
//     one constraint row per dependence, whose value is the slack of the
//     dependence in the current solution (feasible when no value is
//     negative).
//   - basic / non-basic: a variable held by a row (its value is the row's
//     value) or by a column (its value is 0, or its fixed step).
//   - pivot: exchanges the basic variable of a row with the non-basic one
//     of a column; the dual simplex pivots on a negative row to repair it.
//   - solve: pivots until no constraint row is negative, raising T where
//     only a larger T repairs a row.
//   - fix: `scheduleAt(variable, step)`: the variable keeps `step` from then
//     on; S carries the step during the re-solve.
//   - step: a time step, the value of a start-time variable.
//
// Example. Operations a -> b -> c, latencies 2 (a) and 3 (b), objective
// "minimise the start time of c": `solve()` makes two pivots (the rows of
// a -> b and b -> c, each with its destination's column) and gives a = 0,
// b = 2, c = 5. `scheduleAt(a, 4)` then holds, with b = 6 and c = 9;
// `scheduleAt(c, 7)` fails, since c needs 9, and leaves a = 4, b = 6, c = 9.
// The dense tableau, the spanning-tree engine and the SDC engine (a graph
// engine of its own, SDCEngine.h) give these same numbers.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_SIMPLEXENGINE_H
#define SCHEDULING_SIMPLEXENGINE_H

#include "mlir/Support/LogicalResult.h"
#include "scheduling/Problems.h"
#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/Twine.h"
#include "llvm/Support/Compiler.h"

#include <optional>
#include <utility>

namespace morva {
namespace scheduling {
namespace detail {

using mlir::FailureOr;

/// The rows of a tableau as the row hooks built them, kept as the column and
/// value of every non-zero entry.
///
/// Columns: 0 the constant term, 1 the coefficient of parameter S, 2 the
/// coefficient of parameter T, 3 + i the start-time variable i (every
/// variable is non-basic when the rows are built). Rows: 0 ..
/// objectiveCount - 1 the objectives, maximised lexicographically, then the
/// constraint rows, each holding its slack variable. The value of a row is
/// row[0] + S * row[1] + T * row[2].
struct LLVM_LIBRARY_VISIBILITY TableauRows {
  /// The entries of row `row`, in ascending column order.
  llvm::ArrayRef<std::pair<unsigned, int>> getRow(unsigned row) const {
    return llvm::ArrayRef(entries).slice(rowStarts[row],
                                         rowStarts[row + 1] - rowStarts[row]);
  }

  unsigned numVariables = 0;
  unsigned columnCount = 3;
  unsigned objectiveCount = 0;
  unsigned rowCount = 0;
  /// Entry r: the index in `entries` of row r's first entry; one more entry
  /// ends the last row.
  llvm::SmallVector<unsigned> rowStarts;
  llvm::SmallVector<std::pair<unsigned, int>> entries;
  /// The parameters at the time the rows were built.
  int s = 0;
  int t = 0;
};

/// The error protocol of one scheduler run, shared by its row hooks and its
/// engines: the first error is emitted, on the given operation or else on
/// the containing operation, and every later one is swallowed. Once an error
/// is reported, every solve and fix fails at once.
class LLVM_LIBRARY_VISIBILITY EngineErrors {
public:
  /// The one diagnostic of a problem whose numbers leave the 32-bit range of
  /// the tableau.
  static constexpr const char *overflowMessage =
      "problem exceeds the 32-bit range of the simplex tableau";

  void setContainingOp(Operation *op) { containingOp = op; }
  void report(const llvm::Twine &message, Operation *op = nullptr);
  void reportOverflow() { report(overflowMessage); }
  bool hasReported() const { return reported; }

private:
  Operation *containingOp = nullptr;
  bool reported = false;
};

/// What the schedulers use of an engine. Every call leaves the tableau
/// solved again when it succeeds; T never decreases.
class LLVM_LIBRARY_VISIBILITY SimplexEngine {
public:
  virtual ~SimplexEngine();

  /// Dual simplex: repairs negative constraint rows by pivots, raising T
  /// where only a larger T helps. Fails, without a diagnostic, when a row
  /// can be repaired neither way, and at once after an error.
  virtual LogicalResult solve() = 0;
  /// Fixes start-time variable `variable` to `timeStep` and re-solves. On
  /// failure the fix is withdrawn and the tableau solved again without it;
  /// a basic variable whose row offers no pivot column is not fixed and the
  /// tableau stays as it was.
  virtual LogicalResult scheduleAt(unsigned variable, unsigned timeStep) = 0;
  /// The value of start-time variable `variable` in the current solution;
  /// fails when the value leaves the tableau's range, which is then
  /// reported, and after any reported error.
  virtual FailureOr<unsigned> getStartTime(unsigned variable) = 0;
  /// The current value of parameter T.
  virtual int getT() const = 0;
};

/// The engines that can give a scheduler its results.
enum class EngineKind { Dense, SpanningTree };

/// What the tests can observe of the engines of one scheduler run, through
/// the test entry points of EngineChoice.h.
struct EngineTrace {
  /// Whether the rows suited the spanning-tree engine and it accepted their
  /// magnitudes, so that it served the first call.
  bool treeEngineStarted = false;
  /// The engine that served the last call.
  EngineKind finalEngine = EngineKind::Dense;
  /// The number of calls that the spanning-tree engine had completed when
  /// the dense tableau took over; none when no hand-over happened.
  std::optional<unsigned> handOverAfterCalls;
  /// The calls of `solve` and `scheduleAt` on the engine with a fallback
  /// (rows that suit the spanning-tree engine), whichever engine served
  /// them; 0 for a run on the dense tableau alone.
  unsigned calls = 0;
};

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_SIMPLEXENGINE_H
