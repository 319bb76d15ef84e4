//===- EngineFallback.h - Tree engine with a dense fallback -----*- C++ -*-===//
//
// Private to the library: the engine of the schedulers whose rows suit the
// spanning-tree engine. It lets `NetworkSimplex` serve while it can and logs
// every call it served with its result. When the tree engine declines, the
// dense tableau of the same rows takes over: it replays the logged calls,
// which makes the same choices and so reaches the state that the tree
// engine had reached, and then serves the declined call and every later
// one. Under assertions the replay is checked against the log.
//
// Terms: call (one `solve` or `scheduleAt`, logged with its result and T),
// decline (the tree engine's `isSupported()` turning false), hand-over
// (the dense tableau replaying the log and serving from then on).
//
// Example. Operations a and b, a -> b with latency 2^27 of a and b -> a of
// distance 1 and latency 1, objective "minimise the start time of b". The
// tree engine serves the first `solve`: it pivots on the row of a -> b,
// then raises T to 2^27 + 1 for the row of b -> a, beyond the magnitudes it
// handles, and declines. No call has been logged, so the dense tableau
// replays nothing and serves the declined `solve` itself: the same pivot,
// the same raise of T, a = 0, b = 2^27 (`-debug-only=morva-engine-fallback`
// in a build with assertions shows the hand-over).
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_ENGINEFALLBACK_H
#define SCHEDULING_ENGINEFALLBACK_H

#include "DenseTableau.h"
#include "NetworkSimplex.h"

#include <memory>

namespace morva {
namespace scheduling {
namespace detail {

class LLVM_LIBRARY_VISIBILITY EngineFallback final : public SimplexEngine {
public:
  /// Takes `rows` with `differenceRows` and `lastVariable`, as
  /// `getDifferenceRows` gives them for `rows`. The dense tableau takes over
  /// at once when the tree engine declines their magnitudes. `trace`, when
  /// given, records which engine serves.
  EngineFallback(TableauRows rows, llvm::ArrayRef<DifferenceRow> differenceRows,
                 unsigned lastVariable, EngineErrors &errors,
                 EngineTrace *trace = nullptr);
  ~EngineFallback() override;

  /// The difference rows of `rows` and the objective's variable, when every
  /// constraint row is a difference row (+1 in the source's column, -1 in
  /// the destination's, or no variable entry) without S term, and the only
  /// objective is +1 in the column of one start-time variable.
  static bool getDifferenceRows(const TableauRows &rows,
                                std::vector<DifferenceRow> &result,
                                unsigned &lastVariable);

  LogicalResult solve() override;
  LogicalResult scheduleAt(unsigned variable, unsigned timeStep) override;
  FailureOr<unsigned> getStartTime(unsigned variable) override;
  int getT() const override;

private:
  /// A call that the spanning-tree engine served, with its outcome.
  struct Call {
    /// Whether the call was a `scheduleAt` (else a `solve`).
    bool isScheduleAt;
    unsigned variable;
    unsigned timeStep;
    bool succeeded;
    int t;
  };

  /// Replaces the spanning-tree engine by the dense tableau, brought to the
  /// same state by replaying the logged calls.
  void handOver();
  /// Records a call the tree engine completed, or hands over when it
  /// declined; returns the call's result.
  LogicalResult finishCall(LogicalResult result, bool isScheduleAt,
                           unsigned variable, unsigned timeStep);

  TableauRows rows;
  EngineErrors &errors;
  EngineTrace *trace;
  std::unique_ptr<NetworkSimplex> network;
  std::unique_ptr<DenseTableau> dense;
  llvm::SmallVector<Call> calls;
};

} // namespace detail
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_ENGINEFALLBACK_H
