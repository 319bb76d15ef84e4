//===- Encoding.h - The SAT encoding of one II ------------------*- C++ -*-===//
//
// Private to libMORVAOptimalModulo: the clauses that say "a modulo schedule
// at this II with every start time in its window" for CaDiCaL.
//
// Terms. The window of operation i is [a_i, b_i] (see Windows.h). The slot
// of a start time t is t mod II. A resource type of limit k and occupancy o
// holds o units from its user's start on, one per step, and per slot at
// most k units may be held.
//
// Clauses (order encoding):
//   - y(i, t) <=> t_i <= t for a_i <= t < b_i; y(i, t) is false below the
//     window and true from b_i on; y(i, t) -> y(i, t + 1).
//   - Precedence t_j >= t_i + c (c = latency - distance * II):
//     y(j, t) -> y(i, t - c), one binary clause per step t of j's window.
//   - Resources: t_i = t <=> y(i, t) and not y(i, t - 1). For each slot s
//     that more users of a type can hold than its counter admits, u(i, s)
//     is implied by every t of i's window from which i holds s (t = s
//     (mod II) at occupancy 1), and a sequential counter keeps at most that
//     many of the u(i, s) true. With o <= II a user holds s when t mod II
//     lies in the o slots up to s; with o > II it holds o / II units of
//     every slot, and one more in the o mod II slots from t mod II on, so
//     the counter of s admits k - users * (o / II) of those extra units.
//   - Length bound L (`addLengthBound`): a guard g with g -> y(i, L -
//     latency_i) for every i.
//   - Live values (`addLiveCounters`): alive(v, tau) is implied by "v's
//     producer is ready by tau" and "one of its reads comes after tau"; per
//     slot, a sequential counter gives "at least k + 1 values alive".
//
// Worked example. Operations a, b, c of latency 1 with a -> b, b -> c and
// c -> a at distance 1, a and c on one adder (limit 1, occupancy 1), at
// II 3 over the windows of the schedules no longer than 4: a in [0, 1],
// b in [1, 2], c in [2, 3]. Each window of two steps has one literal:
// y(a, 0), y(b, 1), y(c, 2); y(a, 1), y(b, 2), y(c, 3) are true.
//   a -> b (c = 1):        y(b, 1) -> y(a, 0)
//   b -> c (c = 1):        y(c, 2) -> y(b, 1)
//   c -> a (c = 1 - 3):    y(a, 0) -> y(c, 2)
//   the adder, slot 0:     y(a, 0) -> u(a, 0)   (a starts at 0)
//                          not y(c, 2) -> u(c, 0)   (c starts at 3)
//                          not u(a, 0) or not u(c, 0)
// Slots 1 and 2 each have one candidate and get no clause. The models are
// all y true (a, b, c at 0, 1, 2, length 3) and all y false (1, 2, 3,
// length 4); with the length bound 3, g -> y(a, 0), g -> y(b, 1),
// g -> y(c, 2) leaves the first.
//
// References. The time-indexed 0-1 formulation over "starts at or before
// t" variables, in which a dependence is one implication per step, follows
// Eichenberger and Davidson, "Efficient formulation for optimal modulo
// schedulers" (PLDI 1997); as clauses it is the order encoding of Tamura et
// al., "Compiling finite linear CSP into SAT" (Constraints, 2009). The
// at-most-k constraints are Sinz's sequential counter, "Towards an optimal
// CNF encoding of Boolean cardinality constraints" (CP 2005). Deciding the
// candidate IIs upward from the lower bound, each within its own budget,
// is the scheme of Oppermann et al., "Exact and practical modulo scheduling
// for high-level synthesis" (ACM TRETS, 2019), with a SAT solver in place
// of their ILP solver.
//
//===----------------------------------------------------------------------===//

#ifndef OPTIMAL_ENCODING_H
#define OPTIMAL_ENCODING_H

#include "Deadline.h"
#include "ExactLoop.h"
#include "SearchControl.h"

#include <cadical.hpp>

#include <initializer_list>

namespace morva {
namespace scheduling {
namespace optimal {

/// The SAT encoding of one II over fixed windows; see the file comment.
/// Literals are CaDiCaL's: positive integers, negated by sign; `trueLit` is
/// a variable forced true, so that a constant is a literal too.
class Encoding {
public:
  /// `eliminate` lets the solver eliminate variables before and between its
  /// searches. The call that decides an II is a single search of the whole
  /// encoding within a conflict budget; on the large encodings the
  /// elimination there costs as much as the search (half of the time of an
  /// undecided II), so that call goes without it. The encodings under a
  /// length or MaxLive bound keep it: their series of calls profit from it,
  /// and their results depend on it.
  Encoding(const Loop &loop, unsigned ii, llvm::ArrayRef<int64_t> earliest,
           llvm::ArrayRef<int64_t> latest, bool eliminate = true);

  /// The literal "operation `op` starts at `t` or earlier".
  int atMost(unsigned op, int64_t t) const {
    if (t < earliest[op])
      return -trueLit;
    if (t >= latest[op])
      return trueLit;
    return base[op] + int(t - earliest[op]);
  }
  int64_t getEarliest(unsigned op) const { return earliest[op]; }
  llvm::ArrayRef<int64_t> getEarliest() const { return earliest; }
  llvm::ArrayRef<int64_t> getLatest() const { return latest; }

  /// A literal that, assumed, keeps the schedule length at most `length`.
  int addLengthBound(int64_t length);
  /// Counts the values alive per slot, up to `width` of them, where the
  /// counters take at most `budget` literals; false, adding nothing, beyond.
  bool addLiveCounters(unsigned ii, int64_t width, int64_t budget);
  /// A literal that, assumed, keeps MaxLive at most `bound`, which is less
  /// than the width of the counters.
  int addMaxLiveBound(unsigned bound);

  /// Solves with `assumptions` (0s are none) within `conflictLimit`
  /// conflicts.
  Outcome solve(llvm::ArrayRef<int> assumptions, int64_t conflictLimit,
                Deadline &deadline);
  /// The start times of the last satisfying assignment.
  void readTimes(llvm::SmallVectorImpl<int64_t> &times);
  /// Makes the solver's decisions lean towards start times `times`.
  void setPhases(llvm::ArrayRef<int64_t> times);

private:
  int newVariable() { return ++variableCount; }
  void addClause(std::initializer_list<int> lits);
  /// Adds `lits` as a clause, dropping false constants and dropping the
  /// clause when it holds a true one.
  void addSimplifiedClause(llvm::ArrayRef<int> lits);
  /// At most `limit` of `lits` are true (a sequential counter).
  void addAtMost(llvm::ArrayRef<int> lits, unsigned limit);

  const Loop &loop;
  llvm::SmallVector<int64_t> earliest;
  llvm::SmallVector<int64_t> latest;
  llvm::SmallVector<int> base;
  /// Per slot with live values, the counter's outputs: output j is true
  /// when at least j + 1 values are alive in the slot.
  llvm::SmallVector<llvm::SmallVector<int>> liveCounts;
  CaDiCaL::Solver solver;
  int variableCount = 0;
  int trueLit = 0;
};

} // namespace optimal
} // namespace scheduling
} // namespace morva

#endif // OPTIMAL_ENCODING_H
