//===- QuietDiagnostics.h - Trial runs that report nothing ------*- C++ -*-===//
//
// A scope in which the library's checks and schedulers report nothing, for
// trial runs whose outcome alone counts: a cheaper rule tried first, a
// candidate schedule checked on a copy of the problem.
//
// MLIR runs function passes in parallel on one context, so such a run must
// not silence the context: a handler there would swallow the diagnostics of
// every other thread too. A `QuietDiagnostics` scope belongs to the thread
// that opens it. Inside it, every error that the library would emit on that
// thread is built as usual and converts to failure as usual, but reaches no
// handler. Diagnostics of other threads, and those that code outside the
// library emits, are untouched.
//
//   {
//     QuietDiagnostics quiet;
//     ModuloProblem trial(prob);
//     ...                       // set a candidate schedule
//     accepted = succeeded(trial.verify());
//   }
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_QUIETDIAGNOSTICS_H
#define SCHEDULING_QUIETDIAGNOSTICS_H

#include "scheduling/Export.h"

namespace morva {
namespace scheduling {

/// While an object of this class lives, the library's errors emitted on the
/// thread that made it are dropped. Scopes nest and end in reverse order of
/// their beginning, on the thread that began them.
class MORVA_EXPORT QuietDiagnostics {
public:
  QuietDiagnostics();
  ~QuietDiagnostics();
  QuietDiagnostics(const QuietDiagnostics &) = delete;
  QuietDiagnostics &operator=(const QuietDiagnostics &) = delete;

  /// Whether the calling thread is inside a scope.
  static bool isActive();

private:
  const QuietDiagnostics *enclosing;
};

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_QUIETDIAGNOSTICS_H
