//===- DOTDump.cpp - Problems as Graphviz DOT graphs ----------------------===//
//
// The Graphviz DOT dump. It learns what to show only from the virtual
// property reports, so every problem class shows its own properties without
// any code here that knows the class.
//
//===----------------------------------------------------------------------===//

#include "scheduling/DOTDump.h"
#include "LibraryDiagnostics.h"

#include "mlir/Support/IndentedOstream.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/Twine.h"
#include "llvm/Support/ConvertUTF.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"

#include <map>
#include <string>
#include <system_error>
#include <vector>

using namespace morva::scheduling;

/// Writes `text` so that it stands as literal, visible text inside a
/// Graphviz HTML-like label, which Graphviz reads as XML and refuses when it
/// is not well-formed. Any byte string is written so:
/// - `&`, `<`, `>` and `"` become the entities `&amp;`, `&lt;`, `&gt;` and
///   `&quot;`;
/// - an ASCII control character (U+0000 to U+001F, tab and newline among
///   them, and U+007F) and every byte that is not part of a well-formed UTF-8
///   sequence become `\xNN`, the byte in two upper-case hexadecimal digits;
/// - the C1 controls U+0080 to U+009F, which would show as nothing, and
///   U+FFFE and U+FFFF, which XML does not allow, become `\uNNNN`, the code
///   point in four upper-case hexadecimal digits;
/// - an empty text becomes `<I>(empty)</I>`, an italic placeholder that no
///   name can produce, since a name's `<` is written as an entity.
/// Everything else is written byte for byte, so a text in valid UTF-8
/// without control characters only has its entities replaced. A backslash is
/// not escaped: `\x00` in a label may also be those four characters of a
/// name.
static void writeEscaped(llvm::raw_ostream &os, llvm::StringRef text) {
  if (text.empty()) {
    os << "<I>(empty)</I>";
    return;
  }
  const auto *pos = reinterpret_cast<const llvm::UTF8 *>(text.begin());
  const auto *end = reinterpret_cast<const llvm::UTF8 *>(text.end());
  // Text that needs no change is written in runs that start at `run`.
  const auto *run = pos;
  auto flushRun = [&](const llvm::UTF8 *upTo) {
    os.write(reinterpret_cast<const char *>(run), upTo - run);
  };
  while (pos != end) {
    const llvm::UTF8 *start = pos;
    if (*pos < 0x80) {
      const char *entity = nullptr;
      switch (*pos) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        break;
      }
      ++pos;
      if (entity) {
        flushRun(start);
        os << entity;
        run = pos;
      } else if (*start < 0x20 || *start == 0x7F) {
        flushRun(start);
        os << "\\x" << llvm::format_hex_no_prefix(*start, 2, /*Upper=*/true);
        run = pos;
      }
      continue;
    }

    llvm::UTF32 codePoint;
    if (llvm::convertUTF8Sequence(&pos, end, &codePoint,
                                  llvm::strictConversion) !=
        llvm::conversionOK) {
      // Ill-formed or cut short: the first byte is escaped and the scan goes
      // on at the next one, which escapes each stray continuation byte too.
      flushRun(start);
      os << "\\x" << llvm::format_hex_no_prefix(*start, 2, /*Upper=*/true);
      pos = start + 1;
      run = pos;
      continue;
    }
    if (codePoint <= 0x9F || codePoint == 0xFFFE || codePoint == 0xFFFF) {
      flushRun(start);
      os << "\\u" << llvm::format_hex_no_prefix(codePoint, 4, /*Upper=*/true);
      run = pos;
    }
  }
  flushRun(end);
}

/// Writes an HTML-like label: a borderless table with an optional bold header
/// row spanning both columns, then one row per property. The rows stand one
/// indentation level deeper than the line that opens the table; the closing
/// `</TABLE>>` goes back to that line's level and leaves the line open for
/// the caller to finish.
static void writeLabelTable(mlir::raw_indented_ostream &os,
                            std::optional<llvm::StringRef> header,
                            const PropertyList &props) {
  os << "<<TABLE BORDER=\"0\">\n";
  os.indent();
  if (header) {
    os << "<TR><TD COLSPAN=\"2\"><B>";
    writeEscaped(os, *header);
    os << "</B></TD></TR>\n";
  }
  for (const auto &[name, value] : props) {
    os << "<TR><TD ALIGN=\"LEFT\">";
    writeEscaped(os, name);
    os << ":</TD><TD ALIGN=\"RIGHT\">";
    writeEscaped(os, value);
    os << "</TD></TR>\n";
  }
  os.unindent();
  os << "</TABLE>>";
}

void morva::scheduling::dumpAsDOT(Problem &prob, llvm::raw_ostream &stream) {
  dumpAsDOT(prob, stream, DOTOptions());
}

/// The time axis of `DOTOptions::rankByStartTime`: a node per start time
/// that occurs, chained by invisible edges in increasing order, and a rank
/// per time that holds its node and the operations starting then.
static void
writeTimeRanks(mlir::raw_indented_ostream &os, Problem &prob,
               const llvm::DenseMap<Operation *, std::string> &nodeNames) {
  std::map<unsigned, llvm::SmallVector<Operation *>> byTime;
  for (Operation *op : prob.getOperations())
    if (std::optional<unsigned> start = prob.getStartTime(op))
      byTime[*start].push_back(op);
  os << "\n// Time steps\n";
  os << "node [shape = plaintext]\n";
  std::optional<unsigned> previous;
  for (auto &[time, ops] : byTime) {
    os << "time" << time << " [label = \"t = " << time << "\"]\n";
    if (previous)
      os << "time" << *previous << " -> time" << time << " [style = invis]\n";
    previous = time;
    os << "{rank = same; time" << time;
    for (Operation *op : ops)
      os << "; " << nodeNames.lookup(op);
    os << "}\n";
  }
  os << "node [shape = box]\n";
}

/// The "resources" row of `op`'s table: the names of the resource types it
/// uses, in its list's order, separated by commas; none without any.
static std::optional<std::pair<std::string, std::string>>
getResourcesRow(Problem &prob, Operation *op) {
  std::optional<llvm::SmallVector<Problem::ResourceType>> types =
      prob.getLinkedResourceTypes(op);
  if (!types || types->empty())
    return std::nullopt;
  std::string names;
  for (auto [i, rsrc] : llvm::enumerate(*types))
    names += (i ? ", " : "") + rsrc.getAttr().getValue().str();
  return std::make_pair(std::string("resources"), names);
}

void morva::scheduling::dumpAsDOT(Problem &prob, llvm::raw_ostream &stream,
                                  const DOTOptions &options) {
  mlir::raw_indented_ostream os(stream);

  os << "digraph G {\n";
  os.indent();
  os << "rankdir = TB     // top to bottom\n";
  os << "splines = spline // draw edges and route around nodes\n";
  os << "nodesep = 0.2    // horizontal compression\n";
  os << "ranksep = 0.5    // vertical compression\n";
  os << "node [shape=box] // default node style\n";
  os << "compound = true  // allow edges between subgraphs\n";

  // Operation nodes are named after their registration position; the edges
  // look their ends up here. Both ends of every enumerated dependence are
  // registered, so every lookup finds a node.
  llvm::DenseMap<Operation *, std::string> nodeNames;

  os << "\n// Operations\n";
  os << "subgraph dependence_graph {\n";
  os.indent();
  for (auto [idx, op] : llvm::enumerate(prob.getOperations())) {
    std::string name = ("op" + llvm::Twine(idx)).str();
    nodeNames[op] = name;
    std::string header =
        ("#" + llvm::Twine(idx) + " " + op->getName().getStringRef()).str();
    PropertyList props = prob.getProperties(op);
    if (options.showResources)
      if (auto row = getResourcesRow(prob, op))
        props.push_back(std::move(*row));
    os << name << " [label = ";
    writeLabelTable(os, header, props);
    os << "]\n";
  }

  os << "\n// Dependences\n";
  for (Operation *op : prob.getOperations()) {
    for (Dependence dep : prob.getDependences(op)) {
      assert(nodeNames.count(dep.getSource()) &&
             nodeNames.count(dep.getDestination()) &&
             "a dependence ends at an unregistered operation");
      os << nodeNames[dep.getSource()] << " -> "
         << nodeNames[dep.getDestination()] << " [";
      if (dep.isAuxiliary())
        os << "style = dashed ";
      if (options.rankByStartTime)
        os << "constraint = false ";
      PropertyList props = prob.getProperties(dep);
      if (!props.empty()) {
        os << "label = ";
        writeLabelTable(os, std::nullopt, props);
      }
      os << "]\n";
    }
  }
  os.unindent();
  os << "}\n";

  if (options.rankByStartTime)
    writeTimeRanks(os, prob, nodeNames);

  os << "\n// Operator types\n";
  os << "subgraph cluster_operator_types {\n";
  os.indent();
  os << "label = \"Operator types\"\n";
  os << "style = filled fillcolor = lightgray\n";
  os << "node [style = \"rounded,filled\" fillcolor = white]\n";
  for (auto [idx, opr] : llvm::enumerate(prob.getOperatorTypes())) {
    os << "opr" << idx << " [label = ";
    writeLabelTable(os, opr.getAttr().getValue(),
                    prob.getProperties(opr));
    os << "]\n";
  }
  os.unindent();
  os << "}\n";

  if (options.showResources) {
    os << "\n// Resource types\n";
    os << "subgraph cluster_resource_types {\n";
    os.indent();
    os << "label = \"Resource types\"\n";
    os << "style = filled fillcolor = lightyellow\n";
    os << "node [style = \"rounded,filled\" fillcolor = white]\n";
    for (auto [idx, rsrc] : llvm::enumerate(prob.getResourceTypes())) {
      os << "rsrc" << idx << " [label = ";
      writeLabelTable(os, rsrc.getAttr().getValue(), prob.getProperties(rsrc));
      os << "]\n";
    }
    os.unindent();
    os << "}\n";
  }

  PropertyList instanceProps = prob.getProperties();
  if (!instanceProps.empty()) {
    os << "\n// Instance\n";
    os << "instance [shape = note, label = ";
    writeLabelTable(os, llvm::StringRef("Instance"), instanceProps);
    os << "]\n";
  }

  os.unindent();
  os << "}\n";
}

LogicalResult morva::scheduling::dumpAsDOT(Problem &prob,
                                           llvm::StringRef fileName) {
  Problem *only = &prob;
  return dumpAsDOT(llvm::ArrayRef(only), fileName);
}

LogicalResult morva::scheduling::dumpAsDOT(llvm::ArrayRef<Problem *> problems,
                                           llvm::StringRef fileName) {
  if (problems.empty())
    return mlir::success();
  Operation *errorOp = problems.front()->getContainingOp();

  std::error_code ec;
  llvm::raw_fd_ostream file(fileName, ec);
  if (ec)
    return detail::emitError(errorOp) << "cannot open DOT file '" << fileName
                                      << "': " << ec.message();

  for (Problem *prob : problems)
    dumpAsDOT(*prob, file);

  // The stream buffers, so a write error may only surface when the rest is
  // flushed on close. A stream destroyed with an unhandled error aborts the
  // process, so the error is reported and then cleared.
  file.close();
  if (!file.has_error())
    return mlir::success();
  std::error_code error = file.error();
  file.clear_error();
  return detail::emitError(errorOp) << "cannot write DOT file '" << fileName
                                    << "': " << error.message();
}
