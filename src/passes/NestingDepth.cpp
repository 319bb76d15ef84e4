//===- NestingDepth.cpp - Bound on the nesting of an input file -----------===//
//
// A single pass over the text with a stack of the open brackets. It knows
// just enough of MLIR's lexical syntax (string literals, comments, the
// tokens that contain `<`, `>` or `-` without being brackets or signs, alias
// definitions) to measure at least the depth that the parser will recurse
// to; where the syntax is ambiguous it errs on the deep side.
//
//===----------------------------------------------------------------------===//

#include "NestingDepth.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/ADT/Twine.h"

#include <algorithm>
#include <optional>
#include <string>

using namespace morva::scheduling;

namespace {

/// Finds the first point of a text that nests deeper than a bound.
class NestingScanner {
public:
  NestingScanner(llvm::StringRef text, unsigned maxDepth)
      : pos(text.begin()), end(text.end()), maxDepth(maxDepth) {}

  /// The first point deeper than the bound, or nullptr when there is none.
  const char *findTooDeep();

private:
  /// An open bracket, and the depth it adds: itself and the unary minus
  /// signs directly before it.
  struct OpenBracket {
    char kind;
    unsigned weight;
  };

  /// What the last token outside all brackets lets follow: a value that may
  /// go on (after `=`, `:`, `,` or `->`), or a complete value.
  enum class TopLevel { Continues, Complete };

  static bool isIdentifierChar(char c) {
    return llvm::isAlnum(c) || c == '_' || c == '$' || c == '.' || c == '-';
  }
  /// The index of an opening bracket in `openOfKind`.
  static unsigned bracketIndex(char kind) {
    switch (kind) {
    case '(':
      return 0;
    case '[':
      return 1;
    case '{':
      return 2;
    default:
      return 3;
    }
  }

  unsigned depth() const { return bracketWeight + pendingMinus; }
  bool atTopLevel() const { return open.empty(); }

  /// Notes that the depth at the current point is `here`; true when that is
  /// too deep.
  bool reach(unsigned here) {
    defDepth = std::max(defDepth, here);
    return here > maxDepth;
  }

  /// Ends the alias definition being read, if any, and records its depth.
  void endDefinition() {
    if (defName)
      aliasDepths[*defName] = defDepth;
    defName.reset();
  }

  /// Called before each token but minus signs and opening brackets, which
  /// carry the signs before them into the depth.
  void beginToken() { pendingMinus = 0; }

  /// Called for a token outside all brackets that may begin a new item of
  /// the file (an operation or a name): it ends an alias definition whose
  /// value is complete.
  void beginTopLevelItem() {
    if (atTopLevel() && topLevel == TopLevel::Complete)
      endDefinition();
  }

  /// Closes the innermost open bracket that `closer` closes, if any.
  void close(char closer);

  const char *pos;
  const char *end;
  unsigned maxDepth;

  llvm::SmallVector<OpenBracket> open;
  /// The number of open brackets of each kind, by `bracketIndex`.
  unsigned openOfKind[4] = {0, 0, 0, 0};
  /// The sum of the weights of `open`.
  unsigned bracketWeight = 0;
  /// The minus signs in a row just read.
  unsigned pendingMinus = 0;

  TopLevel topLevel = TopLevel::Continues;
  /// The alias whose definition is being read, and the deepest point of it.
  std::optional<std::string> defName;
  unsigned defDepth = 0;
  llvm::StringMap<unsigned> aliasDepths;
};

} // namespace

void NestingScanner::close(char closer) {
  char kind = closer == ')'   ? '('
              : closer == ']' ? '['
              : closer == '}' ? '{'
                              : '<';
  if (kind == '<') {
    // `<` also stands for less-than in custom syntax, so only an innermost
    // `<` is closed; an unmatched `>` closes nothing.
    if (open.empty() || open.back().kind != '<')
      return;
  } else if (openOfKind[bracketIndex(kind)] == 0) {
    return;
  }
  // The brackets left open inside are given up with it, as the parser would
  // have rejected them.
  while (true) {
    OpenBracket top = open.pop_back_val();
    bracketWeight -= top.weight;
    --openOfKind[bracketIndex(top.kind)];
    if (top.kind == kind)
      break;
  }
}

const char *NestingScanner::findTooDeep() {
  static constexpr llvm::StringLiteral closing(")]}>");
  static constexpr llvm::StringLiteral opening("([{<");
  while (pos != end) {
    const char *token = pos;
    char c = *pos;
    char next = pos + 1 != end ? pos[1] : '\0';

    if (llvm::isSpace(c)) {
      ++pos;
      continue;
    }
    if (c == '/' && next == '/') {
      pos = std::find(pos, end, '\n');
      continue;
    }

    // A minus sign, unless it begins `->`, may be a unary minus, and each
    // of those is one more level of the affine expression parser.
    if (c == '-' && next != '>') {
      ++pendingMinus;
      ++pos;
      if (reach(depth()))
        return token;
      continue;
    }

    // An opening bracket, unless it begins `<=`.
    // The brackets of a value (`loc(`, `dense<`, `distinct[`) follow a name,
    // so they do not end an alias definition.
    if (opening.contains(c) && !(c == '<' && next == '=')) {
      open.push_back({c, 1 + pendingMinus});
      bracketWeight += 1 + pendingMinus;
      ++openOfKind[bracketIndex(c)];
      pendingMinus = 0;
      ++pos;
      if (reach(depth()))
        return token;
      continue;
    }

    beginToken();
    bool wasTopLevel = atTopLevel();
    TopLevel after = TopLevel::Complete;
    if (closing.contains(c) && !(c == '>' && next == '=')) {
      close(c);
      ++pos;
    } else if (c == '"') {
      beginTopLevelItem();
      // A string runs to the next quotation mark that no backslash escapes.
      for (++pos; pos != end && *pos != '"'; ++pos)
        if (*pos == '\\' && pos + 1 != end)
          ++pos;
      if (pos != end)
        ++pos;
    } else if (c == '#' || c == '!' || c == '%' || c == '^' || c == '@') {
      // A prefixed name; the ones with `#` and `!` may be aliases.
      ++pos;
      while (pos != end && isIdentifierChar(*pos))
        ++pos;
      llvm::StringRef name(token, pos - token);
      if (c == '#' || c == '!') {
        const char *afterName = pos;
        while (afterName != end && llvm::isSpace(*afterName))
          ++afterName;
        bool definesAlias = wasTopLevel && afterName != end &&
                            *afterName == '=' &&
                            !(afterName + 1 != end && afterName[1] == '=');
        if (definesAlias) {
          endDefinition();
          defName = name.str();
          defDepth = 0;
        } else {
          auto alias = aliasDepths.find(name);
          if (alias != aliasDepths.end() && reach(depth() + alias->second))
            return token;
        }
      } else {
        beginTopLevelItem();
      }
    } else if (llvm::isAlpha(c) || c == '_') {
      beginTopLevelItem();
      while (pos != end && isIdentifierChar(*pos) && *pos != '-')
        ++pos;
    } else if (llvm::isDigit(c)) {
      while (pos != end && (llvm::isAlnum(*pos) || *pos == '.' || *pos == '_'))
        ++pos;
    } else {
      // Punctuation: `->`, `<=`, `>=` and single characters.
      if (c == '-' || ((c == '<' || c == '>') && next == '='))
        ++pos;
      ++pos;
      if (c == '=' || c == ':' || c == ',' || c == '-')
        after = TopLevel::Continues;
    }
    if (atTopLevel())
      topLevel = after;
  }
  return nullptr;
}

mlir::LogicalResult
morva::scheduling::checkNestingDepth(llvm::SourceMgr &sourceMgr,
                                     unsigned bufferId, unsigned maxDepth) {
  llvm::StringRef text = sourceMgr.getMemoryBuffer(bufferId)->getBuffer();
  const char *tooDeep = NestingScanner(text, maxDepth).findTooDeep();
  if (!tooDeep)
    return mlir::success();
  sourceMgr.PrintMessage(llvm::SMLoc::getFromPointer(tooDeep),
                         llvm::SourceMgr::DK_Error,
                         "nesting depth exceeds " + llvm::Twine(maxDepth));
  return mlir::failure();
}
