//===- FormatNames.h - Attribute names of the file format -------*- C++ -*-===//
//
// The vocabulary of problem files: the names of the `morva.` attributes and
// where each may stand. Shared by the reader, the solution writer and the
// views.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_PASSES_FORMATNAMES_H
#define SCHEDULING_PASSES_FORMATNAMES_H

#include "llvm/ADT/StringRef.h"
#include "llvm/ADT/StringSwitch.h"

namespace morva {
namespace scheduling {
namespace names {

constexpr llvm::StringLiteral prefix = "morva.";

// On the containing operation.
constexpr llvm::StringLiteral problem = "morva.problem";
constexpr llvm::StringLiteral operatorTypes = "morva.operator_types";
constexpr llvm::StringLiteral resourceTypes = "morva.resource_types";
constexpr llvm::StringLiteral last = "morva.last";
constexpr llvm::StringLiteral ii = "morva.ii";

// On both.
constexpr llvm::StringLiteral name = "morva.name";

// On the operations of a problem.
constexpr llvm::StringLiteral opr = "morva.opr";
constexpr llvm::StringLiteral resources = "morva.resources";
constexpr llvm::StringLiteral distances = "morva.distances";
constexpr llvm::StringLiteral auxDeps = "morva.aux_deps";
constexpr llvm::StringLiteral startTime = "morva.start_time";
constexpr llvm::StringLiteral startTimeInCycle = "morva.start_time_in_cycle";

/// Where an attribute of the format may stand.
enum class Placement { ContainingOp, Operation, Both, Unknown };

/// Where the attribute `attrName` of the format may stand.
inline Placement getPlacement(llvm::StringRef attrName) {
  // One `.Case` per name: the variadic `.Cases` is deprecated from LLVM 22.
  return llvm::StringSwitch<Placement>(attrName)
      .Case(problem, Placement::ContainingOp)
      .Case(operatorTypes, Placement::ContainingOp)
      .Case(resourceTypes, Placement::ContainingOp)
      .Case(last, Placement::ContainingOp)
      .Case(ii, Placement::ContainingOp)
      .Case(name, Placement::Both)
      .Case(opr, Placement::Operation)
      .Case(resources, Placement::Operation)
      .Case(distances, Placement::Operation)
      .Case(auxDeps, Placement::Operation)
      .Case(startTime, Placement::Operation)
      .Case(startTimeInCycle, Placement::Operation)
      .Default(Placement::Unknown);
}

/// Whether `attrName` is in the namespace of the format.
inline bool isFormatAttr(llvm::StringRef attrName) {
  return attrName.starts_with(prefix);
}

} // namespace names
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_PASSES_FORMATNAMES_H
