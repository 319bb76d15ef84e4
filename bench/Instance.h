//===- Instance.h - A benchmark graph as MLIR operations --------*- C++ -*-===//
//
// Turns a `BenchGraph` into real MLIR operations (unregistered operations in
// generic form inside one containing operation, def-use edges as SSA
// operands) and a problem object of the wanted class built through the
// public API, and runs one scheduler on it.
//
//===----------------------------------------------------------------------===//

#ifndef MORVA_BENCH_INSTANCE_H
#define MORVA_BENCH_INSTANCE_H

#include "BenchGraph.h"
#include "Generator.h"

#include "scheduling/Scheduling.h"

#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/OwningOpRef.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morva {
namespace bench {

/// The outcome of one scheduler call, with the first diagnostic it emitted.
struct ScheduleResult {
  bool succeeded = false;
  std::string diagnostic;
  std::optional<unsigned> lastStartTime;
  std::optional<unsigned> initiationInterval;
  /// Of a solved cyclic problem: the schedule length, max over operations
  /// of start + latency, and MaxLive (`computeMaxLive`).
  std::optional<uint64_t> scheduleLength;
  std::optional<uint64_t> maxLive;
  /// Whether the II is proven least, and the least II not proven
  /// infeasible (the exact modulo scheduler only).
  std::optional<bool> proven;
  std::optional<unsigned> lowerBound;
};

/// One problem over real MLIR operations. The context, the IR and the
/// problem live as long as the instance.
class Instance {
public:
  Instance(const BenchGraph &graph, ProblemClass problemClass);
  ~Instance();

  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  scheduling::Problem &getProblem() { return *problem; }
  mlir::Operation *getLastOp() { return ops[graph.lastOp]; }
  size_t getNumDependences() const { return numDependences; }

  /// Runs `check()`; on failure `diagnostic` holds its message.
  bool check(std::string &diagnostic);
  /// Runs `kind` on the problem. The problem class must fit the scheduler
  /// (a base problem fits ASAP and the base simplex scheduler, every other
  /// class its own scheduler and those of its bases).
  ScheduleResult schedule(SchedulerKind kind);
  /// Runs `verify()`; on failure `diagnostic` holds its message.
  bool verify(std::string &diagnostic);

  /// Whether `kind` can run on a problem of `problemClass`.
  static bool fits(SchedulerKind kind, ProblemClass problemClass);

private:
  /// Takes the first diagnostic recorded since the last call.
  std::string takeDiagnostic();

  const BenchGraph &graph;
  ProblemClass problemClass;
  mlir::MLIRContext context;
  std::unique_ptr<mlir::ScopedDiagnosticHandler> handler;
  std::string firstDiagnostic;
  mlir::OwningOpRef<mlir::ModuleOp> module;
  std::vector<mlir::Operation *> ops;
  std::unique_ptr<scheduling::Problem> problem;
  size_t numDependences = 0;
};

/// Runs the `scheduleSDC` overload of class `cls` on `prob`, which is of
/// that class (the chaining classes at `kChainingCycleTime`).
mlir::LogicalResult scheduleSDCOfClass(scheduling::Problem &prob,
                                       ProblemClass cls,
                                       mlir::Operation *last);

} // namespace bench
} // namespace morva

#endif // MORVA_BENCH_INSTANCE_H
