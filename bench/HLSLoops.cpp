//===- HLSLoops.cpp - Reader of the real HLS loop graphs ------------------===//

#include "HLSLoops.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <queue>
#include <tuple>
#include <unordered_map>

using namespace morva::bench;
namespace fs = std::filesystem;

// The size test comes first because the subtraction in the compare would wrap around for a text
// shorter than the suffix.
static bool endsWith(const std::string &text, const std::string &suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<LoopFile> morva::bench::findLoops(const std::string &root) {
  std::vector<LoopFile> loops;
  std::error_code ec;
  // With the error code overload a missing or unreadable root tests as false instead of throwing,
  // so the result is an empty list.
  if (!fs::is_directory(root, ec))
    return loops;
  for (const fs::directory_entry &suite : fs::directory_iterator(root, ec)) {
    if (!suite.is_directory())
      continue;
    std::string suiteName = suite.path().filename().string();
    // Records a graph only if its resource model exists; a graph without one is left out silently,
    // since readLoop needs both files.
    auto addGraph = [&](const fs::path &graphPath, const std::string &name,
                        const fs::path &resourcePath) {
      if (fs::exists(resourcePath))
        loops.push_back({suiteName, name, graphPath.string(),
                         resourcePath.string()});
    };
    // The walk is recursive, so graphs count at any depth below the suite folder.
    for (const fs::directory_entry &entry :
         fs::recursive_directory_iterator(suite.path(), ec)) {
      std::string file = entry.path().filename().string();
      if (!entry.is_regular_file() || !endsWith(file, ".graphml") ||
          file.find(".200MHz.") != std::string::npos)
        continue;
      std::string stem = file.substr(0, file.size() - std::strlen(".graphml"));
      fs::path dir = entry.path().parent_path();
      // The folder becomes part of the name, because names like graph1 recur in many folders:
      // `prog/graph1.graphml` gives "prog/graph1", while a graph directly in the suite folder has
      // the relative path "." and keeps its bare stem.
      std::string relative = fs::relative(dir, suite.path()).string();
      std::string name = relative == "." ? stem : relative + "/" + stem;
      // Two naming schemes for the resource model.
      if (fs::exists(dir / (stem + "_RM.xml")))
        addGraph(entry.path(), name, dir / (stem + "_RM.xml"));
      else
        addGraph(entry.path(), name, dir / (stem + "RM.xml"));
    }
  }
  // Directory iteration has no specified order, so sorting is what makes the list repeatable
  // between machines.
  std::sort(loops.begin(), loops.end(),
            [](const LoopFile &a, const LoopFile &b) {
              return std::tie(a.suite, a.name) < std::tie(b.suite, b.name);
            });
  return loops;
}

namespace {

// The defaults describe an unlimited operator of latency 0 without delay. readLoop relies on them
// for the delay operators and the sink, which have no entry in the resource model.
struct ResourceInfo {
  unsigned latency = 0;
  int limit = -1;
  unsigned blockingTime = 1;
  float delay = 0.0f;
};

/// The text of the `<data key="key">` child of a node or an edge.
const char *getData(pugi::xml_node node, const char *key) {
  // The first match wins, and a null result means that the key is absent. The text belongs to the
  // XML document, so it must not outlive it.
  for (pugi::xml_node data : node.children("data"))
    if (std::strcmp(data.attribute("key").value(), key) == 0)
      return data.child_value();
  return nullptr;
}

/// An edge as read, on node indices (fresh nodes included).
struct RawEdge {
  unsigned src, dst, distance;
  bool data;
};

} // namespace

// Works in stages: resource model, nodes, edges on file indices, topological renumbering, then the
// operations and edges of the result. Since `graph` is cleared at once and filled along the way,
// its contents count only after a return of true.
bool morva::bench::readLoop(const LoopFile &loop, BenchGraph &graph,
                            std::string &error) {
  graph = BenchGraph();
  graph.name = loop.suite + "/" + loop.name;

  pugi::xml_document model;
  pugi::xml_parse_result parsed = model.load_file(loop.resourcePath.c_str());
  if (!parsed) {
    error = loop.resourcePath + ": " + parsed.description();
    return false;
  }
  // Keyed by resource name; a later entry of the same name replaces the earlier one.
  std::map<std::string, ResourceInfo> resourceInfos;
  for (pugi::xml_node rsrc :
       model.child("ModelInformation").child("Resources").children("Resource")) {
    ResourceInfo info;
    info.latency = rsrc.attribute("latency").as_uint();
    // Without a limit attribute the value is -1, which getOperator treats as unlimited.
    info.limit = rsrc.attribute("limit").as_int(-1);
    info.blockingTime = rsrc.attribute("blockingTime").as_uint(1);
    info.delay = rsrc.attribute("physicalDelay").as_float();
    resourceInfos[rsrc.attribute("name").value()] = info;
  }

  pugi::xml_document doc;
  parsed = doc.load_file(loop.graphPath.c_str());
  if (!parsed) {
    error = loop.graphPath + ": " + parsed.description();
    return false;
  }
  // Looking up a child of a null node gives another null node, so this one test covers both
  // missing elements.
  pugi::xml_node graphNode = doc.child("graphml").child("graph");
  if (!graphNode) {
    error = loop.graphPath + ": no <graphml><graph> element";
    return false;
  }

  // Operator types (and limited resources) in order of first use.
  std::map<std::string, unsigned> operatorIndex;
  // Returns the operator index for a name, creating the operator on first use. Later calls with
  // the same name ignore `info`, so all edges of delay 3 share the one operator "delay3".
  auto getOperator = [&](const std::string &name, const ResourceInfo &info) {
    auto [it, inserted] = operatorIndex.emplace(name, 0);
    if (inserted) {
      it->second = static_cast<unsigned>(graph.operators.size());
      BenchOperator oprInfo{name, info.latency, info.delay, info.delay, -1};
      if (info.limit >= 1 && info.blockingTime == 1) {
        // The index is taken before the push, so it is that of the resource about to be added.
        oprInfo.resource = static_cast<int>(graph.resources.size());
        graph.resources.push_back({name, static_cast<unsigned>(info.limit)});
      }
      graph.operators.push_back(oprInfo);
    }
    return it->second;
  };

  // Holds the operator type of each node by file index. Its size is also the next free index, for
  // the nodes read here and for the fresh delay nodes appended later.
  std::vector<unsigned> nodeTypes;
  std::unordered_map<std::string, unsigned> nodeIndex;
  for (pugi::xml_node node : graphNode.children("node")) {
    const char *rsrc = getData(node, "uses_resource");
    if (!rsrc) {
      error = loop.graphPath + ": node " + node.attribute("id").value() +
              " names no resource";
      return false;
    }
    auto info = resourceInfos.find(rsrc);
    if (info == resourceInfos.end()) {
      error = loop.graphPath + ": resource '" + rsrc +
              "' is not in the resource model";
      return false;
    }
    if (!nodeIndex.emplace(node.attribute("id").value(), nodeTypes.size())
             .second) {
      error = loop.graphPath + ": node " + node.attribute("id").value() +
              " given twice";
      return false;
    }
    nodeTypes.push_back(getOperator(rsrc, info->second));
  }

  std::vector<RawEdge> edges;
  for (pugi::xml_node edge : graphNode.children("edge")) {
    auto src = nodeIndex.find(edge.attribute("source").value());
    auto dst = nodeIndex.find(edge.attribute("target").value());
    if (src == nodeIndex.end() || dst == nodeIndex.end()) {
      error = loop.graphPath + ": edge " + edge.attribute("id").value() +
              " has an unknown end";
      return false;
    }
    const char *distanceText = getData(edge, "distance");
    const char *delayText = getData(edge, "delay");
    const char *depType = getData(edge, "deptype");
    unsigned distance = distanceText ? std::stoul(distanceText) : 0;
    unsigned delay = delayText ? std::stoul(delayText) : 0;
    // Without a type the edge is taken as a data edge.
    bool data = !depType || std::strcmp(depType, "Precedence") != 0;
    if (delay == 0) {
      edges.push_back({src->second, dst->second, distance, data});
      continue;
    }
    // An edge of delay 3 and distance 2 becomes src -> fresh with distance 0 and fresh -> dst with
    // distance 2. The total distance stays 2, and the path gains the 3 steps of the fresh
    // operation.
    std::string delayName = "delay" + std::to_string(delay);
    ResourceInfo delayInfo;
    delayInfo.latency = delay;
    unsigned fresh = static_cast<unsigned>(nodeTypes.size());
    nodeTypes.push_back(getOperator(delayName, delayInfo));
    edges.push_back({src->second, fresh, 0, data});
    edges.push_back({fresh, dst->second, distance, data});
  }

  // A topological order of the distance-0 edges, taking the smallest
  // original index among the ready nodes to stay close to the file's order.
  size_t n = nodeTypes.size();
  // Parallel edges are entered once each in both the successor list and the in-degree, so the
  // countdown below still reaches zero.
  std::vector<std::vector<unsigned>> succs(n);
  std::vector<unsigned> inDegree(n, 0);
  for (const RawEdge &e : edges)
    if (e.distance == 0) {
      succs[e.src].push_back(e.dst);
      ++inDegree[e.dst];
    }
  std::priority_queue<unsigned, std::vector<unsigned>, std::greater<unsigned>>
      ready;
  for (unsigned i = 0; i < n; ++i)
    if (inDegree[i] == 0)
      ready.push(i);
  // `position` maps a file index to its new index and `order` maps back; they are inverses once
  // every node is placed.
  std::vector<unsigned> position(n, 0);
  std::vector<unsigned> order;
  order.reserve(n);
  while (!ready.empty()) {
    unsigned u = ready.top();
    ready.pop();
    position[u] = static_cast<unsigned>(order.size());
    order.push_back(u);
    for (unsigned v : succs[u])
      if (--inDegree[v] == 0)
        ready.push(v);
  }
  // Nodes on a distance-0 cycle, or reachable from one, never get in-degree 0, which leaves
  // `order` short.
  bool acyclic = order.size() == n;
  if (!acyclic) {
    // Keep the file's order; every edge becomes auxiliary, and the
    // schedulers report the cycle of distance 0.
    order.clear();
    for (unsigned i = 0; i < n; ++i) {
      position[i] = i;
      order.push_back(i);
    }
  }

  for (unsigned node : order)
    graph.addOp(nodeTypes[node]);
  // Maps the two ends to an index into graph.edges rather than a pointer, since that list keeps
  // growing. Only auxiliary edges are merged; repeated def-use edges all stay.
  std::map<std::pair<unsigned, unsigned>, size_t> auxEdges;
  std::vector<bool> hasSucc(n + 1, false);
  for (const RawEdge &e : edges) {
    unsigned src = position[e.src], dst = position[e.dst];
    if (e.distance == 0)
      hasSucc[src] = true;
    if (acyclic && e.data && e.distance == 0) {
      graph.addEdge(src, dst, 0, /*defUse=*/true);
      continue;
    }
    auto [it, inserted] = auxEdges.emplace(std::make_pair(src, dst), 0);
    if (inserted) {
      it->second = graph.edges.size();
      graph.addEdge(src, dst, e.distance, /*defUse=*/false);
    } else {
      // The smallest distance is the strictest: a dependence may be relaxed by distance times the
      // initiation interval, so of distances 3 and 1 the edge with 1 implies the other.
      unsigned &kept = graph.edges[it->second].distance;
      kept = std::min(kept, e.distance);
    }
  }

  ResourceInfo sinkInfo;
  unsigned sink = graph.addOp(getOperator("sink", sinkInfo));
  // An operation whose outgoing edges all have distance 1 or more still feeds the sink, because
  // those edges do not order it within its own iteration.
  for (unsigned op = 0; op < sink; ++op)
    if (!hasSucc[op])
      graph.addEdge(op, sink, 0, /*defUse=*/acyclic);
  graph.lastOp = sink;
  return true;
}
