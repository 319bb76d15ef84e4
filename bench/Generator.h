//===- Generator.h - Seeded problem families for the benchmarks -*- C++ -*-===//
//
// Families of synthetic scheduling problems from 100 to 100,000 operations,
// each generated deterministically from a seed (the same seed, family and
// size give the same graph on every machine: the generator uses its own
// random number generator, not the standard distributions).
//
//===----------------------------------------------------------------------===//

#ifndef MORVA_BENCH_GENERATOR_H
#define MORVA_BENCH_GENERATOR_H

#include "BenchGraph.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morva {
namespace bench {

/// The problem classes of the library, as the benchmarks build them.
enum class ProblemClass {
  Base,
  Cyclic,
  SharedOperators,
  Modulo,
  Chaining,
  ChainingCyclic,
};

/// The schedulers of the library.
enum class SchedulerKind {
  ASAP,
  Simplex,
  CyclicSimplex,
  SharedOperatorsSimplex,
  ModuloSimplex,
  ChainingSimplex,
  ChainingCyclicSimplex,
  /// `scheduleSDC`, the overload of the problem's class.
  SDC,
  /// The exact modulo scheduler of libMORVAOptimalModulo (when built).
  OptimalModulo,
};

/// The generated families.
enum class Family {
  /// Layered data-flow DAG, fan-in 1 to 3, latencies 0 to 5.
  Dag,
  /// One long chain, latencies 0 to 5.
  Chain,
  /// A wide reduction tree of fan-in 2 to 3.
  Tree,
  /// Layered loop body with recurrences of distance 1 to 3.
  Recurrence,
  /// Layered DAG with 30 to 70 % of the operations on scarce resources.
  SharedOperators,
  /// Loop body with recurrences and 30 to 70 % of the operations on limited
  /// resources.
  Modulo,
  /// Layered DAG of mostly combinational operators with float delays.
  Chaining,
  /// The chaining DAG with recurrences (auxiliary back edges).
  ChainingCyclic,
};

/// Everything the benchmarks need to know about a family.
struct FamilyInfo {
  Family family;
  const char *name;
  const char *description;
  ProblemClass problemClass;
  /// The schedulers that apply to the family's problem class.
  std::vector<SchedulerKind> schedulers;
};

/// All families, in report order.
const std::vector<FamilyInfo> &getFamilies();
/// The family of that name, if any.
const FamilyInfo *findFamily(const std::string &name);

const char *getSchedulerName(SchedulerKind kind);
std::optional<SchedulerKind> findScheduler(const std::string &name);
/// The cycle time that the chaining schedulers get, in the delay unit of the
/// generated operator types (ns).
constexpr float kChainingCycleTime = 5.0f;

/// Generates the problem of `family` with about `size` operations (the
/// generator may add a sink). The seed, family and size fix the graph.
BenchGraph generate(Family family, unsigned size, uint64_t seed = 1);

} // namespace bench
} // namespace morva

#endif // MORVA_BENCH_GENERATOR_H
