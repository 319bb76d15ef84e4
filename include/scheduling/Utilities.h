//===- Utilities.h - Traversal and DOT dump of problems ---------*- C++ -*-===//
//
// Both utilities over problems: the traversal in dependence order
// (Traversal.h) and the Graphviz DOT dump (DOTDump.h).
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_UTILITIES_H
#define SCHEDULING_UTILITIES_H

#include "scheduling/DOTDump.h"
#include "scheduling/Traversal.h"

#endif // SCHEDULING_UTILITIES_H
