//===- ModuloDependenceGraph.cpp - Graph of the modulo heuristic ----------===//
//
// The adjacency lists, the reversal and the component order of
// ModuloDependenceGraph.h.
//
//===----------------------------------------------------------------------===//

#include "ModuloDependenceGraph.h"

#include "StronglyConnectedComponents.h"

#include "llvm/ADT/STLExtras.h"

#include <cassert>
#include <functional>
#include <queue>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

void ModuloDependenceGraph::buildAdjacency(unsigned n) {
  // Counting sort, so that each list keeps the order of `edges`.
  inStarts.assign(n + 1, 0);
  outStarts.assign(n + 1, 0);
  for (const ModuloEdge &e : edges) {
    ++inStarts[e.dst + 1];
    ++outStarts[e.src + 1];
  }
  for (unsigned i = 0; i < n; ++i) {
    inStarts[i + 1] += inStarts[i];
    outStarts[i + 1] += outStarts[i];
  }
  inEdges.resize(edges.size());
  outEdges.resize(edges.size());
  std::vector<unsigned> inFill(inStarts.begin(), inStarts.end() - 1);
  std::vector<unsigned> outFill(outStarts.begin(), outStarts.end() - 1);
  for (unsigned e = 0, ee = edges.size(); e < ee; ++e) {
    inEdges[inFill[edges[e].dst]++] = e;
    outEdges[outFill[edges[e].src]++] = e;
  }
}

ModuloDependenceGraph ModuloDependenceGraph::reverse() const {
  // u = c - t turns start(dst) + d * II >= start(src) + latency into
  // u(src) + d * II >= u(dst) + latency: an edge from dst to src with the
  // same latency and distance. Slots are negated, so conflicts stay.
  ModuloDependenceGraph result;
  result.edges.reserve(edges.size());
  for (const ModuloEdge &e : edges)
    result.edges.push_back({e.dst, e.src, e.latency, e.distance});
  unsigned n = topoOrder.size();
  result.buildAdjacency(n);
  result.topoOrder.assign(topoOrder.rbegin(), topoOrder.rend());
  result.topoPositions.assign(n, 0);
  for (unsigned k = 0; k < n; ++k)
    result.topoPositions[result.topoOrder[k]] = k;
  return result;
}

bool ModuloDependenceGraph::orderComponents(std::vector<unsigned> &components) {
  // 1. Tarjan's algorithm without recursion, over the distance-0
  //    dependences, roots in registration order and successors in edge
  //    order.
  unsigned n = inStarts.size() - 1;
  std::vector<unsigned> found(n, 0);
  unsigned foundCount = detail::computeStronglyConnectedComponents(
      n, [&](unsigned op) { return getOutEdges(op); },
      [&](unsigned e) {
        const ModuloEdge &edge = edges[e];
        return edge.distance == 0 ? edge.dst : detail::kSkippedEdge;
      },
      found);

  // 2. The components in topological order, the one with the earliest
  //    registered operation first among those ready (Kahn's algorithm), so
  //    that independent operations keep their registration order.
  std::vector<unsigned> memberStarts(foundCount + 1, 0), members(n);
  for (unsigned op = 0; op < n; ++op)
    ++memberStarts[found[op] + 1];
  for (unsigned c = 0; c < foundCount; ++c)
    memberStarts[c + 1] += memberStarts[c];
  std::vector<unsigned> fill(memberStarts.begin(), memberStarts.end() - 1);
  for (unsigned op = 0; op < n; ++op)
    members[fill[found[op]]++] = op;
  std::vector<unsigned> predecessorCounts(foundCount, 0);
  for (const ModuloEdge &e : edges)
    if (e.distance == 0 && found[e.src] != found[e.dst])
      ++predecessorCounts[found[e.dst]];
  // Keyed by the first member, which identifies the component.
  std::priority_queue<unsigned, std::vector<unsigned>, std::greater<unsigned>>
      ready;
  for (unsigned c = 0; c < foundCount; ++c)
    if (predecessorCounts[c] == 0)
      ready.push(members[memberStarts[c]]);
  components.assign(n, 0);
  topoPositions.assign(n, 0);
  topoOrder.clear();
  for (unsigned c = 0; !ready.empty(); ++c) {
    unsigned first = ready.top();
    ready.pop();
    unsigned component = found[first];
    for (unsigned k = memberStarts[component]; k < memberStarts[component + 1];
         ++k) {
      unsigned op = members[k];
      components[op] = c;
      topoPositions[op] = topoOrder.size();
      topoOrder.push_back(op);
    }
    for (unsigned k = memberStarts[component]; k < memberStarts[component + 1];
         ++k) {
      for (unsigned e : getOutEdges(members[k])) {
        const ModuloEdge &edge = edges[e];
        if (edge.distance == 0 && found[edge.dst] != component &&
            --predecessorCounts[found[edge.dst]] == 0)
          ready.push(members[memberStarts[found[edge.dst]]]);
      }
    }
  }
  assert(topoOrder.size() == n && "the components form a DAG");

  // Every dependence inside a component lies on a cycle of distance 0.
  return llvm::none_of(edges, [&](const ModuloEdge &e) {
    return e.distance == 0 && e.latency > 0 &&
           components[e.src] == components[e.dst];
  });
}

