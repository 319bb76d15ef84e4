//===- DOTDump.h - Problems as Graphviz DOT graphs --------------*- C++ -*-===//
//
// The Graphviz DOT dump of any problem: operations with their properties,
// dependences, operator types and, on request, resource types and a
// placement by start time.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_DOTDUMP_H
#define SCHEDULING_DOTDUMP_H

#include "scheduling/Export.h"
#include "scheduling/Problems.h"

#include "llvm/Support/raw_ostream.h"

namespace morva {
namespace scheduling {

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
/// the file cannot be created or written, fails with an error naming the
/// file and the reason on the problem's containing operation.
MORVA_EXPORT LogicalResult dumpAsDOT(Problem &prob, llvm::StringRef fileName);

/// Writes the DOT graphs of `problems` to the file `fileName`, replacing it,
/// one graph after another in the order given. Fails as the single-problem
/// overload does, with the error on the first problem's containing
/// operation. Without problems nothing is written, the file is left alone
/// and the call succeeds.
MORVA_EXPORT LogicalResult dumpAsDOT(llvm::ArrayRef<Problem *> problems,
                                     llvm::StringRef fileName);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_DOTDUMP_H
