//===- Passes.cpp - morva-opt passes ------------------------------------===//

#include "Passes.h"

void morva::scheduling::registerSchedulingPasses() {}
