//===- DefaultTargetModel.cpp - The built-in target model -----------------===//
//
// A generic FPGA-like target: integer additions in one cycle, integer
// multiplications in three, divisions in nine, floating-point units a few
// cycles deep, and one memory port shared by every load and store. Delays
// are in fractions of a nominal clock period of 1.0: operations of latency 0
// chain within a cycle while their delays fit; pipelined units spend 0.2 of
// a period on each side of their registers. targets/default.json holds the
// same entries (a unit test compares the two); docs/target-model.md lists
// them.
//
//===----------------------------------------------------------------------===//

#include "scheduling/IR/TargetModel.h"

using namespace morva::scheduling;

namespace {

/// One row of the default model.
struct DefaultEntry {
  const char *opName;
  unsigned latency;
  /// Both delays for latency 0 (a combinational path), each side's delay
  /// otherwise.
  float delay;
  /// The one resource type used, or null.
  const char *resource;
};

} // namespace

static constexpr const char *memoryPort = "memory port";
/// The register-side delay of every pipelined unit.
static constexpr float pipelinedDelay = 0.2f;

static const DefaultEntry defaultEntries[] = {
    // Free: constants, casts and reinterpretations that are only wiring.
    {"arith.constant", 0, 0.0f, nullptr},
    {"arith.index_cast", 0, 0.0f, nullptr},
    {"arith.index_castui", 0, 0.0f, nullptr},
    {"arith.bitcast", 0, 0.0f, nullptr},
    {"arith.extsi", 0, 0.0f, nullptr},
    {"arith.extui", 0, 0.0f, nullptr},
    {"arith.trunci", 0, 0.0f, nullptr},
    // Combinational integer logic.
    {"arith.andi", 0, 0.1f, nullptr},
    {"arith.ori", 0, 0.1f, nullptr},
    {"arith.xori", 0, 0.1f, nullptr},
    {"arith.select", 0, 0.1f, nullptr},
    {"arith.shli", 0, 0.2f, nullptr},
    {"arith.shrsi", 0, 0.2f, nullptr},
    {"arith.shrui", 0, 0.2f, nullptr},
    {"arith.cmpi", 0, 0.3f, nullptr},
    {"arith.maxsi", 0, 0.4f, nullptr},
    {"arith.maxui", 0, 0.4f, nullptr},
    {"arith.minsi", 0, 0.4f, nullptr},
    {"arith.minui", 0, 0.4f, nullptr},
    {"math.absi", 0, 0.3f, nullptr},
    // Integer arithmetic.
    {"arith.addi", 1, pipelinedDelay, nullptr},
    {"arith.subi", 1, pipelinedDelay, nullptr},
    {"arith.muli", 3, pipelinedDelay, nullptr},
    {"arith.divsi", 9, pipelinedDelay, nullptr},
    {"arith.divui", 9, pipelinedDelay, nullptr},
    {"arith.remsi", 9, pipelinedDelay, nullptr},
    {"arith.remui", 9, pipelinedDelay, nullptr},
    {"arith.ceildivsi", 9, pipelinedDelay, nullptr},
    {"arith.ceildivui", 9, pipelinedDelay, nullptr},
    {"arith.floordivsi", 9, pipelinedDelay, nullptr},
    // Floating point.
    {"arith.negf", 0, 0.1f, nullptr},
    {"math.absf", 0, 0.1f, nullptr},
    {"arith.addf", 3, pipelinedDelay, nullptr},
    {"arith.subf", 3, pipelinedDelay, nullptr},
    {"arith.mulf", 3, pipelinedDelay, nullptr},
    {"arith.divf", 10, pipelinedDelay, nullptr},
    {"arith.remf", 10, pipelinedDelay, nullptr},
    {"arith.cmpf", 1, pipelinedDelay, nullptr},
    {"arith.maximumf", 1, pipelinedDelay, nullptr},
    {"arith.minimumf", 1, pipelinedDelay, nullptr},
    {"arith.maxnumf", 1, pipelinedDelay, nullptr},
    {"arith.minnumf", 1, pipelinedDelay, nullptr},
    {"arith.extf", 1, pipelinedDelay, nullptr},
    {"arith.truncf", 1, pipelinedDelay, nullptr},
    {"arith.sitofp", 2, pipelinedDelay, nullptr},
    {"arith.uitofp", 2, pipelinedDelay, nullptr},
    {"arith.fptosi", 2, pipelinedDelay, nullptr},
    {"arith.fptoui", 2, pipelinedDelay, nullptr},
    {"math.fma", 4, pipelinedDelay, nullptr},
    {"math.sqrt", 10, pipelinedDelay, nullptr},
    {"math.rsqrt", 10, pipelinedDelay, nullptr},
    {"math.exp", 12, pipelinedDelay, nullptr},
    {"math.exp2", 12, pipelinedDelay, nullptr},
    {"math.log", 12, pipelinedDelay, nullptr},
    {"math.log2", 12, pipelinedDelay, nullptr},
    {"math.sin", 15, pipelinedDelay, nullptr},
    {"math.cos", 15, pipelinedDelay, nullptr},
    {"math.tanh", 15, pipelinedDelay, nullptr},
    {"math.powf", 20, pipelinedDelay, nullptr},
    // Memory: every access goes through the one port.
    {"memref.load", 2, pipelinedDelay, memoryPort},
    {"memref.store", 1, pipelinedDelay, memoryPort},
    {"affine.load", 2, pipelinedDelay, memoryPort},
    {"affine.store", 1, pipelinedDelay, memoryPort},
    // Buffers and views: bookkeeping without hardware of their own.
    {"memref.alloc", 0, 0.0f, nullptr},
    {"memref.alloca", 0, 0.0f, nullptr},
    {"memref.dealloc", 0, 0.0f, nullptr},
    {"memref.get_global", 0, 0.0f, nullptr},
    {"memref.dim", 0, 0.0f, nullptr},
    {"memref.cast", 0, 0.0f, nullptr},
    {"memref.subview", 0, 0.0f, nullptr},
    {"memref.reinterpret_cast", 0, 0.0f, nullptr},
    {"memref.expand_shape", 0, 0.0f, nullptr},
    {"memref.collapse_shape", 0, 0.0f, nullptr},
    {"affine.apply", 0, 0.3f, nullptr},
};

TargetModel TargetModel::getDefault() {
  TargetModel model;
  model.setResource(memoryPort, 1);
  for (const DefaultEntry &entry : defaultEntries) {
    OperatorInfo info;
    info.latency = entry.latency;
    info.incomingDelay = entry.delay;
    info.outgoingDelay = entry.delay;
    if (entry.resource)
      info.resources.push_back(entry.resource);
    model.setOperator(entry.opName, std::move(info));
  }
  return model;
}
