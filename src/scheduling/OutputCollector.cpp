//===- OutputCollector.cpp - One output file per pass run -----------------===//

#include "scheduling/OutputCollector.h"

#include "mlir/IR/Block.h"
#include "mlir/IR/Region.h"

#include "llvm/Support/WithColor.h"

using namespace mlir;
using namespace morva::scheduling;

OutputCollector::OutputCollector(std::string fileName, llvm::StringRef kind,
                                 DocumentWriter write, bool writeWhenEmpty)
    : fileName(std::move(fileName)), kind(kind.str()), write(std::move(write)),
      writeWhenEmpty(writeWhenEmpty) {}

OutputCollector::~OutputCollector() {
  if (dirty)
    (void)flush(nullptr);
}

std::vector<std::string> OutputCollector::gather() const {
  std::vector<std::string> all;
  for (const auto &entry : texts)
    all.insert(all.end(), entry.second.begin(), entry.second.end());
  return all;
}

/// The position of `op` from its top-level ancestor, stored in `root`: per
/// level from the top, the region's index in its operation, the block's in
/// its region and the operation's in its block. Reads only the ancestors'
/// lists, which a pass on `op` cannot change; the siblings' order is read
/// by walking them, as MLIR's cached operation order may be renumbered by
/// another thread.
static std::vector<unsigned> getPath(Operation *op, Operation *&root) {
  std::vector<unsigned> path;
  while (Block *block = op->getBlock()) {
    unsigned index = 0;
    for (Operation &sibling : *block) {
      if (&sibling == op)
        break;
      ++index;
    }
    path.push_back(index);
    Region *region = block->getParent();
    path.push_back(
        unsigned(std::distance(region->begin(), Region::iterator(block))));
    path.push_back(region->getRegionNumber());
    op = region->getParentOp();
    if (!op)
      break;
  }
  root = op;
  std::reverse(path.begin(), path.end());
  return path;
}

/// The operations named `name` at `depth` levels below `op` (0: `op`
/// itself). Enters only the levels above `depth`, never the regions of the
/// operations counted, which other threads may be changing.
static size_t countPeers(Operation *op, size_t depth, OperationName name) {
  if (depth == 0)
    return op->getName() == name ? 1 : 0;
  size_t count = 0;
  for (Region &region : op->getRegions())
    for (Block &block : region)
      for (Operation &child : block)
        count += countPeers(&child, depth - 1, name);
  return count;
}

LogicalResult OutputCollector::add(Operation *anchor,
                                   std::vector<std::string> newTexts,
                                   Operation *errorOp) {
  Operation *top = nullptr;
  std::vector<unsigned> path = getPath(anchor, top);
  std::lock_guard<std::mutex> lock(mutex);
  if (top != root || expectedAnchors == 0) {
    texts.clear();
    root = top;
    expectedAnchors = countPeers(top, path.size() / 3, anchor->getName());
  }
  texts[path] = std::move(newTexts);
  dirty = true;
  if (texts.size() < expectedAnchors)
    return success();
  return flush(errorOp ? errorOp : anchor);
}

LogicalResult OutputCollector::flush(Operation *errorOp) {
  dirty = false;
  std::vector<std::string> all = gather();
  if (all.empty() && !writeWhenEmpty)
    return success();
  auto fail = [&](llvm::StringRef what, std::error_code error) {
    std::string message = ("cannot " + what + " " + kind + " file '" +
                           fileName + "': " + error.message())
                              .str();
    if (errorOp)
      errorOp->emitError() << message;
    else
      llvm::WithColor::error() << message << "\n";
    return failure();
  };
  if (fileName == "-") {
    write(all, llvm::outs());
    llvm::outs().flush();
    return success();
  }
  std::error_code ec;
  llvm::raw_fd_ostream file(fileName, ec);
  if (ec)
    return fail("open", ec);
  write(all, file);
  // The stream buffers, so a write error may only surface on close; a stream
  // destroyed with an unhandled error aborts, so it is cleared once told.
  file.close();
  if (file.has_error()) {
    std::error_code error = file.error();
    file.clear_error();
    return fail("write", error);
  }
  return success();
}
