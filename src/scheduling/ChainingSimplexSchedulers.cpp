//===- ChainingSimplexSchedulers.cpp ---------------------------------------------------===//

#include "scheduling/Scheduling.h"
