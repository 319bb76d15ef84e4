//===- KernelOrder.h - Stages and kernel order of a schedule ----*- C++ -*-===//
//
// A software-pipelined loop runs a new iteration every II time steps, so up
// to S iterations are in flight at once. Written as sequential code, its
// steady state is a kernel loop whose body holds each operation once: an
// operation of stage s (its start time divided by the II) runs for the
// iteration that entered s kernel iterations ago. Terms:
//
//   stage   floor(start / II): how many kernel iterations after its
//           iteration entered the pipeline the operation runs.
//   slot    start mod II: the time step of the kernel at which it issues.
//   order   the sequence of the kernel body's operations. Sequential code
//           has no time steps, so the order alone must keep every
//           dependence of the schedule.
//
// This is the form MLIR's `scf::pipelineForLoop` takes through
// `PipeliningOption::getScheduleFn`: every operation with its stage, in
// kernel order; the transformation emits the prologue and the epilogue and
// remaps the values, and trusts the order for everything else (memory among
// it).
//
// The ordering rule: by slot ascending; within one slot by stage descending;
// within one start time in a topological order of the dependences of
// distance 0 (registration order among the unordered ones).
//
// Why it keeps every dependence. Take a dependence src -> dst of distance d:
// dst of iteration k + d needs src of iteration k, and the schedule holds
// start(dst) + d * II >= start(src) + latency(src). In kernel iteration j an
// operation of stage s runs for iteration j - s (counting from the
// prologue's first), so src of k runs in kernel iteration k + s(src), dst of
// k + d in k + d + s(dst). Dividing the inequality by the II gives
// s(dst) + d >= s(src): src never runs in a later kernel iteration than dst.
// An earlier one is always in time; in the same one, s(src) = s(dst) + d,
// src must come first in the order. Subtracting (s(dst) + d) * II from the
// inequality then leaves slot(dst) >= slot(src) + latency(src):
//   - a later slot of dst is first by the slot rule;
//   - in the same slot latency(src) = 0 and s(src) >= s(dst), with equality
//     exactly when d = 0: a higher stage of src is first by the stage rule,
//     and the same stage means the same start time and distance 0, which the
//     topological order keeps.
// Ordering by start time instead (stage-major, the order of one iteration's
// schedule) breaks the second case in general: a store in slot 0 of stage 1
// whose value a load in slot 1 of stage 0 reads in the next iteration would
// come after that load in the kernel, which then reads stale memory.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_KERNELORDER_H
#define SCHEDULING_KERNELORDER_H

#include "scheduling/Export.h"
#include "scheduling/Problems.h"

#include "mlir/Support/LogicalResult.h"

#include <utility>
#include <vector>

namespace morva {
namespace scheduling {

/// An operation and its stage, one element of the schedule that
/// `PipeliningOption::getScheduleFn` fills.
using StagedOperation = std::pair<Operation *, unsigned>;

/// The stages and the kernel order of the scheduled cyclic problem `prob`
/// (a `ModuloProblem`, a `ChainingCyclicProblem`): every registered operation
/// once, with its stage start / II, in the order of the rule above. The
/// schedule is taken as valid (`verify()` succeeded); what is checked is only
/// what the view needs. Fails with an error on the containing operation when
/// the II is unset or 0, when an operation has no start time, and when the
/// dependences of distance 0 form a cycle (no sequential order exists).
MORVA_EXPORT mlir::FailureOr<std::vector<StagedOperation>>
computeKernelOrder(CyclicProblem &prob);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_KERNELORDER_H
