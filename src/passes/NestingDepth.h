//===- NestingDepth.h - Bound on the nesting of an input file ---*- C++ -*-===//
//
// MLIR's parser, printer and walks recurse once per level of nesting, so a
// deep enough file exhausts any stack. The check here scans the text before
// it is parsed and refuses a file that nests deeper than a fixed bound, and
// morva-opt gives its processing a stack sized for that bound.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_PASSES_NESTINGDEPTH_H
#define SCHEDULING_PASSES_NESTINGDEPTH_H

#include "mlir/Support/LogicalResult.h"
#include "llvm/Support/SourceMgr.h"

namespace morva {
namespace scheduling {

/// The deepest nesting that morva-opt accepts. Operations with regions in
/// generic form, `"a"() ({ ... }) : () -> ()`, open two brackets per level,
/// so they nest 15,000 deep.
constexpr unsigned maxNestingDepth = 30000;

/// The stack for processing a file nested `maxNestingDepth` deep, about four
/// times what it takes. Per bracket, MLIR's parser takes up to 2.1 KiB
/// (nested `module { ... }`; generic operations 2.0 KiB, arrays,
/// dictionaries, affine parentheses and minus signs 1.1 to 1.3 KiB, types
/// and alias chains about 0.6 KiB), the same in the sanitizer build, whose
/// MLIR libraries are not instrumented; the custom forms of registered
/// dialects take up to about 3 KiB (`scf.for`). The printer, the verifier
/// and the passes take less.
constexpr unsigned nestingStackBytes = maxNestingDepth * 12 * 1024;

/// Checks that the text of `bufferId` in `sourceMgr` nowhere nests deeper
/// than `maxDepth`. The nesting depth at a point is the number of brackets
/// (`(`, `[`, `{`, `<`) open there, plus the unary minus signs that apply
/// there (each of which the affine expression parser recurses on), plus,
/// at a use of an attribute or type alias, the depth of its definition.
/// String literals and comments do not count. A closing bracket closes the
/// innermost open bracket of its kind; `>` closes only a directly enclosing
/// `<`, and `->`, `<=` and `>=` are no brackets. The depth so measured is at
/// least the recursion depth of MLIR's parser, printer and walks on the
/// file. On failure, "nesting depth exceeds <maxDepth>" is reported through
/// `sourceMgr` at the first point that lies deeper.
mlir::LogicalResult checkNestingDepth(llvm::SourceMgr &sourceMgr,
                                      unsigned bufferId,
                                      unsigned maxDepth = maxNestingDepth);

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_PASSES_NESTINGDEPTH_H
