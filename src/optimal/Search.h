//===- Search.h - The search of the exact scheduler ------------*- C++ -*-===//
//
// Private to libMORVAOptimalModulo: the SAT calls of one scheduling call and
// their control. `decide` settles one II; `bisectLength` shortens a
// schedule at its II; `lowerMaxLive` lowers MaxLive at a length;
// `shortenUnder` shortens under an extra assumption. Every call is counted
// in the report and stops at the deadline; the budgets are the options'.
//
// Terms. A target is a bound on the length or on MaxLive that one SAT call
// asks for. Found: the call gave a schedule within the target. Refuted: it
// proved that none exists, over windows that hold every schedule within the
// target. Undecided: the conflicts ran out (or the deadline came).
//
//===----------------------------------------------------------------------===//

#ifndef OPTIMAL_SEARCH_H
#define OPTIMAL_SEARCH_H

#include "Deadline.h"
#include "Encoding.h"
#include "ExactLoop.h"
#include "SearchControl.h"

#include "scheduling/OptimalModulo.h"

#include <memory>
#include <optional>

namespace morva {
namespace scheduling {
namespace optimal {

/// The SAT calls of one scheduling call of one loop, all under one report
/// (which counts them) and one deadline. Every call builds a fresh
/// encoding; none is kept between calls of different targets except the
/// one that `lowerMaxLive` and `shortenUnder` share.
class Search {
public:
  Search(const Loop &loop, const OptimalModuloOptions &options,
         OptimalModuloReport &report, Deadline &deadline)
      : loop(loop), options(options), report(report), deadline(deadline) {}

  /// Decides `ii`; `horizon` bounds the start time of the last operation
  /// where the provable windows exceed the literal budget. On `Feasible`,
  /// `found` holds the schedule. With `workLimit`, the SAT call spends at
  /// most `workLimit` divided by the literals of the encoding in conflicts
  /// (and never more than `conflictLimit`).
  Decision decide(unsigned ii, int64_t horizon, Schedule &found,
                  std::optional<int64_t> workLimit = std::nullopt);
  /// Shortens the schedule length of `schedule`, a schedule at its II
  /// whose operations start no earlier than `earliest` (the least solution
  /// of the precedence constraints at that II), by a bisection over the
  /// length (`bisectLengths`), each target decided over the windows of
  /// `encodeWithinLength`. Returns whether the length is proven least.
  bool bisectLength(Schedule &schedule, llvm::ArrayRef<int64_t> earliest);
  /// The conflicts that one call of `bisectLength` may spend on an encoding
  /// of `literals` start-time literals.
  int64_t computeShortenConflicts(int64_t literals) const;
  /// The bisection of `bisectLength` ends at this many undecided targets.
  static constexpr unsigned maxUndecidedLengths = 2;
  /// Lowers the schedule length of `schedule`, a solution of `encoding`,
  /// with `extra` assumed in every call: the schedules sought are those of
  /// `encoding` under `extra`, so nothing refuted here is proven.
  void shortenUnder(Schedule &schedule, Encoding &encoding, int extra);
  /// The encoding, at `ii`, of the schedules no longer than `length`, over
  /// the windows [earliest_i, latest_i] with latest the greatest solution
  /// of the precedence constraints below length - latency_i. Every such
  /// schedule lies in these windows, whatever its slots, so a refutation
  /// proves that none exists. `empty` when a window is empty (also a
  /// proof); neither an encoding nor `empty` beyond the budgets or at the
  /// deadline.
  struct WithinLength {
    std::unique_ptr<Encoding> encoding;
    bool empty = false;
    /// The start-time literals of `encoding`.
    int64_t literals = 0;
  };
  WithinLength encodeWithinLength(unsigned ii, llvm::ArrayRef<int64_t> earliest,
                                  int64_t length);
  /// Lowers MaxLive of `schedule`, a solution of `encoding` at its II, by
  /// counting the live values on `encoding`. Returns whether MaxLive is
  /// proven least on it; `bound` is then, or when lowered, a literal that
  /// keeps MaxLive at what `schedule` has (0 when the counters do not fit
  /// the budget).
  bool lowerMaxLive(Schedule &schedule, Encoding &encoding, int &bound);
  /// One SAT call on `encoding`, counted in the report.
  Outcome solve(Encoding &encoding, llvm::ArrayRef<int> assumptions,
                int64_t conflictLimit);

private:
  /// An encoding of one II, or why there is none.
  struct Encoded {
    std::unique_ptr<Encoding> encoding;
    /// Whether the windows are the provable ones.
    bool proving = false;
    /// Whether the II is infeasible already by its windows.
    bool infeasible = false;
    /// The start-time literals of `encoding`.
    int64_t literals = 0;
  };
  /// The encoding of `ii` over the provable windows, or over windows cut at
  /// `horizon` when those exceed the literal budget.
  Encoded encode(unsigned ii, int64_t horizon);

  const Loop &loop;
  const OptimalModuloOptions &options;
  OptimalModuloReport &report;
  Deadline &deadline;
};

} // namespace optimal
} // namespace scheduling
} // namespace morva

#endif // OPTIMAL_SEARCH_H
