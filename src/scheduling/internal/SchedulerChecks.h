//===- SchedulerChecks.h - Alias of SchedulerInputChecks.h ------*- C++ -*-===//
//
// Private to the libraries: the input checks under the name that the exact
// modulo scheduler and the problem classes include; see
// SchedulerInputChecks.h.
//
//===----------------------------------------------------------------------===//

#include "SchedulerInputChecks.h"
