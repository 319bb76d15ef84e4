//===- ProblemBuilders.h - Scheduling problems from MLIR IR -----*- C++ -*-===//
//
// Builds the scheduling problems of Problems.h from ordinary MLIR programs
// (func, arith, math, scf, affine, memref), writes the schedule back as
// attributes and reads it again. The operations of a problem ARE the IR's
// operations, so every diagnostic of `check()`, of a scheduler or of
// `verify()` names them.
//
// What becomes what:
//   - Operations: every operation of the block (a loop's body), nested ones
//     not separately: an operation holding regions (e.g. an `scf.if`) is one
//     operation of the problem.
//   - Operator types: one per operation name, with the target model's
//     latency, delays and resource types (TargetModel.h). An operation the
//     model does not know gets latency 0, no delay and no resource when it
//     is free of memory effects; when it holds regions and has no effects of
//     its own (it has no effects, their effects are its regions', or it only
//     branches into its regions without declaring effects, as
//     `scf.execute_region`), the longest latency path through them (each
//     region on its own, operations chained by their def-use edges), the
//     largest delay found inside as both delays, and every resource type
//     used inside, under an operator type of its own ("scf.if#1",
//     "scf.if#2", ...). Any other unknown operation is an error, which says
//     whether the operation has memory effects or does not describe them
//     (a call, an unregistered operation).
//   - Dependences:
//       1. the def-use edges between the block's operations (derived by the
//          problem itself);
//       2. a value defined in the block and used anywhere inside an
//          operation's regions: a dependence to the operation holding them;
//       3. in a loop, loop-carried dependences through `iter_args`: a value
//          yielded at position i is read through region iter_arg i in the
//          next iteration (distance 1); a value passed on unchanged through
//          further iter_args (a delay line, `yield %x, %a, %b` with %a, %b
//          iter_args) reaches their users at distance 2, 3, ...;
//       4. memory dependences between operations that may touch the same
//          memory, unless both only read: within an iteration in program
//          order (distance 0) and, in a loop, from the later access to the
//          earlier one of the next iteration (distance 1). Two `affine` loads
//          and stores of one memref are decided by MLIR's affine dependence
//          analysis instead: within the iteration always, and across the
//          iterations of an `affine.for` with the least distance it finds
//          (in iterations, whatever the step), or none where it proves there
//          is none. Distinct `memref.alloc`/`alloca`
//          results, and function arguments marked `llvm.noalias` (C's
//          `restrict`; every argument under `distinctArguments`), alias
//          nothing but themselves (and their views) as long as they are only
//          loaded from, stored to, viewed, measured and freed, so that no
//          other value can refer to their memory;
//          distinct `memref.get_global` symbols do not alias each other; and
//          every other memref (function arguments among them) may alias any
//          of these others. An operation with memory effects on no particular
//          value, or that does not describe its effects (a `func.call`),
//          may touch any memory. The instances of one operation issue in
//          iteration order, which orders a single access; an operation
//          holding several accesses that may conflict (an `scf.if` that
//          loads and stores) depends on itself across iterations.
//          Not every such pair gets a dependence of its own: per memory
//          location (an exclusive root, a global, all other memrefs
//          together), each access depends on the last write before it and
//          a write also on the reads since, over two iterations, so that
//          their chains imply the constraint of every pair for any II (no
//          latency is negative), with dependences linear in the accesses.
//          Where the affine analysis decides pairs of one location, every
//          pair of that location gets its own. Each dependence inserted is
//          the one that the rule gives for its two operations.
//   - The last operation: the block's terminator (`scf.yield`, `affine.yield`,
//     `func.return`); every other operation that is a sink (no dependence of
//     distance 0 leaves it) gets an auxiliary dependence to it, so that it is
//     the only sink that the modulo schedulers require.
// Dependences 2 to 4 and the sink edges are auxiliary dependences; those
// that cross iterations carry their distance. The chaining classes time only
// def-use dependences within a time step, so a value of a zero-latency
// operation used inside another operation's regions is ordered by step but
// not by its delay.
//
// Given a `ProblemBuildNotes`, a builder also records every memory
// dependence it inserts with the pair of accesses behind it, and whether it
// stands only because two distinct memrefs may alias, so that a client can
// tell a user which promise (`llvm.noalias`, distinct-arguments) would
// remove it.
//
// The builders fill a problem that the caller constructed on the loop (or on
// the block's parent operation), so that whole-problem diagnostics land on
// it. They only register and set input properties; the problem's `check()`
// is what judges the input. Builder-level faults (an unknown operation with
// memory effects, a loop of an unsupported shape) are reported once, as an
// MLIR error on the offending operation, and the builder returns failure;
// what it registered before stays.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_IR_PROBLEMBUILDERS_H
#define SCHEDULING_IR_PROBLEMBUILDERS_H

#include "scheduling/Export.h"
#include "scheduling/IR/TargetModel.h"
#include "scheduling/Problems.h"

#include "mlir/IR/Block.h"
#include "mlir/Interfaces/LoopLikeInterface.h"
#include "llvm/ADT/StringRef.h"

namespace morva {
namespace scheduling {

using mlir::FailureOr;

/// The attributes that `writeScheduleAttributes` writes.
namespace attrs {
/// An operation's start time, an `i64` integer attribute.
inline constexpr llvm::StringLiteral startTime = "morva.start_time";
/// An operation's start time in cycle, an `f32` float attribute.
inline constexpr llvm::StringLiteral startTimeInCycle =
    "morva.start_time_in_cycle";
/// The initiation interval, an `i64` integer attribute on the problem's
/// containing operation (the loop).
inline constexpr llvm::StringLiteral initiationInterval = "morva.ii";
/// The schedule attributes of the body's terminator (`startTime`, and
/// `startTimeInCycle` for the chaining classes) once more, as a dictionary
/// attribute on the containing operation, for a terminator without
/// operands: the custom form of `scf.for` and `affine.for` without iter_args
/// elides such a terminator, and with it its attributes, so the loop keeps
/// them where they survive printing.
inline constexpr llvm::StringLiteral terminator = "morva.terminator";
} // namespace attrs

/// How the builders read the program.
struct ProblemBuildOptions {
  /// Distinct memref arguments of the function around the block do not
  /// alias, as if each carried `llvm.noalias`: the user's promise that no two
  /// of them ever refer to overlapping memory. An argument that escapes (is
  /// passed to a call, stored, ...) still may alias, as a marked one does.
  bool distinctArguments = false;
};

/// A memory dependence that a builder inserted, and the pair of accesses
/// that demands it at its distance.
struct MemoryDependence {
  /// The dependence's ends, operations of the block, and its distance (0
  /// within one iteration).
  Operation *source;
  Operation *destination;
  unsigned distance;
  /// The accessing operations (the ends, or operations nested in them) and
  /// their memrefs; a null memref is an access that may touch any memory.
  Operation *sourceAccess;
  Operation *destinationAccess;
  mlir::Value sourceMemref;
  mlir::Value destinationMemref;
  /// Whether every pair of accesses that demands the dependence at its
  /// distance joins two distinct memories that the builder could not tell
  /// apart: the dependence stands only because they may alias.
  bool mayAlias;
  /// With `mayAlias`: whether marking a function argument `llvm.noalias`
  /// (or `distinctArguments`) would remove every such pair.
  bool separableByNoAlias;
};

/// What a build learned about the program beyond the problem it filled.
struct ProblemBuildNotes {
  /// Every memory dependence inserted, in insertion order.
  llvm::SmallVector<MemoryDependence> memoryDependences;

  /// The memory dependence from `source` to `destination`, or null.
  MORVA_EXPORT const MemoryDependence *
  lookupMemoryDependence(Operation *source, Operation *destination) const;
};

/// Fills `prob` with the operations of `block` and their dependences within
/// one execution of the block (rules 1, 2 and 4 above, distance 0 only), the
/// operator types of `model`, and the sink edges to the block's terminator.
/// Returns the terminator, the operation to pass to a scheduler as the last
/// one. Fails with an error on the block's parent operation when the block
/// does not end in a terminator, and on an unknown operation with memory
/// effects.
MORVA_EXPORT FailureOr<Operation *>
buildProblemFromBlock(Problem &prob, mlir::Block &block,
                      const TargetModel &model,
                      const ProblemBuildOptions &options = {},
                      ProblemBuildNotes *notes = nullptr);

/// As the `Problem` overload, and every resource type of the model that an
/// operation uses is registered, linked to its users and given the model's
/// limit.
MORVA_EXPORT FailureOr<Operation *>
buildProblemFromBlock(SharedOperatorsProblem &prob, mlir::Block &block,
                      const TargetModel &model,
                      const ProblemBuildOptions &options = {},
                      ProblemBuildNotes *notes = nullptr);

/// As the `Problem` overload, and every operator type gets the model's
/// incoming and outgoing delays.
MORVA_EXPORT FailureOr<Operation *>
buildProblemFromBlock(ChainingProblem &prob, mlir::Block &block,
                      const TargetModel &model,
                      const ProblemBuildOptions &options = {},
                      ProblemBuildNotes *notes = nullptr);

/// Fills `prob` with the body of `loop` (a loop with one region of one
/// block, as `scf.for` and `affine.for` are) and all dependences above, with
/// their distances. Returns the body's terminator, the last operation.
/// Fails with an error on the loop when its shape is unsupported (several
/// regions or blocks, no terminator), and on an unknown operation with
/// memory effects.
MORVA_EXPORT FailureOr<Operation *>
buildProblemFromLoop(CyclicProblem &prob, mlir::LoopLikeOpInterface loop,
                     const TargetModel &model,
                     const ProblemBuildOptions &options = {},
                     ProblemBuildNotes *notes = nullptr);

/// As the `CyclicProblem` overload, with the resource types of
/// `buildProblemFromBlock(SharedOperatorsProblem &, ...)`.
MORVA_EXPORT FailureOr<Operation *>
buildProblemFromLoop(ModuloProblem &prob, mlir::LoopLikeOpInterface loop,
                     const TargetModel &model,
                     const ProblemBuildOptions &options = {},
                     ProblemBuildNotes *notes = nullptr);

/// As the `CyclicProblem` overload, with the delays of
/// `buildProblemFromBlock(ChainingProblem &, ...)`. Loop-carried dependences
/// are auxiliary, as the class requires of dependences with a distance.
MORVA_EXPORT FailureOr<Operation *>
buildProblemFromLoop(ChainingCyclicProblem &prob,
                     mlir::LoopLikeOpInterface loop, const TargetModel &model,
                     const ProblemBuildOptions &options = {},
                     ProblemBuildNotes *notes = nullptr);

/// Writes the solution of `prob` into the IR: `attrs::startTime` on every
/// operation, `attrs::startTimeInCycle` on every operation when `prob` is a
/// chaining problem, and `attrs::initiationInterval` on its containing
/// operation when it is a cyclic one. When the operations are a block of the
/// containing operation (a loop body) whose terminator has no operands, the
/// terminator's attributes are also written into `attrs::terminator` on the
/// containing operation. An attribute whose value the solution does not set
/// is removed, so a rescheduled loop shows no stale values.
MORVA_EXPORT void writeScheduleAttributes(Problem &prob);

/// Removes every attribute that `writeScheduleAttributes` writes from
/// `containingOp` and from the operations of its regions' blocks, so that an
/// operation left unscheduled shows no schedule of an earlier run.
MORVA_EXPORT void removeScheduleAttributes(Operation *containingOp);

/// Reads back into `prob`, whose operations and input properties were built
/// from the IR (by the builders above, with the options the schedule was
/// computed with), the solution that `writeScheduleAttributes` wrote: the
/// start time of every operation, its start time in cycle when `prob` is a
/// chaining problem, and the II when it is a cyclic one. The terminator's
/// attributes are taken from the operation itself where it has them and
/// from `attrs::terminator` otherwise; where both are present they must
/// agree. Fails when an attribute is missing, malformed (a start time or II
/// that is not an integer in [0, 2^32), a start time in cycle that is not a
/// finite number) or not of the problem's class (a start time in cycle on a
/// problem without delays); each fault is reported once, as an error on the
/// operation that carries or lacks the attribute, and every operation is
/// read. Judging the values is left to `prob.verify()`.
MORVA_EXPORT mlir::LogicalResult readScheduleAttributes(Problem &prob);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_IR_PROBLEMBUILDERS_H
