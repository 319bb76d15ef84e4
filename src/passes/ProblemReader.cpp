//===- ProblemReader.cpp - Reading problems from MLIR files -------------===//
//
// The reader makes two passes over a problem: the containing operation's
// attributes first (class, operator types, resource types), so that the
// operations can refer to those types, then the operations, whose names are
// collected before their other attributes are read, so that an auxiliary
// dependence may name an operation further down the block.
//
//===----------------------------------------------------------------------===//

#include "FormatNames.h"
#include "LoopSchedules.h"
#include "ProblemFormat.h"
#include "ValueReaders.h"

#include "mlir/IR/Diagnostics.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/StringExtras.h"

#include <cmath>

using namespace mlir;
using namespace morva::scheduling;

//===----------------------------------------------------------------------===//
// ProblemReader
//===----------------------------------------------------------------------===//

namespace morva {
namespace scheduling {

/// Fills one `ProblemInstance` from its containing operation. Reports every
/// malformed attribute it meets and goes on reading, so that one run shows
/// all mistakes of a problem.
class ProblemReader {
public:
  // Caches the problem, the containing operation and the class of `instance`, which must outlive
  // the reader. Nothing is read before `read` is called.
  explicit ProblemReader(ProblemInstance &instance)
      : instance(instance), prob(instance.getProblem()),
        containingOp(instance.containingOp), kind(instance.getClass()) {}

  // Meant to be called once per reader: neither `hasFailed` nor the two type maps are ever reset,
  // so a second call would report each declared type as a duplicate.
  LogicalResult read();

private:
  /// Notes the outcome of one step.
  void require(LogicalResult result) {
    // The flag is only ever set, so a later successful step cannot hide an earlier failure.
    if (failed(result))
      hasFailed = true;
  }

  LogicalResult checkPlacement(Operation *op, bool onContainingOp);
  /// Fails, with an error on `op` naming the attribute as `what`, when the
  /// problem's class lacks `trait`.
  LogicalResult checkClass(Operation *op, const llvm::Twine &what,
                           ClassTrait trait);

  /// Reads the type list `attr` of `listName`: an array of dictionaries,
  /// each with a string 'name' that is not yet in `known`. Registers each
  /// such entry's type with `insert`, notes it in `known` and reads its other
  /// keys with `readKey`, which is given the type and its name for messages
  /// ("operator type 'add'"). Goes on after a malformed entry.
  template <typename TypeT>
  LogicalResult
  readTypeList(Attribute attr, llvm::StringRef listName,
               llvm::StringRef typeKind, llvm::StringMap<TypeT> &known,
               llvm::function_ref<TypeT(llvm::StringRef)> insert,
               llvm::function_ref<LogicalResult(TypeT, const std::string &,
                                                NamedAttribute)>
                   readKey);
  LogicalResult readOperatorTypes(Attribute attr);
  LogicalResult readResourceTypes(Attribute attr);
  LogicalResult readNames(Block &block);
  LogicalResult readOperation(Operation *op);
  LogicalResult readResources(Operation *op, Attribute attr);
  LogicalResult readDistances(Operation *op, Attribute attr);
  LogicalResult readAuxDeps(Operation *op, Attribute attr);
  // Resolves a name through `instance.opsByName`, so it works only after `readNames` has run. The
  // error goes on `op`, the operation holding the reference, and `what` says which attribute it
  // came from.
  FailureOr<Operation *> lookUpOperation(Operation *op, llvm::StringRef name,
                                         const llvm::Twine &what);

  ProblemInstance &instance;
  Problem &prob;
  Operation *containingOp;
  ProblemClass kind;
  // The types declared on the containing operation, by name. References from operations are looked
  // up here instead of with `getOrInsertOperatorType`, so that an undeclared name is an error and
  // does not create a new type.
  llvm::StringMap<Problem::OperatorType> operatorTypes;
  llvm::StringMap<Problem::ResourceType> resourceTypes;
  bool hasFailed = false;
};

} // namespace scheduling
} // namespace morva

// Checks only the names of the attributes, not their values. Every misplaced or unknown one gets
// its own error, because the loop goes on after a mistake.
LogicalResult ProblemReader::checkPlacement(Operation *op,
                                            bool onContainingOp) {
  bool ok = true;
  for (NamedAttribute attr : op->getAttrs()) {
    llvm::StringRef attrName = attr.getName().getValue();
    // Attributes that do not belong to the format may sit on the same operation and are left
    // alone.
    if (!names::isFormatAttr(attrName))
      continue;
    switch (names::getPlacement(attrName)) {
    case names::Placement::Both:
      break;
    case names::Placement::ContainingOp:
      if (!onContainingOp) {
        op->emitError() << "'" << attrName
                        << "' belongs on the problem operation, not on one "
                           "of its operations";
        ok = false;
      }
      break;
    case names::Placement::Operation:
      if (onContainingOp) {
        op->emitError() << "'" << attrName
                        << "' belongs on an operation of the problem, not "
                           "on the problem operation";
        ok = false;
      }
      break;
    // The name passed `isFormatAttr` but has no known placement, so it is reported on either kind
    // of operation.
    case names::Placement::Unknown:
      op->emitError() << "unknown attribute '" << attrName << "'";
      ok = false;
      break;
    }
  }
  return success(ok);
}

LogicalResult ProblemReader::checkClass(Operation *op, const llvm::Twine &what,
                                        ClassTrait trait) {
  if (hasTrait(kind, trait))
    return success();
  // The diagnostic converts to a failure, so this one statement both reports the error and returns
  // it.
  return op->emitError() << what << " needs " << describeClassesWith(trait)
                         << ", not '" << getProblemClassName(kind) << "'";
}

// Most mistakes are collected through `hasFailed` and reading goes on. Only a wrong region
// structure returns at once, because the later steps rely on there being one region with at most
// one block.
LogicalResult ProblemReader::read() {
  // 1. The containing operation.
  require(checkPlacement(containingOp, /*onContainingOp=*/true));

  if (containingOp->getNumRegions() != 1)
    return containingOp->emitError()
           << "a problem operation must have exactly one region, found "
           << containingOp->getNumRegions();
  Region &region = containingOp->getRegion(0);
  // An empty region is accepted as a problem without operations. It has to be tested first, since
  // `hasOneBlock` is false for a region with no blocks.
  if (!region.empty() && !region.hasOneBlock())
    return containingOp->emitError()
           << "the region of a problem operation must have at most one "
              "block, found "
           << llvm::range_size(region.getBlocks());

  // Only the type of the value is checked here and the string is not stored; `describeInstance`
  // reads the attribute again from the operation.
  if (Attribute attr = containingOp->getAttr(names::name))
    require(readString(containingOp, attr, "'morva.name'"));
  if (Attribute attr = containingOp->getAttr(names::operatorTypes))
    require(readOperatorTypes(attr));
  // The class is checked before the list is read because `readResourceTypes` uses its
  // `SharedOperatorsProblem` pointer without testing it.
  if (Attribute attr = containingOp->getAttr(names::resourceTypes)) {
    if (succeeded(checkClass(containingOp, "'morva.resource_types'",
                             ClassTrait::Resources)))
      require(readResourceTypes(attr));
    else
      hasFailed = true;
  }

  // 2. The operations: register them, collect names, read their attributes.
  if (!region.empty()) {
    Block &block = region.front();
    // Every operation is registered before any of their attributes is read, because
    // `readDistances` asks `hasOperation` and `readAuxDeps` inserts dependences between operations
    // anywhere in the block. Positions follow block order from 0, so the third operation gets 2.
    unsigned position = 0;
    for (Operation &op : block) {
      prob.insertOperation(&op);
      instance.positions[&op] = position++;
    }
    // All names must be in `opsByName` before the loop below, which resolves auxiliary dependences
    // by name.
    require(readNames(block));
    for (Operation &op : block)
      require(readOperation(&op));
    // The last operation of the block is the default; a valid 'morva.last' replaces it below. With
    // no operations, `lastOp` is left as it was.
    if (!block.empty())
      instance.lastOp = &block.back();
  }

  // 3. The problem's references and solution, which need the operations.
  if (Attribute attr = containingOp->getAttr(names::last)) {
    FailureOr<llvm::StringRef> name =
        readString(containingOp, attr, "'morva.last'");
    // The lookup runs only when the name could be read, so a malformed value gives one error
    // instead of two and a failed result is never dereferenced. In a problem without operations
    // every name fails the lookup.
    FailureOr<Operation *> op =
        failed(name) ? FailureOr<Operation *>(failure())
                     : lookUpOperation(containingOp, *name, "'morva.last'");
    if (succeeded(op))
      instance.lastOp = *op;
    else
      hasFailed = true;
  }
  // The class check guards the `getAs<CyclicProblem>` call below, whose result is dereferenced
  // directly.
  if (Attribute attr = containingOp->getAttr(names::ii)) {
    if (failed(checkClass(containingOp, "'morva.ii'", ClassTrait::Cyclic))) {
      hasFailed = true;
    } else {
      FailureOr<unsigned> ii = readUnsigned(containingOp, attr, "'morva.ii'");
      if (succeeded(ii))
        instance.getAs<CyclicProblem>()->setInitiationInterval(*ii);
      else
        hasFailed = true;
    }
  }
  // `failure(true)` is a failure and `failure(false)` a success, so the result reflects every step
  // noted so far.
  return failure(hasFailed);
}

// The shared loop behind `readOperatorTypes` and `readResourceTypes`, which differ only in how a
// type is created and which keys it takes. A malformed list fails as a whole, while a malformed
// entry is reported and skipped.
template <typename TypeT>
LogicalResult ProblemReader::readTypeList(
    Attribute attr, llvm::StringRef listName, llvm::StringRef typeKind,
    llvm::StringMap<TypeT> &known,
    llvm::function_ref<TypeT(llvm::StringRef)> insert,
    llvm::function_ref<LogicalResult(TypeT, const std::string &,
                                     NamedAttribute)>
        readKey) {
  std::string list = ("'" + listName + "'").str();
  FailureOr<ArrayAttr> array = readArray(containingOp, attr, list);
  if (failed(array))
    return failure();

  bool ok = true;
  for (auto [index, entry] : llvm::enumerate(*array)) {
    auto dict = dyn_cast<DictionaryAttr>(entry);
    if (!dict) {
      containingOp->emitError() << list << " entry #" << index
                                << " must be a dictionary, got " << entry;
      ok = false;
      continue;
    }
    Attribute nameAttr = dict.get("name");
    if (!nameAttr) {
      containingOp->emitError()
          << list << " entry #" << index << " has no 'name'";
      ok = false;
      continue;
    }
    FailureOr<llvm::StringRef> name =
        readString(containingOp, nameAttr,
                   "'name' of " + list + " entry #" + llvm::Twine(index));
    if (failed(name)) {
      ok = false;
      continue;
    }
    // Tested before `insert` and before the keys are read, so a duplicate cannot overwrite the
    // first entry. If 'add' is listed with latency 1 and again with latency 3, the second entry is
    // reported and the latency stays 1.
    if (known.count(*name)) {
      containingOp->emitError()
          << "duplicate " << typeKind << " '" << *name << "'";
      ok = false;
      continue;
    }
    // The type is noted before its other keys are read. Even if one of those is malformed,
    // operations that name the type still find it and do not add misleading errors about an
    // unknown type.
    TypeT type = insert(*name);
    known[*name] = type;

    std::string owner = (typeKind + " '" + *name + "'").str();
    // The loop does not stop at a failing key, so all bad keys of an entry are reported. 'name' is
    // skipped because it was handled above.
    for (NamedAttribute key : dict)
      if (key.getName().getValue() != "name" &&
          failed(readKey(type, owner, key)))
        ok = false;
  }
  return success(ok);
}

LogicalResult ProblemReader::readOperatorTypes(Attribute attr) {
  // Null when the problem has no chaining. The setters below are reached only after `checkClass`,
  // and the error for an unknown key uses the pointer to list just the keys this class accepts.
  auto *chaining = instance.getAs<ChainingProblem>();
  auto insert = [&](llvm::StringRef name) {
    return prob.getOrInsertOperatorType(name);
  };
  // Handles one key at a time, so a key that is absent from the dictionary sets nothing on the
  // type.
  auto readKey = [&](Problem::OperatorType opr, const std::string &owner,
                     NamedAttribute key) -> LogicalResult {
    llvm::StringRef keyName = key.getName().getValue();
    std::string what = ("'" + keyName + "' of " + owner).str();
    if (keyName == "latency") {
      FailureOr<unsigned> latency =
          readUnsigned(containingOp, key.getValue(), what);
      if (failed(latency))
        return failure();
      prob.setLatency(opr, *latency);
      return success();
    }
    if (keyName == "incoming_delay" || keyName == "outgoing_delay") {
      // Without this check `chaining` could be null at the setters. The error names the delay key
      // and its operator type through `what`.
      if (failed(checkClass(containingOp, what, ClassTrait::Chaining)))
        return failure();
      FailureOr<float> delay = readFloat(containingOp, key.getValue(), what);
      if (failed(delay))
        return failure();
      if (keyName == "incoming_delay")
        chaining->setIncomingDelay(opr, *delay);
      else
        chaining->setOutgoingDelay(opr, *delay);
      return success();
    }
    return containingOp->emitError()
           << owner << " has unknown key '" << keyName << "'; expected "
           << (chaining
                   ? "'name', 'latency', 'incoming_delay' or 'outgoing_delay'"
                   : "'name' or 'latency'");
  };
  return readTypeList<Problem::OperatorType>(attr, names::operatorTypes,
                                             "operator type", operatorTypes,
                                             insert, readKey);
}

LogicalResult ProblemReader::readResourceTypes(Attribute attr) {
  // Used below without a null test: `read` calls this method only once the class is known to have
  // the resources trait.
  auto *shared = instance.getAs<SharedOperatorsProblem>();
  auto insert = [&](llvm::StringRef name) {
    return prob.getOrInsertResourceType(name);
  };
  auto readKey = [&](Problem::ResourceType rsrc, const std::string &owner,
                     NamedAttribute key) -> LogicalResult {
    llvm::StringRef keyName = key.getName().getValue();
    if (keyName == "limit") {
      FailureOr<unsigned> limit =
          readUnsigned(containingOp, key.getValue(), "'limit' of " + owner);
      if (failed(limit))
        return failure();
      shared->setLimit(rsrc, *limit);
      return success();
    }
    if (keyName == "occupancy") {
      FailureOr<unsigned> occupancy = readUnsigned(
          containingOp, key.getValue(), "'occupancy' of " + owner);
      if (failed(occupancy))
        return failure();
      shared->setOccupancy(rsrc, *occupancy);
      return success();
    }
    return containingOp->emitError()
           << owner << " has unknown key '" << keyName
           << "'; expected 'name', 'limit' or 'occupancy'";
  };
  return readTypeList<Problem::ResourceType>(attr, names::resourceTypes,
                                             "resource type", resourceTypes,
                                             insert, readKey);
}

// Operations without a name are fine; they just cannot be referred to by 'morva.last' or
// 'morva.aux_deps'.
LogicalResult ProblemReader::readNames(Block &block) {
  bool ok = true;
  for (Operation &op : block) {
    Attribute attr = op.getAttr(names::name);
    if (!attr)
      continue;
    FailureOr<llvm::StringRef> name = readString(&op, attr, "'morva.name'");
    if (failed(name)) {
      ok = false;
      continue;
    }
    if (name->empty()) {
      op.emitError() << "'morva.name' must not be empty";
      ok = false;
      continue;
    }
    // `try_emplace` keeps the existing entry, so after a duplicate is reported, references to that
    // name still resolve to the first operation that carries it.
    auto [it, inserted] = instance.opsByName.try_emplace(*name, &op);
    if (!inserted) {
      op.emitError() << "duplicate operation name '" << *name << "'"
                     << "; names must be unique within a problem";
      ok = false;
    }
  }
  return success(ok);
}

FailureOr<Operation *> ProblemReader::lookUpOperation(Operation *op,
                                                      llvm::StringRef name,
                                                      const llvm::Twine &what) {
  auto it = instance.opsByName.find(name);
  if (it == instance.opsByName.end()) {
    op->emitError() << what << " names no operation of the problem: '" << name
                    << "'";
    return failure();
  }
  return it->second;
}

LogicalResult ProblemReader::readOperation(Operation *op) {
  // Returns before `checkPlacement`, which would judge the attributes of the nested problem as
  // those of an ordinary operation. `readProblems` skips such an operation silently and relies on
  // this error.
  if (op->hasAttr(names::problem))
    return op->emitError()
           << "a problem operation cannot be an operation of another problem";

  // A misplaced attribute does not end the reading; the attributes handled below are still
  // checked, so their errors appear in the same run.
  bool ok = succeeded(checkPlacement(op, /*onContainingOp=*/false));

  // The type must have been declared on the containing operation. The iterator from the `else if`
  // is still in scope in the last branch, which links the type it found.
  if (Attribute attr = op->getAttr(names::opr)) {
    FailureOr<llvm::StringRef> name = readString(op, attr, "'morva.opr'");
    if (failed(name)) {
      ok = false;
    } else if (auto it = operatorTypes.find(*name); it == operatorTypes.end()) {
      op->emitError() << "'morva.opr' names unknown operator type '" << *name
                      << "'";
      ok = false;
    } else {
      prob.setLinkedOperatorType(op, it->second);
    }
  }

  if (Attribute attr = op->getAttr(names::resources)) {
    // The `||` stops at a failed class check, so `readResources` does not run for a class without
    // resources and only one error is given.
    if (failed(checkClass(op, "'morva.resources'", ClassTrait::Resources)) ||
        failed(readResources(op, attr)))
      ok = false;
  }

  if (Attribute attr = op->getAttr(names::distances)) {
    // The order matters: `readDistances` dereferences its `CyclicProblem` pointer, which is valid
    // only once the class check has passed.
    if (failed(checkClass(op, "'morva.distances'", ClassTrait::Cyclic)) ||
        failed(readDistances(op, attr)))
      ok = false;
  }

  // Unlike the attributes above, this one has no class check, as auxiliary dependences are
  // accepted in every class. Only their 'distance' key needs a cyclic one, which `readAuxDeps`
  // checks itself.
  if (Attribute attr = op->getAttr(names::auxDeps))
    if (failed(readAuxDeps(op, attr)))
      ok = false;

  // Given start times go straight into the problem, whatever its class. They are not compared here
  // with latencies or dependences.
  if (Attribute attr = op->getAttr(names::startTime)) {
    FailureOr<unsigned> time = readUnsigned(op, attr, "'morva.start_time'");
    if (succeeded(time))
      prob.setStartTime(op, *time);
    else
      ok = false;
  }

  if (Attribute attr = op->getAttr(names::startTimeInCycle)) {
    if (failed(checkClass(op, "'morva.start_time_in_cycle'",
                          ClassTrait::Chaining))) {
      ok = false;
    } else {
      FailureOr<float> time =
          readFloat(op, attr, "'morva.start_time_in_cycle'");
      if (failed(time)) {
        ok = false;
      } else if (!std::isfinite(*time)) {
        // No scheduler writes such a time, and the solution check, which
        // only asks for a non-negative one, would let +inf through.
        op->emitError() << "'morva.start_time_in_cycle' must be finite, got "
                        << attr;
        ok = false;
      } else {
        instance.getAs<ChainingProblem>()->setStartTimeInCycle(op, *time);
      }
    }
  }
  return success(ok);
}

LogicalResult ProblemReader::readResources(Operation *op, Attribute attr) {
  FailureOr<ArrayAttr> array = readArray(op, attr, "'morva.resources'");
  if (failed(array))
    return failure();
  // Collected locally first, so that a list with a bad entry links nothing. A name that appears
  // twice is pushed twice, not reported.
  llvm::SmallVector<Problem::ResourceType> types;
  bool ok = true;
  for (auto [index, entry] : llvm::enumerate(*array)) {
    FailureOr<llvm::StringRef> name =
        readString(op, entry, "'morva.resources' entry #" + llvm::Twine(index));
    if (failed(name)) {
      ok = false;
      continue;
    }
    auto it = resourceTypes.find(*name);
    if (it == resourceTypes.end()) {
      op->emitError() << "'morva.resources' names unknown resource type '"
                      << *name << "'";
      ok = false;
      continue;
    }
    types.push_back(it->second);
  }
  // For a list such as ["mem", "bus"] where only 'mem' is declared, 'bus' is reported and 'mem' is
  // not linked either.
  if (ok)
    prob.setLinkedResourceTypes(op, std::move(types));
  return success(ok);
}

LogicalResult ProblemReader::readDistances(Operation *op, Attribute attr) {
  FailureOr<ArrayAttr> array = readArray(op, attr, "'morva.distances'");
  if (failed(array))
    return failure();
  // Entries match operands by index, so the sizes must agree before the loop passes `index` to
  // `getOpOperand`. An operation with three operands needs three entries, even if some are 0.
  if (array->size() != op->getNumOperands())
    return op->emitError() << "'morva.distances' must have one entry per "
                              "operand ("
                           << op->getNumOperands() << "), got "
                           << array->size();

  auto *cyclic = instance.getAs<CyclicProblem>();
  bool ok = true;
  for (auto [index, entry] : llvm::enumerate(*array)) {
    FailureOr<unsigned> distance = readUnsigned(
        op, entry, "'morva.distances' entry #" + llvm::Twine(index));
    if (failed(distance)) {
      ok = false;
      continue;
    }
    OpOperand &operand = op->getOpOperand(index);
    Operation *def = operand.get().getDefiningOp();
    // A block argument has no defining operation, and a value from outside the problem has one
    // that is not registered. With entries [0, 2] on operands of which the first is a block
    // argument, the 0 is skipped and the 2 is set; [1, 2] is an error.
    if (!def || !prob.hasOperation(def)) {
      // No dependence exists for such an operand, so a distance would be
      // silently lost; 0 is the neutral entry that keeps the array aligned.
      if (*distance != 0) {
        op->emitError() << "'morva.distances' entry #" << index
                        << " has no effect: operand #" << index
                        << " is not defined by an operation of the problem";
        ok = false;
      }
      continue;
    }
    cyclic->setDistance(detail::Dependence(&operand), *distance);
  }
  return success(ok);
}

// An entry is either a name or a dictionary. In ["a", {from = "b", distance = 1}] the first adds a
// dependence from 'a' with no distance set, the second one from 'b' with distance 1.
LogicalResult ProblemReader::readAuxDeps(Operation *op, Attribute attr) {
  FailureOr<ArrayAttr> array = readArray(op, attr, "'morva.aux_deps'");
  if (failed(array))
    return failure();

  // May be null here, since any class can have auxiliary dependences. It is dereferenced only when
  // `distance` has a value, which requires a passed check for the cyclic trait.
  auto *cyclic = instance.getAs<CyclicProblem>();
  llvm::SmallPtrSet<Operation *, 4> sources;
  bool ok = true;
  for (auto [index, entry] : llvm::enumerate(*array)) {
    std::string what = "'morva.aux_deps' entry #" + std::to_string(index);
    // For a plain name the entry itself is the source and `distanceAttr` stays null; a dictionary
    // replaces both.
    Attribute fromAttr = entry;
    Attribute distanceAttr;
    if (auto dict = dyn_cast<DictionaryAttr>(entry)) {
      fromAttr = dict.get("from");
      distanceAttr = dict.get("distance");
      // Unknown keys and a missing 'from' are all reported before the entry is skipped, so one run
      // shows every wrong key.
      bool keysOk = true;
      for (NamedAttribute key : dict) {
        llvm::StringRef keyName = key.getName().getValue();
        if (keyName != "from" && keyName != "distance") {
          op->emitError() << what << " has unknown key '" << keyName
                          << "'; expected 'from' or 'distance'";
          keysOk = false;
        }
      }
      if (!fromAttr) {
        op->emitError() << what << " has no 'from'";
        keysOk = false;
      }
      if (!keysOk) {
        ok = false;
        continue;
      }
    } else if (!isa<StringAttr>(entry)) {
      op->emitError() << what
                      << " must be an operation name or a dictionary with "
                         "'from' and 'distance', got "
                      << entry;
      ok = false;
      continue;
    }

    FailureOr<llvm::StringRef> fromName =
        readString(op, fromAttr, "'from' of " + what);
    if (failed(fromName)) {
      ok = false;
      continue;
    }
    FailureOr<Operation *> source = lookUpOperation(op, *fromName, what);
    if (failed(source)) {
      ok = false;
      continue;
    }
    // Compares operations, not the form of the entries: "a" followed by {from = "a", distance = 2}
    // is a duplicate. The source is recorded before its distance is read, so a repeat is reported
    // even if the first entry had a bad distance.
    if (!sources.insert(*source).second) {
      op->emitError() << "duplicate auxiliary dependence from '" << *fromName
                      << "'";
      ok = false;
      continue;
    }

    // Stays empty when no distance is given, which leaves the property unset instead of setting it
    // to 0. A bad distance skips the entry before the dependence is inserted.
    std::optional<unsigned> distance;
    if (distanceAttr) {
      if (failed(checkClass(op, "'distance' of " + what, ClassTrait::Cyclic))) {
        ok = false;
        continue;
      }
      FailureOr<unsigned> value =
          readUnsigned(op, distanceAttr, "'distance' of " + what);
      if (failed(value)) {
        ok = false;
        continue;
      }
      distance = *value;
    }

    detail::Dependence dep(*source, op);
    // Both ends are registered operations, so the insertion cannot fail.
    (void)prob.insertDependence(dep);
    if (distance)
      cyclic->setDistance(dep, *distance);
  }
  return success(ok);
}

//===----------------------------------------------------------------------===//
// readProblems
//===----------------------------------------------------------------------===//

static bool isProblemOp(Operation *op) {
  // Accepts null because callers pass `getParentOp()`, which is null for a top-level operation.
  return op && op->hasAttr(names::problem);
}

static bool hasFormatAttr(Operation *op) {
  return llvm::any_of(op->getAttrs(), [](NamedAttribute attr) {
    return names::isFormatAttr(attr.getName().getValue());
  });
}

// Appends each problem that was read without errors to `problems` and goes on after a bad one. On
// failure the vector may therefore still hold the good problems, so callers must look at the
// result.
LogicalResult morva::scheduling::readProblems(
    Operation *root, std::vector<std::unique_ptr<ProblemInstance>> &problems) {
  bool ok = true;
  // The callback returns nothing, so the walk cannot be cut short: each `return` inside only moves
  // on to the next operation, and nested operations are still visited.
  root->walk<WalkOrder::PreOrder>([&](Operation *op) {
    if (isProblemOp(op)) {
      // A problem inside another problem's block is reported by the reader
      // of the outer problem.
      if (isProblemOp(op->getParentOp()))
        return;
      // Finds an outer problem further up, such as one around a loop that contains `op`. The outer
      // reader looks only at the operations directly in its block and would not report this.
      for (Operation *parent = op->getParentOp(); parent;
           parent = parent->getParentOp()) {
        if (isProblemOp(parent)) {
          op->emitError() << "a problem operation cannot be nested inside "
                             "another problem";
          ok = false;
          return;
        }
      }

      Attribute classAttr = op->getAttr(names::problem);
      // Null when the attribute is not a string, so a wrong type and an unknown class name both
      // end in the error below.
      auto className = dyn_cast<StringAttr>(classAttr);
      std::optional<ProblemClass> kind =
          className ? parseProblemClass(className.getValue()) : std::nullopt;
      if (!kind) {
        op->emitError() << "'morva.problem' must be one of "
                        << listProblemClasses() << ", got " << classAttr;
        ok = false;
        return;
      }

      auto instance = std::make_unique<ProblemInstance>(*kind, op);
      // On failure the half-filled instance is destroyed with its `unique_ptr` and never reaches
      // `problems`.
      if (failed(ProblemReader(*instance).read())) {
        ok = false;
        return;
      }
      problems.push_back(std::move(instance));
      return;
    }

    // Operations of a problem are read with their problem.
    if (isProblemOp(op->getParentOp()))
      return;
    // This also covers operations deeper inside a problem, in a region of one of its operations,
    // because only the direct children of a problem operation are read with it.
    if (hasFormatAttr(op)) {
      for (NamedAttribute attr : op->getAttrs()) {
        llvm::StringRef attrName = attr.getName().getValue();
        // A loop's schedule is read by the passes on loops.
        if (!names::isFormatAttr(attrName) || isLoopScheduleAttr(op, attrName))
          continue;
        // An unknown name is wrong anywhere, not only out of place.
        if (names::getPlacement(attrName) == names::Placement::Unknown)
          op->emitError() << "unknown attribute '" << attrName << "'";
        else
          op->emitError() << "'" << attrName
                          << "' is only valid on a problem operation (with "
                             "'morva.problem') or on the operations in its "
                             "region";
        ok = false;
        // One error per operation is enough here; attributes of a loop schedule were passed over
        // with `continue` and do not count.
        break;
      }
    }
  });
  return success(ok);
}
