//===- ModuloSimplexScheduler.cpp ---------------------------------------------------===//

#include "scheduling/Scheduling.h"
