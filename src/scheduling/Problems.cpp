//===- Problems.cpp ---------------------------------------------------===//

#include "scheduling/Scheduling.h"
