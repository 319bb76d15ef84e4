//===- OutputCollector.h - One output file per pass run ---------*- C++ -*-===//
//
// A pass that writes what it scheduled to a file (a DOT graph, the HTML
// report, the JSON export) runs as several instances when the pass manager
// nests it on functions and threads: the pass and the clones it makes, each
// on some of the functions, in any order and at the same time. For the file
// to hold every schedule of the run, in the same order on every run, the
// instances share one collector:
//
//   - each instance hands the collector the texts of the schedules under
//     the operation it ran on (its anchor), in program order;
//   - the collector keys them by the anchor's position in the IR (the path
//     of region, block and operation indices from the top-level operation),
//     so the file lists the anchors in program order whatever order they ran
//     in, and a repeated run on the same anchor replaces its texts;
//   - at the first texts of a run the collector counts the anchor's peers:
//     the operations of the anchor's name at its depth below the top-level
//     operation, which a nested pass manager runs the pass on (reading only
//     the levels above them, which no instance changes). Once every peer has
//     reported, the file is written, under a lock, by the instance that
//     reported last, so a write failure fails that instance's run; later
//     texts rewrite it;
//   - where the pass runs on fewer operations than that (a pipeline that
//     anchors on some of them only), the file is written when the last
//     instance releases the collector, after the pass manager's run; a
//     failure then can only be printed to stderr.
//
// Texts collected for a different top-level operation (a new run on another
// module) drop the texts of the previous one.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_OUTPUTCOLLECTOR_H
#define SCHEDULING_OUTPUTCOLLECTOR_H

#include "scheduling/Export.h"
#include "scheduling/Problems.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/Support/raw_ostream.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace morva {
namespace scheduling {

class MORVA_EXPORT OutputCollector {
public:
  /// Writes a whole file from the texts of every anchor, in order.
  using DocumentWriter =
      std::function<void(llvm::ArrayRef<std::string>, llvm::raw_ostream &)>;

  /// A collector for `fileName` ('-' for stdout), whose documents `write`
  /// writes. `kind` names the file in error messages ("DOT", "report",
  /// "JSON"). With `writeWhenEmpty` a run without any text still writes an
  /// (empty) document; otherwise the file is left alone until texts come.
  OutputCollector(std::string fileName, llvm::StringRef kind,
                  DocumentWriter write, bool writeWhenEmpty);
  /// Writes the document if texts came since it was last written.
  ~OutputCollector();

  OutputCollector(const OutputCollector &) = delete;
  OutputCollector &operator=(const OutputCollector &) = delete;

  /// Records `texts`, the schedules under `anchor` in program order, and
  /// writes the file once every peer of `anchor` has reported. A file that
  /// cannot be opened or written is then reported as an error on `errorOp`
  /// (on `anchor` when null), and the call fails.
  /// Safe to call from several threads at once, with different anchors.
  LogicalResult add(Operation *anchor, std::vector<std::string> texts,
                    Operation *errorOp = nullptr);

private:
  /// Every collected text in key order.
  std::vector<std::string> gather() const;
  /// Writes the document of every collected text; an error is reported on
  /// `errorOp`, or printed to stderr without one.
  LogicalResult flush(Operation *errorOp);

  const std::string fileName;
  const std::string kind;
  const DocumentWriter write;
  const bool writeWhenEmpty;

  std::mutex mutex;
  /// The top-level operation of the texts held.
  Operation *root = nullptr;
  /// The texts by their anchor's path from `root`; an anchor without texts
  /// has an empty entry.
  std::map<std::vector<unsigned>, std::vector<std::string>> texts;
  /// The number of anchors whose texts complete the run.
  size_t expectedAnchors = 0;
  /// Whether texts came since the file was last written.
  bool dirty = false;
};

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_OUTPUTCOLLECTOR_H
