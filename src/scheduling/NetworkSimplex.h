//===- NetworkSimplex.h - Tableau engine for difference rows ----*- C++ -*-===//
//
// Private to the library: a second representation of the simplex tableau for
// the common case in which every constraint row is a difference constraint
// and the only objective is the start time of one operation. It performs
// exactly the pivots, ratio-test choices and raises of T of the dense
// tableau, but stores only O(operations + rows) numbers.
//
// Why this works. Add a root node R to the operations and read every variable
// as the slack of an arc:
//   - start-time variable x_i is the arc R -> i with value pi(i) - pi(R),
//   - the slack of constraint row k (tail u, head w, constant c, T
//     coefficient d) is the arc u -> w with value pi(w) - pi(u) + c + d * T.
// The non-basic variables of a tableau whose entries stay in {-1, 0, +1} form
// a spanning tree of these arcs: each is at its bound (0, or its fixed time
// step), which determines the potentials pi. A basic variable's value is its
// arc's value under these potentials, and its tableau row holds -1/+1 exactly
// in the columns of the tree arcs on the tree path between its arc's ends:
//
//        entry(row of b, column of tree arc a) =  s(a)  if a lies on the path
//                                                       from tail(b) up to
//                                                       the meeting node,
//                                                -s(a)  if on the path from
//                                                       head(b) up to it,
//                                                  0    otherwise,
//
// where s(a) is +1 when a points away from R and -1 when it points towards
// R. The objective row of "minimise x_last" holds s(a) for the tree arcs on
// the path from R to the last operation and 0 elsewhere. A pivot exchanges
// one tree arc for one non-tree arc: it cuts a subtree off, re-hangs it at
// the entering arc and shifts its potentials by one constant. The row values
// keep their parts (constant, S coefficient, T coefficient) separately, as
// the columns 0, 1 and 2 of the dense tableau do.
//
// The engine declines (`isSupported()` turns false) as soon as a magnitude
// leaves the range in which the dense 32-bit arithmetic is certain not to
// overflow, or a solve reaches the pivot limit; the results of the call that
// declined mean nothing, and `EngineFallback` then lets the dense tableau
// decide the case.
//
// Terms: node (an operation, or the root R), arc (a variable: R -> i for a
// start time, u -> w for a slack), tree (the non-basic arcs), potential
// pi (a node's value, in parts constant + S * s + T * t), cut (the subtree
// that a pivot re-hangs).
//
// Example (the three operations of SimplexEngine.h). At first the tree is
// R -> a, R -> b, R -> c, all potentials 0; the slack arcs a -> b
// (constant -2) and b -> c (constant -3) are basic with values -2 and -3.
//   1. The row of a -> b is the first negative one; its tree path runs
//      a <- R -> b, and the ratio test picks R -> b: that arc leaves the
//      tree, a -> b enters it, b is re-hung below a and its potential
//      rises by 2. The slack of b -> c now reads -5.
//   2. The row of b -> c: R -> c leaves, b -> c enters, c rises by 5.
//   3. The tree is R -> a -> b -> c with potentials 0, 2, 5: a = 0, b = 2,
//      c = 5, the dense tableau's solution after the same two pivots.
// With `-debug-only=morva-network-simplex` a build with assertions traces
// every pivot (as the arc that enters and the one that leaves the tree),
// raise of T and fix.
//
// Reference: R. K. Ahuja, T. L. Magnanti, J. B. Orlin, Network Flows:
// Theory, Algorithms, and Applications, Prentice Hall 1993, chapter 11 (the
// network simplex method: bases as spanning trees, pivots as exchanges of
// a tree arc, potentials updated on the cut subtree only). The pivot rule
// is the dense tableau's lexicographic one, not the strongly feasible
// trees of that chapter.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_NETWORKSIMPLEX_H
#define SCHEDULING_NETWORKSIMPLEX_H

#include "SimplexEngine.h"
#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Support/Compiler.h"

#include <cstdint>
#include <optional>
#include <queue>
#include <vector>

namespace morva {
namespace scheduling {
namespace detail {

/// One constraint row in difference form: the slack of the row is
/// pi(head) - pi(tail) + constant + tCoefficient * T. `tail` and `head` are
/// start-time variable indices; a row without variable entries has
/// tail == head.
struct DifferenceRow {
  unsigned tail;
  unsigned head;
  int64_t constant;
  int64_t tCoefficient;
};

class LLVM_LIBRARY_VISIBILITY NetworkSimplex final : public SimplexEngine {
public:
  /// Builds the tableau of `numOperations` start-time variables, the
  /// constraint rows `rows` in order, and the objective "minimise the start
  /// time of variable `lastVariable`". Every variable starts non-basic at 0.
  NetworkSimplex(unsigned numOperations, unsigned lastVariable,
                 llvm::ArrayRef<DifferenceRow> rows, int s, int t,
                 uint64_t pivotLimit);

  /// False once the rows or a call have met magnitudes this engine does not
  /// handle, or a solve has reached the pivot limit; the state and the
  /// result of that call are then unspecified.
  bool isSupported() const { return supported; }

  /// The dual simplex loop of the dense tableau.
  LogicalResult solve() override;
  /// Fixes variable `variable` to `timeStep` and re-solves; on failure the
  /// fix is withdrawn and the tableau re-solved without it.
  LogicalResult scheduleAt(unsigned variable, unsigned timeStep) override;
  /// The current value of start-time variable `variable`; never fails.
  FailureOr<unsigned> getStartTime(unsigned variable) override {
    return computeStartTime(variable);
  }
  int getT() const override { return T; }

private:
  /// The value of start-time variable `variable`: its arc's value under the
  /// potentials while basic, its fixed step or 0 while not.
  unsigned computeStartTime(unsigned variable) const;
  enum class Result { Success, Failure, Unsupported };
  Result solveOnTree();
  Result scheduleAtOnTree(unsigned variable, unsigned timeStep);

  /// A value in parts: constant + S * s + T * t. The magnitude limit keeps
  /// every part, and every sum of a few parts, within 32 bits.
  struct Parts {
    int32_t c = 0;
    int32_t s = 0;
    int32_t t = 0;
  };

  int64_t evaluate(const Parts &p) const {
    return int64_t(p.c) + int64_t(S) * p.s + int64_t(T) * p.t;
  }
  Parts arcValue(unsigned var) const;
  bool pointsAwayFromRoot(unsigned var, unsigned child) const {
    return arcs[var].head == child;
  }
  /// The objective entry of the tree arc that links `child` to its parent.
  int objectiveEntry(unsigned child) const;
  std::optional<unsigned> findPivotColumn(unsigned row, bool allowPositive);
  void pivot(unsigned row, unsigned column);
  void enqueueRow(unsigned row);
  void enqueueRowsAround(llvm::ArrayRef<unsigned> nodes);
  /// Enqueues the rows whose value may have dropped when `nodes` moved by
  /// `change` (their potentials grew by it).
  void enqueueRowsAfterShift(llvm::ArrayRef<unsigned> nodes, int64_t change);
  void enqueueAllRows();
  void collectSubtree(unsigned top, llvm::SmallVectorImpl<unsigned> &nodes);
  void markLastPath();
  bool checkMagnitude(const Parts &p);
  bool checkT();
  void detachChild(unsigned node);
  void attachChild(unsigned parent, unsigned node);

  unsigned numOps;
  unsigned numRows;
  unsigned root;
  unsigned lastVar;
  int S;
  int T;
  bool supported = true;
  uint64_t pivotLimit;
  uint64_t pivotCount = 0;

  /// A variable's arc: start times first, then one slack per row. Kept in
  /// one record because a pivot reads all of it for every row it looks at.
  struct Arc {
    unsigned tail = 0;
    unsigned head = 0;
    int32_t constant = 0;
    int32_t tCoefficient = 0;
    /// Constraint row index while basic, variable column index while not.
    unsigned position = 0;
    bool basic = false;
  };
  std::vector<Arc> arcs;
  std::vector<unsigned> rowVariable;
  std::vector<unsigned> columnVariable;
  std::vector<std::optional<unsigned>> fixedTimes;

  // The spanning tree of the non-basic arcs, rooted at `root`.
  std::vector<unsigned> parent, parentArc, depth;
  std::vector<unsigned> firstChild, nextSibling, prevSibling;
  std::vector<Parts> potential;
  /// Nodes on the tree path from the root to the last operation.
  std::vector<bool> onLastPath;
  std::vector<unsigned> lastPath;

  // Incidence of the slack arcs, in compressed form: the arcs at node v are
  // incidence[incidenceStart[v] .. incidenceStart[v + 1]), each entry the
  // arc's variable shifted left by one, the low bit set when v is its head.
  std::vector<unsigned> incidenceStart, incidence;

  /// Rows that may be negative; every negative row is in it.
  std::priority_queue<unsigned, std::vector<unsigned>, std::greater<unsigned>>
      candidates;
  std::vector<bool> queued;

  /// An upper bound of the T coefficient of every row and potential, for
  /// the range test of T * coefficient when T grows.
  int64_t maxAbsTCoefficient = 0;

  llvm::SmallVector<unsigned, 16> scratchNodes;
};

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_NETWORKSIMPLEX_H
