//===- Passes.h - morva-opt passes -------------------------------*- C++ -*-===//
//
// The passes that read scheduling problems from MLIR files, check, schedule
// and verify them, and write the solution back as attributes.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_PASSES_PASSES_H
#define SCHEDULING_PASSES_PASSES_H

namespace morva {
namespace scheduling {

/// Registers every pass of morva-opt with the global pass registry.
void registerSchedulingPasses();

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_PASSES_PASSES_H
