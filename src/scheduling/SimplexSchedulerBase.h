//===- SimplexSchedulerBase.h - Integer dual simplex engine -----*- C++ -*-===//
//
// Private to the library: the tableau engine that every simplex scheduler is
// built on, and the scheduler classes that other scheduler files derive from.
//
// The engine solves an integer linear program over one start-time variable
// per operation. Every dependence is a difference constraint row; the
// objective rows come first and are maximised lexicographically.
//
// Variables: variable i < n (n operations) is the start time of the i-th
// registered operation; the k-th constraint row built brings slack variable
// n + k.
//
// Columns: 0 the constant term, 1 the coefficient of parameter S, 2 the
// coefficient of parameter T, 3 .. columnCount-1 one per non-basic variable.
//
// Rows: 0 .. objectiveCount-1 the objectives, then one row per dependence (in
// registration order of the destinations, each in dependence enumeration
// order), then one row per extra dependence. The value of a row is
// row[0] + S * row[1] + T * row[2]; a constraint row r holding basic variable
// x states x + sum(row[c] * var(c)) = value(r). The solution is feasible when
// every constraint row has a non-negative value.
//
// T may be raised by the solver when only a larger T repairs a row; cyclic
// schedulers use it as the initiation interval. S is 0 except while
// `scheduleAt` re-solves with a variable fixed.
//
// Errors of the engine: a number beyond the 32-bit range of the tableau (a
// latency, distance or time step above INT_MAX, or any sum or product that
// a build, pivot, raise of T, fix or read forms), a row source without
// operator type or latency (a problem that has not passed `check()`), and a
// solve beyond its pivot bound are reported once, by `reportError`, as an
// error on the containing operation (the missing operator type on the
// operation). From then on every solve and fix fails at once. A scheduler
// turns the failure of its first solve into "problem is infeasible" through
// `reportInfeasible()`, which stays silent after such a report, and reads
// the start times with `readStartTimes()`, which fails after such a report,
// before it writes anything.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_SIMPLEXSCHEDULERBASE_H
#define SCHEDULING_SIMPLEXSCHEDULERBASE_H

#include "TableauKind.h"
#include "scheduling/Problems.h"
#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/Twine.h"
#include "llvm/Support/Compiler.h"

#include <memory>
#include <utility>

namespace morva {
namespace scheduling {
namespace detail {

class NetworkSimplex;

class LLVM_LIBRARY_VISIBILITY SimplexSchedulerBase {
public:
  /// A tableau row of `columnCount` entries. While a hook fills a new row,
  /// the row also records the columns that the hook touched, so that reading
  /// the built row back costs its non-zero entries only.
  class Row {
  public:
    Row() = default;
    Row(unsigned size, int value) : entries(size, value) {}

    int &operator[](unsigned column) {
      if (LLVM_UNLIKELY(touched != nullptr))
        noteTouched(column);
      return entries[column];
    }
    int operator[](unsigned column) const { return entries[column]; }
    unsigned size() const { return entries.size(); }
    int *begin() { return entries.begin(); }
    int *end() { return entries.end(); }
    const int *begin() const { return entries.begin(); }
    const int *end() const { return entries.end(); }

  private:
    friend class SimplexSchedulerBase;
    void noteTouched(unsigned column) {
      if (!touchedFlags[column]) {
        touchedFlags[column] = true;
        touched->push_back(column);
      }
    }

    llvm::SmallVector<int, 12> entries;
    llvm::SmallVectorImpl<unsigned> *touched = nullptr;
    bool *touchedFlags = nullptr;
  };

  explicit SimplexSchedulerBase(Operation *lastOp);
  virtual ~SimplexSchedulerBase();

  /// Chooses the tableau representation; call before `schedule()`.
  void setTableauKind(TableauKind kind) { tableauKind = kind; }

  /// The flow of one scheduler; writes into the problem only on success.
  virtual LogicalResult schedule() = 0;

  /// The one diagnostic of a problem whose numbers leave the 32-bit range of
  /// the tableau.
  static constexpr const char *overflowMessage =
      "problem exceeds the 32-bit range of the simplex tableau";

protected:
  virtual Problem &getProblem() = 0;
  /// `lastOp` is an operation of the problem.
  virtual LogicalResult checkLastOp();
  /// Fills objective row `objectiveIndex`; returns true when a further
  /// objective row is wanted.
  virtual bool fillObjectiveRow(Row &row, unsigned objectiveIndex);
  /// The precedence row of `dep` without distance: -latency(src) as constant,
  /// +1 in the column of src, -1 in the column of dst (no variable entry when
  /// they coincide). A source without linked operator type or latency, or a
  /// latency beyond the tableau's range, is reported (see `reportError`) and
  /// leaves the row all zeros.
  virtual void fillConstraintRow(Row &row, Dependence dep);
  /// The row of an element of `extraDependences`; all zeros by default.
  virtual void fillAdditionalConstraintRow(Row &row, Dependence dep);

  /// Stores the distance of `dep` in `prob`, when it has one, as the T
  /// coefficient of `row`: the cyclic form of a precedence row. A distance
  /// beyond the tableau's range is reported as an overflow.
  void fillDistanceTerm(Row &row, CyclicProblem &prob, Dependence dep);

  void buildTableau();
  /// Dual simplex: repairs negative constraint rows by pivots, raising T
  /// where only a larger T helps. Fails when a row can be repaired neither
  /// way, and at once after `reportError`.
  LogicalResult solveTableau();
  /// The lexicographic dual ratio test on `row`.
  std::optional<unsigned> findDualPivotColumn(unsigned row,
                                              bool allowPositive = false);
  void pivot(unsigned row, unsigned column);
  /// `pivot` where `columnRows` already lists, in ascending order, every row
  /// with a non-zero entry in `column` (the pivot row may be among them), so
  /// that the column need not be scanned again.
  void pivot(unsigned row, unsigned column,
             llvm::ArrayRef<unsigned> columnRows);
  /// Fixes start-time variable `variable` to `timeStep` and re-solves. On
  /// failure the fix is withdrawn and the tableau is solved again without it;
  /// a basic variable whose row offers no pivot column is not fixed and the
  /// tableau stays as it was.
  LogicalResult scheduleAt(unsigned variable, unsigned timeStep);
  /// The value of start-time variable `variable` in the current solution.
  unsigned getCurrentStartTime(unsigned variable);
  /// Reads the start time of every operation, in registration order (the
  /// order of the start-time variables), from the current solution into
  /// `startTimes`. Fails when a read has been reported as an overflow.
  LogicalResult readStartTimes(llvm::SmallVectorImpl<unsigned> &startTimes);
  /// Stores `startTimes`, as `readStartTimes` gives them, in the problem.
  void writeStartTimes(llvm::ArrayRef<unsigned> startTimes);
  /// The value row[0] + S * row[1] + T * row[2] of tableau row `row`; a value
  /// beyond the int range is reported as an overflow (the result is then 0).
  int getRowValue(unsigned row);

  /// Tableau operations of the modulo scheduler.
  void negateObjectiveRow(unsigned objectiveIndex);
  LogicalResult makeDualFeasible();
  /// Moves fixed start-time variable `variable` `amount` steps later, or
  /// back again; a step beyond the tableau's range is reported as an
  /// overflow.
  void shiftFixedVariable(unsigned variable, unsigned amount);
  void unshiftFixedVariable(unsigned variable, unsigned amount);

  /// Emits `message` as an error on the containing operation, unless an
  /// error has been reported before, and marks the engine as failed: every
  /// later solve and fix fails at once, so the scheduler must return failure
  /// without emitting anything further.
  /// The error is emitted on `op` when given, else on the containing
  /// operation.
  void reportError(const llvm::Twine &message, Operation *op = nullptr);
  void reportOverflow() { reportError(overflowMessage); }
  /// Whether `reportError` has emitted the diagnostic of this run.
  bool hasReportedError() const { return reportedError; }
  /// Emits "problem is infeasible" on the containing operation, unless the
  /// engine has reported its own error; returns failure. Schedulers call it
  /// when their first `solveTableau()` fails.
  LogicalResult reportInfeasible();

  Operation *lastOp;
  int S = 0;
  int T = 0;
  llvm::SmallVector<Row> tableau;
  /// Work column of `pivot`; all zeros between pivots.
  llvm::SmallVector<int, 12> scratchColumn;
  /// Entry c - 3: the variable that variable column c holds.
  llvm::SmallVector<unsigned, 12> columnVariables;
  /// Entry r - objectiveCount: the variable that constraint row r holds.
  llvm::SmallVector<unsigned, 12> rowVariables;
  llvm::DenseMap<Operation *, unsigned> operationVariables;
  /// Per start-time variable: its column (>= 3) while non-basic, minus its
  /// row while basic.
  llvm::SmallVector<int, 12> variableLocations;
  /// Start-time variables fixed by `scheduleAt`, with their time steps.
  llvm::DenseMap<unsigned, unsigned> fixedStartTimes;
  unsigned rowCount = 0;
  unsigned columnCount = 0;
  unsigned objectiveCount = 0;
  /// Dependences that get a row from `fillAdditionalConstraintRow`.
  llvm::SmallVector<Dependence, 3> extraDependences;
  /// Whether a solve may raise T. When false, a row that only a larger T
  /// would repair makes the solve fail, and T keeps its value; only the dense
  /// tableau supports that.
  bool canRaiseT = true;

private:
  /// A call of the engine that the spanning-tree engine served, replayed
  /// on the dense tableau when that one has to take over.
  struct EngineCall {
    enum Kind { Solve, ScheduleAt, SetParameters } kind;
    unsigned variable;
    unsigned timeStep;
    int s;
    int t;
  };

  /// Moves fixed variable `variable` by `delta` steps, keeping every row's
  /// term of it in the constant.
  void moveFixedVariable(unsigned variable, int64_t delta);
  /// Gives the spanning-tree engine the current S and T when the scheduler
  /// has changed them.
  void syncNetworkParameters();
  /// Replaces the spanning-tree engine by the dense tableau of the same
  /// rows, brought to the same state by replaying the calls it served.
  void fallBackToDenseTableau();
  void materializeDenseTableau();

  TableauKind tableauKind = TableauKind::Automatic;
  /// The spanning-tree engine, while it serves this scheduler.
  std::unique_ptr<NetworkSimplex> network;
  /// The rows as built, column and value of every non-zero entry; kept while
  /// the spanning-tree engine serves, to build the dense tableau from.
  llvm::SmallVector<unsigned> builtRowStarts;
  llvm::SmallVector<std::pair<unsigned, int>> builtEntries;
  llvm::SmallVector<EngineCall> networkCalls;
  int builtS = 0;
  int builtT = 0;

  /// Set by `reportError`.
  bool reportedError = false;
  /// Work lists of `pivot` and `findDualPivotColumn`, kept to avoid
  /// allocating per call: the non-zero columns of the pivot row, and the
  /// best ratio list so far.
  llvm::SmallVector<unsigned, 12> pivotRowColumns;
  /// Work list of `pivot` and `makeDualFeasible`: the rows with a non-zero
  /// entry in the pivot column.
  llvm::SmallVector<unsigned, 12> pivotColumnRows;
  llvm::SmallVector<int, 4> bestRatios;
};

/// The cyclic scheduler; the modulo scheduler derives from it.
class LLVM_LIBRARY_VISIBILITY CyclicSimplexScheduler
    : public SimplexSchedulerBase {
public:
  CyclicSimplexScheduler(CyclicProblem &prob, Operation *lastOp)
      : SimplexSchedulerBase(lastOp), prob(prob) {}
  ~CyclicSimplexScheduler() override;
  LogicalResult schedule() override;

protected:
  Problem &getProblem() override { return prob; }
  /// The default row, with the dependence's distance as T coefficient.
  void fillConstraintRow(Row &row, Dependence dep) override;
  /// Reports an overflow and fails when `startTimes` (as `readStartTimes`
  /// gives them) and initiation interval `ii` make start + latency or
  /// start + distance * II of a dependence leave the unsigned 32-bit range,
  /// in which the cyclic precedence check computes: such a schedule would be
  /// judged for the wrong reason. Expects every row source to have a latency.
  LogicalResult checkPrecedenceRange(llvm::ArrayRef<unsigned> startTimes,
                                     unsigned ii);

  CyclicProblem &prob;
};

/// The body of the `scheduleSimplex` overloads: constructs a `SchedulerT`
/// from `args` on the stack, lets it use the tableau of `kind` and runs it.
template <typename SchedulerT, typename... ArgTs>
LogicalResult runScheduler(TableauKind kind, ArgTs &&...args) {
  SchedulerT scheduler(std::forward<ArgTs>(args)...);
  scheduler.setTableauKind(kind);
  return scheduler.schedule();
}

/// Whether `op` uses a resource type whose limit is set and not 0.
LLVM_LIBRARY_VISIBILITY bool isLimited(Operation *op,
                                       SharedOperatorsProblem &prob);

/// Fails, with an error on the first operation that uses one, when an
/// operation uses a registered resource type with limit 0: the schedulers
/// take such a type as unlimited, but the utilization check admits no user
/// of it at all.
LLVM_LIBRARY_VISIBILITY LogicalResult
checkUnusableResourceTypes(SharedOperatorsProblem &prob);

/// The distinct resource types of `op` whose limit is set and not 0, in list
/// order, with their limits: the resources that `op` occupies in its start
/// step (its slot, for the modulo scheduler).
LLVM_LIBRARY_VISIBILITY void getLimitedResourceTypes(
    Operation *op, SharedOperatorsProblem &prob,
    llvm::SmallVectorImpl<std::pair<Problem::ResourceType, unsigned>> &result);

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_SIMPLEXSCHEDULERBASE_H
