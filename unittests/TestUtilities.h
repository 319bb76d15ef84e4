//===- TestUtilities.h - Shared fixture of the unit tests -------*- C++ -*-===//
//
// Problems are built over operations parsed from small MLIR snippets in
// generic syntax. Each operation that a test refers to carries a `name`
// attribute, e.g.
//
//   "test.problem"() ({
//     %a = "test.op"() {name = "a"} : () -> i32
//     "test.op"(%a) {name = "b"} : (i32) -> ()
//   }) : () -> ()
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_UNITTESTS_TESTUTILITIES_H
#define SCHEDULING_UNITTESTS_TESTUTILITIES_H

#include "scheduling/Scheduling.h"

#include "mlir/AsmParser/AsmParser.h"
#include "mlir/IR/Builders.h"
#include "mlir/IR/BuiltinOps.h"
#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/MLIRContext.h"
#include "mlir/Parser/Parser.h"

#include "gtest/gtest.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace morva {
namespace scheduling {
namespace test {

/// The value of the `name` attribute of `op`.
inline std::string nameOf(Operation *op) {
  return op->getAttrOfType<mlir::StringAttr>("name").getValue().str();
}

/// The start times that `prob` holds, by operation name; operations without
/// a start time have no entry.
inline std::map<std::string, unsigned> getStartTimes(Problem &prob) {
  std::map<std::string, unsigned> result;
  for (Operation *operation : prob.getOperations())
    if (std::optional<unsigned> time = prob.getStartTime(operation))
      result[nameOf(operation)] = *time;
  return result;
}

/// A problem of `count` operations without operands, named o0, o1, ...
inline std::string makeOperationsIR(unsigned count) {
  std::ostringstream os;
  os << "\"test.problem\"() ({\n";
  for (unsigned i = 0; i < count; ++i)
    os << "  \"test.op\"() {name = \"o" << i << "\"} : () -> ()\n";
  os << "}) : () -> ()\n";
  return os.str();
}

/// The latency given to `linkOperatorTypes` for an operator type that has
/// none.
constexpr int64_t noLatency = -1;

/// Owns a context that allows unregistered dialects, parses snippets, and
/// records every diagnostic emitted while the fixture is alive.
class SchedulingTest : public ::testing::Test {
protected:
  SchedulingTest() {
    context.allowUnregisteredDialects();
    handler.emplace(&context, [this](mlir::Diagnostic &diag) {
      diagnostics.push_back(diag.str());
      diagnosticOps.push_back(diag.getLocation());
    });
  }

  /// Parses `ir` into a module and returns the first operation of its body,
  /// the containing operation of a problem.
  Operation *parse(llvm::StringRef ir) {
    module = mlir::parseSourceString<mlir::ModuleOp>(ir, &context);
    EXPECT_TRUE(module) << "cannot parse:\n" << ir.str();
    if (!module)
      return nullptr;
    return &module->getBody()->front();
  }

  /// The operation with attribute `name = <name>` nested in the module.
  Operation *op(llvm::StringRef name) {
    Operation *found = nullptr;
    module->walk([&](Operation *candidate) {
      if (auto attr = candidate->getAttrOfType<mlir::StringAttr>("name"))
        if (attr.getValue() == name)
          found = candidate;
    });
    EXPECT_TRUE(found) << "no operation named " << name.str();
    return found;
  }

  /// Registers every operation of the containing operation's first block in
  /// block order.
  static void insertAllOperations(Problem &prob) {
    for (Operation &op :
         prob.getContainingOp()->getRegion(0).front().getOperations())
      prob.insertOperation(&op);
  }

  /// Links each listed operation to an operator type of its own name with
  /// the given latency (`noLatency`: the type has no latency).
  void linkOperatorTypes(
      Problem &prob,
      llvm::ArrayRef<std::pair<const char *, int64_t>> latencies) {
    for (auto [name, latency] : latencies) {
      Problem::OperatorType opr = prob.getOrInsertOperatorType(name);
      prob.setLinkedOperatorType(op(name), opr);
      if (latency != noLatency)
        prob.setLatency(opr, static_cast<unsigned>(latency));
    }
  }

  /// Takes the recorded diagnostics, leaving none.
  std::vector<std::string> takeDiagnostics() {
    std::vector<std::string> result;
    result.swap(diagnostics);
    diagnosticOps.clear();
    return result;
  }

  mlir::MLIRContext context;
  mlir::OwningOpRef<mlir::ModuleOp> module;
  std::vector<std::string> diagnostics;
  std::vector<mlir::Location> diagnosticOps;
  std::optional<mlir::ScopedDiagnosticHandler> handler;
};

} // namespace test
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_UNITTESTS_TESTUTILITIES_H
