//===- Instance.cpp - A benchmark graph as MLIR operations ----------------===//

#include "Instance.h"

#ifdef MORVA_HAVE_OPTIMAL_MODULO
#include "scheduling/Lifetimes.h"
#include "scheduling/OptimalModulo.h"
#endif

#include "mlir/IR/Builders.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/Operation.h"
#include "mlir/IR/OperationSupport.h"

using namespace morva::bench;
using namespace morva::scheduling;

// Turns a generated or loaded graph into MLIR operations plus a scheduling problem over them, runs
// one chosen scheduler on it and reports the outcome. The constructor builds the IR first, then a
// problem of the requested class that points into that IR, and copies latencies, delays, limits
// and distances into it. Scheduling first asks whether the scheduler suits the class, then casts
// the problem to the type whose overload is wanted. Messages emitted through the context are
// caught in one shared string, which is emptied before each check, verification or run and read
// afterwards, so each reports only its own message.
static std::unique_ptr<Problem> createProblem(ProblemClass problemClass,
                                              mlir::Operation *containingOp) {
  switch (problemClass) {
  case ProblemClass::Base:
    return std::make_unique<Problem>(containingOp);
  case ProblemClass::Cyclic:
    return std::make_unique<CyclicProblem>(containingOp);
  case ProblemClass::SharedOperators:
    return std::make_unique<SharedOperatorsProblem>(containingOp);
  case ProblemClass::Modulo:
    return std::make_unique<ModuloProblem>(containingOp);
  case ProblemClass::Chaining:
    return std::make_unique<ChainingProblem>(containingOp);
  case ProblemClass::ChainingCyclic:
    return std::make_unique<ChainingCyclicProblem>(containingOp);
  }
  return nullptr;
}

Instance::Instance(const BenchGraph &graph, ProblemClass problemClass)
    : graph(graph), problemClass(problemClass),
      // No thread pool: the benchmark measures the caller's thread only, and
      // idle pool threads would count against the child's address-space
      // limit.
      context(mlir::MLIRContext::Threading::DISABLED) {
  // The "bench" operations belong to no registered dialect, so this has to be set before the first
  // of them is created.
  context.allowUnregisteredDialects();
  // The handler captures `this`, so the instance must stay at one address while it is installed.
  handler = std::make_unique<mlir::ScopedDiagnosticHandler>(
      &context, [this](mlir::Diagnostic &diag) {
        // Only the first message is kept until it is taken. Returning success marks the diagnostic
        // as handled, so it is not passed on or printed.
        if (firstDiagnostic.empty())
          firstDiagnostic = diag.str();
        return mlir::success();
      });

  mlir::OpBuilder builder(&context);
  mlir::Location loc = builder.getUnknownLoc();
  module = mlir::ModuleOp::create(loc);
  builder.setInsertionPointToEnd(module->getBody());

  mlir::OperationState containerState(loc, "bench.problem");
  containerState.addRegion();
  mlir::Operation *container = builder.create(containerState);
  // The region takes ownership of the block, and the block in turn owns the operations pushed into
  // it below.
  mlir::Block *body = new mlir::Block();
  container->getRegion(0).push_back(body);

  // Operands of each operation: the def-use edges that end at it, in edge
  // order. The operand number of each such edge is kept for its distance.
  size_t n = graph.numOps();
  std::vector<std::vector<size_t>> defUseIn(n);
  for (size_t k = 0; k < graph.edges.size(); ++k)
    if (graph.edges[k].defUse)
      defUseIn[graph.edges[k].dst].push_back(k);

  mlir::Type i32 = builder.getI32Type();
  mlir::OperationName opName("bench.op", &context);
  ops.reserve(n);
  std::vector<unsigned> operandIndex(graph.edges.size(), 0);
  // An operand needs the result of its source, so every def-use edge must run from a lower to a
  // higher operation index: for an edge 3 -> 7, `ops[3]` exists by the time i is 7.
  for (size_t i = 0; i < n; ++i) {
    mlir::OperationState state(loc, opName);
    for (size_t k : defUseIn[i]) {
      // The index is read before the push, so it is the slot the operand is about to take. If
      // edges 0 and 1 are both def-use edges into operation 2, they get operand numbers 0 and 1.
      operandIndex[k] = static_cast<unsigned>(state.operands.size());
      state.operands.push_back(ops[graph.edges[k].src]->getResult(0));
    }
    // Each operation gets exactly one result, used or not, which keeps `getResult(0)` above valid
    // for any source.
    state.types.push_back(i32);
    mlir::Operation *op = mlir::Operation::create(state);
    body->push_back(op);
    ops.push_back(op);
  }

  problem = createProblem(problemClass, container);
  // A null pointer here means that the class lacks the property; the code below tests these
  // pointers instead of `problemClass`.
  auto *cyclic = dynamic_cast<CyclicProblem *>(problem.get());
  auto *chaining = dynamic_cast<ChainingProblem *>(problem.get());
  auto *shared = dynamic_cast<SharedOperatorsProblem *>(problem.get());

  for (mlir::Operation *op : ops)
    problem->insertOperation(op);

  // Kept parallel to `graph.operators`, so that an entry of `graph.opTypes` indexes both.
  std::vector<Problem::OperatorType> oprs;
  for (const BenchOperator &oprInfo : graph.operators) {
    Problem::OperatorType opr = problem->getOrInsertOperatorType(oprInfo.name);
    problem->setLatency(opr, oprInfo.latency);
    if (chaining) {
      chaining->setIncomingDelay(opr, oprInfo.incomingDelay);
      chaining->setOutgoingDelay(opr, oprInfo.outgoingDelay);
    }
    oprs.push_back(opr);
  }
  // Stays empty for classes without resources, which is why the linking below tests `shared`
  // before it indexes this list.
  std::vector<Problem::ResourceType> rsrcs;
  if (shared)
    for (const BenchResource &rsrcInfo : graph.resources) {
      Problem::ResourceType rsrc = problem->getOrInsertResourceType(rsrcInfo.name);
      shared->setLimit(rsrc, rsrcInfo.limit);
      rsrcs.push_back(rsrc);
    }

  for (size_t i = 0; i < n; ++i) {
    const BenchOperator &oprInfo = graph.operators[graph.opTypes[i]];
    problem->setLinkedOperatorType(ops[i], oprs[graph.opTypes[i]]);
    if (shared && oprInfo.resource >= 0)
      problem->setLinkedResourceTypes(ops[i], {rsrcs[oprInfo.resource]});
  }

  for (size_t k = 0; k < graph.edges.size(); ++k) {
    const BenchEdge &e = graph.edges[k];
    // A def-use dependence is identified by its operand, so two operands fed by the same source
    // remain separate dependences with their own distances. An auxiliary one is identified by its
    // two end points and, unlike an SSA operand, has to be inserted explicitly.
    Dependence dep =
        e.defUse ? Dependence(&ops[e.dst]->getOpOperand(operandIndex[k]))
                 : Dependence(ops[e.src], ops[e.dst]);
    if (!e.defUse)
      (void)problem->insertDependence(dep);
    if (cyclic && e.distance > 0)
      cyclic->setDistance(dep, e.distance);
  }
  numDependences = graph.edges.size();
}

Instance::~Instance() {
  // The problem refers to the IR, so it goes first.
  problem.reset();
  // The IR is destroyed here, while the context that holds its types and locations still exists.
  module = nullptr;
}

std::string Instance::takeDiagnostic() {
  std::string result;
  // The swap leaves the member empty, which lets the handler record the next message.
  result.swap(firstDiagnostic);
  return result;
}

bool Instance::check(std::string &diagnostic) {
  takeDiagnostic();
  bool ok = mlir::succeeded(problem->check());
  diagnostic = takeDiagnostic();
  return ok;
}

bool Instance::verify(std::string &diagnostic) {
  takeDiagnostic();
  bool ok = mlir::succeeded(problem->verify());
  diagnostic = takeDiagnostic();
  return ok;
}

// Guards the reference casts in `schedule`: a scheduler is accepted only for classes whose problem
// can be cast to the type it takes. ASAP and Simplex use the base type and so accept every class.
bool Instance::fits(SchedulerKind kind, ProblemClass cls) {
  switch (kind) {
  case SchedulerKind::ASAP:
  case SchedulerKind::Simplex:
    return true;
  case SchedulerKind::CyclicSimplex:
    return cls == ProblemClass::Cyclic || cls == ProblemClass::Modulo ||
           cls == ProblemClass::ChainingCyclic;
  case SchedulerKind::SharedOperatorsSimplex:
    return cls == ProblemClass::SharedOperators || cls == ProblemClass::Modulo;
  case SchedulerKind::ModuloSimplex:
  case SchedulerKind::OptimalModulo:
    return cls == ProblemClass::Modulo;
  case SchedulerKind::ChainingSimplex:
    return cls == ProblemClass::Chaining || cls == ProblemClass::ChainingCyclic;
  case SchedulerKind::ChainingCyclicSimplex:
    return cls == ProblemClass::ChainingCyclic;
  case SchedulerKind::SDC:
    // Every class has an SDC scheduler.
    return true;
  }
  return false;
}

mlir::LogicalResult morva::bench::scheduleSDCOfClass(Problem &prob,
                                                     ProblemClass cls,
                                                     mlir::Operation *last) {
  // Overloads are picked by static type, so passing `prob` uncast would always choose the base
  // one. `cls` must match the problem's dynamic type, since a failed reference cast throws.
  switch (cls) {
  case ProblemClass::Base:
    return scheduleSDC(prob, last);
  case ProblemClass::Cyclic:
    return scheduleSDC(dynamic_cast<CyclicProblem &>(prob), last);
  case ProblemClass::SharedOperators:
    return scheduleSDC(dynamic_cast<SharedOperatorsProblem &>(prob), last);
  case ProblemClass::Chaining:
    return scheduleSDC(dynamic_cast<ChainingProblem &>(prob), last,
                       kChainingCycleTime);
  case ProblemClass::ChainingCyclic:
    return scheduleSDC(dynamic_cast<ChainingCyclicProblem &>(prob), last,
                       kChainingCycleTime);
  case ProblemClass::Modulo:
    return scheduleSDC(dynamic_cast<ModuloProblem &>(prob), last);
  }
  llvm_unreachable("unknown problem class");
}

/// Fills in the schedule length and MaxLive of a solved cyclic problem;
/// leaves them unset when a start time or a latency is missing.
static void measureSchedule(CyclicProblem &prob, ScheduleResult &result) {
  uint64_t length = 0;
  for (Operation *op : prob.getOperations()) {
    std::optional<unsigned> start = prob.getStartTime(op);
    std::optional<Problem::OperatorType> opr = prob.getLinkedOperatorType(op);
    std::optional<unsigned> latency =
        opr ? prob.getLatency(*opr) : std::nullopt;
    if (!start || !latency)
      return;
    // The length is the latest finish, not the latest start: starts 4 and 7 with latencies 5 and 1
    // give max(9, 8) = 9. Widening before the addition avoids unsigned wraparound.
    length = std::max<uint64_t>(length, uint64_t(*start) + *latency);
  }
  result.scheduleLength = length;
  // When this computation fails, the schedule length stays set and only MaxLive is left out.
  mlir::FailureOr<LiveValues> live = computeMaxLive(prob);
  if (mlir::succeeded(live))
    result.maxLive = live->maxLive;
}

ScheduleResult Instance::schedule(SchedulerKind kind) {
  ScheduleResult result;
  if (!fits(kind, problemClass)) {
    result.diagnostic = "scheduler does not fit the problem class";
    return result;
  }
  takeDiagnostic();
  mlir::Operation *last = getLastOp();
  Problem &prob = *problem;
  mlir::LogicalResult outcome = mlir::failure();
  switch (kind) {
  case SchedulerKind::ASAP:
    outcome = scheduleASAP(prob);
    break;
  case SchedulerKind::Simplex:
    outcome = scheduleSimplex(prob, last);
    break;
  case SchedulerKind::CyclicSimplex:
    outcome = scheduleSimplex(dynamic_cast<CyclicProblem &>(prob), last);
    break;
  case SchedulerKind::SharedOperatorsSimplex:
    outcome =
        scheduleSimplex(dynamic_cast<SharedOperatorsProblem &>(prob), last);
    break;
  case SchedulerKind::ModuloSimplex:
    outcome = scheduleSimplex(dynamic_cast<ModuloProblem &>(prob), last);
    break;
  case SchedulerKind::ChainingSimplex:
    outcome = scheduleSimplex(dynamic_cast<ChainingProblem &>(prob), last,
                              kChainingCycleTime);
    break;
  case SchedulerKind::ChainingCyclicSimplex:
    outcome = scheduleSimplex(dynamic_cast<ChainingCyclicProblem &>(prob),
                              last, kChainingCycleTime);
    break;
  case SchedulerKind::SDC:
    outcome = scheduleSDCOfClass(prob, problemClass, last);
    break;
  case SchedulerKind::OptimalModulo: {
#ifdef MORVA_HAVE_OPTIMAL_MODULO
    OptimalModuloReport report;
    outcome = scheduleOptimalModulo(dynamic_cast<ModuloProblem &>(prob), last,
                                    {}, &report);
    // The proof flag and the lower bound are copied only from a successful run.
    if (mlir::succeeded(outcome)) {
      result.proven = report.proven;
      result.lowerBound = report.lowerBound;
    }
#else
    result.diagnostic = "built without libMORVAOptimalModulo";
    return result;
#endif
    break;
  }
  }
  result.succeeded = mlir::succeeded(outcome);
  result.diagnostic = takeDiagnostic();
  // This leaves `succeeded` true; only the diagnostic tells that the last operation has no start
  // time.
  if (result.succeeded && result.diagnostic.empty() &&
      !prob.getStartTime(last))
    result.diagnostic = "no start time for the last operation";
  result.lastStartTime = prob.getStartTime(last);
  // ASAP and Simplex treat a cyclic problem as a plain one, so no initiation interval is reported
  // for them. For the others it is copied even after a failure, while the schedule is measured
  // only on success.
  if (auto *cyclic = dynamic_cast<CyclicProblem *>(&prob))
    if (kind != SchedulerKind::ASAP && kind != SchedulerKind::Simplex) {
      result.initiationInterval = cyclic->getInitiationInterval();
      if (result.succeeded)
        measureSchedule(*cyclic, result);
    }
  return result;
}
