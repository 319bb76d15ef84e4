//===- ChainingSupport.cpp ---------------------------------------------------===//

#include "scheduling/Scheduling.h"
