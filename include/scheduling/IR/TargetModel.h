//===- TargetModel.h - Operator types of a target, by op name ---*- C++ -*-===//
//
// A target model tells the problem builders (ProblemBuilders.h) what an MLIR
// operation costs on the hardware being scheduled for: per operation name
// (e.g. "arith.mulf") a latency, an incoming and an outgoing delay, and the
// resource types that the operation uses; per resource type an optional
// limit. Every operation name of the model becomes one operator type of the
// same name in a built problem.
//
// A model is built in C++ (`setOperator`, `setResource`), taken from the
// built-in default (`getDefault`, the same content as the shipped
// `targets/default.json`), or read from a JSON file of this format:
//
//   {
//     "extends": "default",             // start from the built-in model
//     "resourceTypes": {
//       "memory port": {"limit": 2},    // at most 2 users per time step
//       "divider": {},                  // named, but unlimited
//       "sqrt": {"limit": 1, "occupancy": 6}  // busy 6 steps per user
//     },
//     "operations": {
//       "arith.addi":  {"latency": 1, "incomingDelay": 0.4,
//                       "outgoingDelay": 0.4},
//       "arith.divsi": {"latency": 9, "resources": ["divider"]}
//     }
//   }
//
// Every member is optional. Without "extends" the file is the whole model;
// with `"extends": "default"` it starts from the built-in model, and each of
// its entries adds an operation or a resource type, or replaces the built-in
// entry of that name whole. In an operation entry only "latency" (an integer
// in [0, 2^32)) is required; the delays are numbers that default to 0,
// "resources" is a list of names declared under "resourceTypes" (or, when
// extending, in the built-in model). A limit is an integer in [0, 2^32), an
// occupancy one in [1, 2^32) that defaults to 1.
// Unknown keys and keys given twice in one object are errors, so that a
// misspelt key does not silently fall back to a default. Whether the delays
// suit a chaining problem (non-negative, equal for latency 0) is not the
// model's concern: the problem's own `check()` reports that.
//
// The reader takes JSON as RFC 8259 defines it (no `+1`, `01`, `1.`, comments
// or trailing commas), nested at most `TargetModel::maxNestingDepth` levels.
// It reads in time and memory linear in the text, and never recurses on the
// document's nesting. A fault comes back as a `TargetModelError` that names
// the file, the line and column, and the offending key path, e.g.
//   "t.json:3:35: operations.arith.addi.latency: expected an integer in
//    [0, 2^32)".
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_IR_TARGETMODEL_H
#define SCHEDULING_IR_TARGETMODEL_H

#include "scheduling/Export.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/Error.h"

#include <optional>
#include <string>

namespace morva {
namespace scheduling {

/// A fault in a target model file: where it is and what is wrong. Its text
/// (`llvm::toString`) is "<file>:<line>:<column>: <key path>: <message>";
/// the position is left out for a fault of the file as a whole (one that
/// cannot be read), the key path for a fault at the top level.
class MORVA_EXPORT TargetModelError
    : public llvm::ErrorInfo<TargetModelError> {
public:
  static char ID;

  TargetModelError(std::string fileName, unsigned line, unsigned column,
                   std::string keyPath, std::string message);

  /// The name the file was read under.
  const std::string &getFileName() const { return fileName; }
  /// The 1-based line and byte column of the fault; both 0 for a fault of
  /// the file as a whole.
  unsigned getLine() const { return line; }
  unsigned getColumn() const { return column; }
  /// The keys (and array indices) leading to the fault, as in
  /// "operations.memref.load.resources[0]"; empty at the top level.
  const std::string &getKeyPath() const { return keyPath; }
  /// What is wrong there; never empty.
  const std::string &getMessage() const { return message; }
  /// "<key path>: <message>", or the message alone at the top level: the
  /// text of a diagnostic placed at the file's line and column.
  std::string getDescription() const;

  void log(llvm::raw_ostream &os) const override;
  std::error_code convertToErrorCode() const override;

private:
  std::string fileName;
  unsigned line;
  unsigned column;
  std::string keyPath;
  std::string message;
};

/// What a target model records for one operation name.
struct MORVA_EXPORT OperatorInfo {
  /// Time steps from an operation's start to its result's availability.
  unsigned latency = 0;
  /// The delay that the operation spends in its start time step, in the unit
  /// of the cycle time given to the chaining schedulers.
  float incomingDelay = 0.0f;
  /// The delay after which the result is available, counted from the start
  /// of the time step in which it becomes available.
  float outgoingDelay = 0.0f;
  /// The names of the resource types the operation uses, in this order.
  llvm::SmallVector<std::string, 1> resources;

  bool operator==(const OperatorInfo &other) const;
  bool operator!=(const OperatorInfo &other) const { return !(*this == other); }
};

/// Operator types keyed by operation name, and the resource types they use.
class MORVA_EXPORT TargetModel {
public:
  /// An empty model: every operation is unknown to it.
  TargetModel() = default;

  /// The built-in model of common `arith`, `math` and `memref` (and affine
  /// load/store) operations; docs/target-model.md lists its entries.
  static TargetModel getDefault();

  /// The deepest nesting of objects and arrays that a JSON model may have;
  /// the format itself needs four levels.
  static constexpr unsigned maxNestingDepth = 64;

  /// Reads a model from JSON `text` in the format above. Every failure is a
  /// `TargetModelError` whose file name is `sourceName`.
  static llvm::Expected<TargetModel> parseJSON(llvm::StringRef text,
                                               llvm::StringRef sourceName);

  /// Reads a model from the JSON file at `path`; an unreadable file is a
  /// `TargetModelError` naming it, as are the faults of `parseJSON`.
  static llvm::Expected<TargetModel> readJSONFile(llvm::StringRef path);

  /// Sets or replaces the entry of `opName`. Resource names that the model
  /// does not declare stand for unlimited resource types.
  void setOperator(llvm::StringRef opName, OperatorInfo info);
  /// The entry of `opName`, or null when the model does not know it.
  const OperatorInfo *lookupOperator(llvm::StringRef opName) const;

  /// Declares (or redeclares) resource type `name`, limited to `limit` users
  /// per time step (per slot in a modulo schedule); no limit means unlimited.
  /// Each user holds its unit for `occupancy` steps (at least 1).
  void setResource(llvm::StringRef name, std::optional<unsigned> limit,
                   unsigned occupancy = 1);
  /// Whether resource type `name` is declared.
  bool hasResource(llvm::StringRef name) const;
  /// The limit of resource type `name`; empty when it is undeclared or
  /// unlimited.
  std::optional<unsigned> getResourceLimit(llvm::StringRef name) const;
  /// The occupancy of resource type `name`; 1 when it is undeclared.
  unsigned getResourceOccupancy(llvm::StringRef name) const;

  /// The operation names with an entry, sorted.
  llvm::SmallVector<llvm::StringRef> getOperatorNames() const;
  /// The declared resource type names, sorted.
  llvm::SmallVector<llvm::StringRef> getResourceNames() const;

  /// Same entries and same declared resources with the same limits and
  /// occupancies.
  bool operator==(const TargetModel &other) const;
  bool operator!=(const TargetModel &other) const { return !(*this == other); }

private:
  llvm::StringMap<OperatorInfo> operators;
  /// Declared resource types; an empty optional is an unlimited one.
  llvm::StringMap<std::optional<unsigned>> resources;
  /// The occupancy of the declared resource types whose occupancy is not 1.
  llvm::StringMap<unsigned> occupancies;
};

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_IR_TARGETMODEL_H
