//===- Schedulers.h - The schedulers of --morva-schedule --------*- C++ -*-===//
//
// The table of schedulers that `--morva-schedule=scheduler=<name>` chooses
// from, and how the pass calls them.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_PASSES_SCHEDULERS_H
#define SCHEDULING_PASSES_SCHEDULERS_H

#include "ProblemFormat.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"

#include <optional>

namespace morva {
namespace scheduling {

/// The values of the options of --morva-schedule that schedulers read; an
/// option that is not given is unset.
struct SchedulerOptions {
  /// `cycle-time`: the cycle time of the chaining schedulers.
  std::optional<float> cycleTime;
  /// `time-limit`: the wall-time cap of the exact modulo scheduler, in
  /// seconds.
  std::optional<double> timeLimit;
};

/// One scheduler of --morva-schedule.
struct SchedulerInfo {
  /// The value of the `scheduler` option.
  llvm::StringLiteral name;
  /// Its line in the option's help.
  llvm::StringLiteral description;
  /// Whether it schedules problems of `kind`. Others are refused before the
  /// problem is touched.
  bool (*accepts)(ProblemClass kind);
  /// Refuses, with one error, an accepted problem that the given options do
  /// not let it schedule (a required option missing), before the problem is
  /// touched; null when every option is optional.
  LogicalResult (*checkOptions)(ProblemInstance &instance,
                                const SchedulerOptions &options);
  /// Schedules the problem of `instance`, which is of an accepted class, has
  /// passed `checkOptions` and `check()`, and is verified afterwards.
  LogicalResult (*run)(ProblemInstance &instance,
                       const SchedulerOptions &options);
};

/// The schedulers in the order of the option's help.
llvm::ArrayRef<SchedulerInfo> getSchedulers();

/// The position in `getSchedulers()` of the scheduler called `name`.
std::optional<unsigned> findScheduler(llvm::StringRef name);

/// Checks the problem of `instance`, schedules it with scheduler number
/// `index`, verifies the result and writes it into the file. Refuses a class
/// that the scheduler does not accept, naming the first scheduler that does,
/// and options that it cannot work with, before the problem is touched.
LogicalResult scheduleInstance(ProblemInstance &instance, unsigned index,
                               const SchedulerOptions &options);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_PASSES_SCHEDULERS_H
