//===- SimplexSchedulerBase.cpp ---------------------------------------------------===//

#include "scheduling/Scheduling.h"
