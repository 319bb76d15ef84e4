//===- OptimalModulo.cpp - Exact modulo scheduling on a SAT solver --------===//
//
// `scheduleOptimalModulo` decides candidate IIs with CaDiCaL.
//
// The loop. Operations are numbered in registration order; a precedence
// edge e = (i, j) with latency l of i and distance d asks t_j >= t_i + l -
// d * II. A limited resource type (registered, limit k >= 1, occupancy o)
// lists its users, each operation once however often its list names the
// type; a user starting at t holds a unit in the slots (t + m) mod II for
// m < o, and per slot s (a residue modulo II) at most k units may be held.
// With o <= II a user holds s when t mod II lies in the o slots up to s;
// with o > II it holds o / II units of every slot, and one more in the
// o mod II slots from t mod II on, so the counter of s admits
// k - users * (o / II) of those extra units.
//
// The encoding of one II, over a window [a_i, b_i] of start times per
// operation (order encoding):
//   - y(i, t) <=> t_i <= t for a_i <= t < b_i; y(i, t) is false below the
//     window and true from b_i on; y(i, t) -> y(i, t + 1).
//   - Precedence: y(j, t) -> y(i, t - c) with c = l - d * II, one binary
//     clause per step of j's window.
//   - Resources: t_i = t <=> y(i, t) and not y(i, t - 1). For each slot s
//     that more users of a type can hold than its counter admits, u(i, s)
//     is implied by every t of i's window from which i holds s (t = s
//     (mod II) at occupancy 1), and a sequential counter keeps at most that
//     many of the u(i, s) true.
//
// The windows. a_i is the earliest start time at the II (the least solution
// of the precedence constraints with t >= 0): every schedule lies above it.
// The upper ends must keep at least one schedule when there is one; a fixed
// schedule length would not, so the bound below is used.
//
// Proof of the window bound. Take a schedule at the II. Only the operations
// on limited resource types are bound to their slots (start time modulo
// II); the others may start at any step. Among the schedules with the same
// slots of the limited operations take the least one (the precedence
// constraints with fixed residues are closed under the minimum, so it
// exists). Group the operations into strongly connected components of the
// dependence graph. Within a component S, every pair is joined by paths both
// ways, so t_v - t_r lies between the longest paths r -> v and -(v -> r) in
// the weights c. Let d_S be II when S holds a limited operation and 1
// otherwise: moving all of S down by d_S keeps its slots and its inner
// constraints, so in the least schedule that move must break either t >= 0
// (some v0 of S has t_v0 < d_S) or an edge i -> v0 entering S
// (t_v0 < t_i + c + d_S). With in(v) the longest c-path from S's root r to
// v and out(v) the one from v to r, this gives, in topological order of the
// components,
//   U_v = d_S - 1 - out(v)
//         + max(-min_v0 in(v0), max_{i -> v0 entering S} U_i + c - in(v0))
// as a bound of t_v in the least schedule of every slot assignment. The
// greatest solution b of the precedence constraints with t <= U then keeps
// them all, so an unsatisfiable encoding over [a_i, b_i] proves the II
// infeasible. When the windows exceed the literal or the window budget,
// they are cut to a schedule length instead, and an unsatisfiable answer
// proves nothing.
//
// The search (see the header): `scheduleSDC` first; then the IIs from the
// lower bound upward while each is refuted, one SAT call each; above the
// first undecided II a bisection towards the best II found; at the end a
// galloping descent of the last operation's start time by assumption
// literals (one literal suffices, since every operation precedes the last).
//
//===----------------------------------------------------------------------===//

#include "scheduling/OptimalModulo.h"
#include "LibraryDiagnostics.h"
#include "SchedulerChecks.h"
#include "StronglyConnectedComponents.h"
#include "scheduling/Algorithms.h"
#include "scheduling/Lifetimes.h"

#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLExtras.h"

#include <cadical.hpp>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

using namespace morva::scheduling;

using Clock = std::chrono::steady_clock;

/// Offsets below this are clamped to it: start times fit in 32 bits, so a
/// constraint that far below never binds, and sums of many clamped values
/// stay far from the int64 range.
static constexpr int64_t minOffset = -(int64_t(1) << 40);

namespace {

/// A precedence constraint t[dst] >= t[src] + latency - distance * II.
struct Edge {
  unsigned src;
  unsigned dst;
  int64_t latency;
  int64_t distance;

  /// latency - distance * ii, clamped below at `minOffset`.
  int64_t offset(int64_t ii) const {
    if (distance != 0 && ii > (latency - minOffset) / distance)
      return minOffset;
    return latency - distance * ii;
  }
};

/// A limited resource type: its limit (at least 1), its occupancy (at
/// least 1) and its users.
struct Resource {
  unsigned limit;
  unsigned occupancy;
  llvm::SmallVector<unsigned> users;
};

/// A value: a result of `producer` read through def-use dependences, each
/// read at the consumer's start time plus distance * II.
struct LiveValue {
  unsigned producer;
  struct Read {
    unsigned consumer;
    int64_t distance;
  };
  llvm::SmallVector<Read, 2> reads;
};

/// The modulo problem by operation index.
struct Loop {
  llvm::SmallVector<Operation *> ops;
  /// The latency of every operation (0 where it has none).
  llvm::SmallVector<int64_t> latencies;
  /// The values that `computeMaxLive` counts, in its order.
  llvm::SmallVector<LiveValue> values;
  llvm::SmallVector<Edge> edges;
  llvm::SmallVector<Resource> resources;
  /// Whether an operation uses a limited resource type.
  llvm::SmallVector<bool> isLimited;
  unsigned last = 0;
};

/// A modulo schedule by operation index.
struct Schedule {
  unsigned ii = 0;
  llvm::SmallVector<int64_t> times;
};

/// How one SAT call ended.
enum class Outcome { Satisfiable, Unsatisfiable, Unknown };

/// Stops the solver at a deadline and remembers that it did.
class Deadline : public CaDiCaL::Terminator {
public:
  explicit Deadline(Clock::time_point at) : at(at) {}
  bool terminate() override {
    if (!reached && Clock::now() >= at)
      reached = true;
    return reached;
  }
  bool isReached() {
    (void)terminate();
    return reached;
  }

private:
  Clock::time_point at;
  bool reached = false;
};

/// The SAT encoding of one II over fixed windows; see the file comment.
class Encoding {
public:
  Encoding(const Loop &loop, unsigned ii, llvm::ArrayRef<int64_t> earliest,
           llvm::ArrayRef<int64_t> latest);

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

} // namespace

Encoding::Encoding(const Loop &loop, unsigned ii,
                   llvm::ArrayRef<int64_t> earliestTimes,
                   llvm::ArrayRef<int64_t> latestTimes)
    : loop(loop), earliest(earliestTimes.begin(), earliestTimes.end()),
      latest(latestTimes.begin(), latestTimes.end()) {
  // The solver would print some findings, such as a clause falsified by
  // the windows, to standard output, into the caller's output.
  solver.set("quiet", 1);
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
  for (const Edge &e : loop.edges) {
    int64_t c = e.offset(ii);
    for (int64_t t = earliest[e.dst]; t <= latest[e.dst]; ++t) {
      int implied = atMost(e.src, t - c);
      if (implied == trueLit)
        break; // true for every later t as well
      addSimplifiedClause({-atMost(e.dst, t), implied});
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
        int consumed =
            atMost(read.consumer, tau - read.distance * int64_t(ii));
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

Outcome Encoding::solve(llvm::ArrayRef<int> assumptions,
                        int64_t conflictLimit, Deadline &deadline) {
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

//===----------------------------------------------------------------------===//
// The loop and its bounds
//===----------------------------------------------------------------------===//

/// Reads the loop. Fails, silently, on input that has no schedule at any II
/// in a way the heuristic reports: a missing operator type or latency of a
/// dependence's source, or a user of a resource type whose limit is 0.
static LogicalResult buildLoop(ModuloProblem &prob, Operation *lastOp,
                               Loop &loop) {
  llvm::DenseMap<Operation *, unsigned> indices;
  for (Operation *op : prob.getOperations()) {
    indices[op] = loop.ops.size();
    loop.ops.push_back(op);
  }
  loop.last = indices.lookup(lastOp);
  for (Operation *op : loop.ops) {
    std::optional<Problem::OperatorType> opr = prob.getLinkedOperatorType(op);
    std::optional<unsigned> latency =
        opr ? prob.getLatency(*opr) : std::optional<unsigned>();
    loop.latencies.push_back(latency ? int64_t(*latency) : 0);
  }
  // The values as `computeMaxLive` lists them: by producer, then result.
  llvm::DenseMap<mlir::Value, llvm::SmallVector<LiveValue::Read, 2>> reads;
  for (Operation *op : loop.ops) {
    for (detail::Dependence dep : prob.getDependences(op)) {
      if (!dep.isDefUse() || !dep.getSource())
        continue;
      reads[dep.getSource()->getResult(*dep.getSourceIndex())].push_back(
          {indices.lookup(op), int64_t(prob.getDistance(dep).value_or(0))});
    }
  }
  for (unsigned i = 0, e = loop.ops.size(); i < e; ++i)
    for (mlir::Value result : loop.ops[i]->getResults()) {
      auto it = reads.find(result);
      if (it != reads.end())
        loop.values.push_back({i, std::move(it->second)});
    }
  for (Operation *op : loop.ops) {
    for (detail::Dependence dep : prob.getDependences(op)) {
      Operation *src = dep.getSource();
      auto it = indices.find(src);
      if (it == indices.end())
        continue;
      std::optional<Problem::OperatorType> opr =
          prob.getLinkedOperatorType(src);
      if (!opr)
        return mlir::failure();
      std::optional<unsigned> latency = prob.getLatency(*opr);
      if (!latency)
        return mlir::failure();
      loop.edges.push_back({it->second, indices.lookup(op), int64_t(*latency),
                            int64_t(prob.getDistance(dep).value_or(0))});
    }
  }
  for (Problem::ResourceType rsrc : prob.getResourceTypes()) {
    std::optional<unsigned> limit = prob.getLimit(rsrc);
    if (!limit)
      continue;
    Resource resource{*limit, prob.getOccupancy(rsrc), {}};
    for (unsigned i = 0, e = loop.ops.size(); i < e; ++i) {
      std::optional<llvm::SmallVector<Problem::ResourceType>> types =
          prob.getLinkedResourceTypes(loop.ops[i]);
      if (types && llvm::is_contained(*types, rsrc))
        resource.users.push_back(i);
    }
    if (resource.users.empty())
      continue;
    if (*limit == 0)
      return mlir::failure();
    loop.resources.push_back(std::move(resource));
  }
  loop.isLimited.assign(loop.ops.size(), false);
  for (const Resource &rsrc : loop.resources)
    for (unsigned user : rsrc.users)
      loop.isLimited[user] = true;
  return mlir::success();
}

/// The least solution of t[dst] >= t[src] + offset(e) at `ii` with t >= the
/// values `times` holds on entry. Fails on a positive cycle, and when
/// `deadline` is given and reached between two rounds.
static LogicalResult computeLongestPaths(const Loop &loop, int64_t ii,
                                         llvm::SmallVectorImpl<int64_t> &times,
                                         Deadline *deadline = nullptr) {
  for (unsigned round = 0, n = loop.ops.size(); round <= n; ++round) {
    if (deadline && deadline->isReached())
      return mlir::failure();
    bool changed = false;
    for (const Edge &e : loop.edges) {
      int64_t candidate = times[e.src] + e.offset(ii);
      if (candidate > times[e.dst]) {
        times[e.dst] = candidate;
        changed = true;
      }
    }
    if (!changed)
      return mlir::success();
  }
  return mlir::failure();
}

/// The greatest solution of t[src] <= t[dst] - offset(e) with t <= the values
/// `times` holds on entry. Fails on a positive cycle, and as
/// `computeLongestPaths` at `deadline`.
static LogicalResult computeLatest(const Loop &loop, int64_t ii,
                                   llvm::SmallVectorImpl<int64_t> &times,
                                   Deadline *deadline = nullptr) {
  for (unsigned round = 0, n = loop.ops.size(); round <= n; ++round) {
    if (deadline && deadline->isReached())
      return mlir::failure();
    bool changed = false;
    for (const Edge &e : llvm::reverse(loop.edges)) {
      int64_t candidate = times[e.dst] - e.offset(ii);
      if (candidate < times[e.src]) {
        times[e.src] = candidate;
        changed = true;
      }
    }
    if (!changed)
      return mlir::success();
  }
  return mlir::failure();
}

/// The strongly connected components of the dependence graph in topological
/// order (Tarjan's algorithm, iterative): `component[v]` numbers them.
static unsigned computeComponents(const Loop &loop,
                                  llvm::SmallVectorImpl<unsigned> &component) {
  unsigned n = loop.ops.size();
  llvm::SmallVector<llvm::SmallVector<unsigned, 4>> successors(n);
  for (const Edge &e : loop.edges)
    successors[e.src].push_back(e.dst);
  component.assign(n, 0);
  unsigned count = detail::computeStronglyConnectedComponents(
      n, [&](unsigned v) -> llvm::ArrayRef<unsigned> { return successors[v]; },
      [](unsigned w) { return w; }, component);
  // Tarjan's algorithm completes a component after all that it reaches.
  for (unsigned &c : component)
    c = count - 1 - c;
  return count;
}

/// The bound U of the file comment: an upper bound of every start time in
/// the least schedule of every assignment of slots to the limited
/// operations. Fails on a positive cycle at `ii`.
static LogicalResult computeUpperBounds(const Loop &loop, int64_t ii,
                                        llvm::SmallVectorImpl<int64_t> &upper,
                                        Deadline *deadline = nullptr) {
  unsigned n = loop.ops.size();
  llvm::SmallVector<unsigned> component;
  unsigned count = computeComponents(loop, component);

  // Longest c-paths within each component from and to its root (the first
  // member in registration order), by Bellman-Ford over the inner edges.
  const int64_t unreached = INT64_MIN / 4;
  llvm::SmallVector<unsigned> root(count, ~0u);
  for (unsigned v = 0; v < n; ++v)
    if (root[component[v]] == ~0u)
      root[component[v]] = v;
  llvm::SmallVector<int64_t> in(n, unreached), out(n, unreached);
  for (unsigned c = 0; c < count; ++c)
    in[root[c]] = out[root[c]] = 0;
  for (unsigned round = 0;; ++round) {
    if (round > n || (deadline && deadline->isReached()))
      return mlir::failure();
    bool changed = false;
    for (const Edge &e : loop.edges) {
      if (component[e.src] != component[e.dst])
        continue;
      int64_t c = e.offset(ii);
      if (in[e.src] != unreached && in[e.src] + c > in[e.dst]) {
        in[e.dst] = in[e.src] + c;
        changed = true;
      }
      if (out[e.dst] != unreached && out[e.dst] + c > out[e.src]) {
        out[e.src] = out[e.dst] + c;
        changed = true;
      }
    }
    if (!changed)
      break;
  }

  // The components in topological order.
  llvm::SmallVector<llvm::SmallVector<unsigned, 4>> members(count);
  llvm::SmallVector<llvm::SmallVector<unsigned, 4>> entering(count);
  for (unsigned v = 0; v < n; ++v)
    members[component[v]].push_back(v);
  for (unsigned k = 0, e = loop.edges.size(); k < e; ++k)
    if (component[loop.edges[k].src] != component[loop.edges[k].dst])
      entering[component[loop.edges[k].dst]].push_back(k);
  upper.assign(n, 0);
  for (unsigned c = 0; c < count; ++c) {
    int64_t shift = 1;
    int64_t reach = INT64_MIN;
    for (unsigned v : members[c]) {
      assert(in[v] != unreached && out[v] != unreached &&
             "a component is strongly connected");
      if (loop.isLimited[v])
        shift = ii;
      reach = std::max(reach, -in[v]);
    }
    for (unsigned k : entering[c]) {
      const Edge &e = loop.edges[k];
      assert(component[e.src] < c && "components in topological order");
      reach = std::max(reach, upper[e.src] + e.offset(ii) - in[e.dst]);
    }
    for (unsigned v : members[c])
      upper[v] = shift - 1 + reach - out[v];
  }
  return mlir::success();
}

/// The largest quotient, rounded up, of the units that the users of a
/// registered limited resource type hold (users x occupancy) by its limit,
/// and at least 1: the resource bound of the types that `verify()` checks.
static unsigned computeResourceBound(const Loop &loop) {
  uint64_t bound = 1;
  for (const Resource &rsrc : loop.resources)
    bound = std::max<uint64_t>(
        bound, (uint64_t(rsrc.users.size()) * rsrc.occupancy + rsrc.limit - 1) /
                   rsrc.limit);
  return unsigned(std::min<uint64_t>(bound, UINT_MAX));
}

/// The schedule length: the largest start time plus latency.
static int64_t computeLength(const Loop &loop,
                             llvm::ArrayRef<int64_t> times) {
  int64_t length = 0;
  for (auto [time, latency] : llvm::zip_equal(times, loop.latencies))
    length = std::max(length, time + latency);
  return length;
}

/// The least schedule length at any II: every operation ends no earlier
/// than its earliest start `earliest` plus its latency.
static int64_t computeLengthBound(const Loop &loop,
                                  llvm::ArrayRef<int64_t> earliest) {
  return computeLength(loop, earliest);
}

/// MaxLive of `times` at `ii`, counted as `computeMaxLive` counts it: each
/// lifetime adds floor(L / II) to every slot and 1 to L mod II slots from
/// its first, swept as +1/-1 events.
static int64_t computeLiveCount(const Loop &loop, unsigned ii,
                                llvm::ArrayRef<int64_t> times) {
  int64_t uniform = 0;
  llvm::SmallVector<std::pair<int64_t, int>> events;
  for (const LiveValue &value : loop.values) {
    int64_t begin = times[value.producer] + loop.latencies[value.producer];
    int64_t end = begin;
    for (const LiveValue::Read &read : value.reads)
      end = std::max(end, times[read.consumer] + read.distance * int64_t(ii));
    int64_t length = end - begin;
    uniform += length / ii;
    int64_t rest = length % ii;
    if (rest == 0)
      continue;
    int64_t first = begin % ii, last = first + rest;
    events.push_back({first, 1});
    if (last <= int64_t(ii)) {
      events.push_back({last, -1});
    } else {
      events.push_back({0, 1});
      events.push_back({last - ii, -1});
    }
  }
  llvm::sort(events);
  // Events at slot 0 only add, so slot 0 holds at least `uniform`.
  int64_t best = uniform, partial = 0;
  for (unsigned k = 0, e = events.size(); k < e;) {
    int64_t slot = events[k].first;
    for (; k < e && events[k].first == slot; ++k)
      partial += events[k].second;
    if (slot < int64_t(ii))
      best = std::max(best, uniform + partial);
  }
  return best;
}

/// Moves every operation of `times`, a schedule at `ii`, to its least start
/// time that keeps the slot (start time modulo `ii`) of each operation on a
/// limited resource type: the least solution of the precedence constraints
/// with those residues fixed. The resource use per slot depends on those
/// residues alone, so the result is a schedule, pointwise no later than
/// `times` (which solves the same constraints), and so within every window
/// that holds `times`. Returns false, leaving `times`, when the relaxation
/// does not settle within its budget of edge visits.
static bool compactSchedule(const Loop &loop, unsigned ii,
                            llvm::SmallVectorImpl<int64_t> &times) {
  unsigned n = loop.ops.size();
  int64_t period = int64_t(ii);
  // The least start at or above `t` in the slot of `op`'s start.
  auto roundUp = [&](unsigned op, int64_t t) {
    if (!loop.isLimited[op])
      return t;
    int64_t gap = ((times[op] - t) % period + period) % period;
    return t + gap;
  };
  llvm::SmallVector<int64_t> least(n);
  for (unsigned i = 0; i < n; ++i)
    least[i] = roundUp(i, 0);
  // Rounding can make a cycle climb for more rounds than there are
  // operations; the climb stops at `times`, so a budget only bounds the
  // time.
  int64_t visits = 0, budget = 64 * int64_t(loop.edges.size() + n) + 1024;
  for (bool changed = true; changed;) {
    changed = false;
    for (const Edge &e : loop.edges) {
      if (++visits > budget)
        return false;
      int64_t candidate = roundUp(e.dst, least[e.src] + e.offset(ii));
      if (candidate > least[e.dst]) {
        if (candidate > times[e.dst])
          return false; // not a schedule to start with
        least[e.dst] = candidate;
        changed = true;
      }
    }
  }
  times.assign(least.begin(), least.end());
  return true;
}

/// Lowers `current` by a galloping descent towards `lowest`: targets
/// current - 1, - 2, - 4, ... while `tryAt(target)` finds one (and lowers
/// `current` to what it found), back to steps of 1 after a target that
/// fails. A refuted target raises `lowest` past it; a second undecided
/// call, or an undecided step of 1, ends the descent. Returns `lowest`:
/// every value below it is refuted.
template <typename TryT>
static int64_t descend(int64_t &current, int64_t lowest, Deadline &deadline,
                       TryT tryAt) {
  int64_t step = 1;
  unsigned undecided = 0;
  while (current > lowest && !deadline.isReached()) {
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

//===----------------------------------------------------------------------===//
// The search
//===----------------------------------------------------------------------===//

namespace {

/// The result of deciding one II.
enum class Decision { Feasible, Infeasible, Unknown };

/// Decides IIs of one loop within one budget and keeps the encoding of the
/// last II decided, for shortening.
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
  /// length. Returns whether the length is proven least. See
  /// `bisectLength` in the .cpp for the rules.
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
  WithinLength encodeWithinLength(unsigned ii,
                                  llvm::ArrayRef<int64_t> earliest,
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

} // namespace

Outcome Search::solve(Encoding &encoding, llvm::ArrayRef<int> assumptions,
                      int64_t conflictLimit) {
  if (deadline.isReached())
    return Outcome::Unknown;
  ++report.satCalls;
  Outcome outcome = encoding.solve(assumptions, conflictLimit, deadline);
  if (outcome == Outcome::Unknown)
    report.budgetExhausted = true;
  return outcome;
}

/// Sums the window widths and finds the widest; fails when a window is
/// empty.
static LogicalResult countLiterals(llvm::ArrayRef<int64_t> earliest,
                                   llvm::ArrayRef<int64_t> latest,
                                   int64_t &literals, int64_t &widest) {
  literals = 0;
  widest = 0;
  for (auto [a, b] : llvm::zip_equal(earliest, latest)) {
    if (b < a)
      return mlir::failure();
    literals += b - a;
    widest = std::max(widest, b - a);
  }
  return mlir::success();
}

Search::Encoded Search::encode(unsigned ii, int64_t horizon) {
  Encoded result;
  unsigned n = loop.ops.size();
  // A bound cut short by the deadline proves nothing: the II stays
  // undecided.
  llvm::SmallVector<int64_t> earliest(n, 0);
  if (mlir::failed(computeLongestPaths(loop, ii, earliest, &deadline))) {
    result.infeasible = !deadline.isReached();
    return result;
  }

  // 1. The provable windows, when within the literal and window budgets.
  llvm::SmallVector<int64_t> provable;
  int64_t literals = 0, widest = 0;
  if (mlir::failed(computeUpperBounds(loop, ii, provable, &deadline)) ||
      mlir::failed(computeLatest(loop, ii, provable, &deadline)) ||
      mlir::failed(countLiterals(earliest, provable, literals, widest))) {
    result.infeasible = !deadline.isReached();
    return result;
  }
  auto withinBudget = [&] {
    return literals <= options.maxLiterals && widest <= options.maxWindowSteps;
  };
  if (withinBudget()) {
    result.encoding = std::make_unique<Encoding>(loop, ii, earliest, provable);
    result.proving = true;
    result.literals = literals;
    return result;
  }

  // 2. Else windows cut at `horizon` for the last operation, which every
  //    other operation precedes.
  report.budgetExhausted = true;
  llvm::SmallVector<int64_t> latest(provable.begin(), provable.end());
  latest[loop.last] =
      std::min(latest[loop.last], std::max(horizon, earliest[loop.last]));
  if (mlir::succeeded(computeLatest(loop, ii, latest, &deadline)) &&
      mlir::succeeded(countLiterals(earliest, latest, literals, widest)) &&
      withinBudget()) {
    result.encoding = std::make_unique<Encoding>(loop, ii, earliest, latest);
    result.literals = literals;
  }
  return result;
}

Decision Search::decide(unsigned ii, int64_t horizon, Schedule &found,
                        std::optional<int64_t> workLimit) {
  Encoded encoded = encode(ii, horizon);
  if (encoded.infeasible)
    return Decision::Infeasible;
  if (!encoded.encoding || deadline.isReached())
    return Decision::Unknown;
  int64_t conflicts = options.conflictLimit;
  if (workLimit)
    conflicts = std::clamp<int64_t>(
        *workLimit / std::max<int64_t>(encoded.literals, 1), 1,
        std::max<int64_t>(conflicts, 1));
  Outcome outcome = solve(*encoded.encoding, {}, conflicts);
  if (outcome == Outcome::Satisfiable) {
    found.ii = ii;
    encoded.encoding->readTimes(found.times);
    return Decision::Feasible;
  }
  if (outcome == Outcome::Unsatisfiable && encoded.proving)
    return Decision::Infeasible;
  return Decision::Unknown;
}

Search::WithinLength Search::encodeWithinLength(
    unsigned ii, llvm::ArrayRef<int64_t> earliest, int64_t length) {
  WithinLength result;
  unsigned n = loop.ops.size();
  llvm::SmallVector<int64_t> latest(n);
  for (unsigned i = 0; i < n; ++i)
    latest[i] = length - loop.latencies[i];
  if (deadline.isReached() ||
      mlir::failed(computeLatest(loop, ii, latest, &deadline)))
    return result;
  int64_t literals = 0, widest = 0;
  if (mlir::failed(countLiterals(earliest, latest, literals, widest))) {
    result.empty = true;
    return result;
  }
  if (literals <= options.maxLiterals && widest <= options.maxWindowSteps) {
    result.encoding = std::make_unique<Encoding>(loop, ii, earliest, latest);
    result.literals = literals;
  }
  return result;
}

// The bisection keeps three figures: `length`, that of the best schedule so
// far; `proven`, below which every length is refuted (it starts at the
// length of the least solution of the precedence constraints); and `floor`,
// below which no target is tried any more, which an undecided target raises
// past itself without proving anything. The schedule given is compacted
// first (`compactSchedule`); the solver's models are kept as they are,
// since the compaction starts every value as early as it can and so keeps
// it alive longer, and the solver, leaning towards the schedule given,
// finds models with far fewer live values. Each round asks for a schedule of
// length at most the lower median of [floor, length - 1]:
//   - found: its length is the new `length`;
//   - refuted: `floor` and `proven` rise past the target, since no schedule
//     of that length or less exists, by the windows of `encodeWithinLength`;
//   - undecided: `floor` rises past the target.
// The bisection ends when `floor` meets `length` or at the second undecided
// target; the length is proven least when `proven` meets `length`. Each
// call may spend conflicts in inverse proportion to the literals of its
// encoding (`computeShortenConflicts`), since the time of a conflict grows
// with the encoding: small loops get the conflicts that settle their hard
// targets, large ones a bounded time. A fresh encoding over the windows of the target
// is far smaller than the windows of the II and propagates the bound into
// every window, which is what lets the solver settle targets near the
// bound within a small budget.
int64_t Search::computeShortenConflicts(int64_t literals) const {
  int64_t scaled = options.shortenWorkLimit / std::max<int64_t>(literals, 1);
  return std::clamp<int64_t>(
      scaled, 1, std::max<int64_t>(options.shortenConflictLimit, 1));
}

bool Search::bisectLength(Schedule &schedule,
                          llvm::ArrayRef<int64_t> earliest) {
  (void)compactSchedule(loop, schedule.ii, schedule.times);
  int64_t length = computeLength(loop, schedule.times);
  int64_t proven = computeLengthBound(loop, earliest);
  int64_t floor = proven;
  unsigned undecided = 0;
  while (floor < length && !deadline.isReached()) {
    int64_t target = floor + (length - 1 - floor) / 2;
    WithinLength within = encodeWithinLength(schedule.ii, earliest, target);
    Outcome outcome = Outcome::Unknown;
    if (within.empty)
      outcome = Outcome::Unsatisfiable;
    else if (within.encoding) {
      within.encoding->setPhases(schedule.times);
      outcome =
          solve(*within.encoding, {}, computeShortenConflicts(within.literals));
    }
    if (outcome == Outcome::Satisfiable) {
      llvm::SmallVector<int64_t> times;
      within.encoding->readTimes(times);
      // A model above the target would be a fault of the encoding; it
      // counts as undecided, which still ends the bisection.
      if (computeLength(loop, times) <= target) {
        schedule.times = std::move(times);
        length = computeLength(loop, schedule.times);
        continue;
      }
      outcome = Outcome::Unknown;
    }
    if (outcome == Outcome::Unsatisfiable)
      proven = std::max(proven, target + 1);
    else if (++undecided == maxUndecidedLengths)
      break;
    floor = target + 1;
  }
  return length <= proven;
}

void Search::shortenUnder(Schedule &schedule, Encoding &encoding,
                          int extra) {
  int64_t length = computeLength(loop, schedule.times);
  (void)descend(length, computeLengthBound(loop, encoding.getEarliest()),
                deadline, [&](int64_t target) {
                  int bound = encoding.addLengthBound(target);
                  Outcome outcome = solve(encoding, {bound, extra},
                                          options.shortenConflictLimit);
                  if (outcome == Outcome::Satisfiable) {
                    // A model above the target would be a fault of the
                    // encoding; it ends the descent rather than loop.
                    llvm::SmallVector<int64_t> times;
                    encoding.readTimes(times);
                    if (computeLength(loop, times) > target)
                      return Outcome::Unknown;
                    schedule.times = std::move(times);
                    length = computeLength(loop, schedule.times);
                  }
                  return outcome;
                });
}

bool Search::lowerMaxLive(Schedule &schedule, Encoding &encoding,
                          int &bound) {
  bound = 0;
  int64_t live = computeLiveCount(loop, schedule.ii, schedule.times);
  // One column more than MaxLive, so that `bound` can hold it.
  if (!encoding.addLiveCounters(schedule.ii, live + 1,
                                options.maxRegisterLiterals))
    return live == 0;
  int64_t lowest = descend(live, 0, deadline, [&](int64_t target) {
    Outcome outcome = solve(encoding, {encoding.addMaxLiveBound(target)},
                            options.maxLiveConflictLimit);
    if (outcome == Outcome::Satisfiable) {
      llvm::SmallVector<int64_t> times;
      encoding.readTimes(times);
      if (computeLiveCount(loop, schedule.ii, times) > target)
        return Outcome::Unknown;
      schedule.times = std::move(times);
      live = computeLiveCount(loop, schedule.ii, schedule.times);
    }
    return outcome;
  });
  bound = encoding.addMaxLiveBound(unsigned(live));
  return live <= lowest;
}

//===----------------------------------------------------------------------===//
// Entry point
//===----------------------------------------------------------------------===//

/// The starting heuristic, which gives up improving its schedule at
/// `deadline`.
static LogicalResult scheduleStart(ModuloProblem &prob, Operation *lastOp,
                                   Clock::time_point deadline) {
  return scheduleSDC(prob, lastOp, deadline);
}

/// Whether `schedule` passes the problem's own verification, checked on a
/// copy and without diagnostics.
static bool verifiesQuietly(ModuloProblem &prob, const Loop &loop,
                            const Schedule &schedule) {
  for (int64_t time : schedule.times)
    if (time < 0 || time > int64_t(UINT_MAX))
      return false;
  ModuloProblem trial(prob);
  trial.setInitiationInterval(schedule.ii);
  for (auto [op, time] : llvm::zip_equal(loop.ops, schedule.times))
    trial.setStartTime(op, unsigned(time));
  QuietDiagnostics quiet;
  return mlir::succeeded(trial.verify());
}

/// The schedule length and MaxLive of the schedule written into `prob`.
static void fillFigures(ModuloProblem &prob, OptimalModuloReport &report) {
  report.length = 0;
  for (Operation *op : prob.getOperations()) {
    std::optional<Problem::OperatorType> opr = prob.getLinkedOperatorType(op);
    std::optional<unsigned> latency =
        opr ? prob.getLatency(*opr) : std::optional<unsigned>();
    report.length =
        std::max(report.length, *prob.getStartTime(op) + latency.value_or(0));
  }
  QuietDiagnostics quiet;
  FailureOr<LiveValues> live = computeMaxLive(prob);
  report.maxLive = mlir::succeeded(live) ? live->maxLive : 0;
}

LogicalResult
morva::scheduling::scheduleOptimalModulo(ModuloProblem &prob, Operation *lastOp,
                                         const OptimalModuloOptions &options,
                                         OptimalModuloReport *report) {
  Clock::time_point start = Clock::now();
  OptimalModuloReport localReport;
  OptimalModuloReport &rep = report ? *report : localReport;
  rep = OptimalModuloReport();
  auto finish = [&](LogicalResult result) {
    rep.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
  };
  if (mlir::failed(detail::checkModuloLastOp(prob, lastOp)))
    return finish(mlir::failure());

  // A negative or NaN cap allows no search; an infinite or huge one is cut
  // to a century, which the clock's 64-bit count still holds. The cap
  // bounds the whole call: the bounds and the heuristic stop at it too.
  double capSeconds = options.timeLimitSeconds >= 0.0
                          ? std::min(options.timeLimitSeconds, 3.2e9)
                          : 0.0;
  auto deadlineTime = start + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(capSeconds));

  // 1. Input without a schedule at any II is the heuristic's to report.
  //    A bound not known by the deadline is replaced by the part of it
  //    that is proven.
  Loop loop;
  mlir::FailureOr<unsigned> recurrenceBound = mlir::failure();
  if (mlir::succeeded(buildLoop(prob, lastOp, loop))) {
    QuietDiagnostics quiet;
    unsigned provenBound = 1;
    recurrenceBound = computeRecurrenceMII(prob, deadlineTime,
                                           rep.recurrenceTimedOut, provenBound);
    if (rep.recurrenceTimedOut)
      recurrenceBound = provenBound;
  }
  if (mlir::failed(recurrenceBound)) {
    if (mlir::failed(scheduleStart(prob, lastOp, deadlineTime)))
      return finish(mlir::failure());
    rep.ii = rep.heuristicII = *prob.getInitiationInterval();
    fillFigures(prob, rep);
    return finish(mlir::success());
  }
  rep.recurrenceBound = *recurrenceBound;
  // A limit on a resource type that is not registered binds nothing that
  // `verify()` checks, so the resource bound counts the registered types
  // only (never more than `computeResourceMII`, which counts them all).
  unsigned mii = std::max(*recurrenceBound, computeResourceBound(loop));
  rep.lowerBound = mii;

  Deadline deadline(deadlineTime);
  Search search(loop, options, rep, deadline);
  std::optional<Schedule> best;
  bool lowerBoundHolds = true;
  // Raises the lower bound past `ii` when every II below it is proven.
  auto record = [&](unsigned ii, Decision decision) {
    if (decision == Decision::Infeasible && lowerBoundHolds &&
        rep.lowerBound == ii)
      rep.lowerBound = ii + 1;
    if (decision == Decision::Unknown)
      lowerBoundHolds = false;
  };

  // 2. The heuristic's schedule bounds the search from above. Its errors
  //    matter only when the search finds nothing either; it then runs once
  //    more to report them, which is the rare path.
  bool heuristicFailed = false;
  {
    ModuloProblem trial(prob);
    LogicalResult result = mlir::failure();
    {
      QuietDiagnostics quiet;
      result = scheduleStart(trial, lastOp, deadlineTime);
    }
    heuristicFailed = mlir::failed(result);
    if (mlir::succeeded(result)) {
      Schedule heuristic;
      heuristic.ii = *trial.getInitiationInterval();
      for (Operation *op : loop.ops)
        heuristic.times.push_back(*trial.getStartTime(op));
      rep.heuristicII = heuristic.ii;
      best = heuristic;
    }
  }

  // 3. The IIs below the heuristic's, or, without a heuristic schedule, up
  //    from the bound until the budget runs out.
  unsigned stopII = best ? best->ii : mii + unsigned(loop.ops.size()) + 1;
  llvm::SmallVector<int64_t> earliest(loop.ops.size(), 0);
  (void)computeLongestPaths(loop, mii, earliest, &deadline);
  int64_t horizon = best ? best->times[loop.last] : earliest[loop.last] + mii;
  Schedule found;
  Decision decision = Decision::Infeasible;
  unsigned undecidedCount = 0;
  auto tryII = [&](unsigned ii, std::optional<int64_t> workLimit) {
    decision = search.decide(ii, horizon, found, workLimit);
    if (decision == Decision::Feasible && !verifiesQuietly(prob, loop, found))
      decision = Decision::Unknown;
    undecidedCount += decision == Decision::Unknown;
    record(ii, decision);
    if (decision != Decision::Feasible)
      return false;
    best = found;
    return true;
  };
  auto mayGoOn = [&] {
    return !deadline.isReached() && undecidedCount < options.maxUndecidedIIs;
  };
  // 3a. Upward while each II is proven infeasible.
  unsigned undecidedII = 0;
  for (unsigned ii = mii; !undecidedII && ii < stopII && mayGoOn(); ++ii) {
    if (tryII(ii, std::nullopt))
      break;
    if (decision == Decision::Unknown)
      undecidedII = ii;
  }
  // 3b. Above an undecided II, a bisection for a smaller feasible II than
  //     the heuristic's. Feasibility need not grow with the II, so this only
  //     improves the schedule; the lower bound stays where 3a left it. The
  //     loops that come here are the hard ones, where a conflict costs the
  //     most, so each call's conflicts are scaled down by its literals.
  if (undecidedII) {
    unsigned low = undecidedII;
    unsigned high = stopII;
    while (high - low > 1 && mayGoOn()) {
      unsigned mid = low + (high - low) / 2;
      if (tryII(mid, options.bisectionWorkLimit))
        high = mid;
      else
        low = mid;
    }
  }
  if (deadline.isReached()) {
    rep.timedOut = true;
    rep.budgetExhausted = true;
  }

  if (!best) {
    ModuloProblem again(prob);
    if (!heuristicFailed ||
        mlir::succeeded(scheduleStart(again, lastOp, deadlineTime)))
      detail::emitError(prob.getContainingOp())
          << "cannot find a modulo schedule within the solver's budget";
    return finish(mlir::failure());
  }

  // 4. The second and third objectives at the II found: the schedule
  //    length, from the solver's schedule or, when the heuristic's II is
  //    the best, from the heuristic's, and MaxLive; in this order or, by
  //    the option, the other way round.
  unsigned bestII = best->ii;
  unsigned n = loop.ops.size();
  earliest.assign(n, 0);
  bool haveEarliest =
      mlir::succeeded(computeLongestPaths(loop, bestII, earliest, &deadline)) &&
      !deadline.isReached();
  auto lengthOf = [&](const Schedule &s) {
    return computeLength(loop, s.times);
  };
  auto liveOf = [&](const Schedule &s) {
    return computeLiveCount(loop, s.ii, s.times);
  };
  bool lengthProven =
      haveEarliest && lengthOf(*best) <= computeLengthBound(loop, earliest);
  bool maxLiveProven = false;
  // The encoding of the schedules at the II no longer than `length`, with
  // the decisions leaning towards the best schedule; null beyond the
  // budgets.
  auto encodeWithinLength = [&](int64_t length) -> std::unique_ptr<Encoding> {
    std::unique_ptr<Encoding> encoding =
        search.encodeWithinLength(bestII, earliest, length).encoding;
    if (encoding)
      encoding->setPhases(best->times);
    return encoding;
  };
  // Keeps `candidate` when it verifies and improves the objectives in the
  // order given.
  auto keepIfBetter = [&](const Schedule &candidate, bool liveFirst) {
    auto key = [&](const Schedule &s) {
      return liveFirst ? std::make_pair(liveOf(s), lengthOf(s))
                       : std::make_pair(lengthOf(s), liveOf(s));
    };
    if (key(candidate) < key(*best) && verifiesQuietly(prob, loop, candidate)) {
      best = candidate;
      return true;
    }
    return key(candidate) == key(*best);
  };
  if (!options.maxLiveBeforeLength || !options.minimizeMaxLive) {
    if (options.shortenLastStart && haveEarliest && !lengthProven) {
      Schedule shorter = *best;
      bool proven = search.bisectLength(shorter, earliest);
      lengthProven = keepIfBetter(shorter, false) && proven;
    }
    // Every schedule of this length or less lies in the windows below its
    // length, whatever its slots: a refuted MaxLive there is proven.
    std::unique_ptr<Encoding> encoding;
    if (options.minimizeMaxLive && haveEarliest &&
        (encoding = encodeWithinLength(lengthOf(*best)))) {
      Schedule lower = *best;
      int bound = 0;
      bool proven = search.lowerMaxLive(lower, *encoding, bound);
      maxLiveProven = keepIfBetter(lower, false) && proven;
    }
  } else if (haveEarliest) {
    // MaxLive first, among the schedules up to one II longer than the
    // schedule found, then the length at that MaxLive; no refutation on
    // these windows proves either figure.
    lengthProven = false;
    std::unique_ptr<Encoding> encoding =
        encodeWithinLength(lengthOf(*best) + bestII);
    if (encoding) {
      Schedule lower = *best;
      int bound = 0;
      (void)search.lowerMaxLive(lower, *encoding, bound);
      (void)keepIfBetter(lower, true);
      if (options.shortenLastStart) {
        Schedule shorter = *best;
        encoding->setPhases(shorter.times);
        search.shortenUnder(shorter, *encoding, bound);
        (void)keepIfBetter(shorter, true);
      }
    }
  }
  // 5. The register cap: from the II found up, a schedule with at most the
  //    cap of live values, over windows one II longer than the schedule
  //    found, below the II of the capped heuristic, whose schedule is the
  //    last resort.
  rep.uncappedII = bestII;
  if (options.maxLive && uint64_t(liveOf(*best)) > *options.maxLive) {
    uint64_t cap = *options.maxLive;
    std::optional<Schedule> capped;
    ModuloProblem trial(prob);
    SDCModuloOptions heuristicOptions;
    heuristicOptions.deadline = deadlineTime;
    heuristicOptions.maxLive = cap;
    {
      QuietDiagnostics quiet;
      if (mlir::succeeded(scheduleSDC(trial, lastOp, heuristicOptions))) {
        capped.emplace();
        capped->ii = *trial.getInitiationInterval();
        for (Operation *op : loop.ops)
          capped->times.push_back(*trial.getStartTime(op));
      }
    }
    unsigned stop = capped ? capped->ii : bestII + unsigned(n) + 1;
    unsigned undecided = 0;
    int64_t length = lengthOf(*best);
    for (unsigned ii = bestII; ii < stop && !deadline.isReached() &&
                               undecided < options.maxUndecidedIIs;
         ++ii) {
      llvm::SmallVector<int64_t> first(n, 0), latest(n);
      if (mlir::failed(computeLongestPaths(loop, ii, first, &deadline)))
        continue;
      int64_t horizon =
          std::max(length, computeLengthBound(loop, first)) + int64_t(ii);
      for (unsigned i = 0; i < n; ++i)
        latest[i] = horizon - loop.latencies[i];
      int64_t literals = 0, widest = 0;
      if (mlir::failed(computeLatest(loop, ii, latest, &deadline)) ||
          mlir::failed(countLiterals(first, latest, literals, widest)) ||
          literals > options.maxLiterals || widest > options.maxWindowSteps) {
        ++undecided;
        continue;
      }
      Encoding encoding(loop, ii, first, latest);
      int64_t width = int64_t(std::min<uint64_t>(cap, INT32_MAX)) + 1;
      if (!encoding.addLiveCounters(ii, width, options.maxRegisterLiterals)) {
        ++undecided;
        continue;
      }
      int bound = encoding.addMaxLiveBound(unsigned(cap));
      Outcome outcome =
          search.solve(encoding, {bound}, options.conflictLimit);
      if (outcome == Outcome::Unknown)
        ++undecided;
      if (outcome != Outcome::Satisfiable)
        continue;
      Schedule found{ii, {}};
      encoding.readTimes(found.times);
      if (options.shortenLastStart)
        search.shortenUnder(found, encoding, bound);
      if (uint64_t(liveOf(found)) <= cap &&
          verifiesQuietly(prob, loop, found)) {
        capped = found;
        break;
      }
    }
    if (!capped) {
      detail::emitError(prob.getContainingOp())
          << "cannot find a modulo schedule with MaxLive at most " << cap;
      return finish(mlir::failure());
    }
    best = capped;
    lengthProven = maxLiveProven = false;
  }

  // A figure at its trivial bound is proven however it was reached.
  if (haveEarliest && best->ii == bestII &&
      lengthOf(*best) <= computeLengthBound(loop, earliest))
    lengthProven = true;
  if (liveOf(*best) == 0)
    maxLiveProven = true;

  rep.ii = best->ii;
  rep.lowerBound = std::min(rep.lowerBound, rep.ii);
  rep.proven = rep.ii == rep.lowerBound;
  if (deadline.isReached())
    rep.timedOut = true;
  prob.setInitiationInterval(best->ii);
  for (auto [op, time] : llvm::zip_equal(loop.ops, best->times))
    prob.setStartTime(op, unsigned(time));
  rep.lengthProven = lengthProven;
  rep.maxLiveProven = maxLiveProven;
  fillFigures(prob, rep);
  return finish(mlir::success());
}
