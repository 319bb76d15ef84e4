//===- Utilities.cpp ---------------------------------------------------===//

#include "scheduling/Scheduling.h"
