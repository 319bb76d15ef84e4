//===- ScheduleView.h - Text view of a schedule -----------------*- C++ -*-===//
//
// A readable, terminal-sized view of a problem's solution: the operations
// that start in each time step, the resource use per time step or per slot
// of the initiation interval, and the start times in cycle.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_PASSES_SCHEDULEVIEW_H
#define SCHEDULING_PASSES_SCHEDULEVIEW_H

#include "ProblemFormat.h"

#include "llvm/Support/raw_ostream.h"

namespace morva {
namespace scheduling {

/// Writes the view of `instance`'s solution to `os`. Shows what is there:
/// operations without a start time are listed as not scheduled, and a
/// missing initiation interval is shown as such.
void printScheduleView(ProblemInstance &instance, llvm::raw_ostream &os);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_PASSES_SCHEDULEVIEW_H
