//===- OutputCollector.cpp - One output file per pass run -----------------===//

#include "scheduling/OutputCollector.h"

#include "mlir/IR/Block.h"
#include "mlir/IR/Region.h"

using namespace mlir;
using namespace morva::scheduling;

OutputCollector::OutputCollector(std::string fileName, llvm::StringRef kind,
                                 DocumentWriter write, bool writeWhenEmpty)
    : fileName(std::move(fileName)), kind(kind.str()), write(std::move(write)),
      writeWhenEmpty(writeWhenEmpty) {}

OutputCollector::~OutputCollector() {
  if (fileName != "-" || !used)
    return;
  std::vector<std::string> all = gather();
  if (all.empty() && !writeWhenEmpty)
    return;
  write(all, llvm::outs());
  llvm::outs().flush();
}

std::vector<std::string> OutputCollector::gather() const {
  std::vector<std::string> all;
  for (const auto &entry : texts)
    all.insert(all.end(), entry.second.begin(), entry.second.end());
  return all;
}

/// The position of `op` from its top-level ancestor: per level from the top,
/// the region's index in its operation, the block's in its region and the
/// operation's in its block. Reads only the ancestors' lists, which a pass
/// on `op` cannot change; the siblings' order is read by walking them, as
/// MLIR's cached operation order may be renumbered by another thread.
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
    path.push_back(unsigned(std::distance(
        region->begin(), Region::iterator(block))));
    path.push_back(region->getRegionNumber());
    op = region->getParentOp();
    if (!op)
      break;
  }
  root = op;
  std::reverse(path.begin(), path.end());
  return path;
}

LogicalResult OutputCollector::add(Operation *anchor,
                                   std::vector<std::string> newTexts,
                                   Operation *errorOp) {
  Operation *top = nullptr;
  std::vector<unsigned> path = getPath(anchor, top);
  std::lock_guard<std::mutex> lock(mutex);
  used = true;
  if (top != root) {
    texts.clear();
    root = top;
  }
  if (newTexts.empty())
    texts.erase(path);
  else
    texts[path] = std::move(newTexts);
  if (fileName == "-")
    return success();
  if (texts.empty() && !writeWhenEmpty)
    return success();

  if (!errorOp)
    errorOp = anchor;
  std::error_code ec;
  llvm::raw_fd_ostream file(fileName, ec);
  if (ec)
    return errorOp->emitError() << "cannot open " << kind << " file '"
                                << fileName << "': " << ec.message();
  write(gather(), file);
  // The stream buffers, so a write error may only surface on close; a stream
  // destroyed with an unhandled error aborts, so it is cleared once told.
  file.close();
  if (file.has_error()) {
    std::error_code error = file.error();
    file.clear_error();
    return errorOp->emitError() << "cannot write " << kind << " file '"
                                << fileName << "': " << error.message();
  }
  return success();
}
