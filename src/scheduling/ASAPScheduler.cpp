//===- ASAPScheduler.cpp ---------------------------------------------------===//

#include "scheduling/Scheduling.h"
