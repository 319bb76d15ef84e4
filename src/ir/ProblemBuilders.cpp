//===- ProblemBuilders.cpp - Scheduling problems from MLIR IR -------------===//
//
// One builder serves every problem class: it registers the operations of a
// block, links their operator types, and gathers all dependences that the
// problem cannot derive from the IR itself (nested-region uses, iter_args,
// memory, sink edges) in one table keyed by (source, destination), keeping
// the least distance per pair, before inserting them. The class decides only
// which facets are filled: distances (cyclic), resources (shared operators),
// delays (chaining).
//
//===----------------------------------------------------------------------===//

#include "scheduling/IR/ProblemBuilders.h"

#include "mlir/Dialect/Affine/Analysis/AffineAnalysis.h"
#include "mlir/Dialect/Affine/Analysis/Utils.h"
#include "mlir/Dialect/Affine/IR/AffineOps.h"
#include "mlir/Dialect/MemRef/IR/MemRef.h"
#include "mlir/IR/Builders.h"
#include "mlir/Interfaces/CallInterfaces.h"
#include "mlir/Interfaces/ControlFlowInterfaces.h"
#include "mlir/Interfaces/FunctionInterfaces.h"
#include "mlir/Interfaces/SideEffectInterfaces.h"
#include "mlir/Interfaces/ViewLikeInterface.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/ADT/StringSet.h"
#include "llvm/Support/SaveAndRestore.h"

#include <algorithm>
#include <deque>

using namespace mlir;
using namespace morva::scheduling;

namespace {

/// One memory access that an operation of the block performs, itself or
/// through an operation nested in its regions.
struct MemoryAccess {
  /// The operation that performs the access (the block's operation or one
  /// nested in it).
  Operation *accessor;
  /// The memref accessed; null when the access may touch any memory.
  Value memref;
  bool isWrite;
  /// An affine load or store, which the affine dependence analysis handles.
  bool isAffine;
};

/// What a memref value may point to, as far as aliasing is decided here.
struct MemoryRoot {
  enum class Kind {
    /// Memory that only this value reaches: the result of an allocation, or
    /// a function argument marked `llvm.noalias` (C's `restrict`), that
    /// every use only accesses (see `isConfined`).
    Exclusive,
    /// A global by symbol: aliases only the same symbol and unknown roots.
    Global,
    /// Anything else (a function argument, a loaded memref, ...).
    Unknown,
  };
  Kind kind;
  /// The exclusive or the unknown value.
  Value value;
  StringAttr symbol;
  /// An unknown root that is a function argument whose every use only
  /// accesses it: marked `llvm.noalias` it would be exclusive.
  bool separableArgument = false;
};

/// How two accesses relate, as far as their memrefs tell.
enum class AliasKind {
  /// They never touch the same memory.
  NoAlias,
  /// They may: one touches any memory, or both reach the same memory root.
  SameMemory,
  /// Two distinct memory roots that nothing tells apart: they conflict only
  /// if the memories overlap.
  MayAlias,
};

/// A pair of accesses that demands a memory dependence.
struct DependenceReason {
  /// The accessing operations and their memrefs (null for any memory).
  Operation *sourceAccess;
  Operation *destinationAccess;
  Value sourceMemref;
  Value destinationMemref;
  AliasKind alias = AliasKind::SameMemory;
  /// For `MayAlias`: a noalias mark on a function argument would remove it.
  bool separable = false;
};

/// A gathered auxiliary dependence: its least distance, and what the memory
/// accesses behind it at that distance say.
struct GatheredDependence {
  unsigned distance;
  /// The first access pair that demands the dependence at `distance`, if
  /// any did.
  std::optional<DependenceReason> memory;
  /// Whether every reason at `distance` is a pair of accesses whose memrefs
  /// may alias (and, for `separable`, a noalias mark would remove each).
  bool aliasOnly;
  bool separable;
};

/// The state of one build: the problem, its facets and the dependences
/// gathered so far.
class ProblemBuilder {
public:
  ProblemBuilder(Problem &prob, Block &block, const TargetModel &model,
                 const ProblemBuildOptions &options, ProblemBuildNotes *notes,
                 CyclicProblem *cyclic, SharedOperatorsProblem *shared,
                 ChainingProblem *chaining)
      : prob(prob), block(block), model(model), options(options), notes(notes),
        cyclic(cyclic), shared(shared), chaining(chaining) {}

  /// Builds the problem of the block; `loop` is set for a loop body, whose
  /// iterations then overlap.
  FailureOr<Operation *> build(LoopLikeOpInterface loop);

private:
  /// The model's entry for `op`, or the entry derived for an operation that
  /// it does not know; fails with an error on an unknown operation with
  /// memory effects. `derived` is set when the entry was derived for an
  /// operation holding regions.
  FailureOr<OperatorInfo> getOperatorInfo(Operation *op, bool &derived);
  /// The entry derived for an operation holding regions (see the header).
  /// The operations nested in it are derived first, from the innermost out,
  /// with a stack of its own rather than the call stack, so that any
  /// nesting that morva-opt accepts is derived on any thread.
  FailureOr<OperatorInfo> deriveRegionInfo(Operation *op);
  LogicalResult linkOperatorType(Operation *op);

  /// Adds the auxiliary dependence src -> dst of `added`, keeping the least
  /// distance per pair and the reasons at it. Distances above 0 are dropped
  /// unless the problem is cyclic.
  void addDependence(Operation *src, Operation *dst,
                     const GatheredDependence &added);
  /// As above, for a dependence that no memory access demands.
  void addDependence(Operation *src, Operation *dst, unsigned distance) {
    addDependence(src, dst,
                  GatheredDependence{distance, std::nullopt,
                                     /*aliasOnly=*/false,
                                     /*separable=*/false});
  }

  void addNestedUseDependences();
  void addIterArgDependences(LoopLikeOpInterface loop);
  void addMemoryDependences(LoopLikeOpInterface loop);
  void addSinkDependences(Operation *lastOp);
  void insertDependences();

  Problem &prob;
  Block &block;
  const TargetModel &model;
  const ProblemBuildOptions &options;
  ProblemBuildNotes *notes;
  CyclicProblem *cyclic;
  SharedOperatorsProblem *shared;
  ChainingProblem *chaining;

  /// Numbers the operator types derived for operations holding regions, per
  /// operation name.
  llvm::StringMap<unsigned> derivedCount;
  /// The entries derived so far, by operation.
  llvm::DenseMap<Operation *, OperatorInfo> derivedInfos;
  /// Whether `deriveRegionInfo` is running; a call from within it names in
  /// `pendingDerivation` the nested operation to derive first.
  bool deriving = false;
  Operation *pendingDerivation = nullptr;
  /// The gathered auxiliary dependences and their least distances, in order
  /// of first insertion, so that the problem is built deterministically.
  llvm::MapVector<std::pair<Operation *, Operation *>, GatheredDependence>
      dependences;
};

} // namespace

/// Whether the memory effects of `op` are those of the operations it holds
/// (the RecursiveMemoryEffects trait, as on scf.if). libMLIR answers, on a
/// copy of `op` with empty regions: this library is built with hidden
/// visibility, so a trait's TypeID taken here (`hasTrait<...>()`) would be a
/// copy of its own, registered under another name than libMLIR's whenever
/// the compilers differ, and never match.
static bool hasRecursiveMemoryEffects(Operation *op) {
  if (op->getNumRegions() == 0 || isa<MemoryEffectOpInterface>(op))
    return false;
  Operation *probe = op->cloneWithoutRegions();
  bool recursive = getEffectsRecursively(probe).has_value();
  probe->destroy();
  return recursive;
}

/// Whether `op` has no memory effects of its own beyond those of the
/// operations it holds: it has the trait, or it is a registered operation
/// that only passes control into its regions (a region branch, such as
/// `scf.execute_region`) and declares nothing about effects.
static bool hasEffectsOfContentsOnly(Operation *op) {
  if (op->getNumRegions() == 0 || isa<MemoryEffectOpInterface>(op))
    return false;
  if (op->isRegistered() && isa<RegionBranchOpInterface>(op) &&
      !isa<CallOpInterface>(op))
    return true;
  return hasRecursiveMemoryEffects(op);
}

//===----------------------------------------------------------------------===//
// Operator types
//===----------------------------------------------------------------------===//

FailureOr<OperatorInfo> ProblemBuilder::getOperatorInfo(Operation *op,
                                                        bool &derived) {
  derived = false;
  if (const OperatorInfo *info =
          model.lookupOperator(op->getName().getStringRef()))
    return *info;
  // An operation holding regions costs what its regions do, whether or not
  // they touch memory, unless it has effects of its own.
  auto iface = dyn_cast<MemoryEffectOpInterface>(op);
  if (op->getNumRegions() != 0) {
    if (iface ? iface.hasNoEffect() : hasEffectsOfContentsOnly(op)) {
      derived = true;
      return deriveRegionInfo(op);
    }
  }
  if (isMemoryEffectFree(op))
    return OperatorInfo();
  // An operation that does not describe its effects (a call, an
  // unregistered operation) may do anything; say so rather than claim
  // effects it may not have.
  if (!iface)
    return op->emitError() << "'" << op->getName()
                           << "' has unknown memory effects and no entry in "
                              "the target model";
  return op->emitError() << "'" << op->getName()
                         << "' has memory effects and no entry in the target "
                            "model";
}

namespace {

/// An operation whose entry is being derived from its regions: where the
/// derivation stands in its blocks, and what it has gathered so far.
struct RegionDerivation {
  explicit RegionDerivation(Operation *op) : op(op) {
    for (Region &region : op->getRegions())
      for (Block &nested : region)
        blocks.push_back(&nested);
    if (!blocks.empty())
      next = blocks.front()->begin();
  }

  Operation *op;
  llvm::SmallVector<Block *, 2> blocks;
  /// The block being walked and the next operation of it to cost.
  unsigned blockIndex = 0;
  Block::iterator next;
  /// The time at which each result of the block is available, counted from
  /// the block's start: a longest path over the def-use edges, in program
  /// order, which is a topological order of a block's SSA edges.
  llvm::DenseMap<Operation *, unsigned> endTime;
  OperatorInfo result;
  /// The resource types in `result`, to keep each once in linear time.
  llvm::StringSet<> resources;
  float delay = 0.0f;
};

} // namespace

/// For every operation in the blocks of `op`'s regions, at any depth, the
/// operations of its own block whose results it, or an operation nested in
/// it, uses. One walk with a stack of its own: each use is charged to the
/// one operation of the defining block that holds it.
static llvm::DenseMap<Operation *, llvm::SmallVector<Operation *, 2>>
collectNestedUses(Operation *op) {
  llvm::SmallVector<Operation *> nestedOps;
  llvm::DenseSet<Block *> blocks;
  llvm::SmallVector<Operation *> worklist = {op};
  while (!worklist.empty()) {
    Operation *current = worklist.pop_back_val();
    for (Region &region : current->getRegions())
      for (Block &nested : region) {
        blocks.insert(&nested);
        for (Operation &inner : nested) {
          nestedOps.push_back(&inner);
          worklist.push_back(&inner);
        }
      }
  }
  llvm::DenseMap<Operation *, llvm::SmallVector<Operation *, 2>> uses;
  for (Operation *user : nestedOps)
    for (Value operand : user->getOperands())
      if (Operation *def = operand.getDefiningOp())
        if (blocks.contains(def->getBlock()))
          if (Operation *holder = def->getBlock()->findAncestorOpInBlock(*user))
            uses[holder].push_back(def);
  return uses;
}

FailureOr<OperatorInfo> ProblemBuilder::deriveRegionInfo(Operation *op) {
  auto known = derivedInfos.find(op);
  if (known != derivedInfos.end())
    return known->second;
  // Asked from within the loop below: it derives `op` first and asks again.
  if (deriving) {
    pendingDerivation = op;
    return failure();
  }
  // Cleared again on every way out.
  llvm::SaveAndRestore<bool> reset(deriving, true);
  llvm::DenseMap<Operation *, llvm::SmallVector<Operation *, 2>> nestedUses =
      collectNestedUses(op);

  // Each entry waits for the one above it, which is nested in it. A deque
  // keeps `top` in place when an entry is pushed above it.
  std::deque<RegionDerivation> stack;
  stack.emplace_back(op);
  while (!stack.empty()) {
    RegionDerivation &top = stack.back();
    if (top.blockIndex == top.blocks.size()) {
      // Equal delays are valid whatever the latency.
      top.result.incomingDelay = top.result.outgoingDelay = top.delay;
      derivedInfos[top.op] = std::move(top.result);
      stack.pop_back();
      continue;
    }
    Block *nested = top.blocks[top.blockIndex];
    if (top.next == nested->end()) {
      if (++top.blockIndex < top.blocks.size())
        top.next = top.blocks[top.blockIndex]->begin();
      top.endTime.clear();
      continue;
    }
    Operation &inner = *top.next;
    bool innerDerived;
    pendingDerivation = nullptr;
    FailureOr<OperatorInfo> info = getOperatorInfo(&inner, innerDerived);
    if (failed(info)) {
      if (!pendingDerivation)
        return failure();
      assert(pendingDerivation == &inner &&
             "only the operation asked for is derived through the loop");
      // `top` stays where it is, and costs `inner` once it is derived.
      stack.emplace_back(&inner);
      continue;
    }
    unsigned start = 0;
    // Values used anywhere inside `inner` count, as for the block.
    auto used = nestedUses.find(&inner);
    if (used != nestedUses.end())
      for (Operation *def : used->second)
        start = std::max(start, top.endTime.lookup(def));
    unsigned end = start + info->latency;
    top.endTime[&inner] = end;
    top.result.latency = std::max(top.result.latency, end);
    top.delay = std::max({top.delay, info->incomingDelay, info->outgoingDelay});
    for (const std::string &name : info->resources)
      if (top.resources.insert(name).second)
        top.result.resources.push_back(name);
    ++top.next;
  }
  return derivedInfos.find(op)->second;
}

LogicalResult ProblemBuilder::linkOperatorType(Operation *op) {
  bool derived;
  FailureOr<OperatorInfo> info = getOperatorInfo(op, derived);
  if (failed(info))
    return failure();

  std::string name = op->getName().getStringRef().str();
  if (derived)
    name += "#" + std::to_string(++derivedCount[name]);
  Problem::OperatorType opr = prob.getOrInsertOperatorType(name);
  prob.setLinkedOperatorType(op, opr);
  prob.setLatency(opr, info->latency);
  if (chaining) {
    chaining->setIncomingDelay(opr, info->incomingDelay);
    chaining->setOutgoingDelay(opr, info->outgoingDelay);
  }
  if (shared) {
    llvm::SmallVector<Problem::ResourceType> types;
    for (const std::string &resource : info->resources) {
      Problem::ResourceType rsrc = prob.getOrInsertResourceType(resource);
      if (std::optional<unsigned> limit = model.getResourceLimit(resource))
        shared->setLimit(rsrc, *limit);
      if (unsigned occupancy = model.getResourceOccupancy(resource);
          occupancy != 1)
        shared->setOccupancy(rsrc, occupancy);
      types.push_back(rsrc);
    }
    prob.setLinkedResourceTypes(op, std::move(types));
  }
  return success();
}

//===----------------------------------------------------------------------===//
// Dependences
//===----------------------------------------------------------------------===//

void ProblemBuilder::addDependence(Operation *src, Operation *dst,
                                   const GatheredDependence &added) {
  if (added.distance > 0 && !cyclic)
    return;
  auto [it, inserted] = dependences.insert({{src, dst}, added});
  GatheredDependence &kept = it->second;
  if (inserted || added.distance > kept.distance)
    return;
  if (added.distance < kept.distance) {
    kept = added;
    return;
  }
  // Another reason at the same distance: the dependence stands on aliasing
  // only if every reason does.
  if (!kept.memory)
    kept.memory = added.memory;
  kept.aliasOnly &= added.aliasOnly;
  kept.separable &= added.separable;
}

void ProblemBuilder::addNestedUseDependences() {
  for (Operation &op : block) {
    if (op.getNumRegions() == 0)
      continue;
    // The operation's own operands are def-use dependences already.
    op.walk([&](Operation *inner) {
      if (inner == &op)
        return;
      for (Value operand : inner->getOperands())
        if (Operation *def = operand.getDefiningOp())
          if (def->getBlock() == &block)
            addDependence(def, &op, 0);
    });
  }
}

void ProblemBuilder::addIterArgDependences(LoopLikeOpInterface loop) {
  Block::BlockArgListType iterArgs = loop.getRegionIterArgs();
  ValueRange yielded = loop.getYieldedValues();
  if (iterArgs.empty() || iterArgs.size() != yielded.size())
    return;
  Operation *terminator = block.getTerminator();

  for (auto [position, iterArg] : llvm::enumerate(iterArgs)) {
    // Iter_arg i holds what the previous iteration yielded at i. A yielded
    // value that is itself an iter_arg was yielded one iteration earlier
    // still: follow such links back to an operation of the body, counting
    // iterations. More links than iter_args mean a cycle that only ever
    // moves the initial values around.
    Value value = yielded[position];
    unsigned distance = 1;
    while (distance <= iterArgs.size()) {
      auto arg = dyn_cast<BlockArgument>(value);
      if (!arg || arg.getOwner() != &block ||
          !llvm::is_contained(iterArgs, arg))
        break;
      value = yielded[arg.getArgNumber() - iterArgs.front().getArgNumber()];
      ++distance;
    }
    Operation *def = value.getDefiningOp();
    if (!def || def->getBlock() != &block)
      continue;
    for (OpOperand &use : iterArg.getUses()) {
      Operation *user = block.findAncestorOpInBlock(*use.getOwner());
      // Passing the value on through the yield is what made the distance.
      if (user && user != terminator)
        addDependence(def, user, distance);
    }
  }
}

/// The memory accesses of `op` and of the operations nested in it. An
/// operation that does not describe its effects, or that names no value,
/// may access any memory.
static void collectAccesses(Operation *op,
                            llvm::SmallVectorImpl<MemoryAccess> &accesses) {
  op->walk([&](Operation *inner) {
    bool isAffine =
        isa<affine::AffineReadOpInterface, affine::AffineWriteOpInterface>(
            inner);
    auto iface = dyn_cast<MemoryEffectOpInterface>(inner);
    if (!iface) {
      if (!hasEffectsOfContentsOnly(inner))
        accesses.push_back({inner, Value(), /*isWrite=*/true, false});
      return;
    }
    llvm::SmallVector<MemoryEffects::EffectInstance> effects;
    iface.getEffects(effects);
    for (MemoryEffects::EffectInstance &effect : effects) {
      // A fresh allocation orders nothing: no other access can reach it
      // before it exists.
      if (isa<MemoryEffects::Allocate>(effect.getEffect()))
        continue;
      bool isWrite = !isa<MemoryEffects::Read>(effect.getEffect());
      Value value = effect.getValue();
      if (value && !isa<BaseMemRefType>(value.getType()))
        value = Value();
      accesses.push_back({inner, value, isWrite, isAffine && value});
    }
  });
}

/// The argument attribute that promises that no other memref of the function
/// reaches the argument's memory, as LLVM's `noalias`.
static constexpr llvm::StringLiteral noAliasAttrName = "llvm.noalias";

/// Whether every use of `memref`, through its views and casts, reads,
/// writes or frees its memory, so that no other value can come to refer to
/// that memory (through iter_args, a call, a select, a store of the memref
/// itself, ...).
static bool isConfined(Value memref) {
  llvm::SmallVector<Value> worklist{memref};
  while (!worklist.empty()) {
    Value value = worklist.pop_back_val();
    for (OpOperand &use : value.getUses()) {
      Operation *user = use.getOwner();
      if (auto view = dyn_cast<ViewLikeOpInterface>(user);
          view && view.getViewSource() == value) {
        llvm::append_range(worklist, user->getResults());
        continue;
      }
      if (auto cast = dyn_cast<memref::CastOp>(user)) {
        worklist.push_back(cast.getResult());
        continue;
      }
      if (auto store = dyn_cast<memref::StoreOp>(user)) {
        if (store.getValueToStore() == value)
          return false;
        continue;
      }
      if (auto write = dyn_cast<affine::AffineWriteOpInterface>(user)) {
        if (write.getValueToStore() == value)
          return false;
        continue;
      }
      if (isa<memref::LoadOp, affine::AffineReadOpInterface, memref::DeallocOp,
              memref::DimOp>(user))
        continue;
      return false;
    }
  }
  return true;
}

static MemoryRoot getMemoryRoot(Value memref, bool distinctArguments) {
  // Views and casts share their source's memory.
  while (Operation *def = memref.getDefiningOp()) {
    if (auto view = dyn_cast<ViewLikeOpInterface>(def)) {
      memref = view.getViewSource();
      continue;
    }
    if (auto cast = dyn_cast<memref::CastOp>(def)) {
      memref = cast.getSource();
      continue;
    }
    break;
  }
  Operation *def = memref.getDefiningOp();
  if (auto global = dyn_cast_or_null<memref::GetGlobalOp>(def))
    return {MemoryRoot::Kind::Global, Value(), global.getNameAttr().getAttr()};
  MemoryRoot unknown = {MemoryRoot::Kind::Unknown, memref, StringAttr()};
  // An allocation or a noalias argument is exclusive only while no other
  // value refers to its memory. Under `distinctArguments` every argument is
  // taken as marked.
  bool exclusive = false, argument = false;
  if (def) {
    exclusive = hasSingleEffect<MemoryEffects::Allocate>(def, memref);
  } else if (auto arg = dyn_cast<BlockArgument>(memref)) {
    if (auto func =
            dyn_cast<FunctionOpInterface>(arg.getOwner()->getParentOp())) {
      argument = arg.getOwner()->isEntryBlock();
      exclusive =
          argument && (distinctArguments ||
                       func.getArgAttr(arg.getArgNumber(), noAliasAttrName));
    }
  }
  if (!exclusive && !argument)
    return unknown;
  bool confined = isConfined(memref);
  if (!exclusive || !confined) {
    unknown.separableArgument = argument && confined;
    return unknown;
  }
  return {MemoryRoot::Kind::Exclusive, memref, StringAttr()};
}

/// Whether two accesses may touch the same memory, and why; `separable` is
/// set for `MayAlias` when a noalias mark on a function argument would tell
/// the memories apart.
/// The memory root of `memref`, found once per value in `roots`.
static const MemoryRoot &lookupMemoryRoot(llvm::DenseMap<Value, MemoryRoot> &roots,
                                          Value memref, bool distinctArguments) {
  auto it = roots.find(memref);
  if (it == roots.end())
    it = roots.try_emplace(memref, getMemoryRoot(memref, distinctArguments))
             .first;
  return it->second;
}

static AliasKind getAliasKind(const MemoryAccess &a, const MemoryAccess &b,
                              llvm::DenseMap<Value, MemoryRoot> &roots,
                              bool distinctArguments, bool &separable) {
  separable = false;
  if (!a.memref || !b.memref || a.memref == b.memref)
    return AliasKind::SameMemory;
  MemoryRoot rootA = lookupMemoryRoot(roots, a.memref, distinctArguments);
  MemoryRoot rootB = lookupMemoryRoot(roots, b.memref, distinctArguments);
  using Kind = MemoryRoot::Kind;
  if (rootA.kind == Kind::Exclusive || rootB.kind == Kind::Exclusive)
    return rootA.kind == rootB.kind && rootA.value == rootB.value
               ? AliasKind::SameMemory
               : AliasKind::NoAlias;
  if (rootA.kind == Kind::Global && rootB.kind == Kind::Global)
    return rootA.symbol == rootB.symbol ? AliasKind::SameMemory
                                        : AliasKind::NoAlias;
  if (rootA.kind == rootB.kind && rootA.value == rootB.value)
    return AliasKind::SameMemory;
  separable = rootA.separableArgument || rootB.separableArgument;
  return AliasKind::MayAlias;
}

namespace {

/// The affine loop whose iterations the distances count, and its place in
/// the loop nest that the affine analysis numbers.
struct AffineLoopInfo {
  affine::AffineForOp loop;
  /// 1-based depth of `loop` among the affine loops around its body.
  unsigned depth = 0;
  int64_t step = 1;
};

/// What the analysis says about a dependence from `src` (earlier) to `dst`.
struct PairDependence {
  /// A dependence within one iteration (src before dst in program order).
  bool sameIteration = false;
  /// The least distance of a dependence across iterations, if any.
  std::optional<unsigned> carriedDistance;
};

} // namespace

/// Affine dependences of two affine accesses of one memref. Empty when the
/// analysis cannot decide, and the caller falls back to the conservative
/// rule.
static std::optional<PairDependence>
analyzeAffinePair(const MemoryAccess &src, const MemoryAccess &dst,
                  bool srcFirst, const AffineLoopInfo *affineLoop) {
  affine::MemRefAccess srcAccess(src.accessor), dstAccess(dst.accessor);
  PairDependence result;
  if (srcFirst) {
    // The loops that both accesses lie in, all at the same iteration.
    unsigned common =
        affine::getNumCommonSurroundingLoops(*src.accessor, *dst.accessor);
    affine::DependenceResult same =
        affine::checkMemrefAccessDependence(srcAccess, dstAccess, common + 1);
    if (same.value == affine::DependenceResult::Failure)
      return std::nullopt;
    result.sameIteration = affine::hasDependence(same);
  }
  if (!affineLoop)
    return result;
  llvm::SmallVector<affine::DependenceComponent, 2> components;
  affine::DependenceResult carried = affine::checkMemrefAccessDependence(
      srcAccess, dstAccess, affineLoop->depth, nullptr, &components);
  if (carried.value == affine::DependenceResult::Failure ||
      (affine::hasDependence(carried) &&
       (components.size() < affineLoop->depth ||
        components[affineLoop->depth - 1].op != affineLoop->loop)))
    return std::nullopt;
  if (affine::hasDependence(carried)) {
    // The components count induction variable values; an iteration is
    // `step` of them. The least distance is the tightest constraint.
    std::optional<int64_t> lb = components[affineLoop->depth - 1].lb;
    int64_t ivDistance = std::max<int64_t>(lb.value_or(1), 1);
    result.carriedDistance = static_cast<unsigned>(
        (ivDistance + affineLoop->step - 1) / affineLoop->step);
  }
  return result;
}

namespace {

/// A location that an accessor touches, and whether it writes it.
struct LocationUse {
  unsigned location;
  bool writes;
};

/// The memory locations by which the chains of `addMemoryDependences` order
/// the accesses. Two accesses may touch the same memory exactly when they
/// touch a common location here:
///   - location 0 is touched by the accesses of every unknown root (they may
///     alias one another), which also touch every global's location;
///   - one location per exclusive root, and one per global symbol;
///   - an access that may touch any memory touches every location.
/// An access of an unknown root thus touches one location per global
/// besides its own, and one of any memory every location: the chains are
/// linear in the accesses as long as globals and accesses of any memory are
/// few.
class MemoryLocations {
public:
  /// Registers the location of an access of a memref with root `root`.
  void insertOwn(const MemoryRoot &root) {
    unsigned next = size();
    switch (root.kind) {
    case MemoryRoot::Kind::Exclusive:
      exclusive.try_emplace(root.value, next);
      break;
    case MemoryRoot::Kind::Global:
      if (globals.try_emplace(root.symbol, next).second)
        globalLocations.push_back(next);
      break;
    case MemoryRoot::Kind::Unknown:
      break;
    }
  }

  /// Calls `fn` on every location that an access touches: of root `root`,
  /// registered, or of any memory when `root` is null.
  template <typename Fn>
  void forEachTouched(const MemoryRoot *root, Fn fn) const {
    if (!root) {
      for (unsigned location = 0; location < size(); ++location)
        fn(location);
      return;
    }
    switch (root->kind) {
    case MemoryRoot::Kind::Exclusive:
      fn(exclusive.lookup(root->value));
      return;
    case MemoryRoot::Kind::Global:
      fn(globals.lookup(root->symbol));
      return;
    case MemoryRoot::Kind::Unknown:
      fn(0);
      for (unsigned location : globalLocations)
        fn(location);
      return;
    }
  }

  unsigned size() const { return exclusive.size() + globals.size() + 1; }

private:
  llvm::DenseMap<Value, unsigned> exclusive;
  llvm::DenseMap<StringAttr, unsigned> globals;
  /// The locations of `globals`, in registration order.
  llvm::SmallVector<unsigned> globalLocations;
};

} // namespace

/// Sorts `uses` by location and merges the uses of one location.
static void mergeLocationUses(llvm::SmallVectorImpl<LocationUse> &uses) {
  llvm::sort(uses, [](const LocationUse &a, const LocationUse &b) {
    return a.location < b.location;
  });
  unsigned kept = 0;
  for (const LocationUse &use : uses) {
    if (kept > 0 && uses[kept - 1].location == use.location) {
      uses[kept - 1].writes |= use.writes;
      continue;
    }
    uses[kept++] = use;
  }
  uses.resize(kept);
}

void ProblemBuilder::addMemoryDependences(LoopLikeOpInterface loop) {
  // The block's operations that access memory, in program order, with their
  // accesses.
  llvm::SmallVector<std::pair<Operation *, llvm::SmallVector<MemoryAccess>>>
      accessors;
  for (Operation &op : block) {
    llvm::SmallVector<MemoryAccess> accesses;
    collectAccesses(&op, accesses);
    if (!accesses.empty())
      accessors.push_back({&op, std::move(accesses)});
  }

  AffineLoopInfo affineInfo;
  const AffineLoopInfo *affineLoop = nullptr;
  if (loop && cyclic)
    if (auto forOp = dyn_cast<affine::AffineForOp>(loop.getOperation())) {
      // The analysis numbers the loops by the induction variables around an
      // access, outermost first, within the affine scope.
      llvm::SmallVector<Value> ivs;
      affine::getAffineIVs(block.front(), ivs);
      const Value *iv = llvm::find(ivs, forOp.getInductionVar());
      if (iv != ivs.end()) {
        affineInfo.loop = forOp;
        affineInfo.depth = iv - ivs.begin() + 1;
        affineInfo.step = forOp.getStepAsInt();
        affineLoop = &affineInfo;
      }
    }
  bool crossIterations = loop && cyclic;
  // The memory roots of the memrefs accessed, found once each.
  llvm::DenseMap<Value, MemoryRoot> roots;
  // Across the iterations of another kind of loop the analysis knows no
  // induction variable, so the conservative rule decides every pair.
  bool useAffineAnalysis = !crossIterations || affineLoop;
  auto isAffinePair = [&](const MemoryAccess &src, const MemoryAccess &dst) {
    return useAffineAnalysis && src.isAffine && dst.isAffine &&
           src.memref == dst.memref;
  };

  // Adds the dependence that the accesses of accessors `srcIdx` and `dstIdx`
  // demand, if any: the rule for one pair of the block's operations.
  auto addPairDependence = [&](unsigned srcIdx, unsigned dstIdx) {
    const auto &srcEntry = accessors[srcIdx];
    const auto &dstEntry = accessors[dstIdx];
    // An operation's own instances issue in iteration order, which orders
    // a single access; one that holds several accesses (an scf.if that
    // loads and stores) must finish before its next instance starts
    // where they may conflict.
    bool self = srcIdx == dstIdx;
    bool srcFirst = srcIdx < dstIdx;
    // The dependence within the iteration and the least one across, each
    // with the reasons at it (the first pair, and whether all may alias).
    std::optional<GatheredDependence> same, carried;
    auto offer = [](std::optional<GatheredDependence> &kept, unsigned distance,
                    const DependenceReason &reason) {
      bool aliasOnly = reason.alias == AliasKind::MayAlias;
      bool separable = aliasOnly && reason.separable;
      if (!kept || distance < kept->distance) {
        kept = GatheredDependence{distance, reason, aliasOnly, separable};
        return;
      }
      if (distance == kept->distance) {
        kept->aliasOnly &= aliasOnly;
        kept->separable &= separable;
      }
    };
    for (const MemoryAccess &src : srcEntry.second)
      for (const MemoryAccess &dst : dstEntry.second) {
        if ((self && &src == &dst) || (!src.isWrite && !dst.isWrite))
          continue;
        DependenceReason reason{src.accessor, dst.accessor, src.memref,
                                dst.memref};
        reason.alias = getAliasKind(src, dst, roots, options.distinctArguments,
                                    reason.separable);
        if (reason.alias == AliasKind::NoAlias)
          continue;
        std::optional<PairDependence> pair;
        if (isAffinePair(src, dst))
          pair = analyzeAffinePair(src, dst, srcFirst, affineLoop);
        if (!pair) {
          // Conservatively: in program order within an iteration, and
          // from the later access to the earlier one of the next
          // iteration (which, with distance 0 in the other direction,
          // also orders every later iteration).
          pair.emplace();
          pair->sameIteration = srcFirst;
          if (!srcFirst)
            pair->carriedDistance = 1;
        }
        if (pair->sameIteration)
          offer(same, 0, reason);
        if (pair->carriedDistance)
          offer(carried, *pair->carriedDistance, reason);
      }
    // A dependence within the iteration also orders every later one.
    if (same)
      addDependence(srcEntry.first, dstEntry.first, *same);
    else if (carried && crossIterations)
      addDependence(srcEntry.first, dstEntry.first, *carried);
  };

  // Which pairs of accessors to ask, as (source, destination) indices.
  // Asking every pair costs quadratic time and dependences; instead the
  // accesses are ordered per location by chains (see `MemoryLocations`), and
  // only the pairs that a chain joins are asked, so that the dependences
  // inserted imply those of every pair.
  llvm::SmallVector<std::pair<unsigned, unsigned>> pairs;
  unsigned numAccessors = accessors.size();

  // 1. The locations that each accessor touches, and whether it writes them.
  MemoryLocations locations;
  for (const auto &entry : accessors)
    for (const MemoryAccess &access : entry.second)
      if (access.memref)
        locations.insertOwn(lookupMemoryRoot(roots, access.memref,
                                             options.distinctArguments));
  llvm::SmallVector<llvm::SmallVector<LocationUse, 1>> uses(numAccessors);
  // Affine accesses of one memref that MLIR's analysis decides among
  // themselves, per location: (location, memref) -> whether one writes.
  llvm::DenseMap<std::pair<unsigned, Value>, std::pair<unsigned, bool>>
      affineGroups;
  for (auto [idx, entry] : llvm::enumerate(accessors))
    for (const MemoryAccess &access : entry.second) {
      MemoryRoot root = access.memref
                            ? lookupMemoryRoot(roots, access.memref,
                                               options.distinctArguments)
                            : MemoryRoot{MemoryRoot::Kind::Unknown, Value(),
                                         StringAttr()};
      locations.forEachTouched(
          access.memref ? &root : nullptr, [&](unsigned location) {
            uses[idx].push_back({location, access.isWrite});
            if (!access.isAffine || !useAffineAnalysis)
              return;
            auto &group = affineGroups[{location, access.memref}];
            ++group.first;
            group.second |= access.isWrite;
          });
    }
  for (auto &accessorUses : uses)
    mergeLocationUses(accessorUses);
  // A chain may not join two accesses whose pair the analysis decides (it
  // may find no dependence, or one across iterations only): where such pairs
  // exist, every pair of the location is asked, as the analysis asks them.
  llvm::SmallVector<bool> askAllPairs(locations.size(), false);
  for (auto &[key, group] : affineGroups)
    if (group.first >= 2 && group.second)
      askAllPairs[key.first] = true;

  // 2. Chains: per location, every access depends on the last write before
  // it, and a write also on the reads since then. In a loop the block is
  // walked twice, as two iterations (positions from numAccessors on are the
  // second's), so that the last accesses of the first iteration reach the
  // first ones of the second, at distance 1. The chains join every pair of
  // a location in order, through writes, so that the pairs joined imply the
  // rule for every pair: at distance 0 within an iteration, and at most 1
  // from an access to an earlier one of the next.
  struct ChainState {
    std::optional<unsigned> lastWrite;
    llvm::SmallVector<unsigned> readsSince;
  };
  llvm::SmallVector<ChainState> chains(locations.size());
  llvm::SmallVector<llvm::SmallVector<unsigned>> members(locations.size());
  auto join = [&](unsigned srcPos, unsigned dstPos) {
    unsigned srcIdx = srcPos % numAccessors, dstIdx = dstPos % numAccessors;
    // Between two positions of the second iteration the first one asked the
    // same pair already; an accessor's own pair is asked below.
    if (srcIdx == dstIdx || srcPos >= numAccessors)
      return;
    pairs.push_back({srcIdx, dstIdx});
  };
  unsigned numPositions = numAccessors * (crossIterations ? 2 : 1);
  for (unsigned pos = 0; pos < numPositions; ++pos) {
    for (const LocationUse &use : uses[pos % numAccessors]) {
      if (pos < numAccessors)
        members[use.location].push_back(pos);
      if (askAllPairs[use.location])
        continue;
      ChainState &chain = chains[use.location];
      if (chain.lastWrite)
        join(*chain.lastWrite, pos);
      if (!use.writes) {
        chain.readsSince.push_back(pos);
        continue;
      }
      for (unsigned read : chain.readsSince)
        join(read, pos);
      chain.lastWrite = pos;
      chain.readsSince.clear();
    }
  }
  // 3. The locations that the analysis decides, pair by pair.
  for (auto [location, all] : llvm::enumerate(askAllPairs)) {
    if (!all)
      continue;
    for (unsigned src : members[location])
      for (unsigned dst : members[location])
        if (src != dst && (src < dst || crossIterations))
          pairs.push_back({src, dst});
  }
  // 4. An accessor holding several accesses, across iterations.
  if (crossIterations)
    for (auto [idx, entry] : llvm::enumerate(accessors))
      if (entry.second.size() > 1)
        pairs.push_back({idx, idx});

  // In the order in which the rule for every pair would insert them, so that
  // the problem's dependences keep that order.
  llvm::sort(pairs);
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  for (auto [srcIdx, dstIdx] : pairs)
    addPairDependence(srcIdx, dstIdx);
}

void ProblemBuilder::addSinkDependences(Operation *lastOp) {
  // A source of a dependence of distance 0 is no sink; one whose every
  // successor is in a later iteration is.
  llvm::SmallPtrSet<Operation *, 16> nonSinks;
  for (Operation *op : prob.getOperations())
    for (Value operand : op->getOperands())
      if (Operation *def = operand.getDefiningOp())
        if (prob.hasOperation(def))
          nonSinks.insert(def);
  for (auto &[ends, gathered] : dependences)
    if (gathered.distance == 0)
      nonSinks.insert(ends.first);
  for (Operation *op : prob.getOperations())
    if (op != lastOp && !nonSinks.contains(op))
      addDependence(op, lastOp, 0);
}

void ProblemBuilder::insertDependences() {
  for (auto &[ends, gathered] : dependences) {
    morva::scheduling::detail::Dependence dep(ends.first, ends.second);
    // Both ends are operations of the block, so the insertion succeeds.
    bool inserted = succeeded(prob.insertDependence(dep));
    assert(inserted && "auxiliary dependence between registered operations");
    (void)inserted;
    if (gathered.distance > 0)
      cyclic->setDistance(dep, gathered.distance);
    if (notes && gathered.memory) {
      const DependenceReason &reason = *gathered.memory;
      notes->memoryDependences.push_back(
          {ends.first, ends.second, gathered.distance, reason.sourceAccess,
           reason.destinationAccess, reason.sourceMemref,
           reason.destinationMemref, gathered.aliasOnly, gathered.separable});
    }
  }
}

FailureOr<Operation *> ProblemBuilder::build(LoopLikeOpInterface loop) {
  if (block.empty() || !block.mightHaveTerminator()) {
    Operation *owner = loop ? loop.getOperation() : block.getParentOp();
    return owner->emitError(
        "block has no terminator to schedule as the last operation");
  }
  Operation *lastOp = block.getTerminator();

  for (Operation &op : block) {
    prob.insertOperation(&op);
    if (failed(linkOperatorType(&op)))
      return failure();
  }
  addNestedUseDependences();
  if (loop && cyclic)
    addIterArgDependences(loop);
  addMemoryDependences(loop);
  addSinkDependences(lastOp);
  insertDependences();
  return lastOp;
}

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

/// Builds the problem of the body of `loop`, with the facets of `prob` that
/// its class has; fails with an error on the loop when it has not the one
/// region of one block that the builders schedule.
static FailureOr<Operation *>
buildFromLoopBody(Problem &prob, LoopLikeOpInterface loop,
                  const TargetModel &model, const ProblemBuildOptions &options,
                  ProblemBuildNotes *notes, CyclicProblem *cyclic,
                  SharedOperatorsProblem *shared, ChainingProblem *chaining) {
  llvm::SmallVector<Region *> regions = loop.getLoopRegions();
  if (regions.size() != 1 || !regions.front()->hasOneBlock())
    return loop->emitError(
        "unsupported loop: expected one loop region with one block");
  return ProblemBuilder(prob, regions.front()->front(), model, options, notes,
                        cyclic, shared, chaining)
      .build(loop);
}

FailureOr<Operation *> morva::scheduling::buildProblemFromBlock(
    Problem &prob, Block &block, const TargetModel &model,
    const ProblemBuildOptions &options, ProblemBuildNotes *notes) {
  return ProblemBuilder(prob, block, model, options, notes, nullptr, nullptr,
                        nullptr)
      .build(nullptr);
}

FailureOr<Operation *> morva::scheduling::buildProblemFromBlock(
    SharedOperatorsProblem &prob, Block &block, const TargetModel &model,
    const ProblemBuildOptions &options, ProblemBuildNotes *notes) {
  return ProblemBuilder(prob, block, model, options, notes, nullptr, &prob,
                        nullptr)
      .build(nullptr);
}

FailureOr<Operation *> morva::scheduling::buildProblemFromBlock(
    ChainingProblem &prob, Block &block, const TargetModel &model,
    const ProblemBuildOptions &options, ProblemBuildNotes *notes) {
  return ProblemBuilder(prob, block, model, options, notes, nullptr, nullptr,
                        &prob)
      .build(nullptr);
}

FailureOr<Operation *> morva::scheduling::buildProblemFromLoop(
    CyclicProblem &prob, LoopLikeOpInterface loop, const TargetModel &model,
    const ProblemBuildOptions &options, ProblemBuildNotes *notes) {
  return buildFromLoopBody(prob, loop, model, options, notes, &prob, nullptr,
                           nullptr);
}

FailureOr<Operation *> morva::scheduling::buildProblemFromLoop(
    ModuloProblem &prob, LoopLikeOpInterface loop, const TargetModel &model,
    const ProblemBuildOptions &options, ProblemBuildNotes *notes) {
  return buildFromLoopBody(prob, loop, model, options, notes, &prob, &prob,
                           nullptr);
}

FailureOr<Operation *> morva::scheduling::buildProblemFromLoop(
    ChainingCyclicProblem &prob, LoopLikeOpInterface loop,
    const TargetModel &model, const ProblemBuildOptions &options,
    ProblemBuildNotes *notes) {
  return buildFromLoopBody(prob, loop, model, options, notes, &prob, nullptr,
                           &prob);
}

const MemoryDependence *
ProblemBuildNotes::lookupMemoryDependence(Operation *source,
                                          Operation *destination) const {
  for (const MemoryDependence &dep : memoryDependences)
    if (dep.source == source && dep.destination == destination)
      return &dep;
  return nullptr;
}
