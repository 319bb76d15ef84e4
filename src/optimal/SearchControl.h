//===- SearchControl.h - The search rules of the exact scheduler -*- C++
//-*-===//
//
// Private to libMORVAOptimalModulo: which SAT call comes next and what its
// answer proves, apart from the calls themselves, so that the rules can be
// read, and tested, on scripted answers.
//
// Terms. A target is what one call asks for: a schedule at an II, or one no
// longer than a length, or with at most a number of live values. A call
// finds (a schedule within the target), refutes (none exists) or leaves the
// target undecided (its budget ran out). A refutation proves the target
// infeasible only over windows that hold every schedule within it; the
// callers only report proofs of such encodings as refutations.
//
//===----------------------------------------------------------------------===//

#ifndef OPTIMAL_SEARCHCONTROL_H
#define OPTIMAL_SEARCHCONTROL_H

#include "llvm/ADT/STLFunctionalExtras.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace morva {
namespace scheduling {
namespace optimal {

/// How one SAT call ended.
enum class Outcome { Satisfiable, Unsatisfiable, Unknown };

/// How one II was decided.
enum class Decision { Feasible, Infeasible, Unknown };

/// What the II search found and proved.
struct IISearchResult {
  /// Every II from the lower bound the search began at up to
  /// `lowerBound - 1` is proven infeasible.
  unsigned lowerBound = 0;
  /// The least II decided feasible, if any.
  std::optional<unsigned> found;
  /// The IIs left undecided.
  unsigned undecided = 0;
};

/// The II search, from `mii` up to `stopII - 1` (the heuristic's II, which
/// already has a schedule):
///   1. upward, one II at a time, while each is refuted; each refutation
///      raises the lower bound past it. A feasible II ends the search.
///   2. at the first undecided II u, a bisection over (u, stopII) for a
///      smaller feasible II: mid = low + (high - low) / 2 becomes `high`
///      when feasible and `low` otherwise, until high - low is 1.
///      Feasibility need not grow with the II, so this can only improve the
///      schedule: the lower bound stays where step 1 left it.
/// The search also ends when `stopped()` or after `maxUndecided` undecided
/// IIs. `decide(ii, bisecting)` decides one II; `bisecting` says that the
/// call belongs to step 2.
inline IISearchResult
searchIIs(unsigned mii, unsigned stopII, unsigned maxUndecided,
          llvm::function_ref<bool()> stopped,
          llvm::function_ref<Decision(unsigned, bool)> decide) {
  IISearchResult result;
  result.lowerBound = mii;
  auto tryII = [&](unsigned ii, bool bisecting) {
    Decision decision = decide(ii, bisecting);
    // Only a refutation of the bound itself raises it: after an undecided
    // II the bound stays there, below every II that the bisection tries.
    if (decision == Decision::Infeasible && result.lowerBound == ii)
      result.lowerBound = ii + 1;
    if (decision == Decision::Unknown)
      ++result.undecided;
    if (decision == Decision::Feasible)
      result.found = ii;
    return decision;
  };
  auto mayGoOn = [&] { return !stopped() && result.undecided < maxUndecided; };
  std::optional<unsigned> undecidedII;
  for (unsigned ii = mii; !undecidedII && ii < stopII && mayGoOn(); ++ii) {
    Decision decision = tryII(ii, false);
    if (decision == Decision::Feasible)
      break;
    if (decision == Decision::Unknown)
      undecidedII = ii;
  }
  if (undecidedII) {
    unsigned low = *undecidedII;
    unsigned high = stopII;
    while (high - low > 1 && mayGoOn()) {
      unsigned mid = low + (high - low) / 2;
      if (tryII(mid, true) == Decision::Feasible)
        high = mid;
      else
        low = mid;
    }
  }
  return result;
}

/// What the length bisection ended with.
struct LengthBisectionResult {
  /// The length of the best schedule.
  int64_t length;
  /// Every length below this one is refuted.
  int64_t proven;
  /// Whether `length` is proven least.
  bool isProven() const { return length <= proven; }
};

/// The bisection over the schedule length, from a schedule of `length`
/// down towards `lowest`, a length below which none exists (the longest
/// path at the II). It keeps `floor`, below which no target is tried any
/// more, and asks for the lower median of [floor, length - 1]:
///   - found (`tryAt` sets `foundLength`, at most the target): that is the
///     new `length`;
///   - refuted: `floor` and `proven` rise past the target;
///   - undecided: `floor` rises past the target, proving nothing.
/// It ends when `floor` meets `length`, when `stopped()`, or at the
/// `maxUndecided`-th undecided target. A found length above the target is
/// taken as undecided.
inline LengthBisectionResult
bisectLengths(int64_t length, int64_t lowest, unsigned maxUndecided,
              llvm::function_ref<bool()> stopped,
              llvm::function_ref<Outcome(int64_t, int64_t &)> tryAt) {
  LengthBisectionResult result{length, lowest};
  int64_t floor = lowest;
  unsigned undecided = 0;
  while (floor < result.length && !stopped()) {
    int64_t target = floor + (result.length - 1 - floor) / 2;
    int64_t foundLength = result.length;
    Outcome outcome = tryAt(target, foundLength);
    if (outcome == Outcome::Satisfiable) {
      if (foundLength <= target) {
        result.length = foundLength;
        continue;
      }
      outcome = Outcome::Unknown;
    }
    if (outcome == Outcome::Unsatisfiable)
      result.proven = std::max(result.proven, target + 1);
    else if (++undecided == maxUndecided)
      break;
    floor = target + 1;
  }
  return result;
}

/// Lowers `current` by a galloping descent towards `lowest`: targets
/// current - 1, - 2, - 4, ... while `tryAt(target)` finds one (and lowers
/// `current` to what it found), back to steps of 1 after a target that
/// fails. A refuted target raises `lowest` past it; a second undecided
/// call, or an undecided step of 1, ends the descent, as does `stopped()`.
/// Returns `lowest`: every value below it is refuted.
inline int64_t descend(int64_t &current, int64_t lowest,
                       llvm::function_ref<bool()> stopped,
                       llvm::function_ref<Outcome(int64_t)> tryAt) {
  int64_t step = 1;
  unsigned undecided = 0;
  while (current > lowest && !stopped()) {
    int64_t target = std::max(lowest, current - step);
    Outcome outcome = tryAt(target);
    if (outcome == Outcome::Satisfiable) {
      step *= 2;
      continue;
    }
    if (outcome == Outcome::Unsatisfiable)
      lowest = target + 1;
    else if (step == 1 || ++undecided == 2)
      break;
    step = 1;
  }
  return lowest;
}

} // namespace optimal
} // namespace scheduling
} // namespace morva

#endif // OPTIMAL_SEARCHCONTROL_H
