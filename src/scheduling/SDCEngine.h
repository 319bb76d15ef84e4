//===- SDCEngine.h - Graph engine for difference constraints ----*- C++ -*-===//
//
// Private to the library: the engine of the `scheduleSDC` schedulers and of
// `computeRecurrenceMII`. The unit tests reach it through the library's
// static twin.
//
// The engine solves a system of difference constraints over one start-time
// variable per operation,
//
//     t(dst) + distance * T >= t(src) + offset,      t >= 0,
//
// with a parameter T (the initiation interval of the cyclic classes, 0 for
// the others). Its least solution is the vector of longest-path lengths in
// the constraint graph (an edge src -> dst of weight offset - distance * T)
// from a source that has an edge of weight 0 to every variable; it exists
// exactly when no cycle of the graph has a positive weight. Cycles of weight
// 0, such as zero-latency dependence cycles, are fine: their variables share
// one value.
//
// Terms:
//   - edge: one constraint, src -> dst with weight offset - distance * T.
//   - least solution: the smallest start times that meet every constraint,
//     the longest-path lengths from the source.
//   - SCC: a strongly connected component; only SCCs hold cycles.
//   - fix: `scheduleAt`, a variable held at a step; conflict: a fix that
//     another fixed variable would have to move for.
//   - cycle jumping: raising the candidate T straight to the ratio of the
//     positive cycle that disproved it.
//
// Method. The constraints are added once; `finalize()` builds the adjacency
// lists and the strongly connected components (SCCs) of the graph, in
// topological order. `solve()` visits the SCCs in that order: a variable
// outside every cycle takes the largest value its in-edges offer, in one
// pass; inside an SCC, a queue-based Bellman-Ford (Moore) relaxation runs
// over the edges of the component only. A positive cycle is found in the
// relaxation's parent graph, which is scanned after every `size` relaxations
// of a component of `size` variables: every cycle of that graph has a
// positive weight, and one appears while the relaxation does not end.
// A DAG is therefore solved in time linear in its size. When every
// constraint leads to a later variable and the constraints come in order of
// their targets, as a problem's dependences do, `solve()` is one pass over
// the constraints in insertion order, and the adjacency lists and SCCs are
// only built by the first call that needs them.
//
// Incremental fixing. `scheduleAt(v, step)` gives v the value `step` and
// keeps it there: the increase is propagated, in topological order of the
// SCCs, to exactly the variables whose least value changes, so a fix costs in
// proportion to what moves. A fixed variable that would have to move is a
// conflict: the fix is withdrawn and every value restored. Where many
// variables are fixed in order of their values and each fix delays the
// successors, `placeInOrder` gives the same result in one sweep, since every
// variable is then reached after all its ancestors.
//
// The least T. `solveForLeastT(lb)` finds the least T >= lb at which the
// system is feasible, by cycle jumping per SCC: relax the component at the
// candidate T; a positive cycle C with latency sum L(C) (its offsets) and
// distance sum D(C) proves that every T <= ceil(L(C) / D(C)) - 1 is
// infeasible, so the candidate becomes ceil(L(C) / D(C)); a component that
// converges is feasible at the candidate and at every larger T (the weights
// do not grow with T). The last candidate is therefore the maximum cycle
// ratio max L(C) / D(C) rounded up, computed exactly in integers; a positive
// cycle of distance 0 makes every T infeasible.
//
// Calls. They mirror those of the simplex engines, so that a scheduler can
// drive either: the constraints are built once, `solve()` computes the
// solution, `scheduleAt` fixes one variable, `getStartTime` reads a value as
// a `FailureOr<unsigned>`, and T is the parameter that serves as the II.
// Unlike the dual simplex, `solve()` never raises T itself;
// `solveForLeastT` does.
//
// Numbers: values and sums are 64-bit. A weight whose distance term exceeds
// the 64-bit range is clamped at `kMinWeight`, which no cycle can offset;
// values are kept below `kMaxValue`.
//
// Example. Variables a, b, c with a -> b (offset 2) and b -> c (offset 3):
// the graph is a DAG, so `solve()` takes one pass and gives a = 0, b = 2,
// c = 5. `scheduleAt(a, 4)` propagates the increase: b = 6, c = 9.
// `scheduleAt(c, 7)` is a conflict (c needs 9): it fails and restores
// a = 4, b = 6, c = 9. With a -> b (offset 2) and b -> a (offset 1,
// distance 1) instead, `solveForLeastT(1)` meets the cycle of latency sum
// 3 and distance sum 1 at T = 1 and jumps to ceil(3 / 1) = 3, where the
// component converges: T = 3, a = 0, b = 2.
//
// References:
//   - J. Cong, Z. Zhang, "An Efficient and Versatile Scheduling Algorithm
//     Based on SDC Formulation", DAC 2006 (scheduling as a system of
//     difference constraints).
//   - R. Bellman, "On a routing problem", 1958; E. F. Moore, "The shortest
//     path through a maze", 1959 (the queue-based relaxation).
//   - B. V. Cherkassky, A. V. Goldberg, "Negative-cycle detection
//     algorithms", Mathematical Programming 85, 1999 (cycles found in the
//     parent graph).
//   - R. E. Tarjan, "Depth-first search and linear graph algorithms", SIAM
//     Journal on Computing 1, 1972 (the SCCs).
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_SDCENGINE_H
#define SCHEDULING_SDCENGINE_H

#include "mlir/Support/LLVM.h"
#include "mlir/Support/LogicalResult.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Compiler.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace morva {
namespace scheduling {
namespace detail {

using mlir::FailureOr;
using mlir::LogicalResult;

class SDCEngine {
public:
  /// The outcome of a solve.
  enum class SolveStatus {
    /// Every constraint and every fix holds.
    Feasible,
    /// A cycle of positive weight at the current T; see `getLastCycle()`.
    PositiveCycle,
    /// The constraints hold only with a fixed variable moved later.
    FixConflict,
  };

  /// The latency and distance sums of a cycle of the constraint graph.
  struct CycleSums {
    uint64_t latency = 0;
    uint64_t distance = 0;
  };

  /// The work done, for tests.
  struct Statistics {
    /// Variables whose value the last successful or failed `scheduleAt`
    /// changed (before a withdrawal).
    uint64_t lastMoved = 0;
  };

  /// Values at or above this cannot be a least solution of any system the
  /// engine is given (its weights are below 2^33, its variables fewer than
  /// 2^28): reaching it proves a positive cycle.
  static constexpr int64_t kMaxValue = int64_t(1) << 61;
  /// The weight of an edge whose distance term leaves the 64-bit range.
  static constexpr int64_t kMinWeight = -(int64_t(1) << 62);

  explicit SDCEngine(unsigned numVariables);

  /// Makes room for `count` constraints in all.
  void reserveConstraints(size_t count) {
    edgeSrc.reserve(count);
    edgeDst.reserve(count);
    edgeOffset.reserve(count);
    edgeDistance.reserve(count);
  }
  /// Adds t(dst) + distance * T >= t(src) + offset. Before `finalize()`.
  void addConstraint(unsigned src, unsigned dst, uint64_t offset,
                     uint64_t distance) {
    assert(!finalized && "constraints are added before finalize()");
    assert(src < numVariables && dst < numVariables && "known variables");
    edgeSrc.push_back(src);
    edgeDst.push_back(dst);
    edgeOffset.push_back(offset);
    edgeDistance.push_back(distance);
  }
  /// Builds the adjacency lists and the SCCs (or sees that `solve()` needs
  /// neither); call once, after the last constraint and before anything
  /// else.
  void finalize();

  unsigned getNumConstraints() const { return edgeSrc.size(); }

  /// The parameter T; changing it invalidates the solution until the next
  /// solve.
  uint64_t getT() const { return T; }
  void setT(uint64_t t) { T = t; }

  /// Computes the least solution at the current T from scratch, keeping the
  /// fixes made by `scheduleAt`.
  SolveStatus solve();
  /// Sets T to the least value >= `lowerBound` at which the constraints are
  /// feasible (fixes ignored, as none may have been made), and solves there.
  /// Fails when no T is feasible: a positive cycle of distance 0, which
  /// `getLastCycle()` then describes. Fails too when the deadline passes
  /// first (`wasInterrupted()`); every T below `getT()` is then proven
  /// infeasible, but larger ones are not proven feasible.
  LogicalResult solveForLeastT(uint64_t lowerBound);

  /// Makes `solveForLeastT` stop once the steady clock reaches `time`; the
  /// clock is read every few thousand relaxations.
  void setDeadline(std::chrono::steady_clock::time_point time) {
    deadline = time;
  }
  /// Whether the last `solveForLeastT` stopped at the deadline.
  bool wasInterrupted() const { return interrupted; }

  /// Fixes variable `var` to `step` in the current feasible solution and
  /// propagates the consequences. Fails, restoring every value and leaving
  /// `var` free, when `step` is below its value or when a fixed variable
  /// would have to move.
  LogicalResult scheduleAt(unsigned var, uint64_t step);
  bool isFixed(unsigned var) const { return !fixed.empty() && fixed[var]; }

  /// Places the variables for which `isPlaced` holds, each fixed at the step
  /// that `place(var, earliest)` chooses (at least `earliest`), in one sweep:
  /// the same result as calling `scheduleAt(var, place(var, value))` for them
  /// in ascending order of their current values (ascending variable index
  /// among equals), but in time linear in the graph plus a sort. Expects the
  /// current least solution (`solve()`), no fixes, and constraints of
  /// distance 0 whose sources of placed variables have an offset of at least
  /// 1: then every ancestor of a variable comes before it in that order, so
  /// its value is final when the sweep reaches it.
  void placeInOrder(llvm::function_ref<bool(unsigned)> isPlaced,
                    llvm::function_ref<uint64_t(unsigned, uint64_t)> place);

  /// The value of `var` in the current solution.
  int64_t getValue(unsigned var) const { return value[var]; }
  /// The value of `var` as a start time; fails when it exceeds the unsigned
  /// 32-bit range.
  FailureOr<unsigned> getStartTime(unsigned var) const {
    if (value[var] > int64_t(std::numeric_limits<unsigned>::max()))
      return mlir::failure();
    return unsigned(value[var]);
  }

  /// The positive cycle of the last solve that found one.
  CycleSums getLastCycle() const { return lastCycle; }
  const Statistics &getStatistics() const { return stats; }

private:
  /// Builds the adjacency lists and the SCCs, once.
  void buildAdjacency();
  /// Whether the fixes hold in the current values.
  SolveStatus checkFixes() const;
  /// Fills the SCC arrays: the components that
  /// `computeStronglyConnectedComponents` finds, in topological order.
  void computeComponents();
  /// The weight of edge `e` at the current T.
  int64_t getWeight(unsigned e) const {
    int64_t offset = int64_t(edgeOffset[e]);
    uint64_t distance = edgeDistance[e];
    if (distance == 0 || T == 0)
      return offset;
    // offset < 2^33, so the difference stays above kMinWeight when the
    // product is at most 2^61.
    if (T > (uint64_t(1) << 61) / distance)
      return kMinWeight;
    return offset - int64_t(distance * T);
  }
  /// Runs the relaxation over the internal edges of SCC `scc` from the
  /// values its variables hold. Returns false, with `lastCycle` set, on a
  /// positive cycle.
  bool relaxComponent(unsigned scc);
  /// Looks for a cycle in the parent graph of SCC `scc`; sets `lastCycle`
  /// and returns true when one of positive weight exists.
  bool findParentCycle(unsigned scc);
  /// Offers `candidate` to `dst`; returns true when it raised the value.
  bool raise(unsigned dst, int64_t candidate) {
    if (candidate <= value[dst])
      return false;
    value[dst] = std::min(candidate, kMaxValue);
    return true;
  }
  /// Allocates `mark` and `queued`, which only cycles and fixes need.
  void allocateWorkSpace() {
    if (mark.empty()) {
      mark.assign(numVariables, 0);
      queued.assign(numVariables, false);
    }
  }
  /// Allocates `fixed` and `floorValue` at the first fix.
  void allocateFixes() {
    if (fixed.empty()) {
      fixed.assign(numVariables, false);
      floorValue.assign(numVariables, 0);
    }
  }

  unsigned numVariables;
  uint64_t T = 0;
  bool finalized = false;
  /// Every constraint leads to a later variable, in order of the targets.
  bool targetOrdered = false;
  bool adjacencyBuilt = false;

  // The constraints, in insertion order.
  std::vector<unsigned> edgeSrc;
  std::vector<unsigned> edgeDst;
  std::vector<uint64_t> edgeOffset;
  std::vector<uint64_t> edgeDistance;

  // Out-edges of each variable: outEdges[outStart[v] .. outStart[v + 1]),
  // those within v's SCC first (up to internalEnd[v]), each part in
  // insertion order.
  std::vector<unsigned> outStart;
  std::vector<unsigned> outEdges;
  std::vector<unsigned> internalEnd;

  // SCCs in topological order: the variables of SCC c are
  // sccVariables[sccStart[c] .. sccStart[c + 1]); sccOf[v] is the SCC of v.
  std::vector<unsigned> sccStart;
  std::vector<unsigned> sccVariables;
  std::vector<unsigned> sccOf;

  // Solution state.
  std::vector<int64_t> value;
  /// The internal edge that last raised a variable in the current
  /// relaxation of its SCC, or -1; only read within that relaxation, and
  /// allocated only when some SCC has more than one variable.
  std::vector<int> parentEdge;
  /// Empty until the first fix, as are the lower bounds.
  std::vector<bool> fixed;
  /// Lower bound of each variable: 0, or its fixed step.
  std::vector<int64_t> floorValue;

  // Work space, allocated when first needed: a first solve of a DAG touches
  // no more memory than its graph and its values.
  std::vector<unsigned> mark;
  unsigned markEpoch = 0;
  std::vector<bool> queued;
  /// The queue of `relaxComponent`.
  std::vector<unsigned> ring;

  CycleSums lastCycle;
  Statistics stats;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool interrupted = false;
  /// Relaxations until the clock is read again.
  unsigned untilClockRead = 0;
};

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_SDCENGINE_H
