//===- SchedulerChecks.h - Alias of SchedulerInputChecks.h ------*- C++ -*-===//
//
// Private to the libraries: the input checks under the name that the exact
// modulo scheduler's library includes; see SchedulerInputChecks.h.
//
//===----------------------------------------------------------------------===//

#include "SchedulerInputChecks.h"
