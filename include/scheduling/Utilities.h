//===- Utilities.h - Traversal and visualisation of problems ----*- C++ -*-===//
//
// The traversal of a problem's operations in dependence order, which the
// ASAP scheduler and the chaining support are built on, and the Graphviz DOT
// dump of any problem.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_UTILITIES_H
#define SCHEDULING_UTILITIES_H

#include "scheduling/Export.h"
#include "scheduling/Problems.h"
#include "llvm/Support/raw_ostream.h"

#include <functional>

namespace morva {
namespace scheduling {

/// Offers the operations that are not handled yet to `fun`, in registration
/// order, in repeated passes. `fun` returns success when it has handled the
/// operation and failure when the operation is not ready yet (not an error).
/// Fails with "dependence cycle detected" on the containing operation when a
/// pass handles no operation.
MORVA_EXPORT LogicalResult handleOperationsInTopologicalOrder(
    Problem &prob, std::function<LogicalResult(Operation *)> fun);

/// Writes `prob` as a Graphviz DOT graph to `stream`: operations as boxes
/// listing their properties, dependences as edges (auxiliary ones dashed),
/// operator types in a cluster, and the instance properties in a note.
/// Every name and value is written so that Graphviz accepts the label: an
/// empty text as an italic "(empty)", control characters and bytes that are
/// not UTF-8 as `\xNN`, C1 controls and U+FFFE/U+FFFF as `\uNNNN`; text in
/// valid UTF-8 without control characters only has `&`, `<`, `>` and `"`
/// written as entities.
MORVA_EXPORT void dumpAsDOT(Problem &prob, llvm::raw_ostream &stream);

/// What `dumpAsDOT` shows beyond its default graph.
struct DOTOptions {
  /// A cluster "Resource types" with a node per resource type and its
  /// properties (its limit, where the class has limits), and a "resources"
  /// row in each operation's table naming the types it uses.
  bool showResources = false;
  /// Place operations by start time: a column of time-step nodes
  /// (`time<t>`, labelled "t = <t>") ordered top to bottom, each in one rank
  /// with the operations that start in its step; the dependences then do not
  /// constrain the ranks. Operations without a start time are placed by
  /// Graphviz.
  bool rankByStartTime = false;
};

/// Writes `prob` as `dumpAsDOT(prob, stream)` does, with what `options`
/// adds; with the default options the text is the same.
MORVA_EXPORT void dumpAsDOT(Problem &prob, llvm::raw_ostream &stream,
                            const DOTOptions &options);

/// Writes the DOT graph of `prob` to the file `fileName`, replacing it. When
/// the file cannot be created or written, an error naming the file and the
/// reason is emitted on the problem's containing operation.
MORVA_EXPORT void dumpAsDOT(Problem &prob, llvm::StringRef fileName);

/// Writes the DOT graphs of `problems` to the file `fileName`, replacing it,
/// one graph after another in the order given. Errors are reported as by the
/// single-problem overload, on the first problem's containing operation.
/// Without problems nothing is written and the file is left alone.
MORVA_EXPORT void dumpAsDOT(llvm::ArrayRef<Problem *> problems,
                            llvm::StringRef fileName);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_UTILITIES_H
