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

#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/Support/raw_ostream.h"

#include <string>

namespace morva {
namespace scheduling {

/// How a view names an operation of the problem.
using OperationNamer = llvm::function_ref<std::string(Operation *)>;

/// Writes the view of the solution of `prob` to `os`: the line `heading`,
/// then what the problem's classes show, each operation named by `nameOf`.
/// Shows what is there: operations without a start time are listed as not
/// scheduled, and a missing initiation interval is shown as such.
void printScheduleView(Problem &prob, llvm::StringRef heading,
                       OperationNamer nameOf, llvm::raw_ostream &os);

/// Writes the view of `instance`'s solution to `os`, headed by its name and
/// class, its operations named as in the file.
void printScheduleView(ProblemInstance &instance, llvm::raw_ostream &os);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_PASSES_SCHEDULEVIEW_H
