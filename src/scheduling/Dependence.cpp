//===- Dependence.cpp - Dependences and their enumeration -----------------===//
//
// The identity and hashing of a dependence and the enumeration of the
// dependences that end at one operation. The enumeration of all of them by
// registration index builds the loop model (LoopModel.cpp).
//
//===----------------------------------------------------------------------===//

#include "scheduling/Problems.h"

#include "llvm/ADT/Hashing.h"

#include <cassert>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;
using mlir::failure;
using mlir::FailureOr;
using mlir::success;

//===----------------------------------------------------------------------===//
// Dependence
//===----------------------------------------------------------------------===//

Operation *Dependence::getSource() const {
  // The tag of the second word tells the kinds apart, also when an end is
  // null.
  if (llvm::isa<Operation *>(second))
    return auxSrc;
  if (OpOperand *defUse = getDefUse())
    return defUse->get().getDefiningOp();
  return nullptr;
}

Operation *Dependence::getDestination() const {
  if (llvm::isa<Operation *>(second))
    return getAuxDst();
  if (OpOperand *defUse = getDefUse())
    return defUse->getOwner();
  return nullptr;
}

std::optional<unsigned> Dependence::getSourceIndex() const {
  OpOperand *defUse = getDefUse();
  if (!defUse)
    return std::nullopt;
  // A block argument has no defining operation, hence no result number.
  if (auto result = llvm::dyn_cast<mlir::OpResult>(defUse->get()))
    return result.getResultNumber();
  return std::nullopt;
}

std::optional<unsigned> Dependence::getDestinationIndex() const {
  if (OpOperand *defUse = getDefUse())
    return defUse->getOperandNumber();
  return std::nullopt;
}

Dependence::TupleRepr Dependence::getAsTuple() const {
  return TupleRepr(getSource(), getDestination(), getSourceIndex(),
                   getDestinationIndex());
}

bool Dependence::operator==(const Dependence &other) const {
  // A def-use dependence with an operand is the only kind with a destination
  // index, and two of them have equal identities exactly when they are the
  // same operand (its owner and operand number). This keeps the comparison
  // of the enumeration with its end to a few word compares.
  bool defUse = isDefUse();
  if (defUse != other.isDefUse())
    return false;
  if (defUse)
    return getDefUse() == other.getDefUse();
  // Neither has indices.
  return getSource() == other.getSource() &&
         getDestination() == other.getDestination();
}

//===----------------------------------------------------------------------===//
// DenseMapInfo<Dependence>
//===----------------------------------------------------------------------===//

// The special keys are auxiliary dependences between the special pointer
// keys of LLVM's hash maps, which no operation lives at. The tuple of an
// auxiliary dependence is made of its two words alone, so neither hashing nor
// comparing them dereferences anything.

Dependence llvm::DenseMapInfo<Dependence>::getEmptyKey() {
  Operation *key = DenseMapInfo<Operation *>::getEmptyKey();
  return Dependence(key, key);
}

Dependence llvm::DenseMapInfo<Dependence>::getTombstoneKey() {
  Operation *key = DenseMapInfo<Operation *>::getTombstoneKey();
  return Dependence(key, key);
}

unsigned llvm::DenseMapInfo<Dependence>::getHashValue(const Dependence &val) {
  // Consistent with the identity: a def-use dependence is its operand, any
  // other dependence its two ends (see `Dependence::operator==`).
  if (val.isDefUse())
    return DenseMapInfo<OpOperand *>::getHashValue(val.getDefUse());
  return static_cast<unsigned>(
      llvm::hash_combine(val.getSource(), val.getDestination()));
}

bool llvm::DenseMapInfo<Dependence>::isEqual(const Dependence &lhs,
                                             const Dependence &rhs) {
  return lhs == rhs;
}

//===----------------------------------------------------------------------===//
// DependenceIterator
//===----------------------------------------------------------------------===//

DependenceIterator::DependenceIterator(Problem &problem, Operation *op,
                                       bool end)
    : problem(problem), op(op), operandIdx(0), auxSrcIdx(0), auxSrcs(nullptr),
      dep() {
  if (end || !op)
    return;

  auto it = problem.auxDependences.find(op);
  if (it != problem.auxDependences.end())
    auxSrcs = &it->second;

  findNextDependence();
}

void DependenceIterator::findNextDependence() {
  // 1. Def-use dependences, in operand order, from registered operations.
  while (operandIdx < op->getNumOperands()) {
    OpOperand &operand = op->getOpOperand(operandIdx);
    ++operandIdx;
    Operation *def = operand.get().getDefiningOp();
    if (def && problem.hasOperation(def)) {
      dep = Dependence(&operand);
      return;
    }
  }

  // 2. Auxiliary dependences, in first-insertion order of their sources.
  if (auxSrcs && auxSrcIdx < auxSrcs->size()) {
    dep = Dependence((*auxSrcs)[auxSrcIdx], op);
    ++auxSrcIdx;
    return;
  }

  // 3. The end.
  dep = Dependence();
}
