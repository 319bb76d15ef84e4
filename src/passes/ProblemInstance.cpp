//===- ProblemInstance.cpp - One problem read from a file ---------------===//

#include "FormatNames.h"
#include "ProblemFormat.h"

#include "mlir/IR/Location.h"
#include "llvm/Support/raw_ostream.h"

using namespace mlir;
using namespace morva::scheduling;

/// Creates the problem of `kind`'s row of the class table.
static ProblemOwner createProblem(ProblemClass kind, Operation *containingOp) {
  // Each row expands to one case that picks the variant alternative by type. This compiles only
  // while no two rows share a TYPE, since std::in_place_type needs the type to occur exactly once
  // in the variant.
  switch (kind) {
#define PROBLEM_CLASS(ENUMERATOR, NAME, TYPE)                                  \
  case ProblemClass::ENUMERATOR:                                               \
    return ProblemOwner(std::in_place_type<std::unique_ptr<TYPE>>,             \
                        std::make_unique<TYPE>(containingOp));
#include "ProblemClasses.def"
  }
  llvm_unreachable("unknown problem class");
}

ProblemInstance::ProblemInstance(ProblemClass kind, Operation *containingOp)
    : containingOp(containingOp), problem(createProblem(kind, containingOp)) {}

// Positions count from 0, so an unnamed operation that comes third in the block is called "op2".
// This name serves display and is not entered in opsByName.
std::string ProblemInstance::getOperationName(Operation *op) const {
  if (auto name = op->getAttrOfType<StringAttr>(names::name))
    return name.getValue().str();
  auto it = positions.find(op);
  return "op" + std::to_string(it == positions.end() ? 0 : it->second);
}

// Gives the name in single quotes, or "at file:line:column" when the location is a plain file
// position. Other kinds of location, such as fused ones, are printed in MLIR's own form.
std::string ProblemInstance::getDisplayName() const {
  if (auto name = containingOp->getAttrOfType<StringAttr>(names::name))
    return ("'" + name.getValue() + "'").str();
  std::string text;
  llvm::raw_string_ostream os(text);
  os << "at ";
  if (auto loc = dyn_cast<FileLineColLoc>(containingOp->getLoc()))
    os << loc.getFilename().getValue() << ":" << loc.getLine() << ":"
       << loc.getColumn();
  else
    os << containingOp->getLoc();
  return os.str();
}
