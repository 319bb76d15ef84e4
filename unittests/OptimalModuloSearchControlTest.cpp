//===- OptimalModuloSearchControlTest.cpp - The exact scheduler's rules ---===//
//
// The search rules of the exact modulo scheduler on scripted answers: which
// II or length is tried next, what a refutation proves, when a search ends.
//
//===----------------------------------------------------------------------===//

#include "SearchControl.h"

#include "gtest/gtest.h"

#include <map>
#include <set>
#include <vector>

using namespace morva::scheduling::optimal;

namespace {

//===----------------------------------------------------------------------===//
// The II search
//===----------------------------------------------------------------------===//

struct IISearchCase {
  const char *what;
  unsigned mii, stopII, maxUndecided;
  /// The answer per II; IIs not listed are undecided.
  std::map<unsigned, Decision> answers;
  std::vector<unsigned> tried;
  unsigned lowerBound;
  std::optional<unsigned> found;
};

TEST(OptimalModuloSearchControlTest, SearchesIIsUpwardThenBisects) {
  constexpr Decision F = Decision::Feasible, I = Decision::Infeasible,
                     U = Decision::Unknown;
  const IISearchCase cases[] = {
      // Three refuted IIs raise the bound past each; the fourth is found.
      {"refutations raise the bound",
       5,
       12,
       3,
       {{5, I}, {6, I}, {7, I}, {8, F}},
       {5, 6, 7, 8},
       8,
       8},
      // A feasible II at the bound ends the search at once.
      {"found at the bound", 5, 12, 3, {{5, F}}, {5}, 5, 5},
      // Nothing lies below the heuristic's II.
      {"nothing to try", 7, 7, 3, {}, {}, 7, std::nullopt},
      // After the undecided 6 the bisection over (6, 12) tries 9, 7, 8;
      // 7 is refuted there but the bound stays at 6.
      {"an undecided II freezes the bound",
       5,
       12,
       3,
       {{5, I}, {6, U}, {7, I}, {8, F}, {9, F}, {10, F}, {11, F}},
       {5, 6, 9, 7, 8},
       6,
       8},
      // The bisection ends when its bounds are adjacent: (6, 8) tries 7.
      {"the bisection ends at adjacent bounds",
       5,
       8,
       3,
       {{5, I}, {6, U}, {7, F}},
       {5, 6, 7},
       6,
       7},
      // The second undecided II ends the search with a budget of two.
      {"the undecided budget ends the search",
       5,
       12,
       2,
       {},
       {5, 8},
       5,
       std::nullopt},
  };
  for (const IISearchCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned> tried;
    IISearchResult result = searchIIs(
        c.mii, c.stopII, c.maxUndecided, [] { return false; },
        [&](unsigned ii, bool) {
          tried.push_back(ii);
          auto it = c.answers.find(ii);
          return it == c.answers.end() ? Decision::Unknown : it->second;
        });
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(result.lowerBound, c.lowerBound);
    EXPECT_EQ(result.found, c.found);
  }
}

TEST(OptimalModuloSearchControlTest, BisectsIIsOnlyAfterAnUndecidedOne) {
  std::vector<bool> bisecting;
  (void)searchIIs(
      5, 12, 3, [] { return false; },
      [&](unsigned ii, bool inBisection) {
        bisecting.push_back(inBisection);
        if (ii == 5)
          return Decision::Infeasible;
        if (ii == 6)
          return Decision::Unknown;
        return Decision::Feasible;
      });
  // 5 and 6 upward, then 9, 7 in the bisection over (6, 12).
  EXPECT_EQ(bisecting, (std::vector<bool>{false, false, true, true}));
}

TEST(OptimalModuloSearchControlTest, TriesNoIIOnceStopped) {
  unsigned calls = 0;
  IISearchResult result = searchIIs(
      5, 12, 3, [] { return true; },
      [&](unsigned, bool) {
        ++calls;
        return Decision::Feasible;
      });
  EXPECT_EQ(calls, 0u);
  EXPECT_EQ(result.lowerBound, 5u);
  EXPECT_FALSE(result.found);
}

//===----------------------------------------------------------------------===//
// The length bisection
//===----------------------------------------------------------------------===//

struct BisectionCase {
  const char *what;
  int64_t length, lowest;
  /// Targets from `least` on are found, below it refuted, except those in
  /// `undecided`. A model has the length of its target, or `least` when
  /// `jumps`, or one more than its target when `overshoots`.
  int64_t least;
  std::set<int64_t> undecided;
  bool jumps, overshoots;
  std::vector<int64_t> tried;
  int64_t finalLength, proven;
};

TEST(OptimalModuloSearchControlTest, BisectsTheLength) {
  const BisectionCase cases[] = {
      // Found and refuted targets meet: 14 found, 11 and 12 refuted, 13
      // found; proven least.
      {"found and refuted targets meet",
       20,
       10,
       13,
       {},
       false,
       false,
       {14, 11, 12, 13},
       13,
       13},
      // A model shorter than its target moves the length at once.
      {"a model below its target jumps",
       20,
       10,
       13,
       {},
       true,
       false,
       {14, 11, 12},
       13,
       13},
      // The undecided 12 raises the floor, not the proof: 13 is not proven.
      {"an undecided target proves nothing",
       20,
       10,
       13,
       {12},
       false,
       false,
       {14, 11, 12, 13},
       13,
       12},
      // The second undecided target ends the bisection.
      {"the second undecided target ends it",
       20,
       10,
       0,
       {14, 17, 18, 19},
       false,
       false,
       {14, 17},
       20,
       10},
      // The last target is one below the length: 19 is tried and found.
      {"the bisection ends one below the length",
       20,
       10,
       19,
       {},
       false,
       false,
       {14, 17, 18, 19},
       19,
       19},
      // A model above its target is taken as undecided.
      {"a model above its target counts as undecided",
       20,
       10,
       0,
       {},
       false,
       true,
       {14, 17},
       20,
       10},
      // A schedule at the bound needs no call.
      {"nothing below the bound", 10, 10, 10, {}, false, false, {}, 10, 10},
  };
  for (const BisectionCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int64_t> tried;
    LengthBisectionResult result = bisectLengths(
        c.length, c.lowest, 2, [] { return false; },
        [&](int64_t target, int64_t &foundLength) {
          tried.push_back(target);
          if (tried.size() > 50 || c.undecided.count(target))
            return Outcome::Unknown;
          if (c.overshoots) {
            foundLength = target + 1;
            return Outcome::Satisfiable;
          }
          if (target < c.least)
            return Outcome::Unsatisfiable;
          foundLength = c.jumps ? c.least : target;
          return Outcome::Satisfiable;
        });
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(result.length, c.finalLength);
    EXPECT_EQ(result.proven, c.proven);
    EXPECT_EQ(result.isProven(), c.finalLength <= c.proven);
  }
}

TEST(OptimalModuloSearchControlTest, TriesNoLengthOnceStopped) {
  unsigned calls = 0;
  LengthBisectionResult result = bisectLengths(
      20, 10, 2, [] { return true; },
      [&](int64_t, int64_t &) {
        ++calls;
        return Outcome::Satisfiable;
      });
  EXPECT_EQ(calls, 0u);
  EXPECT_EQ(result.length, 20);
  EXPECT_FALSE(result.isProven());
}

//===----------------------------------------------------------------------===//
// The galloping descent
//===----------------------------------------------------------------------===//

struct DescentCase {
  const char *what;
  int64_t current;
  /// Targets from `least` on are found (at the target), below it refuted,
  /// except those in `undecided`.
  int64_t least;
  std::set<int64_t> undecided;
  std::vector<int64_t> tried;
  int64_t lowest, finalCurrent;
};

TEST(OptimalModuloSearchControlTest, DescendsByGallopingSteps) {
  const DescentCase cases[] = {
      // Steps of 1, 2, 4, 8 while found; back to 1 after the refuted 5.
      {"gallops and steps back", 20, 13, {}, {19, 17, 13, 5, 12}, 13, 13},
      // An undecided step of 1 ends the descent.
      {"an undecided first step ends it", 20, 0, {19}, {19}, 0, 20},
      // After a found 19, the undecided 17 resets the step; the undecided
      // step of 1 to 18 ends it.
      {"an undecided step of 1 ends it", 20, 0, {17, 18}, {19, 17, 18}, 0, 19},
  };
  for (const DescentCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int64_t> tried;
    int64_t current = c.current;
    int64_t lowest = descend(
        current, 0, [] { return false; },
        [&](int64_t target) {
          tried.push_back(target);
          if (tried.size() > 50 || c.undecided.count(target))
            return Outcome::Unknown;
          if (target < c.least)
            return Outcome::Unsatisfiable;
          current = target;
          return Outcome::Satisfiable;
        });
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(lowest, c.lowest);
    EXPECT_EQ(current, c.finalCurrent);
  }
}

} // namespace
