//===- BenchGraph.cpp - Longest path and lower bounds of the II -----------===//

#include "BenchGraph.h"

#include <algorithm>
#include <cstdint>

using namespace morva::bench;

size_t BenchGraph::numLimitedOps() const {
  size_t count = 0;
  for (unsigned type : opTypes)
    if (operators[type].resource >= 0)
      ++count;
  return count;
}

std::optional<uint64_t> morva::bench::longestPathToLast(const BenchGraph &graph) {
  size_t n = graph.numOps();
  // Kahn's algorithm over the distance-0 edges in compressed adjacency form.
  std::vector<unsigned> outStart(n + 1, 0), inDegree(n, 0);
  for (const BenchEdge &e : graph.edges)
    if (e.distance == 0) {
      ++outStart[e.src + 1];
      ++inDegree[e.dst];
    }
  for (size_t i = 0; i < n; ++i)
    outStart[i + 1] += outStart[i];
  std::vector<unsigned> targets(outStart[n]);
  std::vector<unsigned> fill(outStart.begin(), outStart.end() - 1);
  for (const BenchEdge &e : graph.edges)
    if (e.distance == 0)
      targets[fill[e.src]++] = e.dst;

  std::vector<uint64_t> start(n, 0);
  std::vector<unsigned> ready;
  ready.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (inDegree[i] == 0)
      ready.push_back(static_cast<unsigned>(i));
  size_t handled = 0;
  while (!ready.empty()) {
    unsigned u = ready.back();
    ready.pop_back();
    ++handled;
    uint64_t end = start[u] + graph.latency(u);
    for (unsigned k = outStart[u]; k < outStart[u + 1]; ++k) {
      unsigned v = targets[k];
      start[v] = std::max(start[v], end);
      if (--inDegree[v] == 0)
        ready.push_back(v);
    }
  }
  if (handled != n)
    return std::nullopt;
  return start[graph.lastOp];
}

unsigned morva::bench::resourceBound(const BenchGraph &graph) {
  std::vector<uint64_t> uses(graph.resources.size(), 0);
  for (unsigned type : graph.opTypes)
    if (graph.operators[type].resource >= 0)
      ++uses[graph.operators[type].resource];
  uint64_t bound = 1;
  for (size_t r = 0; r < uses.size(); ++r) {
    uint64_t limit = std::max(1u, graph.resources[r].limit);
    bound = std::max(bound, (uses[r] + limit - 1) / limit);
  }
  return static_cast<unsigned>(bound);
}

bool morva::bench::admitsInitiationInterval(const BenchGraph &graph,
                                            unsigned ii) {
  // Longest-path Bellman-Ford from a virtual source joined to every
  // operation: the constraints admit `ii` exactly when the relaxation
  // converges. A positive cycle shows up early as a cycle in the graph of
  // the last improving edges, so that graph is searched after every pass
  // instead of waiting for n passes.
  size_t n = graph.numOps();
  std::vector<int64_t> dist(n, 0);
  std::vector<int> parent(n, -1);
  std::vector<unsigned char> mark(n);
  for (size_t pass = 0; pass <= n; ++pass) {
    bool changed = false;
    for (const BenchEdge &e : graph.edges) {
      int64_t w = int64_t(graph.latency(e.src)) - int64_t(ii) * e.distance;
      if (dist[e.src] + w > dist[e.dst]) {
        if (e.src == e.dst)
          return false;
        dist[e.dst] = dist[e.src] + w;
        parent[e.dst] = static_cast<int>(e.src);
        changed = true;
      }
    }
    if (!changed)
      return true;
    // Walk the parent pointers; 0 unvisited, 1 on the current walk, 2 done.
    std::fill(mark.begin(), mark.end(), 0);
    for (size_t s = 0; s < n; ++s) {
      size_t v = s;
      while (parent[v] >= 0 && mark[v] == 0) {
        mark[v] = 1;
        v = static_cast<size_t>(parent[v]);
      }
      if (mark[v] == 1)
        return false;
      for (size_t w = s; mark[w] == 1; w = static_cast<size_t>(parent[w]))
        mark[w] = 2;
    }
  }
  return false;
}

std::optional<unsigned> morva::bench::recurrenceBound(const BenchGraph &graph) {
  // Every cycle that can be met by some II has a distance of at least 1, so
  // the sum of all latencies plus 1 is enough for all of them.
  uint64_t upper = 1;
  for (size_t op = 0; op < graph.numOps(); ++op)
    upper += graph.latency(static_cast<unsigned>(op));
  upper = std::min<uint64_t>(upper, UINT32_MAX);
  if (!admitsInitiationInterval(graph, static_cast<unsigned>(upper)))
    return std::nullopt;
  uint64_t lo = 1, hi = upper;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (admitsInitiationInterval(graph, static_cast<unsigned>(mid)))
      hi = mid;
    else
      lo = mid + 1;
  }
  return static_cast<unsigned>(lo);
}
