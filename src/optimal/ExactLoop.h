//===- ExactLoop.h - The loop of the exact modulo scheduler ----*- C++ -*-===//
//
// Private to libMORVAOptimalModulo: what the exact scheduler reads of a
// modulo problem, on top of the shared loop model (`detail::LoopModel`):
// its dependences with latency and distance, the registered limited
// resource types with their users, and the values that `computeMaxLive`
// counts. Operations are numbered in registration order, as in the model.
//
//===----------------------------------------------------------------------===//

#ifndef OPTIMAL_EXACTLOOP_H
#define OPTIMAL_EXACTLOOP_H

#include "LoopModel.h"

#include "scheduling/Problems.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"

#include <cstdint>

namespace morva {
namespace scheduling {
namespace optimal {

using ModelDependence = detail::LoopModel::Dependence;

/// The offset c = latency - distance * ii of `dep`, cut below at -2^40: the
/// dependence asks t(target) >= t(source) + c.
inline int64_t getOffset(const ModelDependence &dep, int64_t ii) {
  return detail::LoopModel::getWeight(dep, uint64_t(ii));
}

/// A registered limited resource type: its limit (at least 1), its
/// occupancy (at least 1) and its users, each operation once however often
/// its list names the type, in registration order.
struct Resource {
  unsigned limit;
  unsigned occupancy;
  llvm::SmallVector<unsigned> users;
  /// Its position among the loop model's resources.
  unsigned modelIndex;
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
  detail::LoopModel model;
  /// The registered operations, `model.operations`.
  llvm::ArrayRef<Operation *> ops;
  /// The latency of every operation (0 where it has none).
  llvm::SmallVector<int64_t> latencies;
  /// The values that `computeMaxLive` counts, in its order.
  llvm::SmallVector<LiveValue> values;
  /// The registered limited resource types that some operation uses, in
  /// registration order.
  llvm::SmallVector<Resource> resources;
  /// Whether an operation uses a limited resource type.
  llvm::SmallVector<bool> isLimited;
  /// The index of the last operation, the only sink.
  unsigned last = 0;

  /// The dependences, by target in registration order.
  llvm::ArrayRef<ModelDependence> getDependences() const {
    return model.dependences;
  }
};

/// A modulo schedule by operation index.
struct Schedule {
  unsigned ii = 0;
  llvm::SmallVector<int64_t> times;
};

/// Reads the loop of `prob`, whose only sink is `lastOp`. Fails, silently,
/// on input that has no schedule at any II in a way the heuristic reports:
/// a missing operator type or latency of a dependence's source, or a user
/// of a registered resource type whose limit is 0.
LogicalResult buildLoop(ModuloProblem &prob, Operation *lastOp, Loop &loop);

/// The resource bound of the II over the registered limited types (those
/// that `verify()` checks), by the loop model's formula
/// (`detail::LoopModel::computeResourceBound`), and at least 1.
unsigned computeResourceBound(const Loop &loop);

/// The schedule length: the largest start time plus latency.
int64_t computeLength(const Loop &loop, llvm::ArrayRef<int64_t> times);

/// The least schedule length at the II whose least start times (the least
/// solution of the precedence constraints) are `earliest`.
int64_t computeLengthBound(const Loop &loop, llvm::ArrayRef<int64_t> earliest);

/// MaxLive of `times` at `ii`, counted as `computeMaxLive` counts it.
int64_t computeLiveCount(const Loop &loop, unsigned ii,
                         llvm::ArrayRef<int64_t> times);

} // namespace optimal
} // namespace scheduling
} // namespace morva

#endif // OPTIMAL_EXACTLOOP_H
