//===- EngineChoice.h - Choice of the simplex engine ------------*- C++ -*-===//
//
// Private to the library and its tests: the simplex schedulers with an
// explicit choice of engine, and a trace of the engines that served. The
// public `scheduleSimplex` overloads use `EngineChoice::Automatic` without a
// trace; the tests compare it with the dense tableau, which is the
// reference, and read the trace to see which engine ran and when it handed
// over.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_ENGINECHOICE_H
#define SCHEDULING_ENGINECHOICE_H

#include "scheduling/Problems.h"

namespace morva {
namespace scheduling {
namespace detail {

struct EngineTrace;

/// Which representation of the tableau a scheduler uses.
enum class EngineChoice {
  /// The spanning-tree engine whenever the rows allow it (difference rows
  /// and the one-operation objective), else the dense tableau. Both give the
  /// same results; the dense tableau takes over at once when the tree engine
  /// meets numbers it does not handle.
  Automatic,
  /// Always the dense tableau.
  Dense,
};

/// The `scheduleSimplex` overloads on the engine that `choice` selects;
/// `trace`, when given, receives what the engines of the returned run did (see
/// SimplexEngine.h).
LogicalResult scheduleSimplex(Problem &prob, Operation *lastOp,
                              EngineChoice choice,
                              EngineTrace *trace = nullptr);
LogicalResult scheduleSimplex(CyclicProblem &prob, Operation *lastOp,
                              EngineChoice choice,
                              EngineTrace *trace = nullptr);
LogicalResult scheduleSimplex(SharedOperatorsProblem &prob, Operation *lastOp,
                              EngineChoice choice,
                              EngineTrace *trace = nullptr);
LogicalResult scheduleSimplex(ChainingProblem &prob, Operation *lastOp,
                              float cycleTime, EngineChoice choice,
                              EngineTrace *trace = nullptr);
LogicalResult scheduleSimplex(ChainingCyclicProblem &prob, Operation *lastOp,
                              float cycleTime, EngineChoice choice,
                              EngineTrace *trace = nullptr);

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_ENGINECHOICE_H
