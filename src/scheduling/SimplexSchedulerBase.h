//===- SimplexSchedulerBase.h - Simplex scheduler skeleton ------*- C++ -*-===//
//
// Private to the library: what every simplex scheduler shares, and the
// scheduler classes that other scheduler files derive from.
//
// A scheduler builds the rows of its integer linear program once, through
// the virtual row hooks below, over one start-time variable per operation:
// every dependence is a difference constraint row, the objective rows come
// first and are maximised lexicographically. The rows go to an engine
// (SimplexEngine.h) that solves them; the scheduler uses the engine through
// its interface and keeps none of its state.
//
// Rows: 0 .. objectiveCount-1 the objectives, then one row per dependence (in
// registration order of the destinations, each in dependence enumeration
// order), then one row per extra dependence. Columns: 0 the constant term, 1
// the coefficient of parameter S, 2 the coefficient of parameter T, 3 + i
// the start time of the i-th registered operation.
//
// Errors of the engine: a number beyond the 32-bit range of the tableau (a
// latency, distance or time step above INT_MAX, or any sum or product that
// a build, pivot, raise of T, fix or read forms), a row source without
// operator type or latency (a problem that has not passed `check()`), and a
// solve beyond its pivot bound are reported once, through `EngineErrors`, as
// an error on the containing operation (the missing operator type on the
// operation). From then on every solve and fix fails at once. A scheduler
// turns the failure of its first solve into "problem is infeasible" through
// `reportInfeasible()`, which stays silent after such a report, and reads
// the start times with `readStartTimes()`, which fails after such a report,
// before it writes anything.
//
// Terms: row hook (a virtual `fill...Row` that writes one row), objective
// (a row that the engine maximises; the default one is minus the start
// time of the last operation), engine choice (`EngineChoice`, which engine
// solves the rows).
//
// Example: the cyclic scheduler on a -> b (latency 2 of a) and b -> a with
// distance 1 (latency 1 of b), last operation b. The rows: objective
// (0, 0, 0, 0, 1); for the dependences into a, b -> a: (-1, 0, 1, -1, 1),
// with the distance in the T column; for those into b, a -> b:
// (-2, 0, 0, 1, -1). With T starting at 1 the first solve pivots on the
// row of a -> b, after which the row of b -> a reads (-3, 0, 1, 0, 1)
// without a pivot column, so T rises to 3: II 3, a = 0, b = 2.
//
// References: the formulation of scheduling as a linear program over
// difference constraints whose dual simplex places one operation at a time
// is B. Dupont de Dinechin's simplex scheduling ("Simplex Scheduling: More
// than Lifetime-Sensitive Instruction Scheduling", 1994).
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_SIMPLEXSCHEDULERBASE_H
#define SCHEDULING_SIMPLEXSCHEDULERBASE_H

#include "SimplexEngine.h"
#include "EngineChoice.h"
#include "scheduling/Problems.h"
#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/Twine.h"
#include "llvm/Support/Compiler.h"

#include <memory>
#include <utility>

namespace morva {
namespace scheduling {
namespace detail {

class LLVM_LIBRARY_VISIBILITY SimplexSchedulerBase {
public:
  /// The row that the hooks fill, of `columnCount` entries. It also records
  /// the columns that a hook touched, so that reading the built row back
  /// costs its non-zero entries only.
  class Row {
  public:
    int &operator[](unsigned column) {
      noteTouched(column);
      return entries[column];
    }
    int operator[](unsigned column) const { return entries[column]; }
    unsigned size() const { return entries.size(); }

  private:
    friend class SimplexSchedulerBase;
    Row(unsigned size, llvm::SmallVectorImpl<unsigned> &touched,
        bool *touchedFlags)
        : entries(size, 0), touched(&touched), touchedFlags(touchedFlags) {}


    void noteTouched(unsigned column) {
      if (!touchedFlags[column]) {
        touchedFlags[column] = true;
        touched->push_back(column);
      }
    }

    llvm::SmallVector<int, 12> entries;
    llvm::SmallVectorImpl<unsigned> *touched;
    bool *touchedFlags;
  };

  explicit SimplexSchedulerBase(Operation *lastOp);
  virtual ~SimplexSchedulerBase();

  /// Chooses the engine; call before `schedule()`.
  void setEngineChoice(EngineChoice choice) { engineChoice = choice; }
  EngineChoice getEngineChoice() const { return engineChoice; }
  /// Lets the engine record what the tests observe; call before
  /// `schedule()`.
  void setTrace(EngineTrace *engineTrace) { trace = engineTrace; }

  /// The flow of one scheduler; writes into the problem only on success.
  virtual LogicalResult schedule() = 0;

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

  /// The column of the start-time variable of `op` in a row being built.
  unsigned getColumn(Operation *op) const {
    return 3 + operationVariables.lookup(op);
  }
  /// The start-time variable of `op`.
  unsigned getVariable(Operation *op) const {
    return operationVariables.lookup(op);
  }

  /// The row builder: numbers the operations in registration order and
  /// builds every row through the hooks, once, with parameters `s` and `t`.
  TableauRows buildRows(int s, int t);
  /// Builds the rows and the engine that `setEngineChoice` chose for them:
  /// the spanning-tree engine with its fallback where the rows suit it,
  /// else the dense tableau.
  void buildEngine(int s, int t);
  /// The engine that `buildEngine` made.
  SimplexEngine &getEngine() {
    assert(engine && "the engine is built");
    return *engine;
  }

  /// Reads the start time of every operation, in registration order (the
  /// order of the start-time variables), from the current solution of
  /// `from` into `startTimes`. Fails when an error has been reported.
  LogicalResult readStartTimes(SimplexEngine &from,
                               llvm::SmallVectorImpl<unsigned> &startTimes);
  /// Stores `startTimes`, as `readStartTimes` gives them, in the problem.
  void writeStartTimes(llvm::ArrayRef<unsigned> startTimes);

  /// Emits `message` as an error on `op` when given, else on the containing
  /// operation, unless an error has been reported before; every later solve
  /// and fix fails at once, so the scheduler must return failure without
  /// emitting anything further.
  void reportError(const llvm::Twine &message, Operation *op = nullptr);
  void reportOverflow() { reportError(EngineErrors::overflowMessage); }
  /// Whether `reportError` has emitted the diagnostic of this run.
  bool hasReportedError() const { return errors.hasReported(); }
  /// Emits "problem is infeasible" on the containing operation, with notes
  /// on a cycle that no schedule meets (of dependences of distance 0 in
  /// `distances` when given, `chainBreaking` among them), unless the engine
  /// has reported its own error; returns failure. Schedulers call it when
  /// their first solve fails.
  LogicalResult reportInfeasible(CyclicProblem *distances = nullptr,
                                 llvm::ArrayRef<Dependence> chainBreaking = {});

  Operation *lastOp;
  llvm::DenseMap<Operation *, unsigned> operationVariables;
  /// Dependences that get a row from `fillAdditionalConstraintRow`.
  llvm::SmallVector<Dependence, 3> extraDependences;
  EngineErrors errors;
  EngineTrace *trace = nullptr;

private:
  EngineChoice engineChoice = EngineChoice::Automatic;
  std::unique_ptr<SimplexEngine> engine;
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
  /// Reports an overflow to `runErrors` and fails when `startTimes` (as
  /// `readStartTimes` gives them) and initiation interval `ii` make start +
  /// latency or start + distance * II of a dependence leave the unsigned
  /// 32-bit range, in which the cyclic precedence check computes: such a
  /// schedule would be judged for the wrong reason. Expects every row source
  /// to have a latency.
  LogicalResult checkPrecedenceRange(llvm::ArrayRef<unsigned> startTimes,
                                     unsigned ii, EngineErrors &runErrors);

  CyclicProblem &prob;
};

/// The body of the `scheduleSimplex` overloads: constructs a `SchedulerT`
/// from `args` on the stack, lets it use the engine that `choice` selects, recording
/// into `trace` when given, and runs it.
template <typename SchedulerT, typename... ArgTs>
LogicalResult runScheduler(EngineChoice choice, EngineTrace *trace,
                           ArgTs &&...args) {
  SchedulerT scheduler(std::forward<ArgTs>(args)...);
  scheduler.setEngineChoice(choice);
  scheduler.setTrace(trace);
  return scheduler.schedule();
}

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_SIMPLEXSCHEDULERBASE_H
