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
#include "llvm/ADT/STLExtras.h"

#include "gtest/gtest.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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

/// The operation an operand names: its index, or the index of an (index,
/// distance) pair.
inline unsigned getOperandSource(unsigned index) { return index; }
inline unsigned
getOperandSource(const std::pair<unsigned, unsigned> &indexAndDistance) {
  return indexAndDistance.first;
}

/// A problem of one operation per element of `ops`, named o0, o1, ... and
/// with one i32 result each, where operation i uses the results of the
/// operations `ops[i].operands` (indices, or (index, distance) pairs; all
/// before it in block order unless the distance is set).
template <typename OpT>
inline std::string makeDefUseIR(const std::vector<OpT> &ops) {
  std::string ir = "\"test.problem\"() ({\n";
  for (unsigned i = 0; i < ops.size(); ++i) {
    ir += "  %v" + std::to_string(i) + " = \"test.op\"(";
    for (unsigned k = 0; k < ops[i].operands.size(); ++k)
      ir += (k ? ", %v" : "%v") +
            std::to_string(getOperandSource(ops[i].operands[k]));
    ir += ") {name = \"o" + std::to_string(i) + "\"} : (";
    for (unsigned k = 0; k < ops[i].operands.size(); ++k)
      ir += k ? ", i32" : "i32";
    ir += ") -> i32\n";
  }
  return ir + "}) : () -> ()\n";
}

/// The latency given to `linkOperatorTypes` for an operator type that has
/// none.
constexpr int64_t noLatency = -1;

/// An operation of a modulo test problem: its operator type (none when
/// empty) and its resource types.
struct ModuloOpDef {
  std::string name;
  std::string opr;
  std::vector<std::string> resources = {};
};

/// An auxiliary dependence of a modulo test problem, with a distance when
/// given.
struct ModuloDepDef {
  std::string src;
  std::string dst;
  std::optional<unsigned> distance = std::nullopt;
};

/// A modulo problem over operations without operands, registered in the
/// order given; every dependence is auxiliary. An operator type of latency
/// `noLatency` is registered without one, a resource type of limit
/// `std::nullopt` without a limit.
struct ModuloProblemDef {
  std::vector<std::pair<std::string, int64_t>> latencies;
  std::vector<std::pair<std::string, std::optional<unsigned>>> limits;
  std::vector<ModuloOpDef> ops;
  std::vector<ModuloDepDef> deps = {};
  std::string lastOp = "z";
};

/// Checks a modulo schedule from first principles: an II of at least 1,
/// every dependence held with its distance, and no slot modulo the II
/// holding more users of a resource type than its limit. Computes in 64
/// bits, so that it also sees what a 32-bit overflow would hide.
inline void expectValidModuloSchedule(ModuloProblem &prob) {
  std::optional<unsigned> ii = prob.getInitiationInterval();
  ASSERT_TRUE(ii.has_value());
  ASSERT_GE(*ii, 1u);
  for (Operation *dst : prob.getOperations()) {
    ASSERT_TRUE(prob.getStartTime(dst).has_value());
    for (detail::Dependence dep : prob.getDependences(dst)) {
      Operation *src = dep.getSource();
      uint64_t ready = uint64_t(*prob.getStartTime(src)) +
                       *prob.getLatency(*prob.getLinkedOperatorType(src));
      uint64_t start = uint64_t(*prob.getStartTime(dst)) +
                       uint64_t(prob.getDistance(dep).value_or(0)) * *ii;
      EXPECT_LE(ready, start) << "dependence violated";
    }
  }
  for (Problem::ResourceType rsrc : prob.getResourceTypes()) {
    std::optional<unsigned> limit = prob.getLimit(rsrc);
    if (!limit)
      continue;
    std::map<unsigned, unsigned> users;
    for (Operation *operation : prob.getOperations()) {
      auto types = prob.getLinkedResourceTypes(operation);
      if (types && llvm::is_contained(*types, rsrc))
        ++users[*prob.getStartTime(operation) % *ii];
    }
    for (auto [slot, count] : users)
      EXPECT_LE(count, *limit) << "slot " << slot << " oversubscribed";
  }
}

/// A note of a diagnostic: the name of the operation at its location (empty
/// when no named operation is there, as for the containing operation) and
/// its text.
using Note = std::pair<std::string, std::string>;

/// Owns a context that allows unregistered dialects, parses snippets, and
/// records every diagnostic emitted while the fixture is alive, with its
/// notes.
class SchedulingTest : public ::testing::Test {
protected:
  SchedulingTest() {
    context.allowUnregisteredDialects();
    // The notes recorded are those that the library attaches.
    context.printOpOnDiagnostic(false);
    handler.emplace(&context, [this](mlir::Diagnostic &diag) {
      diagnostics.push_back(diag.str());
      diagnosticOps.push_back(diag.getLocation());
      std::vector<Note> notes;
      for (mlir::Diagnostic &note : diag.getNotes())
        notes.emplace_back(nameAt(note.getLocation()), note.str());
      diagnosticNotes.push_back(std::move(notes));
    });
  }

  /// The name of the named operation at `loc`, or "" when there is none.
  std::string nameAt(mlir::Location loc) {
    std::string name;
    if (module)
      module->walk([&](Operation *candidate) {
        if (candidate->getLoc() == loc && candidate->hasAttr("name"))
          name = nameOf(candidate);
      });
    return name;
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
    mlir::Region &region = prob.getContainingOp()->getRegion(0);
    if (region.empty())
      return;
    for (Operation &op : region.front().getOperations())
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

  /// Parses one operation per element of `def.ops` plus one named "outside"
  /// that is never registered, and builds the problem.
  std::unique_ptr<ModuloProblem>
  buildModuloProblem(const ModuloProblemDef &def) {
    std::string ir = "\"test.problem\"() ({\n";
    for (const ModuloOpDef &o : def.ops)
      ir += "  \"test.op\"() {name = \"" + o.name + "\"} : () -> ()\n";
    ir += "  \"test.op\"() {name = \"outside\"} : () -> ()\n";
    ir += "}) : () -> ()\n";
    Operation *containing = parse(ir);
    if (!containing)
      return nullptr;
    auto prob = std::make_unique<ModuloProblem>(containing);
    for (auto &[name, latency] : def.latencies) {
      Problem::OperatorType opr = prob->getOrInsertOperatorType(name);
      if (latency != noLatency)
        prob->setLatency(opr, unsigned(latency));
    }
    for (auto &[name, limit] : def.limits) {
      Problem::ResourceType rsrc = prob->getOrInsertResourceType(name);
      if (limit)
        prob->setLimit(rsrc, *limit);
    }
    for (const ModuloOpDef &o : def.ops) {
      Operation *operation = op(o.name);
      prob->insertOperation(operation);
      if (!o.opr.empty())
        prob->setLinkedOperatorType(operation,
                                    prob->getOrInsertOperatorType(o.opr));
      if (o.resources.empty())
        continue;
      llvm::SmallVector<Problem::ResourceType> types;
      for (const std::string &r : o.resources)
        types.push_back(prob->getOrInsertResourceType(r));
      prob->setLinkedResourceTypes(operation, types);
    }
    for (const ModuloDepDef &d : def.deps) {
      detail::Dependence dep(op(d.src), op(d.dst));
      EXPECT_TRUE(succeeded(prob->insertDependence(dep)));
      if (d.distance)
        prob->setDistance(dep, *d.distance);
    }
    return prob;
  }

  /// Takes the recorded diagnostics, leaving none.
  std::vector<std::string> takeDiagnostics() {
    std::vector<std::string> result;
    result.swap(diagnostics);
    diagnosticOps.clear();
    diagnosticNotes.clear();
    return result;
  }

  mlir::MLIRContext context;
  mlir::OwningOpRef<mlir::ModuleOp> module;
  std::vector<std::string> diagnostics;
  std::vector<mlir::Location> diagnosticOps;
  /// The notes of each diagnostic of `diagnostics`.
  std::vector<std::vector<Note>> diagnosticNotes;
  std::optional<mlir::ScopedDiagnosticHandler> handler;
};

} // namespace test
} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_UNITTESTS_TESTUTILITIES_H
