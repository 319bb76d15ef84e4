//===- Windows.cpp - The time windows of the exact scheduler --------------===//
//
// The earliest and latest start times of the encodings, the bound that makes
// a refutation a proof, and the compaction of a schedule within them.
//
//===----------------------------------------------------------------------===//

#include "Windows.h"
#include "StronglyConnectedComponents.h"

#include "llvm/ADT/STLExtras.h"

#include <algorithm>
#include <cassert>

using namespace morva::scheduling;
using namespace morva::scheduling::optimal;

LogicalResult
optimal::computeLongestPaths(const Loop &loop, int64_t ii,
                             llvm::SmallVectorImpl<int64_t> &times,
                             Deadline *deadline) {
  // Round by round, so that the deadline is checked between two rounds.
  for (unsigned round = 0, n = loop.ops.size(); round <= n; ++round) {
    if (deadline && deadline->isReached())
      return mlir::failure();
    if (mlir::succeeded(loop.model.computeLongestPaths(
            uint64_t(ii), times, nullptr, nullptr, /*maxRounds=*/1)))
      return mlir::success();
  }
  return mlir::failure();
}

LogicalResult optimal::computeLatest(const Loop &loop, int64_t ii,
                                     llvm::SmallVectorImpl<int64_t> &times,
                                     Deadline *deadline) {
  // Round by round, as `computeLongestPaths`.
  for (unsigned round = 0, n = loop.ops.size(); round <= n; ++round) {
    if (deadline && deadline->isReached())
      return mlir::failure();
    if (mlir::succeeded(loop.model.computeLatestTimes(
            uint64_t(ii), times, nullptr, /*maxRounds=*/1)))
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
  for (const ModelDependence &e : loop.getDependences())
    successors[e.source].push_back(e.target);
  component.assign(n, 0);
  unsigned count = detail::computeStronglyConnectedComponents(
      n, [&](unsigned v) -> llvm::ArrayRef<unsigned> { return successors[v]; },
      [](unsigned w) { return w; }, component);
  // Tarjan's algorithm completes a component after all that it reaches.
  for (unsigned &c : component)
    c = count - 1 - c;
  return count;
}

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
// infeasible. The exhaustive oracle of the unit tests checks the bound:
// making it tighter by one case fails them.
LogicalResult optimal::computeUpperBounds(const Loop &loop, int64_t ii,
                                          llvm::SmallVectorImpl<int64_t> &upper,
                                          Deadline *deadline) {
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
    for (const ModelDependence &e : loop.getDependences()) {
      if (component[e.source] != component[e.target])
        continue;
      int64_t c = getOffset(e, ii);
      if (in[e.source] != unreached && in[e.source] + c > in[e.target]) {
        in[e.target] = in[e.source] + c;
        changed = true;
      }
      if (out[e.target] != unreached && out[e.target] + c > out[e.source]) {
        out[e.source] = out[e.target] + c;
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
  for (unsigned k = 0, e = loop.getDependences().size(); k < e; ++k)
    if (component[loop.getDependences()[k].source] !=
        component[loop.getDependences()[k].target])
      entering[component[loop.getDependences()[k].target]].push_back(k);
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
      const ModelDependence &e = loop.getDependences()[k];
      assert(component[e.source] < c && "components in topological order");
      reach =
          std::max(reach, upper[e.source] + getOffset(e, ii) - in[e.target]);
    }
    for (unsigned v : members[c])
      upper[v] = shift - 1 + reach - out[v];
  }
  return mlir::success();
}

LogicalResult optimal::countLiterals(llvm::ArrayRef<int64_t> earliest,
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

bool optimal::compactSchedule(const Loop &loop, unsigned ii,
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
  int64_t visits = 0,
          budget = 64 * int64_t(loop.getDependences().size() + n) + 1024;
  for (bool changed = true; changed;) {
    changed = false;
    for (const ModelDependence &e : loop.getDependences()) {
      if (++visits > budget)
        return false;
      int64_t candidate = roundUp(e.target, least[e.source] + getOffset(e, ii));
      if (candidate > least[e.target]) {
        if (candidate > times[e.target])
          return false; // not a schedule to start with
        least[e.target] = candidate;
        changed = true;
      }
    }
  }
  times.assign(least.begin(), least.end());
  return true;
}
