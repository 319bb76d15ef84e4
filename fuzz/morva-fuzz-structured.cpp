//===- morva-fuzz-structured.cpp - Fuzzes the schedulers through the API -===//
//
// A libFuzzer target that decodes its bytes into a scheduling problem of any
// of the six classes, built through the C++ interface over operations of an
// unregistered dialect: operations (some left out of the problem), def-use
// dependences (forward, backward, onto the operation itself, from block
// arguments and from operations outside the problem), auxiliary dependences,
// distances, operator types with latencies and delays, resource types with
// limits, the last operation and a cycle time.
//
// The oracles, for a problem that passes `check()`, per scheduler of its
// class:
//   - a failure carries exactly one error diagnostic, a success none, and
//     nothing is written to stdout;
//   - every success passes `verify()` and the checker of this file, which
//     recomputes the dependence, resource and chaining constraints from the
//     decoded input;
//   - the same problem over a second copy of the operations, at other
//     addresses, gets the same result;
//   - optimal results are optimal: the base class's start of the last
//     operation is the longest path to it, the cyclic SDC scheduler's II and
//     the recurrence bound the least feasible II, all found here by
//     Bellman-Ford; a feasible base problem is scheduled; the simplex and
//     SDC schedulers of a class without resources agree.
// A problem that fails `check()` must carry exactly one error too. A broken
// oracle aborts, so libFuzzer saves the input.
//
//===----------------------------------------------------------------------===//

#include "DiagnosticCounter.h"
#include "scheduling/Scheduling.h"
#ifdef MORVA_HAVE_OPTIMAL_MODULO
#include "scheduling/OptimalModulo.h"
#endif

#include "mlir/IR/Builders.h"
#include "mlir/IR/BuiltinTypes.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/IR/OwningOpRef.h"
#include "llvm/ADT/bit.h"
#include "llvm/Support/raw_ostream.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace mlir;
using morva::fuzz::DiagnosticCounter;
using namespace morva::scheduling;
using morva::scheduling::detail::Dependence;

//===----------------------------------------------------------------------===//
// The decoded problem
//===----------------------------------------------------------------------===//

namespace {
enum class Class { Base, Cyclic, Chaining, SharedOperators, Modulo, ChainingCyclic };
} // namespace

/// The largest latency, distance and limit of a moderate problem, whose
/// optimum the checks below recompute. Every class also gets values at the
/// edges of the unsigned 32-bit range, where the library's wrapping 32-bit
/// arithmetic (the simplex tableau's signed) makes the optimum that 64-bit
/// Bellman-Ford finds no reference; the recomputation costs the same
/// whatever the values.
static constexpr unsigned maxModerateMagnitude = 300;
/// Small values, which make chains, conflicts and cycles likely.
static constexpr unsigned maxSmallMagnitude = 8;

static constexpr unsigned maxOps = 20;
static constexpr unsigned maxOperatorTypes = 5;
static constexpr unsigned maxResourceTypes = 3;
static constexpr unsigned maxOperands = 3;
static constexpr unsigned maxAuxDeps = 6;

namespace {

struct OperatorTypeDef {
  std::optional<unsigned> latency;
  std::optional<float> incomingDelay, outgoingDelay;
  /// Whether the type is registered in the problem (an operation linked to
  /// an unregistered type fails `check()`).
  bool registered = true;
};

struct ResourceTypeDef {
  std::optional<unsigned> limit;
};

/// Where an operand's value comes from.
struct OperandDef {
  enum Kind { Result, BlockArgument, Outside } kind = Result;
  /// The operation whose result it is, for `Result`.
  unsigned op = 0;
  std::optional<unsigned> distance;
};

struct OpDef {
  bool registered = true;
  std::optional<unsigned> opr;
  std::optional<std::vector<unsigned>> resources;
  std::vector<OperandDef> operands;
};

struct AuxDepDef {
  unsigned src, dst;
  std::optional<unsigned> distance;
};

struct ProblemDef {
  Class kind = Class::Base;
  std::vector<OperatorTypeDef> oprs;
  std::vector<ResourceTypeDef> rsrcs;
  std::vector<OpDef> ops;
  std::vector<AuxDepDef> auxDeps;
  /// An index into `ops`, or none for the operation outside the problem.
  std::optional<unsigned> lastOp;
  float cycleTime = 1.0f;
};

} // namespace

static bool isCyclic(Class kind) {
  return kind == Class::Cyclic || kind == Class::Modulo ||
         kind == Class::ChainingCyclic;
}
static bool isChaining(Class kind) {
  return kind == Class::Chaining || kind == Class::ChainingCyclic;
}
static bool hasLimits(Class kind) {
  return kind == Class::SharedOperators || kind == Class::Modulo;
}

//===----------------------------------------------------------------------===//
// Decoding
//===----------------------------------------------------------------------===//

namespace {

class Decoder {
public:
  Decoder(const uint8_t *data, size_t size) : fdp(data, size) {}

  ProblemDef decode() {
    ProblemDef def;
    def.kind = static_cast<Class>(fdp.ConsumeIntegralInRange<unsigned>(0, 5));
    kind = def.kind;
    def.cycleTime = consumeDelay();

    def.oprs.resize(fdp.ConsumeIntegralInRange<unsigned>(1, maxOperatorTypes));
    for (OperatorTypeDef &opr : def.oprs) {
      uint8_t flags = fdp.ConsumeIntegral<uint8_t>();
      if (flags & 0x7)
        opr.latency = consumeMagnitude();
      opr.registered = flags != 0xff;
      if (isChaining(kind)) {
        if (flags & 0x30)
          opr.incomingDelay = consumeDelay();
        // Equal delays, which zero-latency types need, are likely.
        if (flags & 0x40)
          opr.outgoingDelay = opr.incomingDelay;
        else if (flags & 0x80)
          opr.outgoingDelay = consumeDelay();
      }
    }

    def.rsrcs.resize(fdp.ConsumeIntegralInRange<unsigned>(0, maxResourceTypes));
    for (ResourceTypeDef &rsrc : def.rsrcs)
      if (fdp.ConsumeBool())
        rsrc.limit = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<unsigned>(0, 3)
                                       : consumeMagnitude();

    def.ops.resize(fdp.ConsumeIntegralInRange<unsigned>(0, maxOps));
    unsigned numOps = def.ops.size();
    for (OpDef &op : def.ops) {
      uint8_t flags = fdp.ConsumeIntegral<uint8_t>();
      op.registered = flags != 0xff;
      if (flags != 0xfe)
        op.opr = fdp.ConsumeIntegralInRange<unsigned>(0, def.oprs.size() - 1);
      if (!def.rsrcs.empty() && (flags & 0x3)) {
        op.resources.emplace();
        // Repeats included: an operation uses a type once however often it
        // is named.
        unsigned count = fdp.ConsumeIntegralInRange<unsigned>(0, 3);
        for (unsigned i = 0; i < count; ++i)
          op.resources->push_back(
              fdp.ConsumeIntegralInRange<unsigned>(0, def.rsrcs.size() - 1));
      }
      op.operands.resize(fdp.ConsumeIntegralInRange<unsigned>(0, maxOperands));
      for (OperandDef &operand : op.operands) {
        uint8_t source = fdp.ConsumeIntegral<uint8_t>();
        if (source == 0xff || numOps == 0)
          operand.kind = OperandDef::BlockArgument;
        else if (source == 0xfe)
          operand.kind = OperandDef::Outside;
        else
          operand.op = source % numOps;
        if (isCyclic(kind) && fdp.ConsumeBool())
          operand.distance = consumeDistance();
      }
    }

    if (numOps != 0) {
      def.auxDeps.resize(fdp.ConsumeIntegralInRange<unsigned>(0, maxAuxDeps));
      for (AuxDepDef &dep : def.auxDeps) {
        dep.src = fdp.ConsumeIntegralInRange<unsigned>(0, numOps - 1);
        dep.dst = fdp.ConsumeIntegralInRange<unsigned>(0, numOps - 1);
        if (isCyclic(kind) && fdp.ConsumeBool())
          dep.distance = consumeDistance();
      }
      uint8_t last = fdp.ConsumeIntegral<uint8_t>();
      if (last != 0xff)
        def.lastOp = last % numOps;
    }
    return def;
  }

private:
  /// A latency or limit: mostly small, sometimes moderate, sometimes
  /// anywhere in the range or at its edges.
  unsigned consumeMagnitude() {
    switch (fdp.ConsumeIntegralInRange<unsigned>(0, 7)) {
    case 0:
      return fdp.ConsumeIntegralInRange<unsigned>(0, maxModerateMagnitude);
    case 1: {
      static constexpr unsigned edges[] = {1u << 16, 0x7fffffffu, 0x80000000u,
                                           0xfffffffeu, 0xffffffffu};
      return edges[fdp.ConsumeIntegralInRange<unsigned>(0, 4)];
    }
    case 2:
      return fdp.ConsumeIntegral<unsigned>();
    default:
      return fdp.ConsumeIntegralInRange<unsigned>(0, maxSmallMagnitude);
    }
  }

  unsigned consumeDistance() {
    return fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<unsigned>(0, 2)
                             : consumeMagnitude();
  }

  /// A delay or cycle time: multiples of a quarter, and the values that the
  /// checks must reject or that sit on their edges.
  float consumeDelay() {
    uint8_t pick = fdp.ConsumeIntegral<uint8_t>();
    if (pick < 0xf0)
      return (pick % 24) * 0.25f;
    static constexpr float specials[] = {
        -1.0f, -0.0f, NAN, INFINITY, -INFINITY, 1e-7f, 1e30f, 0.1f,
        0.3f,  1e-45f, 3.0e38f, 0.7f, 16.0f, 0.5f, 1.0f, 2.0f};
    return specials[pick - 0xf0];
  }

  FuzzedDataProvider fdp;
  Class kind = Class::Base;
};

//===----------------------------------------------------------------------===//
// The IR and the problem
//===----------------------------------------------------------------------===//

/// Operations for a problem: the containing operation with one block of two
/// arguments and one operation per `OpDef`, and beside it an operation
/// outside the problem. Everything hangs below one root.
struct ProblemIR {
  OwningOpRef<Operation *> root;
  Operation *container = nullptr;
  Operation *outside = nullptr;
  std::vector<Operation *> ops;

  ProblemIR(MLIRContext &context, const ProblemDef &def) {
    OpBuilder builder(&context);
    Location loc = builder.getUnknownLoc();
    Type i32 = builder.getI32Type();

    OperationState rootState(loc, "fuzz.root");
    rootState.addRegion();
    root = Operation::create(rootState);
    Block *rootBlock = new Block();
    root.get()->getRegion(0).push_back(rootBlock);
    builder.setInsertionPointToEnd(rootBlock);

    OperationState outsideState(loc, "fuzz.outside");
    outsideState.addTypes(i32);
    outside = builder.create(outsideState);

    OperationState containerState(loc, "fuzz.problem");
    containerState.addRegion();
    container = builder.create(containerState);
    Block *body = new Block();
    container->getRegion(0).push_back(body);
    body->addArguments({i32, i32}, {loc, loc});
    builder.setInsertionPointToEnd(body);

    for (size_t i = 0; i < def.ops.size(); ++i) {
      OperationState state(loc, "fuzz.op");
      state.addTypes(i32);
      ops.push_back(builder.create(state));
    }
    // Operands last, so that they may refer to any operation.
    for (auto [op, opDef] : llvm::zip(ops, def.ops)) {
      llvm::SmallVector<Value> operands;
      for (const OperandDef &operand : opDef.operands)
        switch (operand.kind) {
        case OperandDef::Result:
          operands.push_back(ops[operand.op]->getResult(0));
          break;
        case OperandDef::BlockArgument:
          operands.push_back(body->getArgument(operands.size() % 2));
          break;
        case OperandDef::Outside:
          operands.push_back(outside->getResult(0));
          break;
        }
      op->setOperands(operands);
    }
  }

  Operation *getLastOp(const ProblemDef &def) const {
    return def.lastOp ? ops[*def.lastOp] : outside;
  }
};

} // namespace

static std::string getOperatorTypeName(unsigned index) {
  return "opr" + std::to_string(index);
}
static std::string getResourceTypeName(unsigned index) {
  return "rsrc" + std::to_string(index);
}

/// Builds the problem of `def` over `ir` as `ProblemT`.
template <typename ProblemT>
static std::unique_ptr<ProblemT> buildProblem(const ProblemDef &def,
                                       const ProblemIR &ir) {
  auto prob = std::make_unique<ProblemT>(ir.container);
  MLIRContext *context = ir.container->getContext();
  std::vector<Problem::OperatorType> oprs;
  for (auto [index, oprDef] : llvm::enumerate(def.oprs)) {
    std::string name = getOperatorTypeName(index);
    Problem::OperatorType opr =
        oprDef.registered ? prob->getOrInsertOperatorType(name)
                          : Problem::OperatorType(StringAttr::get(context, name));
    oprs.push_back(opr);
    if (oprDef.latency)
      prob->setLatency(opr, *oprDef.latency);
    if constexpr (std::is_base_of_v<ChainingProblem, ProblemT>) {
      if (oprDef.incomingDelay)
        prob->setIncomingDelay(opr, *oprDef.incomingDelay);
      if (oprDef.outgoingDelay)
        prob->setOutgoingDelay(opr, *oprDef.outgoingDelay);
    }
  }
  std::vector<Problem::ResourceType> rsrcs;
  for (auto [index, rsrcDef] : llvm::enumerate(def.rsrcs)) {
    rsrcs.push_back(prob->getOrInsertResourceType(getResourceTypeName(index)));
    if constexpr (std::is_base_of_v<SharedOperatorsProblem, ProblemT>)
      if (rsrcDef.limit)
        prob->setLimit(rsrcs.back(), *rsrcDef.limit);
  }
  for (auto [op, opDef] : llvm::zip(ir.ops, def.ops)) {
    if (opDef.registered)
      prob->insertOperation(op);
    if (opDef.opr)
      prob->setLinkedOperatorType(op, oprs[*opDef.opr]);
    if (opDef.resources) {
      llvm::SmallVector<Problem::ResourceType> types;
      for (unsigned rsrc : *opDef.resources)
        types.push_back(rsrcs[rsrc]);
      prob->setLinkedResourceTypes(op, types);
    }
    if constexpr (std::is_base_of_v<CyclicProblem, ProblemT>)
      for (auto [operand, operandDef] :
           llvm::zip(op->getOpOperands(), opDef.operands))
        if (operandDef.distance)
          prob->setDistance(Dependence(&operand), *operandDef.distance);
  }
  for (const AuxDepDef &dep : def.auxDeps) {
    Dependence aux(ir.ops[dep.src], ir.ops[dep.dst]);
    if (failed(prob->insertDependence(aux))) {
      llvm::errs() << "inserting an auxiliary dependence failed\n";
      std::abort();
    }
    if constexpr (std::is_base_of_v<CyclicProblem, ProblemT>)
      if (dep.distance)
        prob->setDistance(aux, *dep.distance);
  }
  return prob;
}

//===----------------------------------------------------------------------===//
// The independent checker
//===----------------------------------------------------------------------===//

/// A dependence recomputed from the decoded input.
namespace {
struct Edge {
  unsigned src, dst;
  uint64_t latency, distance;
  bool defUse;
};

} // namespace

[[noreturn]] static void fail(const llvm::Twine &what) {
  llvm::errs() << "morva-fuzz-structured: " << what << "\n";
  std::abort();
}

/// The constraints of `def`, recomputed from the decoded input alone, for a
/// problem that passed `check()` (so every latency below is set).
namespace {

class Checker {
public:
  explicit Checker(const ProblemDef &def) : def(def) {
    // Auxiliary dependences register both their ends.
    registered.resize(def.ops.size());
    for (size_t i = 0; i < def.ops.size(); ++i)
      registered[i] = def.ops[i].registered;
    for (const AuxDepDef &dep : def.auxDeps)
      registered[dep.src] = registered[dep.dst] = true;

    // Def-use edges from registered operations, one per operand; auxiliary
    // edges once per pair, the last distance set winning.
    for (size_t dst = 0; dst < def.ops.size(); ++dst) {
      if (!registered[dst])
        continue;
      for (const OperandDef &operand : def.ops[dst].operands)
        if (operand.kind == OperandDef::Result && registered[operand.op])
          edges.push_back({operand.op, unsigned(dst), getLatency(operand.op),
                           isCyclic(def.kind) ? operand.distance.value_or(0) : 0,
                           true});
    }
    std::map<std::pair<unsigned, unsigned>, uint64_t> auxDistances;
    for (const AuxDepDef &dep : def.auxDeps) {
      uint64_t &distance = auxDistances[{dep.src, dep.dst}];
      if (dep.distance && isCyclic(def.kind))
        distance = *dep.distance;
    }
    for (auto [ends, distance] : auxDistances)
      edges.push_back({ends.first, ends.second, getLatency(ends.first),
                       distance, false});
  }

  uint64_t getLatency(unsigned op) const {
    return def.oprs[*def.ops[op].opr].latency.value_or(0);
  }

  /// Whether every latency and distance is moderate, so that the sums below
  /// stay far from any range limit.
  bool isModerate() const {
    for (const OperatorTypeDef &opr : def.oprs)
      if (opr.latency.value_or(0) > maxModerateMagnitude)
        return false;
    return llvm::all_of(edges, [](const Edge &edge) {
      return edge.distance <= maxModerateMagnitude;
    });
  }

  /// Checks the solution that `prob` holds against every constraint of the
  /// class; with `cycleTime`, also that every chain fits it.
  void checkSolution(Problem &prob, const ProblemIR &ir, bool checkCycleTime) {
    std::vector<uint64_t> start(def.ops.size());
    for (size_t i = 0; i < def.ops.size(); ++i) {
      if (!registered[i])
        continue;
      std::optional<unsigned> time = prob.getStartTime(ir.ops[i]);
      if (!time)
        fail("operation " + llvm::Twine(i) + " has no start time");
      start[i] = *time;
    }
    uint64_t ii = 0;
    if (isCyclic(def.kind)) {
      std::optional<unsigned> value =
          dynamic_cast<CyclicProblem &>(prob).getInitiationInterval();
      if (!value || *value == 0)
        fail("no valid initiation interval");
      ii = *value;
    }
    // In 128 bits, where distance * II cannot wrap.
    for (const Edge &edge : edges)
      if ((unsigned __int128)start[edge.src] + edge.latency >
          start[edge.dst] + (unsigned __int128)edge.distance * ii)
        fail("dependence " + llvm::Twine(edge.src) + " -> " +
             llvm::Twine(edge.dst) + " violated");

    if (hasLimits(def.kind))
      checkResources(start, ii);
    if (isChaining(def.kind))
      checkChaining(dynamic_cast<ChainingProblem &>(prob), ir, start,
                    checkCycleTime);
  }

  /// The longest path to each operation over the dependences with
  /// `latency - distance * ii` as weights, or none when a cycle has positive
  /// weight. For moderate problems only.
  std::optional<std::vector<int64_t>> computeLongestPaths(int64_t ii) const {
    std::vector<int64_t> dist(def.ops.size(), 0);
    for (size_t round = 0; round <= def.ops.size(); ++round) {
      bool changed = false;
      for (const Edge &edge : edges) {
        int64_t weight = int64_t(edge.latency) - int64_t(edge.distance) * ii;
        if (dist[edge.src] + weight > dist[edge.dst]) {
          dist[edge.dst] = dist[edge.src] + weight;
          changed = true;
        }
      }
      if (!changed)
        return dist;
    }
    return std::nullopt;
  }

  bool hasCycle() const {
    // Kahn's algorithm over the registered operations.
    std::vector<unsigned> indegree(def.ops.size());
    for (const Edge &edge : edges)
      ++indegree[edge.dst];
    std::vector<unsigned> ready;
    size_t count = 0;
    for (size_t i = 0; i < def.ops.size(); ++i)
      if (registered[i]) {
        ++count;
        if (!indegree[i])
          ready.push_back(i);
      }
    size_t done = 0;
    while (!ready.empty()) {
      unsigned op = ready.back();
      ready.pop_back();
      ++done;
      for (const Edge &edge : edges)
        if (edge.src == op && --indegree[edge.dst] == 0)
          ready.push_back(edge.dst);
    }
    return done != count;
  }

  bool isRegistered(unsigned op) const { return registered[op]; }

private:
  void checkResources(const std::vector<uint64_t> &start, uint64_t ii) {
    for (size_t rsrc = 0; rsrc < def.rsrcs.size(); ++rsrc) {
      std::optional<unsigned> limit = def.rsrcs[rsrc].limit;
      if (!limit)
        continue;
      std::map<uint64_t, unsigned> users;
      for (size_t i = 0; i < def.ops.size(); ++i) {
        const auto &resources = def.ops[i].resources;
        if (registered[i] && resources &&
            llvm::is_contained(*resources, unsigned(rsrc)))
          ++users[ii ? start[i] % ii : start[i]];
      }
      for (auto [key, count] : users)
        if (count > *limit)
          fail("resource " + llvm::Twine(rsrc) + " oversubscribed at " +
               llvm::Twine(key));
    }
  }

  void checkChaining(ChainingProblem &prob, const ProblemIR &ir,
                     const std::vector<uint64_t> &start, bool checkCycleTime) {
    std::vector<float> z(def.ops.size());
    for (size_t i = 0; i < def.ops.size(); ++i) {
      if (!registered[i])
        continue;
      std::optional<float> value = prob.getStartTimeInCycle(ir.ops[i]);
      if (!value || !(*value >= 0.0f))
        fail("operation " + llvm::Twine(i) + " has no start time in cycle");
      z[i] = *value;
      if (checkCycleTime) {
        float incoming = *def.oprs[*def.ops[i].opr].incomingDelay;
        float slack = 1e-5f * std::max(1.0f, def.cycleTime);
        if (z[i] + incoming > def.cycleTime + slack)
          fail("operation " + llvm::Twine(i) + " exceeds the cycle time");
      }
    }
    for (const Edge &edge : edges) {
      if (!edge.defUse || start[edge.src] + edge.latency < start[edge.dst])
        continue;
      float end = (edge.latency == 0 ? z[edge.src] : 0.0f) +
                  *def.oprs[*def.ops[edge.src].opr].outgoingDelay;
      if (!(z[edge.dst] >= end))
        fail("chained dependence " + llvm::Twine(edge.src) + " -> " +
             llvm::Twine(edge.dst) + " arrives too late");
    }
  }

  const ProblemDef &def;
  std::vector<bool> registered;
  std::vector<Edge> edges;
};

//===----------------------------------------------------------------------===//
// Running the schedulers
//===----------------------------------------------------------------------===//


/// One scheduler run on a fresh problem of the class.
struct Run {
  const char *name;
  bool succeeded;
  std::vector<unsigned> startTimes;
  std::optional<unsigned> ii;
};

class Harness {
public:
  Harness(MLIRContext &context, const ProblemDef &def)
      : counter(context), def(def), ir(context, def), twin(context, def) {}

  template <typename ProblemT> void runClass();

private:
  /// Builds a fresh problem, checks it (which passed before) and runs
  /// `schedule` on it; enforces the diagnostic and solution oracles, and
  /// when `deterministic`, that the twin gets the same result.
  template <typename ProblemT, typename Fun>
  Run runScheduler(const char *name, Fun schedule, bool checkCycleTime,
                   bool deterministic = true);

  DiagnosticCounter counter;
  const ProblemDef &def;
  ProblemIR ir;
  /// The same operations again, at other addresses.
  ProblemIR twin;
  /// Made once the problem has passed `check()`, which it relies on.
  std::optional<Checker> checker;
};

template <typename ProblemT, typename Fun>
Run Harness::runScheduler(const char *name, Fun schedule, bool checkCycleTime,
                          bool deterministic) {
  // Schedules a fresh problem over `over`; returns it and the result.
  auto attempt = [&](const ProblemIR &over) {
    std::unique_ptr<ProblemT> prob = buildProblem<ProblemT>(def, over);
    if (failed(prob->check()) || counter.takeErrors())
      fail("check() of a rebuilt problem failed");
    bool ok = succeeded(schedule(*prob, over.getLastOp(def)));
    unsigned errors = counter.takeErrors();
    if (ok ? errors != 0 : errors != 1)
      fail(llvm::Twine(name) + (ok ? " succeeded" : " failed") + " with " +
           llvm::Twine(errors) + " errors");
    return std::make_pair(std::move(prob), ok);
  };
  auto [prob, ok] = attempt(ir);
  Run run{name, ok, {}, {}};
  if (ok) {
    if (failed(prob->verify()) || counter.takeErrors())
      fail(llvm::Twine("the schedule of ") + name + " fails verify()");
    checker->checkSolution(*prob, ir, checkCycleTime);
    for (Operation *op : ir.ops)
      run.startTimes.push_back(prob->getStartTime(op).value_or(0));
    if constexpr (std::is_base_of_v<CyclicProblem, ProblemT>)
      run.ii = prob->getInitiationInterval();
    // The reports and the dump read every property; they must not trip.
    dumpAsDOT(*prob, llvm::nulls());
  }
  if (!deterministic)
    return run;

  // The same problem over operations at other addresses has the same
  // result: nothing may depend on the order of pointers.
  auto [twinProb, twinOk] = attempt(twin);
  if (twinOk != ok)
    fail(llvm::Twine(name) + " succeeds or fails by the addresses");
  if (!ok)
    return run;
  for (auto [op, twinOp, time] : llvm::zip(ir.ops, twin.ops, run.startTimes)) {
    bool same = twinProb->getStartTime(twinOp).value_or(0) == time;
    if constexpr (std::is_base_of_v<ChainingProblem, ProblemT>)
      same &= llvm::bit_cast<uint32_t>(
                  prob->getStartTimeInCycle(op).value_or(-1.0f)) ==
              llvm::bit_cast<uint32_t>(
                  twinProb->getStartTimeInCycle(twinOp).value_or(-1.0f));
    if (!same)
      fail(llvm::Twine(name) + " schedules by the addresses");
  }
  if constexpr (std::is_base_of_v<CyclicProblem, ProblemT>)
    if (twinProb->getInitiationInterval() != run.ii)
      fail(llvm::Twine(name) + " chooses the II by the addresses");
  return run;
}

template <typename ProblemT> void Harness::runClass() {
  {
    std::unique_ptr<ProblemT> prob = buildProblem<ProblemT>(def, ir);
    LogicalResult checked = prob->check();
    unsigned errors = counter.takeErrors();
    if (failed(checked) ? errors != 1 : errors != 0)
      fail("check() reported " + llvm::Twine(errors) + " errors");
    dumpAsDOT(*prob, llvm::nulls());
    if (failed(checked))
      return;
  }
  checker.emplace(def);
  float cycleTime = def.cycleTime;
  std::vector<Run> runs;

  if constexpr (std::is_same_v<ProblemT, Problem> ||
                std::is_same_v<ProblemT, ChainingProblem>)
    runs.push_back(runScheduler<ProblemT>(
        "asap",
        [](ProblemT &prob, Operation *) {
          if (failed(scheduleASAP(prob)))
            return failure();
          if constexpr (std::is_same_v<ProblemT, ChainingProblem>)
            return computeStartTimesInCycle(prob);
          return success();
        },
        false));

  if constexpr (std::is_base_of_v<ChainingProblem, ProblemT>) {
    runs.push_back(runScheduler<ProblemT>(
        "simplex",
        [&](ProblemT &prob, Operation *lastOp) {
          return scheduleSimplex(prob, lastOp, cycleTime);
        },
        true));
    runs.push_back(runScheduler<ProblemT>(
        "sdc",
        [&](ProblemT &prob, Operation *lastOp) {
          return scheduleSDC(prob, lastOp, cycleTime);
        },
        true));
  } else {
    runs.push_back(runScheduler<ProblemT>(
          "simplex",
          [](ProblemT &prob, Operation *lastOp) {
            return scheduleSimplex(prob, lastOp);
          },
          false));
    runs.push_back(runScheduler<ProblemT>(
        "sdc",
        [](ProblemT &prob, Operation *lastOp) {
          return scheduleSDC(prob, lastOp);
        },
        false));
  }

#ifdef MORVA_HAVE_OPTIMAL_MODULO
  if constexpr (std::is_same_v<ProblemT, ModuloProblem>) {
    OptimalModuloOptions options;
    // A small deterministic budget; the wall-time cap only keeps a slow
    // input from stalling the run.
    options.timeLimitSeconds = 2.0;
    options.conflictLimit = 300;
    options.shortenConflictLimit = 100;
    options.maxLiterals = 20000;
    Run optimal = runScheduler<ProblemT>(
        "optimal",
        [&](ProblemT &prob, Operation *lastOp) {
          return scheduleOptimalModulo(prob, lastOp, options);
        },
        false, /*deterministic=*/false);
    // It starts from the fast heuristic and never ends with a larger II.
    const Run &sdc = runs.back();
    if (sdc.succeeded && !optimal.succeeded)
      fail("optimal failed where sdc succeeded");
    if (sdc.succeeded && *optimal.ii > *sdc.ii)
      fail("optimal found a larger II than sdc");
  }
#endif

  // Optimality, recomputed.
  if (!checker->isModerate())
    return;
  if constexpr (std::is_same_v<ProblemT, Problem>) {
    std::optional<std::vector<int64_t>> longest = checker->computeLongestPaths(0);
    for (const Run &run : runs) {
      // ASAP ignores the last operation and stops at every cycle.
      bool expected = std::string(run.name) == "asap"
                          ? !checker->hasCycle()
                          : longest && def.lastOp &&
                                checker->isRegistered(*def.lastOp);
      if (run.succeeded != expected)
        fail(llvm::Twine(run.name) + (run.succeeded ? " succeeded" : " failed") +
             " against the longest paths");
      if (!run.succeeded || !longest)
        continue;
      // The simplex scheduler places only the last operation least.
      for (size_t i = 0; i < def.ops.size(); ++i)
        if (checker->isRegistered(i) &&
            (std::string(run.name) != "simplex" || i == def.lastOp) &&
            int64_t(run.startTimes[i]) != (*longest)[i])
          fail(llvm::Twine(run.name) + " did not start operation " +
               llvm::Twine(i) + " at its least time");
    }
  }
  if constexpr (std::is_base_of_v<CyclicProblem, ProblemT>) {
    // The recurrence bound is the least II at which no cycle is positive.
    std::unique_ptr<ProblemT> prob = buildProblem<ProblemT>(def, ir);
    FailureOr<unsigned> mii = computeRecurrenceMII(*prob);
    unsigned errors = counter.takeErrors();
    if (failed(mii) ? errors != 1 : errors != 0)
      fail("computeRecurrenceMII reported " + llvm::Twine(errors) + " errors");
    // Beyond the longest simple cycle's latency sum no II adds feasibility.
    int64_t bound = 1;
    for (const OperatorTypeDef &opr : def.oprs)
      bound += int64_t(opr.latency.value_or(0)) * int64_t(def.ops.size());
    bool feasible = bool(checker->computeLongestPaths(bound));
    if (succeeded(mii) != feasible)
      fail("computeRecurrenceMII disagrees on feasibility");
    if (succeeded(mii) &&
        (!checker->computeLongestPaths(*mii) ||
         (*mii > 1 && checker->computeLongestPaths(*mii - 1))))
      fail("computeRecurrenceMII is not the least feasible II");
  }
  if constexpr (std::is_same_v<ProblemT, ModuloProblem>) {
    std::unique_ptr<ProblemT> prob = buildProblem<ProblemT>(def, ir);
    unsigned expected = 1;
    for (size_t rsrc = 0; rsrc < def.rsrcs.size(); ++rsrc) {
      unsigned limit = def.rsrcs[rsrc].limit.value_or(0);
      if (limit == 0)
        continue;
      unsigned users = 0;
      for (size_t i = 0; i < def.ops.size(); ++i)
        users += checker->isRegistered(i) && def.ops[i].resources &&
                 llvm::is_contained(*def.ops[i].resources, unsigned(rsrc));
      expected = std::max(expected, (users + limit - 1) / limit);
    }
    if (computeResourceMII(*prob) != expected)
      fail("computeResourceMII is not the largest ceil(users / limit)");
  }
  if constexpr (std::is_same_v<ProblemT, CyclicProblem>) {
    const Run &sdc = runs.back();
    if (sdc.succeeded && *sdc.ii > 1 &&
        checker->computeLongestPaths(*sdc.ii - 1))
      fail("sdc did not find the least II");
  }

  // The simplex and the SDC schedulers of the classes without resources
  // solve the same constraints (the chain-breaking ones included) for the
  // same objective: where one finds a schedule, so does the other, the same
  // least start of the last operation for a fixed II, and the SDC
  // scheduler's II is the least.
  if constexpr (!std::is_base_of_v<SharedOperatorsProblem, ProblemT>) {
    const Run &simplex = runs[runs.size() - 2], &sdc = runs.back();
    if (simplex.succeeded != sdc.succeeded)
      fail(llvm::Twine("simplex ") +
           (simplex.succeeded ? "succeeded" : "failed") + " where sdc " +
           (sdc.succeeded ? "succeeded" : "failed"));
    if (simplex.succeeded && simplex.ii < sdc.ii)
      fail("simplex found a smaller II than sdc");
    if (simplex.succeeded && simplex.ii == sdc.ii &&
        simplex.startTimes[*def.lastOp] != sdc.startTimes[*def.lastOp])
      fail("simplex and sdc start the last operation apart");
  }
}

} // namespace

/// What the process writes to stdout, kept in an unnamed temporary file.
/// libFuzzer reports on stderr, and the library writes to no stream of its
/// own, so it stays empty.
static FILE *capturedStdout;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  capturedStdout = std::tmpfile();
  if (!capturedStdout || dup2(fileno(capturedStdout), STDOUT_FILENO) < 0)
    fail("cannot capture stdout");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // One context for every input: the decoder names only a bounded set of
  // types, so what it uniques stays small.
  static MLIRContext *context = [] {
    auto *context = new MLIRContext(MLIRContext::Threading::DISABLED);
    context->allowUnregisteredDialects();
    context->printOpOnDiagnostic(false);
    return context;
  }();

  ProblemDef def = Decoder(data, size).decode();
  Harness harness(*context, def);
  switch (def.kind) {
  case Class::Base:
    harness.runClass<Problem>();
    break;
  case Class::Cyclic:
    harness.runClass<CyclicProblem>();
    break;
  case Class::Chaining:
    harness.runClass<ChainingProblem>();
    break;
  case Class::SharedOperators:
    harness.runClass<SharedOperatorsProblem>();
    break;
  case Class::Modulo:
    harness.runClass<ModuloProblem>();
    break;
  case Class::ChainingCyclic:
    harness.runClass<ChainingCyclicProblem>();
    break;
  }
  std::fflush(stdout);
  struct stat written;
  if (fstat(STDOUT_FILENO, &written) != 0 || written.st_size != 0)
    fail("something wrote to stdout");
  return 0;
}
