//===- References.h - The LP solver reference -------------------*- C++ -*-===//
//
// COIN-OR CLP's dual simplex on the linear program of the base problem, the
// second reference next to the longest path (BenchGraph.h). Only the
// benchmarks use it; the library has no LP solver dependency.
//
//===----------------------------------------------------------------------===//

#ifndef MORVA_BENCH_REFERENCES_H
#define MORVA_BENCH_REFERENCES_H

#include "BenchGraph.h"

#include <string>

namespace morva {
namespace bench {

struct LPResult {
  bool optimal = false;
  /// The optimal start time of the last operation, when `optimal`.
  double objective = 0.0;
  /// CLP's status text when not optimal.
  std::string status;
};

/// Solves min t_last s.t. t_dst - t_src >= latency(src) for every
/// distance-0 edge, t >= 0, with CLP's dual simplex, from building the model
/// to the optimum.
LPResult solveWithCLP(const BenchGraph &graph);

} // namespace bench
} // namespace morva

#endif // MORVA_BENCH_REFERENCES_H
