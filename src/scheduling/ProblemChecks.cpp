//===- ProblemChecks.cpp - Input and solution checks of problems ----------===//
//
// The input checks (`check...`) and solution checks (`verify...`) of the six
// problem classes.
//
// The checks compare sums and products of unsigned 32-bit properties. They
// are computed in 64 bits, where they cannot wrap around, so that a large
// latency, distance or initiation interval can never make a violated
// constraint look satisfied, and messages show the true values.
//
//===----------------------------------------------------------------------===//

#include "scheduling/Problems.h"
#include "LibraryDiagnostics.h"
#include "SchedulerInputChecks.h"

#include "mlir/IR/Diagnostics.h"
#include "llvm/ADT/STLExtras.h"

#include <cmath>
#include <cstdint>
#include <limits>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;
using mlir::failure;
using mlir::FailureOr;
using mlir::success;

//===----------------------------------------------------------------------===//
// Problem
//===----------------------------------------------------------------------===//

LogicalResult Problem::checkLinkedOperatorType(Operation *op) {
  std::optional<OperatorType> opr = getLinkedOperatorType(op);
  if (!opr)
    return detail::emitError(op, "Operation is not linked to an operator type");
  // A link can name a type that is not among the registered ones. ChainingProblem::check() walks
  // only the registered types, so without this test such a type would escape the delay checks.
  if (!hasOperatorType(*opr))
    return detail::emitError(op, "Operation uses an unregistered operator type");
  return success();
}

LogicalResult Problem::checkLatency(Operation *op) {
  std::optional<OperatorType> opr = getLinkedOperatorType(op);
  if (!opr)
    return detail::emitError(containingOp,
        "Operation is missing a linked operator type");
  // Tests that a latency is set, not that it is non-zero: a latency of 0 passes.
  if (!getLatency(*opr))
    return detail::emitError(containingOp)
           << "Operator type '" << opr->getAttr().getValue()
           << "' has no latency";
  return success();
}

LogicalResult Problem::check() {
  for (Operation *op : getOperations()) {
    // The link is tested first so that an unlinked operation is reported on itself; || then skips
    // the latency step, so one operation gives one diagnostic. The walk ends at the first failing
    // operation.
    if (failed(checkLinkedOperatorType(op)) || failed(checkLatency(op)))
      return failure();
  }
  return success();
}

LogicalResult Problem::verifyStartTime(Operation *op) {
  if (!getStartTime(op))
    return detail::emitError(op, "Operation has no start time");
  return success();
}

FailureOr<unsigned>
morva::scheduling::detail::getSourceLatency(Problem &prob, Operation *src) {
  std::optional<Problem::OperatorType> opr = prob.getLinkedOperatorType(src);
  if (!opr) {
    detail::emitError(src, "Operation is not linked to an operator type");
    return failure();
  }
  std::optional<unsigned> lat = prob.getLatency(*opr);
  if (!lat) {
    detail::emitError(prob.getContainingOp())
        << "Operator type '" << opr->getAttr().getValue()
        << "' has no latency";
    return failure();
  }
  return *lat;
}

/// The start times and the source latency that a precedence constraint
/// relates.
namespace {
struct PrecedenceInputs {
  Operation *src;
  Operation *dst;
  unsigned srcStart;
  unsigned srcLatency;
  unsigned dstStart;
};
} // namespace

/// Reads the inputs of `dep`'s precedence constraint, reporting what is
/// missing as `verify()` would. Yields `std::nullopt` inside the success for
/// a dependence without two ends, which constrains nothing.
static FailureOr<std::optional<PrecedenceInputs>>
readPrecedenceInputs(Problem &prob, Dependence dep) {
  Operation *src = dep.getSource();
  Operation *dst = dep.getDestination();
  if (!src || !dst)
    return std::optional<PrecedenceInputs>();

  std::optional<unsigned> srcStart = prob.getStartTime(src);
  // verifyStartTime is called for its diagnostic only; its result is dropped because this function
  // returns a failure of its own type. The qualified name selects the base class version whatever
  // class prob belongs to.
  if (!srcStart) {
    (void)prob.Problem::verifyStartTime(src);
    return failure();
  }
  std::optional<unsigned> dstStart = prob.getStartTime(dst);
  if (!dstStart) {
    (void)prob.Problem::verifyStartTime(dst);
    return failure();
  }
  FailureOr<unsigned> srcLatency = detail::getSourceLatency(prob, src);
  if (failed(srcLatency))
    return failure();
  // Callers have three outcomes to tell apart: failure, which is already reported; success holding
  // nothing, where the constraint is met; and success holding the inputs. They test failed(in)
  // first, then *in, and only then read through it.
  return std::optional<PrecedenceInputs>(
      PrecedenceInputs{src, dst, *srcStart, *srcLatency, *dstStart});
}

/// Emits the common head of a precedence violation: pieces 1 to 9.
static mlir::InFlightDiagnostic
emitPrecedenceViolation(Problem &prob, const PrecedenceInputs &in,
                        uint64_t available) {
  // Handed back unsent so that CyclicProblem can append the distance and the II to the same
  // message. MLIR reports it when the object goes out of scope, and it converts to a failed
  // result.
  mlir::InFlightDiagnostic diag = detail::emitError(prob.getContainingOp());
  diag << "Precedence violated for dependence."
       << "\n  from: " << *in.src << ", result available in t=" << available
       << "\n  to:   " << *in.dst << ", starts in t=" << in.dstStart;
  return diag;
}

LogicalResult Problem::verifyPrecedence(Dependence dep) {
  FailureOr<std::optional<PrecedenceInputs>> in =
      readPrecedenceInputs(*this, dep);
  if (failed(in))
    return failure();
  if (!*in)
    return success();

  // Ready exactly when needed is allowed: a source that starts in 2 with latency 3 is available in
  // 5, so a destination starting in 5 passes and one starting in 4 is reported.
  uint64_t available = uint64_t((*in)->srcStart) + (*in)->srcLatency;
  if (available <= (*in)->dstStart)
    return success();
  return emitPrecedenceViolation(*this, **in, available);
}

LogicalResult Problem::verify() {
  // Start times come first because the precedence step below needs those of both ends.
  for (Operation *op : getOperations())
    if (failed(verifyStartTime(op)))
      return failure();

  for (Operation *op : getOperations())
    for (Dependence dep : getDependences(op))
      if (failed(verifyPrecedence(dep)))
        return failure();

  return success();
}

//===----------------------------------------------------------------------===//
// CyclicProblem
//===----------------------------------------------------------------------===//

LogicalResult CyclicProblem::verifyPrecedence(Dependence dep) {
  // Called on its own, the step cannot rely on `verify()` having tested the
  // initiation interval.
  std::optional<unsigned> ii = getInitiationInterval();
  if (!ii)
    return detail::emitError(getContainingOp(), "Invalid initiation interval");

  FailureOr<std::optional<PrecedenceInputs>> in =
      readPrecedenceInputs(*this, dep);
  if (failed(in))
    return failure();
  if (!*in)
    return success();

  // A dependence without a distance counts as distance 0, which reduces the constraint to that of
  // Problem.
  unsigned dist = getDistance(dep).value_or(0);
  // At most (2^32 - 1) + (2^32 - 1)^2, which fits into 64 bits.
  uint64_t available = uint64_t((*in)->srcStart) + (*in)->srcLatency;
  // The destination belongs to an iteration dist intervals later, so its deadline moves by dist *
  // II. With source start 5, latency 3, destination start 4 and distance 1, available is 8: an II
  // of 4 gives 8 and passes, an II of 3 gives 7 and is reported. The cast on dist keeps the
  // product in 64 bits; 65536 * 65536 in 32 bits would be 0.
  uint64_t required = uint64_t((*in)->dstStart) + uint64_t(dist) * *ii;
  if (available <= required)
    return success();
  return emitPrecedenceViolation(*this, **in, available)
         << "\n  dist: " << dist << ", II=" << *ii;
}

LogicalResult CyclicProblem::verifyInitiationInterval() {
  std::optional<unsigned> ii = getInitiationInterval();
  if (!ii || *ii == 0)
    return detail::emitError(getContainingOp(), "Invalid initiation interval");
  return success();
}

LogicalResult CyclicProblem::verify() {
  // Tested once up front, so that a missing or zero II is reported before any start time or
  // dependence.
  if (failed(verifyInitiationInterval()))
    return failure();
  return Problem::verify();
}

//===----------------------------------------------------------------------===//
// ChainingProblem
//===----------------------------------------------------------------------===//

LogicalResult ChainingProblem::checkDelays(OperatorType opr) {
  Operation *containingOp = getContainingOp();
  std::optional<float> in = getIncomingDelay(opr);
  std::optional<float> out = getOutgoingDelay(opr);

  if (!in || !out)
    return detail::emitError(containingOp)
           << "Missing delays for operator type '" << opr.getAttr() << "'";

  // A NaN or an infinity makes every sum along a chain meaningless.
  if (!std::isfinite(*in) || !std::isfinite(*out))
    return detail::emitError(containingOp)
           << "Non-finite delays for operator type '" << opr.getAttr() << "'";

  // NaN has been ruled out above, so both comparisons decide as expected. Zero delays are allowed,
  // -0.0 among them.
  if (*in < 0.0f || *out < 0.0f)
    return detail::emitError(containingOp)
           << "Negative delays for operator type '" << opr.getAttr() << "'";

  // With latency 0 the value enters and leaves within one time step, so there is one path and one
  // delay: 1.5 in and 2.0 out is rejected at latency 0 and accepted at latency 1. A missing
  // latency counts as 0; this can happen for a registered type that no operation uses, since
  // Problem::check() looks up latencies through the operations.
  if (getLatency(opr).value_or(0) == 0 && *in != *out)
    return detail::emitError(containingOp)
           << "Incoming & outgoing delay must be equal for zero-latency "
              "operator type '"
           << opr.getAttr() << "'";

  return success();
}

LogicalResult ChainingProblem::verifyStartTimeInCycle(Operation *op) {
  std::optional<float> time = getStartTimeInCycle(op);
  // Written as a negated comparison so that a NaN is rejected too.
  if (!time || !(*time >= 0.0f))
    return detail::emitError(op, "Operation has no non-negative start time in cycle");
  return success();
}

LogicalResult ChainingProblem::verifyPrecedenceInCycle(Dependence dep) {
  // Auxiliary dependences are constrained in whole time steps only, which verifyPrecedence covers.
  if (dep.isAuxiliary())
    return success();

  Operation *src = dep.getSource();
  Operation *dst = dep.getDestination();
  if (!src || !dst)
    return success();

  // The source's operator type decides both its latency and its outgoing
  // delay; without it the constraint has no meaning.
  std::optional<OperatorType> opr = getLinkedOperatorType(src);
  if (!opr)
    return detail::emitError(src, "Operation is not linked to an operator type");

  // Missing values read as 0. Within verify() the start times are known to be there, because
  // Problem::verify() has rejected missing ones; a direct call has no such guarantee.
  unsigned srcStart = getStartTime(src).value_or(0);
  unsigned dstStart = getStartTime(dst).value_or(0);
  unsigned lat = getLatency(*opr).value_or(0);

  // The result arrives in an earlier time step than the one dst starts in.
  if (uint64_t(srcStart) + lat < dstStart)
    return success();

  // The time within the step at which the result is ready. A source with latency 0 adds its delay
  // to its own start: 1.5 plus 2.0 gives 3.5. With a non-zero latency only the outgoing delay
  // counts, here 2.0, whatever the source's own start in cycle was.
  float end = (lat == 0 ? getStartTimeInCycle(src).value_or(0.0f) : 0.0f) +
              getOutgoingDelay(*opr).value_or(0.0f);
  float start = getStartTimeInCycle(dst).value_or(0.0f);
  if (start >= end)
    return success();

  return detail::emitError(getContainingOp())
         << "Precedence violated in cycle " << dstStart << " for dependence:"
         << "\n  from: " << *src << ", result after z="
         << static_cast<double>(end) << "\n  to:   " << *dst
         << ", starts in z=" << static_cast<double>(start);
}

LogicalResult ChainingProblem::check() {
  if (failed(Problem::check()))
    return failure();

  // Walks the registered types, not the operations, so a type that no operation uses needs its
  // delays as well.
  for (OperatorType opr : getOperatorTypes())
    if (failed(checkDelays(opr)))
      return failure();

  return success();
}

LogicalResult ChainingProblem::verify() {
  if (failed(Problem::verify()))
    return failure();

  // Has to come before the in-cycle constraints, which would read a missing start time in cycle as
  // 0.
  for (Operation *op : getOperations())
    if (failed(verifyStartTimeInCycle(op)))
      return failure();

  for (Operation *op : getOperations())
    for (Dependence dep : getDependences(op))
      if (failed(verifyPrecedenceInCycle(dep)))
        return failure();

  return success();
}

//===----------------------------------------------------------------------===//
// SharedOperatorsProblem
//===----------------------------------------------------------------------===//

LogicalResult SharedOperatorsProblem::checkOccupancy(ResourceType rsrc) {
  // getOccupancy answers 1 for a resource type whose occupancy was not set, so just an explicit 0
  // fails here.
  if (getOccupancy(rsrc) != 0)
    return success();
  return detail::emitError(getContainingOp())
         << "Resource type '" << rsrc.getAttr().getValue()
         << "' has zero occupancy.";
}

LogicalResult SharedOperatorsProblem::check() {
  if (failed(Problem::check()))
    return failure();
  for (ResourceType rsrc : getResourceTypes())
    if (failed(checkOccupancy(rsrc)))
      return failure();
  return success();
}

LogicalResult SharedOperatorsProblem::checkLatency(Operation *op) {
  if (failed(Problem::checkLatency(op)))
    return failure();

  std::optional<llvm::SmallVector<ResourceType>> rsrcs =
      getLinkedResourceTypes(op);
  if (!rsrcs)
    return success();

  // Both dereferences rest on Problem::checkLatency having succeeded above: it fails when the link
  // or the latency is missing.
  OperatorType opr = *getLinkedOperatorType(op);
  if (*getLatency(opr) != 0)
    return success();

  for (ResourceType rsrc : *rsrcs) {
    std::optional<unsigned> lim = getLimit(rsrc);
    // A resource type without a limit, or with limit 0, does not raise this error; the first one
    // that does ends the walk.
    if (lim && *lim > 0)
      return detail::emitError(getContainingOp())
             << "Operator type '" << opr.getAttr().getValue()
             << "' using limited resource '" << rsrc.getAttr().getValue()
             << "' has zero latency.";
  }
  return success();
}

/// Checks the utilization of `rsrc` against its limit, counting the units
/// its users hold per time step, or per slot when `ii` is given. Of several
/// oversubscribed keys the smallest is reported, with `keyLabel` ("time
/// step", "congruence class") naming it. Fails with the start-time
/// diagnostic when a user of `rsrc` has no start time.
static LogicalResult verifyUtilizationPerKey(SharedOperatorsProblem &prob,
                                             Problem::ResourceType rsrc,
                                             unsigned limit,
                                             llvm::StringRef keyLabel,
                                             std::optional<unsigned> ii) {
  // The identity function groups the users by their plain start time; the reduction to slots is
  // left to findOversubscription, which gets ii.
  ResourceUse use =
      computeResourceUse(prob, rsrc, [](unsigned time) { return time; });
  if (!use.unscheduled.empty()) {
    (void)prob.Problem::verifyStartTime(use.unscheduled.front());
    return failure();
  }

  // Flattens the groups to one entry per user, so that the number of users at a time is kept: two
  // users at 0 and one at 3 become 0, 0, 3.
  llvm::SmallVector<unsigned> starts;
  for (const auto &[time, users] : use.groups)
    starts.append(users.size(), time);
  std::optional<Oversubscription> over =
      findOversubscription(starts, prob.getOccupancy(rsrc), limit, ii);
  if (!over)
    return success();
  return detail::emitError(prob.getContainingOp())
         << "Resource type '" << rsrc.getAttr().getValue()
         << "' is oversubscribed."
         << "\n  " << keyLabel << ": " << over->key
         << "\n  #operations: " << over->units << "\n  limit: " << limit;
}

LogicalResult SharedOperatorsProblem::verifyUtilization(ResourceType rsrc) {
  std::optional<unsigned> lim = getLimit(rsrc);
  if (!lim)
    return success();

  return verifyUtilizationPerKey(*this, rsrc, *lim, "time step",
                                 std::nullopt);
}

LogicalResult SharedOperatorsProblem::verify() {
  if (failed(Problem::verify()))
    return failure();

  for (ResourceType rsrc : getResourceTypes())
    if (failed(verifyUtilization(rsrc)))
      return failure();

  return success();
}

//===----------------------------------------------------------------------===//
// ModuloProblem
//===----------------------------------------------------------------------===//

LogicalResult ModuloProblem::verifyUtilization(ResourceType rsrc) {
  std::optional<unsigned> lim = getLimit(rsrc);
  // A resource type without a limit passes before the II is looked at, so a missing II is not
  // reported for it here.
  if (!lim)
    return success();

  // Called on its own, the step cannot rely on `verify()` having tested the
  // initiation interval, and congruence classes modulo 0 do not exist.
  std::optional<unsigned> ii = getInitiationInterval();
  if (!ii || *ii == 0)
    return detail::emitError(getContainingOp(), "Invalid initiation interval");

  return verifyUtilizationPerKey(*this, rsrc, *lim, "congruence class", *ii);
}

LogicalResult ModuloProblem::verify() {
  // Calls Problem::verify() directly: CyclicProblem::verify() and SharedOperatorsProblem::verify()
  // both run it, so going through them would repeat the start time and precedence steps. The II is
  // tested first because verifyUtilization cannot form congruence classes without it.
  if (failed(verifyInitiationInterval()) || failed(Problem::verify()))
    return failure();

  for (ResourceType rsrc : getResourceTypes())
    if (failed(verifyUtilization(rsrc)))
      return failure();

  return success();
}

//===----------------------------------------------------------------------===//
// ChainingCyclicProblem
//===----------------------------------------------------------------------===//

LogicalResult ChainingCyclicProblem::checkDefUse(Dependence dep) {
  if (!dep.isDefUse())
    return success();

  std::optional<unsigned> dist = getDistance(dep);
  // A distance that was set to 0 is accepted like one that was not set.
  if (!dist || *dist == 0)
    return success();

  return detail::emitError(getContainingOp())
         << "Def-use dependence cannot have non-zero distance.\n"
         << "On operation: " << *dep.getDestination() << ".\n";
}

LogicalResult ChainingCyclicProblem::check() {
  for (Operation *op : getOperations())
    for (Dependence dep : getDependences(op))
      if (failed(checkDefUse(dep)))
        return failure();

  if (failed(ChainingProblem::check()) || failed(CyclicProblem::check()))
    return failure();
  return success();
}

LogicalResult ChainingCyclicProblem::verify() {
  // Both base versions run Problem::verify(), so a valid solution has its start times and
  // precedences gone through twice. On a bad one || stops after the first failure, which is
  // therefore reported once.
  if (failed(ChainingProblem::verify()) || failed(CyclicProblem::verify()))
    return failure();
  return success();
}
