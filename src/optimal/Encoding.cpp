//===- Encoding.cpp - The SAT encoding of one II --------------------------===//
//
// The clauses of Encoding.h, their solving and the reading of a model.
//
//===----------------------------------------------------------------------===//

#include "Encoding.h"

#include "llvm/ADT/STLExtras.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <map>
#include <optional>

using namespace morva::scheduling;
using namespace morva::scheduling::optimal;

Encoding::Encoding(const Loop &loop, unsigned ii,
                   llvm::ArrayRef<int64_t> earliestTimes,
                   llvm::ArrayRef<int64_t> latestTimes, bool eliminate)
    : loop(loop), earliest(earliestTimes.begin(), earliestTimes.end()),
      latest(latestTimes.begin(), latestTimes.end()) {
  // The solver would print some findings, such as a clause falsified by
  // the windows, to standard output, into the caller's output.
  solver.set("quiet", 1);
  if (!eliminate)
    solver.set("elim", 0);
  unsigned n = loop.ops.size();
  trueLit = newVariable();
  addClause({trueLit});

  // 1. The order literals of every window.
  base.resize(n);
  for (unsigned i = 0; i < n; ++i) {
    assert(earliest[i] <= latest[i] && "windows are not empty");
    base[i] = variableCount + 1;
    variableCount += int(latest[i] - earliest[i]);
    for (int64_t t = earliest[i]; t + 1 < latest[i]; ++t)
      addClause({-atMost(i, t), atMost(i, t + 1)});
  }

  // 2. Precedence: t_j <= t implies t_i <= t - c.
  for (const ModelDependence &e : loop.getDependences()) {
    int64_t c = getOffset(e, ii);
    for (int64_t t = earliest[e.target]; t <= latest[e.target]; ++t) {
      int implied = atMost(e.source, t - c);
      if (implied == trueLit)
        break; // true for every later t as well
      addSimplifiedClause({-atMost(e.target, t), implied});
    }
  }

  // 3. Resources, slot by slot where the users that can hold a unit in a
  //    slot outnumber what its counter admits. That needs a user whose
  //    window reaches the slot, so only those slots are visited, in
  //    ascending order as a visit of every slot would take them: a window
  //    reaches at most as many slots as it has steps plus its run of held
  //    slots, however large the II.
  llvm::SmallVector<unsigned> candidates;
  llvm::SmallVector<int> slotLits;
  llvm::SmallVector<unsigned> reachedSlots;
  for (const Resource &rsrc : loop.resources) {
    // Each user holds `every` units of every slot and one more in the
    // `run` slots from its start's slot on.
    uint64_t every = rsrc.occupancy <= ii ? 0 : rsrc.occupancy / ii;
    uint64_t run = rsrc.occupancy <= ii ? rsrc.occupancy : rsrc.occupancy % ii;
    int64_t admitted = int64_t(rsrc.limit) - int64_t(every * rsrc.users.size());
    if (admitted < 0) {
      addSimplifiedClause({});
      continue;
    }
    if (run == 0)
      continue;
    reachedSlots.clear();
    for (unsigned user : rsrc.users) {
      int64_t steps = std::min<int64_t>(latest[user] - earliest[user] + 1, ii);
      if (uint64_t(steps) + run - 1 >= ii) {
        for (unsigned slot = 0; slot < ii; ++slot)
          reachedSlots.push_back(slot);
        continue;
      }
      for (int64_t t = earliest[user]; t < earliest[user] + steps; ++t)
        for (uint64_t m = 0; m < run; ++m)
          reachedSlots.push_back(unsigned((t + int64_t(m)) % ii));
    }
    llvm::sort(reachedSlots);
    reachedSlots.erase(std::unique(reachedSlots.begin(), reachedSlots.end()),
                       reachedSlots.end());
    // The first start of `user`'s window whose slot is `slot` - m, if any.
    auto firstStart = [&](unsigned user, unsigned slot,
                          uint64_t m) -> std::optional<int64_t> {
      int64_t target = (int64_t(slot) - int64_t(m % ii) + ii) % ii;
      int64_t first =
          earliest[user] + ((target - earliest[user]) % ii + ii) % ii;
      if (first > latest[user])
        return std::nullopt;
      return first;
    };
    for (unsigned slot : reachedSlots) {
      candidates.clear();
      for (unsigned user : rsrc.users)
        for (uint64_t m = 0; m < run; ++m)
          if (firstStart(user, slot, m)) {
            candidates.push_back(user);
            break;
          }
      if (int64_t(candidates.size()) <= admitted)
        continue;
      slotLits.clear();
      for (unsigned user : candidates) {
        int inSlot = newVariable();
        slotLits.push_back(inSlot);
        for (uint64_t m = 0; m < run; ++m) {
          std::optional<int64_t> first = firstStart(user, slot, m);
          if (!first)
            continue;
          for (int64_t t = *first; t <= latest[user]; t += ii)
            addSimplifiedClause(
                {-atMost(user, t), atMost(user, t - 1), inSlot});
        }
      }
      if (admitted == 0) {
        // No extra unit fits the slot: no user may hold it.
        for (int lit : slotLits)
          addClause({-lit});
        continue;
      }
      addAtMost(slotLits, unsigned(admitted));
    }
  }
}

void Encoding::addClause(std::initializer_list<int> lits) {
  for (int lit : lits)
    solver.add(lit);
  solver.add(0);
}

void Encoding::addSimplifiedClause(llvm::ArrayRef<int> lits) {
  llvm::SmallVector<int, 4> kept;
  for (int lit : lits) {
    if (lit == trueLit)
      return;
    if (lit != -trueLit)
      kept.push_back(lit);
  }
  // An empty clause is kept as the false constant, which makes the encoding
  // unsatisfiable as it should.
  if (kept.empty())
    kept.push_back(-trueLit);
  for (int lit : kept)
    solver.add(lit);
  solver.add(0);
}

void Encoding::addAtMost(llvm::ArrayRef<int> lits, unsigned limit) {
  // counter[i][j] <=> at least j + 1 of lits[0..i] are true.
  unsigned n = lits.size();
  unsigned k = limit;
  assert(k >= 1 && n > k && "a binding at-most constraint");
  llvm::SmallVector<int> previous(k), current(k);
  for (unsigned j = 0; j < k; ++j)
    previous[j] = newVariable();
  addClause({-lits[0], previous[0]});
  for (unsigned j = 1; j < k; ++j)
    addClause({-previous[j]});
  for (unsigned i = 1; i + 1 < n; ++i) {
    for (unsigned j = 0; j < k; ++j)
      current[j] = newVariable();
    addClause({-lits[i], current[0]});
    addClause({-previous[0], current[0]});
    for (unsigned j = 1; j < k; ++j) {
      addClause({-lits[i], -previous[j - 1], current[j]});
      addClause({-previous[j], current[j]});
    }
    addClause({-lits[i], -previous[k - 1]});
    std::swap(previous, current);
  }
  addClause({-lits[n - 1], -previous[k - 1]});
}

int Encoding::addLengthBound(int64_t length) {
  int guard = newVariable();
  for (unsigned i = 0, n = loop.ops.size(); i < n; ++i)
    addSimplifiedClause({-guard, atMost(i, length - loop.latencies[i])});
  return guard;
}

// Live values. A value v of producer p with latency l is alive at step tau
// when t_p + l <= tau < t_c + d_c * II for one of its reads (c, d_c). Its
// literal alive(v, tau) is implied by y(p, tau - l) and not y(c, tau - d_c *
// II), one clause per read; it may be true without the value being alive,
// which only tightens the count, so at most R of them true per slot is
// exactly MaxLive <= R. The steps visited are those that the windows allow:
// from p's earliest ready time to the latest read.
bool Encoding::addLiveCounters(unsigned ii, int64_t width, int64_t budget) {
  // A width beyond the budget is refused before it divides anything.
  if (width <= 0 || width > budget)
    return false;
  struct Range {
    int64_t from, to; // [from, to)
  };
  llvm::SmallVector<Range> ranges;
  int64_t total = 0;
  for (const LiveValue &value : loop.values) {
    int64_t from = earliest[value.producer] + loop.latencies[value.producer];
    int64_t to = from;
    for (const LiveValue::Read &read : value.reads) {
      if (read.distance > (int64_t(1) << 40) / int64_t(ii))
        return false;
      to = std::max(to, latest[read.consumer] + read.distance * int64_t(ii));
    }
    ranges.push_back({from, to});
    total += to - from;
    if (total > budget / int64_t(width))
      return false;
  }
  // The slots in ascending order, each with its literals by value and step.
  std::map<unsigned, llvm::SmallVector<int>> slots;
  for (auto [value, range] : llvm::zip_equal(loop.values, ranges)) {
    int64_t latency = loop.latencies[value.producer];
    for (int64_t tau = range.from; tau < range.to; ++tau) {
      int alive = 0;
      for (const LiveValue::Read &read : value.reads) {
        int ready = atMost(value.producer, tau - latency);
        int consumed = atMost(read.consumer, tau - read.distance * int64_t(ii));
        if (ready == -trueLit || consumed == trueLit)
          continue;
        if (!alive)
          alive = newVariable();
        addSimplifiedClause({-ready, consumed, alive});
      }
      if (alive)
        slots[unsigned(tau % ii)].push_back(alive);
    }
  }
  // A sequential counter per slot: s(i, j) <= at least j + 1 of the first
  // i + 1 literals are true.
  for (auto &[slot, lits] : slots) {
    unsigned w = unsigned(std::min<int64_t>(width, lits.size()));
    llvm::SmallVector<int> previous, current(w);
    for (unsigned i = 0, e = lits.size(); i < e; ++i) {
      for (unsigned j = 0; j < w; ++j)
        current[j] = newVariable();
      addClause({-lits[i], current[0]});
      for (unsigned j = 0; j < w && !previous.empty(); ++j) {
        addClause({-previous[j], current[j]});
        if (j > 0)
          addClause({-lits[i], -previous[j - 1], current[j]});
      }
      previous = current;
    }
    liveCounts.push_back(std::move(previous));
  }
  return true;
}

int Encoding::addMaxLiveBound(unsigned bound) {
  int guard = newVariable();
  for (llvm::ArrayRef<int> counts : liveCounts)
    if (bound < counts.size())
      addClause({-guard, -counts[bound]});
  return guard;
}

Outcome Encoding::solve(llvm::ArrayRef<int> assumptions, int64_t conflictLimit,
                        Deadline &deadline) {
  if (deadline.isReached())
    return Outcome::Unknown;
  for (int assumption : assumptions)
    if (assumption != 0)
      solver.assume(assumption);
  solver.limit("conflicts", int(std::min<int64_t>(conflictLimit, INT_MAX)));
  solver.connect_terminator(&deadline);
  int result = solver.solve();
  solver.disconnect_terminator();
  if (result == 10)
    return Outcome::Satisfiable;
  if (result == 20)
    return Outcome::Unsatisfiable;
  return Outcome::Unknown;
}

void Encoding::setPhases(llvm::ArrayRef<int64_t> times) {
  for (unsigned i = 0, n = loop.ops.size(); i < n; ++i)
    for (int64_t t = earliest[i]; t < latest[i]; ++t)
      solver.phase(t >= times[i] ? atMost(i, t) : -atMost(i, t));
}

void Encoding::readTimes(llvm::SmallVectorImpl<int64_t> &times) {
  unsigned n = loop.ops.size();
  times.assign(n, 0);
  for (unsigned i = 0; i < n; ++i) {
    int64_t t = earliest[i];
    while (t < latest[i] && solver.val(atMost(i, t)) < 0)
      ++t;
    times[i] = t;
  }
}
