//===- SimplexSchedulers.cpp ---------------------------------------------------===//

#include "scheduling/Scheduling.h"
