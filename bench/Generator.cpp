//===- Generator.cpp - Seeded problem families for the benchmarks ---------===//

#include "Generator.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

using namespace morva::bench;

namespace {

/// SplitMix64: small, fast and defined to the bit, so a seed gives the same
/// graphs with every standard library.
class Random {
public:
  explicit Random(uint64_t seed) : state(seed) {}

  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  /// Uniform in [lo, hi].
  unsigned range(unsigned lo, unsigned hi) {
    return lo + static_cast<unsigned>(next() % (uint64_t(hi) - lo + 1));
  }
  /// Uniform in [0, 1).
  double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
  bool chance(double p) { return unit() < p; }

private:
  uint64_t state;
};

/// Adds the operator types op0 .. op5 with latencies 0 .. 5; returns the
/// index of op0.
unsigned addPlainOperators(BenchGraph &graph) {
  unsigned first = static_cast<unsigned>(graph.operators.size());
  for (unsigned lat = 0; lat <= 5; ++lat)
    graph.operators.push_back({"op" + std::to_string(lat), lat, 0.0f, 0.0f, -1});
  return first;
}

unsigned addSinkOperator(BenchGraph &graph) {
  graph.operators.push_back({"sink", 0, 0.0f, 0.0f, -1});
  return static_cast<unsigned>(graph.operators.size() - 1);
}

/// The distance-0 predecessors of every operation, kept while generating so
/// that recurrences can walk back along real paths.
using PredLists = std::vector<std::vector<unsigned>>;

/// Generates `size` operations in layers of about sqrt(size) operations.
/// Every operation after the first layer has 1 to 3 distinct def-use
/// predecessors, mostly in the layer before, sometimes up to four layers
/// back. `pickType` chooses each operation's operator type.
template <typename PickType>
void generateLayers(BenchGraph &graph, Random &rng, unsigned size,
                    PickType pickType, PredLists &preds) {
  unsigned width = std::max(2u, unsigned(std::lround(std::sqrt(double(size)))));
  std::vector<unsigned> layerStart;
  for (unsigned i = 0; i < size; ++i) {
    if (i % width == 0)
      layerStart.push_back(i);
    unsigned op = graph.addOp(pickType(rng));
    preds.emplace_back();
    unsigned layer = static_cast<unsigned>(layerStart.size() - 1);
    if (layer == 0)
      continue;
    unsigned fanIn = rng.range(1, 3);
    for (unsigned k = 0; k < fanIn; ++k) {
      unsigned from = layer - 1;
      if (layer >= 2 && rng.chance(0.25))
        from = rng.range(layer >= 5 ? layer - 4 : 0, layer - 2);
      unsigned lo = layerStart[from];
      unsigned hi = from + 1 < layerStart.size() ? layerStart[from + 1] - 1
                                                 : op - 1;
      unsigned src = rng.range(lo, hi);
      if (std::find(preds[op].begin(), preds[op].end(), src) !=
          preds[op].end())
        continue;
      preds[op].push_back(src);
      graph.addEdge(src, op, 0, /*defUse=*/true);
    }
  }
}

/// Adds one sink of latency 0 fed by every operation without a distance-0
/// successor, and makes it the last operation.
void addSink(BenchGraph &graph, PredLists &preds) {
  std::vector<bool> hasSucc(graph.numOps(), false);
  for (const BenchEdge &e : graph.edges)
    if (e.distance == 0)
      hasSucc[e.src] = true;
  unsigned sink = graph.addOp(addSinkOperator(graph));
  preds.emplace_back();
  for (unsigned op = 0; op < sink; ++op)
    if (!hasSucc[op]) {
      graph.addEdge(op, sink, 0, /*defUse=*/true);
      preds[sink].push_back(op);
    }
  graph.lastOp = sink;
}

/// Closes about one recurrence per 16 operations: from an operation back to
/// one of its ancestors 0 to 5 steps up a random path (0 steps is a
/// dependence of the operation on itself), as an auxiliary dependence of
/// distance 1 to 3. The sink takes no part.
void addRecurrences(BenchGraph &graph, Random &rng, const PredLists &preds,
                    unsigned numOps) {
  unsigned count = std::max(1u, numOps / 16);
  std::set<std::pair<unsigned, unsigned>> seen;
  for (unsigned k = 0; k < count; ++k) {
    unsigned from = rng.range(0, numOps - 1);
    unsigned to = from;
    for (unsigned steps = rng.range(0, 5); steps > 0 && !preds[to].empty();
         --steps)
      to = preds[to][rng.range(0, static_cast<unsigned>(preds[to].size() - 1))];
    if (!seen.insert({from, to}).second)
      continue;
    graph.addEdge(from, to, rng.range(1, 3), /*defUse=*/false);
  }
}

/// Operator types on limited resources: mul (latency 3), load (latency 2,
/// resource mem) and div (latency 5), each on a resource of its own.
/// Returns the index of the first.
unsigned addLimitedOperators(BenchGraph &graph) {
  unsigned first = static_cast<unsigned>(graph.operators.size());
  const std::pair<const char *, unsigned> types[] = {
      {"mul", 3}, {"load", 2}, {"div", 5}};
  for (auto [name, latency] : types) {
    graph.resources.push_back({name == std::string("load") ? "mem" : name, 1});
    graph.operators.push_back({name, latency, 0.0f, 0.0f,
                               int(graph.resources.size() - 1)});
  }
  return first;
}

BenchGraph generateLayered(Random &rng, unsigned size, bool cyclic) {
  BenchGraph graph;
  unsigned plain = addPlainOperators(graph);
  PredLists preds;
  generateLayers(
      graph, rng, size, [&](Random &r) { return plain + r.range(0, 5); },
      preds);
  if (cyclic)
    addRecurrences(graph, rng, preds, size);
  addSink(graph, preds);
  return graph;
}

BenchGraph generateChain(Random &rng, unsigned size) {
  BenchGraph graph;
  unsigned plain = addPlainOperators(graph);
  for (unsigned i = 0; i < size; ++i) {
    graph.addOp(plain + rng.range(0, 5));
    if (i > 0)
      graph.addEdge(i - 1, i, 0, /*defUse=*/true);
  }
  graph.lastOp = size - 1;
  return graph;
}

BenchGraph generateTree(Random &rng, unsigned size) {
  // With an average fan-in of 2.5 a tree of L leaves has about L / 1.5
  // inner nodes, so 60 % of the operations are leaves.
  BenchGraph graph;
  unsigned plain = addPlainOperators(graph);
  unsigned leaves = std::max(2u, unsigned(size * 0.6));
  std::vector<unsigned> level;
  for (unsigned i = 0; i < leaves; ++i)
    level.push_back(graph.addOp(plain + rng.range(0, 5)));
  while (level.size() > 1) {
    std::vector<unsigned> next;
    size_t i = 0;
    while (i < level.size()) {
      size_t fanIn = std::min<size_t>(rng.range(2, 3), level.size() - i);
      if (fanIn == 1) {
        next.push_back(level[i++]);
        continue;
      }
      unsigned node = graph.addOp(plain + rng.range(0, 5));
      for (size_t k = 0; k < fanIn; ++k)
        graph.addEdge(level[i + k], node, 0, /*defUse=*/true);
      next.push_back(node);
      i += fanIn;
    }
    level = std::move(next);
  }
  graph.lastOp = level.front();
  return graph;
}

BenchGraph generateResourceHeavy(Random &rng, unsigned size, bool modulo) {
  BenchGraph graph;
  unsigned plain = addPlainOperators(graph);
  unsigned limited = addLimitedOperators(graph);
  double share = 0.3 + 0.4 * rng.unit();
  PredLists preds;
  generateLayers(
      graph, rng, size,
      [&](Random &r) {
        return r.chance(share) ? limited + r.range(0, 2) : plain + r.range(0, 5);
      },
      preds);
  if (modulo)
    addRecurrences(graph, rng, preds, size);
  addSink(graph, preds);

  std::vector<unsigned> uses(graph.resources.size(), 0);
  for (unsigned type : graph.opTypes)
    if (graph.operators[type].resource >= 0)
      ++uses[graph.operators[type].resource];
  for (size_t r = 0; r < graph.resources.size(); ++r) {
    if (modulo) {
      // Limits that put the resource bound of the II between 4 and 16 at
      // every size: a loop body of 100,000 operations with two multipliers
      // would ask for an II of tens of thousands.
      unsigned targetII = rng.range(4, 16);
      graph.resources[r].limit =
          std::max(1u, (uses[r] + targetII - 1) / targetII);
    } else {
      graph.resources[r].limit = rng.range(1, 4);
    }
  }
  return graph;
}

BenchGraph generateChaining(Random &rng, unsigned size, bool cyclic) {
  BenchGraph graph;
  // Combinational operators chain within a cycle (latency 0, equal delays);
  // the sequential ones take one or two steps.
  const std::pair<const char *, float> combinational[] = {
      {"add", 1.6f}, {"mux", 0.7f}, {"cmp", 0.45f},
      {"shl", 1.8f}, {"and", 0.55f}, {"xor", 0.55f}};
  unsigned firstComb = static_cast<unsigned>(graph.operators.size());
  for (auto [name, delay] : combinational)
    graph.operators.push_back({name, 0, delay, delay, -1});
  unsigned firstSeq = static_cast<unsigned>(graph.operators.size());
  graph.operators.push_back({"mul", 2, 0.8f, 1.2f, -1});
  graph.operators.push_back({"load", 1, 0.5f, 0.9f, -1});
  PredLists preds;
  generateLayers(
      graph, rng, size,
      [&](Random &r) {
        return r.chance(0.75) ? firstComb + r.range(0, 5)
                              : firstSeq + r.range(0, 1);
      },
      preds);
  if (cyclic)
    addRecurrences(graph, rng, preds, size);
  addSink(graph, preds);
  return graph;
}

} // namespace

const std::vector<FamilyInfo> &morva::bench::getFamilies() {
  using SK = SchedulerKind;
  static const std::vector<FamilyInfo> families = {
      {Family::Dag, "dag", "layered data-flow DAG, fan-in 1-3, latencies 0-5",
       ProblemClass::Base, {SK::ASAP, SK::Simplex, SK::SDC}},
      {Family::Chain, "chain", "one long chain, latencies 0-5",
       ProblemClass::Base, {SK::ASAP, SK::Simplex, SK::SDC}},
      {Family::Tree, "tree", "wide reduction tree, fan-in 2-3, latencies 0-5",
       ProblemClass::Base, {SK::ASAP, SK::Simplex, SK::SDC}},
      {Family::Recurrence, "recurrence",
       "layered loop body, recurrences of distance 1-3", ProblemClass::Cyclic,
       {SK::CyclicSimplex, SK::SDC}},
      {Family::SharedOperators, "shared",
       "layered DAG, 30-70% of operations on resources with limits 1-4",
       ProblemClass::SharedOperators, {SK::SharedOperatorsSimplex, SK::SDC}},
      {Family::Modulo, "modulo",
       "loop body with recurrences, 30-70% of operations on limited "
       "resources (resource bound 4-16)",
       ProblemClass::Modulo,
#ifdef MORVA_HAVE_OPTIMAL_MODULO
       {SK::ModuloSimplex, SK::SDC, SK::OptimalModulo}},
#else
       {SK::ModuloSimplex, SK::SDC}},
#endif
      {Family::Chaining, "chaining",
       "layered DAG, 75% combinational operators with float delays, cycle "
       "time 5.0",
       ProblemClass::Chaining, {SK::ChainingSimplex, SK::SDC}},
      {Family::ChainingCyclic, "chaining-cyclic",
       "the chaining DAG with recurrences of distance 1-3",
       ProblemClass::ChainingCyclic, {SK::ChainingCyclicSimplex, SK::SDC}},
  };
  return families;
}

const FamilyInfo *morva::bench::findFamily(const std::string &name) {
  for (const FamilyInfo &info : getFamilies())
    if (name == info.name)
      return &info;
  return nullptr;
}

static const std::pair<SchedulerKind, const char *> schedulerNames[] = {
    {SchedulerKind::ASAP, "asap"},
    {SchedulerKind::Simplex, "simplex"},
    {SchedulerKind::CyclicSimplex, "cyclic"},
    {SchedulerKind::SharedOperatorsSimplex, "shared"},
    {SchedulerKind::ModuloSimplex, "modulo"},
    {SchedulerKind::ChainingSimplex, "chaining"},
    {SchedulerKind::ChainingCyclicSimplex, "chaining-cyclic"},
    {SchedulerKind::SDC, "sdc"},
    {SchedulerKind::OptimalModulo, "optimal"},
};

const char *morva::bench::getSchedulerName(SchedulerKind kind) {
  for (auto [k, name] : schedulerNames)
    if (k == kind)
      return name;
  return "?";
}

std::optional<SchedulerKind>
morva::bench::findScheduler(const std::string &name) {
  for (auto [k, n] : schedulerNames)
    if (name == n)
      return k;
  return std::nullopt;
}

BenchGraph morva::bench::generate(Family family, unsigned size, uint64_t seed) {
  size = std::max(size, 2u);
  // Each family and size gets its own stream of the seed.
  Random rng(seed * 0x100000001B3ull + uint64_t(family) * 0x9E3779B1ull +
             size);
  BenchGraph graph;
  switch (family) {
  case Family::Dag:
    graph = generateLayered(rng, size, /*cyclic=*/false);
    break;
  case Family::Chain:
    graph = generateChain(rng, size);
    break;
  case Family::Tree:
    graph = generateTree(rng, size);
    break;
  case Family::Recurrence:
    graph = generateLayered(rng, size, /*cyclic=*/true);
    break;
  case Family::SharedOperators:
    graph = generateResourceHeavy(rng, size, /*modulo=*/false);
    break;
  case Family::Modulo:
    graph = generateResourceHeavy(rng, size, /*modulo=*/true);
    break;
  case Family::Chaining:
    graph = generateChaining(rng, size, /*cyclic=*/false);
    break;
  case Family::ChainingCyclic:
    graph = generateChaining(rng, size, /*cyclic=*/true);
    break;
  }
  for (const FamilyInfo &info : getFamilies())
    if (info.family == family)
      graph.name = std::string(info.name) + "-" + std::to_string(size);
  return graph;
}
