//===- SDCEngine.cpp - Graph engine for difference constraints ------------===//
//
// See SDCEngine.h for the method.
//
//===----------------------------------------------------------------------===//

#include "SDCEngine.h"
#include "StronglyConnectedComponents.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/STLExtras.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>
#include <utility>

using namespace morva::scheduling::detail;

SDCEngine::SDCEngine(unsigned numVariables) : numVariables(numVariables) {}

void SDCEngine::finalize() {
  assert(!finalized && "finalize() runs once");
  finalized = true;
  value.assign(numVariables, 0);
  // When every constraint leads to a later variable and the constraints
  // come in order of their targets, as the dependences of a problem
  // registered in dependence order do, one pass over the constraints in
  // insertion order solves the system: every constraint into a variable
  // comes before every constraint out of it. The adjacency lists wait for
  // a call that needs them.
  targetOrdered = true;
  for (unsigned e = 0, m = edgeSrc.size(); e < m && targetOrdered; ++e)
    targetOrdered =
        edgeSrc[e] < edgeDst[e] && (e == 0 || edgeDst[e - 1] <= edgeDst[e]);
  if (!targetOrdered)
    buildAdjacency();
}

void SDCEngine::buildAdjacency() {
  if (adjacencyBuilt)
    return;
  adjacencyBuilt = true;
  unsigned n = numVariables;
  unsigned m = edgeSrc.size();

  // 1. Out-edges per variable by counting sort, which keeps insertion order.
  //    The same pass sees whether every constraint leads to a later
  //    variable.
  outStart.assign(n + 1, 0);
  bool forward = true;
  for (unsigned e = 0; e < m; ++e) {
    ++outStart[edgeSrc[e] + 1];
    forward &= edgeSrc[e] < edgeDst[e];
  }
  for (unsigned v = 0; v < n; ++v)
    outStart[v + 1] += outStart[v];
  outEdges.resize(m);
  {
    std::vector<unsigned> next(outStart.begin(), outStart.end() - 1);
    for (unsigned e = 0; e < m; ++e)
      outEdges[next[edgeSrc[e]]++] = e;
  }

  // 2. When every constraint leads to a later variable, as in a problem
  //    registered in dependence order, each variable is an SCC of its own
  //    and the variable order is topological.
  if (forward) {
    sccStart.resize(n + 1);
    sccVariables.resize(n);
    sccOf.resize(n);
    for (unsigned v = 0; v < n; ++v)
      sccStart[v] = sccVariables[v] = sccOf[v] = v;
    sccStart[n] = n;
  } else {
    computeComponents();
  }

  // 3. Each variable's edges within its SCC first, the others after, both
  //    in insertion order. With every constraint leading forward, no edge
  //    stays within an SCC and the lists are already in that order.
  internalEnd.resize(n);
  if (forward) {
    std::copy(outStart.begin(), outStart.end() - 1, internalEnd.begin());
  } else {
    std::vector<unsigned> external;
    for (unsigned v = 0; v < n; ++v) {
      unsigned pos = outStart[v];
      external.clear();
      for (unsigned k = outStart[v]; k < outStart[v + 1]; ++k) {
        unsigned e = outEdges[k];
        if (sccOf[edgeDst[e]] == sccOf[v])
          outEdges[pos++] = e;
        else
          external.push_back(e);
      }
      internalEnd[v] = pos;
      std::copy(external.begin(), external.end(), outEdges.begin() + pos);
    }
  }

  // Fewer SCCs than variables: some SCC holds a cycle to relax.
  if (sccStart.size() - 1 < n) {
    parentEdge.assign(n, -1);
    allocateWorkSpace();
  }
}

void SDCEngine::computeComponents() {
  unsigned n = numVariables;
  std::vector<unsigned> reversedOf(n);
  unsigned sccCount = computeStronglyConnectedComponents(
      n,
      [&](unsigned v) {
        return llvm::ArrayRef<unsigned>(outEdges).slice(
            outStart[v], outStart[v + 1] - outStart[v]);
      },
      [&](unsigned e) { return edgeDst[e]; }, reversedOf);

  // The components come in reverse topological order; number them in
  // topological order. The counting sort keeps the variables of each SCC
  // ascending, so that the relaxation visits them the same way on every run.
  sccStart.assign(sccCount + 1, 0);
  for (unsigned v = 0; v < n; ++v)
    ++sccStart[sccCount - reversedOf[v]];
  for (unsigned c = 0; c < sccCount; ++c)
    sccStart[c + 1] += sccStart[c];
  std::vector<unsigned> fill(sccStart.begin(), sccStart.end() - 1);
  sccVariables.resize(n);
  sccOf.resize(n);
  for (unsigned v = 0; v < n; ++v) {
    unsigned c = sccCount - 1 - reversedOf[v];
    sccVariables[fill[c]++] = v;
    sccOf[v] = c;
  }
}

bool SDCEngine::findParentCycle(unsigned scc) {
  // The parent graph has at most one parent per variable: walk from every
  // variable until a root, a variable finished by an earlier walk, or a
  // variable of the current walk (a cycle).
  unsigned firstEpoch = markEpoch + 1;
  for (unsigned i = sccStart[scc]; i < sccStart[scc + 1]; ++i) {
    unsigned start = sccVariables[i];
    if (mark[start] >= firstEpoch)
      continue;
    unsigned walk = ++markEpoch;
    unsigned v = start;
    while (mark[v] < firstEpoch) {
      mark[v] = walk;
      int e = parentEdge[v];
      if (e < 0)
        break;
      v = edgeSrc[e];
    }
    if (mark[v] != walk || parentEdge[v] < 0)
      continue;
    // v lies on a cycle of the parent graph; add up its edges.
    CycleSums sums;
    int64_t weight = 0;
    unsigned u = v;
    do {
      unsigned e = unsigned(parentEdge[u]);
      sums.latency += edgeOffset[e];
      sums.distance += edgeDistance[e];
      weight += getWeight(e);
      u = edgeSrc[e];
    } while (u != v);
    if (weight > 0) {
      lastCycle = sums;
      return true;
    }
  }
  return false;
}

bool SDCEngine::relaxComponent(unsigned scc) {
  unsigned begin = sccStart[scc], end = sccStart[scc + 1];
  unsigned size = end - begin;
  // A FIFO ring of the SCC's size: a variable is in it at most once.
  ring.resize(std::max<size_t>(ring.size(), size));
  unsigned head = 0, count = 0;
  auto push = [&](unsigned v) {
    unsigned slot = head + count++;
    ring[slot >= size ? slot - size : slot] = v;
    queued[v] = true;
  };
  auto pop = [&] {
    unsigned v = ring[head];
    head = head + 1 == size ? 0 : head + 1;
    --count;
    queued[v] = false;
    return v;
  };
  for (unsigned i = begin; i < end; ++i) {
    unsigned v = sccVariables[i];
    parentEdge[v] = -1;
    push(v);
  }
  uint64_t sinceScan = 0;
  bool saturated = false;
  while (count != 0) {
    unsigned v = pop();
    if (deadline && untilClockRead-- == 0) {
      // A few thousand relaxations take well under a millisecond.
      untilClockRead = 4096;
      if (std::chrono::steady_clock::now() >= *deadline) {
        interrupted = true;
        while (count != 0)
          pop();
        return false;
      }
    }
    for (unsigned k = outStart[v]; k < internalEnd[v]; ++k) {
      unsigned e = outEdges[k];
      unsigned w = edgeDst[e];
      if (!raise(w, value[v] + getWeight(e)))
        continue;
      parentEdge[w] = int(e);
      saturated |= value[w] >= kMaxValue;
      if (!queued[w])
        push(w);
      if (++sinceScan >= size) {
        sinceScan = 0;
        if (findParentCycle(scc)) {
          while (count != 0)
            pop();
          return false;
        }
      }
    }
  }
  if (!saturated)
    return true;
  // Only a positive cycle drives a value that high; its parent cycle is
  // normally found long before. Should the values have saturated first, the
  // cycle's sums are not known, and the system is reported as infeasible at
  // every T.
  if (!findParentCycle(scc))
    lastCycle = CycleSums{1, 0};
  return false;
}

SDCEngine::SolveStatus SDCEngine::solve() {
  assert(finalized && "finalize() before solving");
  if (floorValue.empty())
    std::fill(value.begin(), value.end(), 0);
  else
    std::copy(floorValue.begin(), floorValue.end(), value.begin());
  if (targetOrdered) {
    for (unsigned e = 0, m = edgeSrc.size(); e < m; ++e)
      raise(edgeDst[e], value[edgeSrc[e]] + getWeight(e));
    return checkFixes();
  }
  unsigned sccCount = sccStart.size() - 1;
  for (unsigned c = 0; c < sccCount; ++c) {
    unsigned begin = sccStart[c], end = sccStart[c + 1];
    if (end - begin > 1) {
      if (!relaxComponent(c))
        return SolveStatus::PositiveCycle;
    } else {
      // A single variable: its only internal edges are self-loops.
      unsigned v = sccVariables[begin];
      for (unsigned k = outStart[v]; k < internalEnd[v]; ++k) {
        unsigned e = outEdges[k];
        if (getWeight(e) > 0) {
          lastCycle = CycleSums{edgeOffset[e], edgeDistance[e]};
          return SolveStatus::PositiveCycle;
        }
      }
    }
    // Push the final values of the SCC to its successors.
    for (unsigned i = begin; i < end; ++i) {
      unsigned v = sccVariables[i];
      for (unsigned k = internalEnd[v]; k < outStart[v + 1]; ++k) {
        unsigned e = outEdges[k];
        raise(edgeDst[e], value[v] + getWeight(e));
      }
    }
  }
  return checkFixes();
}

SDCEngine::SolveStatus SDCEngine::checkFixes() const {
  if (!fixed.empty())
    for (unsigned v = 0; v < numVariables; ++v)
      if (fixed[v] && value[v] != floorValue[v])
        return SolveStatus::FixConflict;
  return SolveStatus::Feasible;
}

LogicalResult SDCEngine::solveForLeastT(uint64_t lowerBound) {
  assert(finalized && "finalize() before solving");
  buildAdjacency();
  T = lowerBound;
  interrupted = false;
  untilClockRead = 0;
  // Cycle jumping per SCC, from zero values: feasibility does not depend on
  // the lower bounds, and a component that is feasible at T stays so at
  // every larger T.
  unsigned sccCount = sccStart.size() - 1;
  for (unsigned c = 0; c < sccCount; ++c) {
    unsigned begin = sccStart[c], end = sccStart[c + 1];
    if (end - begin == 1) {
      unsigned v = sccVariables[begin];
      for (unsigned k = outStart[v]; k < internalEnd[v]; ++k) {
        unsigned e = outEdges[k];
        if (getWeight(e) <= 0)
          continue;
        if (edgeDistance[e] == 0) {
          lastCycle = CycleSums{edgeOffset[e], 0};
          return mlir::failure();
        }
        // offset - distance * T > 0 for the smallest T of ceil(offset /
        // distance) and above.
        T = (edgeOffset[e] + edgeDistance[e] - 1) / edgeDistance[e];
      }
      continue;
    }
    while (true) {
      for (unsigned i = begin; i < end; ++i)
        value[sccVariables[i]] = 0;
      if (relaxComponent(c))
        break;
      if (interrupted || lastCycle.distance == 0)
        return mlir::failure();
      // The cycle is positive at T: latency > distance * T, so the next
      // candidate, ceil(latency / distance), exceeds T.
      uint64_t next =
          (lastCycle.latency + lastCycle.distance - 1) / lastCycle.distance;
      assert(next > T && "a positive cycle raises the candidate");
      T = next;
    }
  }
  // The deadline bounds the search for T only; the solve at the T found
  // always ends.
  std::optional<std::chrono::steady_clock::time_point> searchDeadline;
  std::swap(searchDeadline, deadline);
  SolveStatus status = solve();
  std::swap(searchDeadline, deadline);
  (void)status;
  assert(status == SolveStatus::Feasible &&
         "every component is feasible at the final T");
  return mlir::success();
}

LogicalResult SDCEngine::scheduleAt(unsigned var, uint64_t step) {
  assert(finalized && "finalize() before fixing");
  buildAdjacency();
  stats.lastMoved = 0;
  if (step > uint64_t(kMaxValue) || int64_t(step) < value[var])
    return mlir::failure();
  allocateWorkSpace();
  allocateFixes();

  // Propagate the increase in topological order of the SCCs, so that a
  // variable outside every cycle is visited once, after its predecessors.
  // The undo log holds the old value of every variable that moved.
  std::vector<std::pair<unsigned, int64_t>> undo;
  using Entry = std::pair<unsigned, unsigned>; // (SCC, variable)
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
  unsigned epoch = ++markEpoch;
  auto noteMove = [&](unsigned v) {
    if (mark[v] != epoch) {
      mark[v] = epoch;
      undo.emplace_back(v, value[v]);
    }
  };
  bool conflict = false;
  if (int64_t(step) > value[var]) {
    noteMove(var);
    value[var] = int64_t(step);
    heap.emplace(sccOf[var], var);
    queued[var] = true;
  }
  while (!heap.empty() && !conflict) {
    unsigned v = heap.top().second;
    heap.pop();
    queued[v] = false;
    for (unsigned k = outStart[v]; k < outStart[v + 1]; ++k) {
      unsigned e = outEdges[k];
      unsigned w = edgeDst[e];
      int64_t candidate = value[v] + getWeight(e);
      if (candidate <= value[w])
        continue;
      if (fixed[w] || w == var) {
        conflict = true;
        break;
      }
      noteMove(w);
      raise(w, candidate);
      if (!queued[w]) {
        queued[w] = true;
        heap.emplace(sccOf[w], w);
      }
    }
  }
  while (!heap.empty()) {
    queued[heap.top().second] = false;
    heap.pop();
  }
  stats.lastMoved = undo.size();
  if (conflict) {
    for (auto [v, old] : undo)
      value[v] = old;
    return mlir::failure();
  }
  fixed[var] = true;
  floorValue[var] = int64_t(step);
  return mlir::success();
}

void SDCEngine::placeInOrder(
    llvm::function_ref<bool(unsigned)> isPlaced,
    llvm::function_ref<uint64_t(unsigned, uint64_t)> place) {
  assert(finalized && "finalize() before placing");
  buildAdjacency();
  // The sweep order: by least value; among equals the unplaced SCCs first,
  // in topological order, then the placed variables by index. A placed
  // variable's successors lie strictly later (its out-edges weigh at least
  // 1), and an unplaced one's are later or equal and topologically after
  // it, so every SCC is reached after all its predecessors. A placed
  // variable is an SCC of its own, since a cycle through a weight of at
  // least 1 and no distance is positive.
  struct Key {
    int64_t value;
    bool placed;
    unsigned order;
    unsigned scc;
    bool operator<(const Key &other) const {
      return std::tie(value, placed, order) <
             std::tie(other.value, other.placed, other.order);
    }
  };
  unsigned sccCount = sccStart.size() - 1;
  std::vector<Key> keys;
  keys.reserve(sccCount);
  for (unsigned c = 0; c < sccCount; ++c) {
    unsigned first = sccVariables[sccStart[c]];
    bool single = sccStart[c + 1] - sccStart[c] == 1;
    assert((single || llvm::none_of(llvm::ArrayRef(sccVariables)
                                        .slice(sccStart[c],
                                               sccStart[c + 1] - sccStart[c]),
                                    isPlaced)) &&
           "a placed variable lies on no cycle");
    bool placed = single && isPlaced(first);
    keys.push_back({value[first], placed, placed ? first : c, c});
  }
  std::sort(keys.begin(), keys.end());

  // Sweep from the lower bounds, pushing final values forward.
  allocateFixes();
  for (unsigned v = 0; v < numVariables; ++v)
    value[v] = floorValue[v];
  for (const Key &key : keys) {
    unsigned c = key.scc;
    unsigned begin = sccStart[c], end = sccStart[c + 1];
    if (end - begin > 1) {
      bool converged = relaxComponent(c);
      (void)converged;
      assert(converged && "the system is feasible");
    }
    if (key.placed) {
      unsigned v = sccVariables[begin];
      uint64_t step = place(v, uint64_t(value[v]));
      assert(step >= uint64_t(value[v]) && "placed no earlier than possible");
      value[v] = int64_t(std::min(step, uint64_t(kMaxValue)));
      fixed[v] = true;
      floorValue[v] = value[v];
    }
    for (unsigned i = begin; i < end; ++i) {
      unsigned v = sccVariables[i];
      for (unsigned k = internalEnd[v]; k < outStart[v + 1]; ++k) {
        unsigned e = outEdges[k];
        raise(edgeDst[e], value[v] + getWeight(e));
      }
    }
  }
}
