//===- Scheduling.h - libMORVAScheduling umbrella header --------*- C++ -*-===//
//
// Includes the whole public API: the problem classes, the schedulers, the
// bounds of the initiation interval with what sets them, the utilities and
// the stage/kernel-order view of a modulo schedule.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_SCHEDULING_H
#define SCHEDULING_SCHEDULING_H

#include "scheduling/Algorithms.h"
#include "scheduling/DOTDump.h"
#include "scheduling/Explanation.h"
#include "scheduling/KernelOrder.h"
#include "scheduling/Lifetimes.h"
#include "scheduling/Problems.h"
#include "scheduling/QuietDiagnostics.h"
#include "scheduling/Traversal.h"

#endif // SCHEDULING_SCHEDULING_H
