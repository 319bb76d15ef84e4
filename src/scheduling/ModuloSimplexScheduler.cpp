//===- ModuloSimplexScheduler.cpp - Modulo simplex scheduler driver -------===//
//
// The driver of the modulo simplex scheduler (ModuloSimplexScheduler.h):
// the checks of the last operation, the two objective rows, and the
// sequence of runs. The runs themselves are in ModuloRun.cpp and
// ModuloPlacement.cpp.
//
//   1. The plain rule runs first, without diagnostics, and its schedule is
//      returned whenever it passes `verify()`.
//   2. Where it does not, the full rule runs, and, each time a run is
//      abandoned, a fresh one starts at a larger II. The II of the runs and
//      of the raising path is bounded by the II of the first solve plus the
//      number of limited operations.
//   3. When the runs reach that bound, a last run starts afresh at the II
//      of the first solve with a simpler rule that always succeeds within
//      the bound (see `Rule::LastResort`); only where even that fails (on
//      input that `check()` rejects) does the scheduler fail with a
//      diagnostic, so it ends on every input.
//
//===----------------------------------------------------------------------===//

#include "ModuloRun.h"
#include "SchedulerInputChecks.h"
#include "scheduling/Algorithms.h"

#include "mlir/IR/Diagnostics.h"
#include "llvm/Support/Debug.h"

#define DEBUG_TYPE "morva-modulo-simplex"

using namespace morva::scheduling;
using namespace morva::scheduling::detail;
using namespace morva::scheduling::detail::modulo;

LogicalResult ModuloSimplexScheduler::checkLastOp() {
  return checkModuloLastOp(problem, lastOp);
}

bool ModuloSimplexScheduler::fillObjectiveRow(Row &row,
                                              unsigned objectiveIndex) {
  if (objectiveIndex == 0) {
    row[getColumn(lastOp)] = 1;
    return true;
  }
  for (Operation *op : problem.getOperations())
    if (op != lastOp)
      row[getColumn(op)] = 1;
  return false;
}

//===----------------------------------------------------------------------===//
// Driver
//===----------------------------------------------------------------------===//

RunResult ModuloSimplexScheduler::makeRun(const TableauRows &rows, Rule rule,
                                          unsigned minII, unsigned iiBound,
                                          EngineErrors &runErrors) {
  if (rule != Rule::Plain && moduloTrace) {
    ++moduloTrace->runs;
    moduloTrace->lastResort |= rule == Rule::LastResort;
  }
  ModuloRun run(*this, rows, rule, runErrors);
  RunResult result = run.run(minII, iiBound);
  LLVM_DEBUG({
    llvm::dbgs() << getRuleName(rule) << " run ";
    if (result.status == Status::Done)
      llvm::dbgs() << "done\n";
    else if (result.status == Status::Failed)
      llvm::dbgs() << "failed\n";
    else
      llvm::dbgs() << "abandoned: next II " << result.nextII << ", II bound "
                   << result.iiBound << "\n";
  });
  if (rule != Rule::Plain && moduloTrace && result.status == Status::Retry)
    ++moduloTrace->abandonedRuns;
  return result;
}

LogicalResult ModuloSimplexScheduler::schedule() {
  if (mlir::failed(checkLastOp()) ||
      mlir::failed(checkUnusableResourceTypes(problem)))
    return mlir::failure();

  // The rows do not depend on T; each run starts its own tableau from them.
  TableauRows rows = buildRows(/*s=*/0, /*t=*/0);
  if (hasReportedError())
    return mlir::failure();

  // 1. The plain rule, without diagnostics and with errors of its own.
  if (rules == ModuloRules::PlainFirst) {
    QuietDiagnostics quiet;
    EngineErrors plainErrors;
    plainErrors.setContainingOp(problem.getContainingOp());
    RunResult plain = makeRun(rows, Rule::Plain, 0, 0, plainErrors);
    if (plain.status == Status::Done) {
      if (moduloTrace)
        moduloTrace->plainRuleReturned = true;
      return mlir::success();
    }
  }

  // 2. The full rule: the first run, then retries at larger IIs. Each retry
  //    starts above the II at which the previous run started, so the loop
  //    ends at the II bound at the latest.
  RunResult result =
      makeRun(rows, Rule::Full, /*minII=*/0, /*iiBound=*/0, errors);
  unsigned iiBound = result.iiBound;
  while (result.status == Status::Retry && result.nextII <= iiBound)
    result = makeRun(rows, Rule::Full, result.nextII, iiBound, errors);

  // 3. The last run.
  if (result.status == Status::Retry)
    result = makeRun(rows, Rule::LastResort, /*minII=*/0, iiBound, errors);
  if (result.status == Status::Retry)
    return problem.getContainingOp()->emitError()
           << "cannot find a modulo schedule with an initiation interval "
              "of at most "
           << iiBound;
  return mlir::success(result.status == Status::Done);
}

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

LogicalResult morva::scheduling::scheduleSimplex(ModuloProblem &prob,
                                                 Operation *lastOp) {
  return detail::scheduleSimplex(prob, lastOp, ModuloRules::PlainFirst,
                                 nullptr);
}

LogicalResult morva::scheduling::detail::scheduleSimplex(
    ModuloProblem &prob, Operation *lastOp, ModuloRules rules,
    ModuloTrace *trace, CandidateSearch search) {
  if (failed(checkUnitOccupancy(prob)))
    return mlir::failure();
  ModuloSimplexScheduler scheduler(prob, lastOp, rules, trace, search);
  return scheduler.schedule();
}
