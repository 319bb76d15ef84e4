//===- Runner.h - One measured run in a forked child ------------*- C++ -*-===//
//
// Every run of the report command happens in a child process of its own, so
// that a scheduler that runs away (in time or memory) or crashes is reported
// and the command goes on. The child gets an address-space limit; the parent
// kills it when the time limit passes. The child measures the wall-clock time
// of the measured call (repeated when it is short) and its peak resident set
// size, and sends the figures back through a pipe.
//
//===----------------------------------------------------------------------===//

#ifndef MORVA_BENCH_RUNNER_H
#define MORVA_BENCH_RUNNER_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace morva {
namespace bench {

enum class RunStatus {
  /// The call succeeded (and its result was verified, where that applies).
  Ok,
  /// The call returned failure; `message` holds its diagnostic.
  Failed,
  /// The input was rejected before the call (e.g. by `check()`).
  Rejected,
  /// The call succeeded but its result failed verification.
  VerifyFailed,
  /// The child was killed at the time limit.
  Timeout,
  /// An allocation failed under the address-space limit.
  OutOfMemory,
  /// The child died otherwise (signal or unexpected exit).
  Crashed,
  /// Not run (e.g. it timed out at a smaller size already).
  Skipped,
};

const char *getStatusName(RunStatus status);

/// The figures of one run.
struct Measurement {
  RunStatus status = RunStatus::Crashed;
  /// Mean wall-clock seconds of one measured call.
  double seconds = 0.0;
  unsigned repetitions = 0;
  /// Peak resident set size of the child in MiB, and its resident set size
  /// just before the measured calls (the problem built, nothing scheduled).
  double peakMiB = 0.0;
  double baseMiB = 0.0;
  /// Result figures that the task fills in.
  std::optional<uint64_t> value;
  std::optional<unsigned> initiationInterval;
  /// Schedule length (max of start + latency) and MaxLive of a cyclic
  /// schedule.
  std::optional<uint64_t> scheduleLength;
  std::optional<uint64_t> maxLive;
  /// Whether the II is proven least, and the least II not proven
  /// infeasible, for the schedulers that say.
  std::optional<bool> proven;
  std::optional<unsigned> lowerBound;
  std::string message;
};

/// The steps of one run, all executed in the child.
struct Task {
  /// Builds the input (not measured). Returns false with a message to
  /// report `Rejected`.
  std::function<bool(std::string &message)> prepare;
  /// The measured call. Returns false with a message to report `Failed`.
  std::function<bool(std::string &message)> call;
  /// Runs after the last call (not measured): verification and result
  /// figures. May set `status` to `VerifyFailed`.
  std::function<void(Measurement &)> finish;
};

struct RunLimits {
  double timeLimitSeconds = 10.0;
  uint64_t memoryLimitBytes = uint64_t(4) << 30;
  /// Short calls are repeated until they add up to this much time.
  double minMeasureSeconds = 0.1;
  unsigned maxRepetitions = 10000;
};

/// Runs `task` in a forked child under `limits` and returns its figures.
Measurement runInChild(const Task &task, const RunLimits &limits);

/// Resident set size of this process in MiB (VmRSS).
double getResidentMiB();

} // namespace bench
} // namespace morva

#endif // MORVA_BENCH_RUNNER_H
