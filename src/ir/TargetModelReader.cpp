//===- TargetModelReader.cpp - Target models from JSON files -------------===//
//
// Reads the JSON format of TargetModel.h in two linear passes over the text,
// neither of which recurses on the document's nesting:
//
// 1. `SyntaxChecker` checks that the text is one JSON value as RFC 8259
//    defines it (strict numbers, escapes, UTF-8 strings), nested at most
//    `TargetModel::maxNestingDepth` levels, with an explicit stack of the
//    open objects and arrays. A file that is not JSON is reported as such,
//    whatever else is wrong in it.
// 2. `ModelReader` walks the format's fixed shape (four levels deep) and
//    writes each entry into the model as it reads it. Nothing of the
//    document is kept but the model, so memory stays linear in the text; each
//    entry costs a hash lookup. A value of the wrong kind is reported where it
//    starts, without reading into it, so no value of unbounded depth is ever
//    read. Faults are reported in the order of the text.
//
// The resource type names that operations use are checked last, against the
// declarations of the whole file and of the model it extends, so that
// "operations" may come before "resourceTypes".
//
//===----------------------------------------------------------------------===//

#include "scheduling/IR/TargetModel.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/ConvertUTF.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

using namespace morva::scheduling;

//===----------------------------------------------------------------------===//
// TargetModelError
//===----------------------------------------------------------------------===//

char TargetModelError::ID = 0;

TargetModelError::TargetModelError(std::string fileName, unsigned line,
                                   unsigned column, std::string keyPath,
                                   std::string message)
    : fileName(std::move(fileName)), line(line), column(column),
      keyPath(std::move(keyPath)), message(std::move(message)) {
  assert(!this->message.empty() && "a fault says what is wrong");
}

std::string TargetModelError::getDescription() const {
  if (keyPath.empty())
    return message;
  return keyPath + ": " + message;
}

void TargetModelError::log(llvm::raw_ostream &os) const {
  os << fileName;
  if (line != 0)
    os << ':' << line << ':' << column;
  os << ": " << getDescription();
}

std::error_code TargetModelError::convertToErrorCode() const {
  return llvm::inconvertibleErrorCode();
}

//===----------------------------------------------------------------------===//
// Lexing
//===----------------------------------------------------------------------===//

namespace {

/// A fault found at a byte offset of the text.
struct Fault {
  size_t offset;
  std::string message;
};

/// The tokens of JSON, shared by both passes. Each scan function starts at
/// `pos`, on the token's first byte, and leaves `pos` after the token; a
/// malformed token is a fault at the byte that breaks it.
class Lexer {
public:
  explicit Lexer(llvm::StringRef text) : text(text) {}

  llvm::StringRef getText() const { return text; }
  bool atEnd(size_t pos) const { return pos >= text.size(); }

  /// The offset of the first byte at or after `pos` that is no whitespace.
  size_t skipWhitespace(size_t pos) const {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' ||
                                 text[pos] == '\n' || text[pos] == '\r'))
      ++pos;
    return pos;
  }

  /// How a message names what lies at `pos`: "the end of the file", 'c' for
  /// a printable byte, the byte in hex otherwise.
  std::string describe(size_t pos) const {
    if (atEnd(pos))
      return "the end of the file";
    unsigned char byte = text[pos];
    if (llvm::isPrint(byte))
      return (llvm::Twine("'") + llvm::Twine(char(byte)) + "'").str();
    return "byte 0x" + llvm::utohexstr(byte, /*LowerCase=*/false, 2);
  }

  /// A string token; `decoded`, if given, receives its value.
  std::optional<Fault> scanString(size_t &pos, std::string *decoded) const;
  /// A number token, by the grammar of RFC 8259; `token` receives its text.
  std::optional<Fault> scanNumber(size_t &pos, llvm::StringRef &token) const;
  /// `true`, `false` or `null`.
  std::optional<Fault> scanLiteral(size_t &pos) const;

private:
  /// The code unit of the four hex digits at `pos`, if they are.
  std::optional<unsigned> readHex4(size_t pos) const;

  llvm::StringRef text;
};

} // namespace

std::optional<unsigned> Lexer::readHex4(size_t pos) const {
  if (text.size() - pos < 4)
    return std::nullopt;
  unsigned value = 0;
  for (char c : text.substr(pos, 4)) {
    unsigned digit = llvm::hexDigitValue(c);
    if (digit == -1U)
      return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

std::optional<Fault> Lexer::scanString(size_t &pos,
                                       std::string *decoded) const {
  assert(text[pos] == '"' && "a string starts with a quote");
  ++pos;
  while (true) {
    // The run of bytes up to the next quote, escape or control character is
    // copied as it is, once it is known to be UTF-8.
    size_t runStart = pos;
    while (pos < text.size() && text[pos] != '"' && text[pos] != '\\' &&
           static_cast<unsigned char>(text[pos]) >= 0x20)
      ++pos;
    llvm::StringRef run = text.slice(runStart, pos);
    const llvm::UTF8 *runBegin = run.bytes_begin();
    const llvm::UTF8 *runEnd = run.bytes_end();
    const llvm::UTF8 *bad = runBegin;
    if (!llvm::isLegalUTF8String(&bad, runEnd))
      return Fault{runStart + (bad - runBegin), "invalid UTF-8 in a string"};
    if (decoded)
      decoded->append(run.begin(), run.end());

    if (atEnd(pos))
      return Fault{pos, "the file ends inside a string"};
    char c = text[pos];
    if (c == '"') {
      ++pos;
      return std::nullopt;
    }
    if (c != '\\')
      return Fault{pos, "control character " + describe(pos) +
                            " in a string; write it as an escape"};
    size_t escape = pos++;
    if (atEnd(pos))
      return Fault{pos, "the file ends inside a string"};
    char kind = text[pos++];
    char simple = 0;
    switch (kind) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default:
      return Fault{escape, "invalid escape: '\\' followed by " +
                               describe(escape + 1)};
    }
    if (simple) {
      if (decoded)
        decoded->push_back(simple);
      continue;
    }
    // \uXXXX, where a UTF-16 surrogate pair takes two escapes.
    std::optional<unsigned> unit = readHex4(pos);
    if (!unit)
      return Fault{escape, "expected four hex digits after '\\u'"};
    pos += 4;
    llvm::UTF32 codePoint = *unit;
    if (*unit >= 0xDC00 && *unit <= 0xDFFF)
      return Fault{escape, "unpaired UTF-16 surrogate in a '\\u' escape"};
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      std::optional<unsigned> low;
      if (text.substr(pos).starts_with("\\u"))
        low = readHex4(pos + 2);
      if (!low || *low < 0xDC00 || *low > 0xDFFF)
        return Fault{escape, "unpaired UTF-16 surrogate in a '\\u' escape"};
      pos += 6;
      codePoint = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
    }
    if (decoded) {
      char buffer[UNI_MAX_UTF8_BYTES_PER_CODE_POINT];
      char *end = buffer;
      bool converted = llvm::ConvertCodePointToUTF8(codePoint, end);
      assert(converted && "a code point without surrogates converts");
      (void)converted;
      decoded->append(buffer, end);
    }
  }
}

std::optional<Fault> Lexer::scanNumber(size_t &pos,
                                       llvm::StringRef &token) const {
  size_t start = pos;
  auto isDigit = [&](size_t at) { return !atEnd(at) && llvm::isDigit(text[at]); };
  auto skipDigits = [&] {
    while (isDigit(pos))
      ++pos;
  };
  if (text[pos] == '-')
    ++pos;
  if (!isDigit(pos))
    return Fault{pos, "expected a digit after '-', found " + describe(pos)};
  if (text[pos] == '0') {
    ++pos;
    if (isDigit(pos))
      return Fault{start, "a number may not have a leading zero"};
  } else {
    skipDigits();
  }
  if (!atEnd(pos) && text[pos] == '.') {
    ++pos;
    if (!isDigit(pos))
      return Fault{pos, "expected a digit after '.', found " + describe(pos)};
    skipDigits();
  }
  if (!atEnd(pos) && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (!atEnd(pos) && (text[pos] == '+' || text[pos] == '-'))
      ++pos;
    if (!isDigit(pos))
      return Fault{pos, "expected a digit in the exponent, found " +
                            describe(pos)};
    skipDigits();
  }
  token = text.slice(start, pos);
  return std::nullopt;
}

std::optional<Fault> Lexer::scanLiteral(size_t &pos) const {
  for (llvm::StringRef literal : {"true", "false", "null"})
    if (literal.front() == text[pos]) {
      if (!text.substr(pos).starts_with(literal))
        return Fault{pos, ("expected '" + literal + "'").str()};
      pos += literal.size();
      return std::nullopt;
    }
  llvm_unreachable("called on the first byte of a literal");
}

/// The offset after a UTF-8 byte order mark at the start of `text`, which
/// some editors write; JSON readers may skip it.
static size_t skipByteOrderMark(llvm::StringRef text) {
  return text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
}

/// How a path shows a key: as it is, but "" for the empty key, control
/// characters as escapes and a long key cut short, so that every segment is
/// visible and a message stays one short line.
static void printKey(llvm::raw_ostream &os, llvm::StringRef key) {
  if (key.empty()) {
    os << "\"\"";
    return;
  }
  constexpr size_t maxShown = 80;
  bool cut = key.size() > maxShown;
  if (cut) {
    // Cut at the start of a UTF-8 sequence, not inside one.
    size_t end = maxShown;
    while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80)
      --end;
    key = key.take_front(end);
  }
  for (unsigned char c : key) {
    if (c < 0x20 || c == 0x7f)
      os << "\\x" << llvm::utohexstr(c, /*LowerCase=*/false, 2);
    else
      os << c;
  }
  if (cut)
    os << "...";
}

//===----------------------------------------------------------------------===//
// Pass 1: the syntax
//===----------------------------------------------------------------------===//

namespace {

/// Checks that a text is one JSON value nested at most
/// `TargetModel::maxNestingDepth` levels deep.
class SyntaxChecker {
public:
  explicit SyntaxChecker(const Lexer &lexer) : lexer(lexer) {}

  /// The first fault of the text, if any; `keyPath` receives the path of the
  /// value or key in which it lies.
  std::optional<Fault> check(std::string &keyPath);

private:
  /// An open object or array. `key` is the offset of the key whose value is
  /// being read (npos before the first key), `index` the element's index.
  struct Frame {
    bool isArray;
    size_t key = llvm::StringRef::npos;
    unsigned index = 0;
  };

  std::string printPath() const;

  const Lexer &lexer;
  /// The open objects and arrays, outermost first; never deeper than the
  /// limit.
  llvm::SmallVector<Frame, 8> stack;
};

} // namespace

std::string SyntaxChecker::printPath() const {
  std::string path;
  llvm::raw_string_ostream os(path);
  for (const Frame &frame : stack) {
    if (frame.isArray) {
      os << '[' << frame.index << ']';
      continue;
    }
    if (frame.key == llvm::StringRef::npos)
      continue;
    // The key was scanned once already, so it decodes.
    std::string key;
    size_t pos = frame.key;
    (void)lexer.scanString(pos, &key);
    if (!path.empty())
      os << '.';
    printKey(os, key);
  }
  return path;
}

std::optional<Fault> SyntaxChecker::check(std::string &keyPath) {
  llvm::StringRef text = lexer.getText();
  size_t pos = skipByteOrderMark(text);
  // The checker alternates between reading a value and what may follow one;
  // each iteration reads one token.
  enum class State { Value, Key, AfterValue } state = State::Value;
  auto fail = [&](size_t offset, std::string message) {
    keyPath = printPath();
    return Fault{offset, std::move(message)};
  };
  auto invalid = [&](size_t offset, const llvm::Twine &message) {
    return fail(offset, ("invalid JSON: " + message).str());
  };
  auto open = [&](bool isArray) -> std::optional<Fault> {
    if (stack.size() == TargetModel::maxNestingDepth)
      return fail(pos, "nested deeper than " +
                           std::to_string(TargetModel::maxNestingDepth) +
                           " levels");
    stack.push_back({isArray});
    pos = lexer.skipWhitespace(pos + 1);
    char close = isArray ? ']' : '}';
    if (!lexer.atEnd(pos) && text[pos] == close) {
      ++pos;
      stack.pop_back();
      state = State::AfterValue;
    } else {
      state = isArray ? State::Value : State::Key;
    }
    return std::nullopt;
  };

  while (true) {
    pos = lexer.skipWhitespace(pos);
    switch (state) {
    case State::Value: {
      if (lexer.atEnd(pos))
        return invalid(pos, "expected a value, found the end of the file");
      char c = text[pos];
      std::optional<Fault> fault;
      if (c == '{' || c == '[') {
        if ((fault = open(c == '[')))
          return fault;
        continue;
      }
      llvm::StringRef token;
      if (c == '"')
        fault = lexer.scanString(pos, nullptr);
      else if (c == '-' || llvm::isDigit(c))
        fault = lexer.scanNumber(pos, token);
      else if (c == 't' || c == 'f' || c == 'n')
        fault = lexer.scanLiteral(pos);
      else if (c == '+' || c == '.')
        return invalid(pos, llvm::Twine("a number may not start with '") +
                                llvm::Twine(c) + "'");
      else
        return invalid(pos, "expected a value, found " + lexer.describe(pos));
      if (fault)
        return invalid(fault->offset, fault->message);
      state = State::AfterValue;
      continue;
    }
    case State::Key: {
      if (lexer.atEnd(pos) || text[pos] != '"')
        return invalid(pos, "expected a string key, found " +
                                lexer.describe(pos));
      size_t key = pos;
      if (std::optional<Fault> fault = lexer.scanString(pos, nullptr))
        return invalid(fault->offset, fault->message);
      stack.back().key = key;
      pos = lexer.skipWhitespace(pos);
      if (lexer.atEnd(pos) || text[pos] != ':')
        return invalid(pos, "expected ':' after the key, found " +
                                lexer.describe(pos));
      ++pos;
      state = State::Value;
      continue;
    }
    case State::AfterValue: {
      if (stack.empty()) {
        if (!lexer.atEnd(pos))
          return invalid(pos, "expected the end of the file after the "
                              "document, found " +
                                  lexer.describe(pos));
        return std::nullopt;
      }
      Frame &frame = stack.back();
      char close = frame.isArray ? ']' : '}';
      if (!lexer.atEnd(pos) && text[pos] == ',') {
        ++pos;
        // The next key or element is not read yet.
        if (frame.isArray)
          ++frame.index;
        else
          frame.key = llvm::StringRef::npos;
        state = frame.isArray ? State::Value : State::Key;
        continue;
      }
      if (!lexer.atEnd(pos) && text[pos] == close) {
        ++pos;
        stack.pop_back();
        continue;
      }
      return invalid(pos, llvm::Twine("expected ',' or '") +
                              llvm::Twine(close) + "', found " +
                              lexer.describe(pos));
    }
    }
  }
}

//===----------------------------------------------------------------------===//
// Pass 2: the model
//===----------------------------------------------------------------------===//

namespace {

/// One step of a key path: a key, or an index into an array.
struct PathSegment {
  llvm::StringRef key;
  unsigned index = 0;
  bool isIndex = false;
};
using Path = llvm::ArrayRef<PathSegment>;

/// Reads a document that `SyntaxChecker` accepted into a model. Each read
/// function starts on the first byte of its value and leaves `pos` after
/// it; it returns false after recording the first fault in `fault`.
class ModelReader {
public:
  ModelReader(const Lexer &lexer, TargetModel &model)
      : lexer(lexer), text(lexer.getText()), model(model) {}

  bool readDocument();

  /// The first fault, once a read function returned false.
  std::optional<Fault> fault;
  std::string faultPath;

private:
  /// A resource type name that no declaration had defined when it was read.
  struct PendingReference {
    /// Offsets of the operation's key and of the name.
    size_t opKey;
    size_t name;
    unsigned index;
  };

  bool readResourceTypes(Path path);
  bool readResourceType(llvm::StringRef name, Path path);
  bool readOperations(Path path);
  bool readOperation(llvm::StringRef opName, size_t opKey, Path path);
  bool readResourceList(OperatorInfo &info, size_t opKey, Path path);
  bool readUnsigned(unsigned &result, Path path);
  bool readFloat(float &result, Path path);
  bool readString(std::string &result, Path path, llvm::StringRef expected);
  /// Reads the members of the object at `pos`, calling `readMember` with
  /// each key and its offset, on the first byte of the member's value.
  bool readObject(Path path,
                  llvm::function_ref<bool(llvm::StringRef, size_t)> readMember);
  /// Checks the references that were pending when the text ended.
  bool resolvePendingReferences();

  /// Whether the value at `pos` starts with `first`; if not, records
  /// "expected <what>" at it.
  bool expectKind(char first, Path path, llvm::StringRef what);
  bool fail(size_t offset, Path path, std::string message);
  /// A fault of the syntax, which the first pass rules out.
  bool failSyntax(size_t offset, Path path, const Fault &found) {
    return fail(offset, path, "invalid JSON: " + found.message);
  }

  const Lexer &lexer;
  llvm::StringRef text;
  TargetModel &model;
  size_t pos = 0;
  /// Whether the file extends the built-in model.
  bool extends = false;
  std::vector<PendingReference> pending;
};

/// The keys of the format's objects; each object reads its members into a
/// bit set of these to find a key given twice.
enum Key : unsigned {
  ExtendsKey,
  ResourceTypesKey,
  OperationsKey,
  LimitKey,
  OccupancyKey,
  LatencyKey,
  IncomingDelayKey,
  OutgoingDelayKey,
  ResourcesKey,
};

} // namespace

/// The path `path` followed by `next`.
static llvm::SmallVector<PathSegment, 4> extend(Path path, PathSegment next) {
  llvm::SmallVector<PathSegment, 4> extended(path.begin(), path.end());
  extended.push_back(next);
  return extended;
}

bool ModelReader::fail(size_t offset, Path path, std::string message) {
  std::string printed;
  llvm::raw_string_ostream os(printed);
  for (const PathSegment &segment : path) {
    if (segment.isIndex) {
      os << '[' << segment.index << ']';
      continue;
    }
    if (!printed.empty())
      os << '.';
    printKey(os, segment.key);
  }
  fault = Fault{offset, std::move(message)};
  faultPath = std::move(printed);
  return false;
}

bool ModelReader::expectKind(char first, Path path, llvm::StringRef what) {
  if (!lexer.atEnd(pos) && text[pos] == first)
    return true;
  return fail(pos, path, ("expected " + what).str());
}

bool ModelReader::readObject(
    Path path, llvm::function_ref<bool(llvm::StringRef, size_t)> readMember) {
  assert(text[pos] == '{' && "called on an object");
  pos = lexer.skipWhitespace(pos + 1);
  if (!lexer.atEnd(pos) && text[pos] == '}') {
    ++pos;
    return true;
  }
  std::string key;
  while (true) {
    size_t keyOffset = pos;
    key.clear();
    if (lexer.atEnd(pos) || text[pos] != '"')
      return failSyntax(pos, path, {pos, "expected a string key"});
    if (std::optional<Fault> found = lexer.scanString(pos, &key))
      return failSyntax(found->offset, path, *found);
    pos = lexer.skipWhitespace(pos);
    if (lexer.atEnd(pos) || text[pos] != ':')
      return failSyntax(pos, path, {pos, "expected ':' after the key"});
    pos = lexer.skipWhitespace(pos + 1);
    if (!readMember(key, keyOffset))
      return false;
    pos = lexer.skipWhitespace(pos);
    if (!lexer.atEnd(pos) && text[pos] == ',') {
      pos = lexer.skipWhitespace(pos + 1);
      continue;
    }
    if (!lexer.atEnd(pos) && text[pos] == '}') {
      ++pos;
      return true;
    }
    return failSyntax(pos, path, {pos, "expected ',' or '}'"});
  }
}

/// Records `key` in `seen`; false if it was there already.
static bool markSeen(unsigned &seen, Key key) {
  unsigned bit = 1u << key;
  if (seen & bit)
    return false;
  seen |= bit;
  return true;
}

bool ModelReader::readDocument() {
  pos = lexer.skipWhitespace(skipByteOrderMark(text));
  if (!expectKind('{', {}, "an object"))
    return false;
  unsigned seen = 0;
  bool read = readObject({}, [&](llvm::StringRef key, size_t keyOffset) {
    PathSegment segment{key};
    Key known;
    if (key == "extends")
      known = ExtendsKey;
    else if (key == "resourceTypes")
      known = ResourceTypesKey;
    else if (key == "operations")
      known = OperationsKey;
    else
      return fail(keyOffset, segment,
                  "unknown key; expected \"extends\", \"resourceTypes\" or "
                  "\"operations\"");
    if (!markSeen(seen, known))
      return fail(keyOffset, segment, "key given twice");
    switch (known) {
    case ExtendsKey: {
      size_t valueOffset = pos;
      std::string base;
      if (!readString(base, segment, "\"default\""))
        return false;
      if (base != "default")
        return fail(valueOffset, segment,
                    "expected \"default\", the built-in model; no other "
                    "model can be extended");
      extends = true;
      return true;
    }
    case ResourceTypesKey:
      return readResourceTypes(segment);
    default:
      return readOperations(segment);
    }
  });
  if (!read)
    return false;

  if (extends) {
    // The file's entries replace the built-in ones of the same names.
    TargetModel base = TargetModel::getDefault();
    for (llvm::StringRef name : base.getResourceNames())
      if (!model.hasResource(name))
        model.setResource(name, base.getResourceLimit(name),
                          base.getResourceOccupancy(name));
    for (llvm::StringRef name : base.getOperatorNames())
      if (!model.lookupOperator(name))
        model.setOperator(name, *base.lookupOperator(name));
  }
  return resolvePendingReferences();
}

bool ModelReader::readResourceTypes(Path path) {
  if (!expectKind('{', path, "an object of resource types"))
    return false;
  return readObject(path, [&](llvm::StringRef name, size_t keyOffset) {
    auto entryPath = extend(path, {name});
    if (model.hasResource(name))
      return fail(keyOffset, entryPath, "resource type given twice");
    return readResourceType(name, entryPath);
  });
}

bool ModelReader::readResourceType(llvm::StringRef name, Path path) {
  if (!expectKind('{', path, "an object"))
    return false;
  std::optional<unsigned> limit;
  unsigned occupancy = 1;
  unsigned seen = 0;
  bool read = readObject(path, [&](llvm::StringRef key, size_t keyOffset) {
    auto fieldPath = extend(path, {key});
    if (key != "limit" && key != "occupancy")
      return fail(keyOffset, fieldPath,
                  "unknown key; expected \"limit\" or \"occupancy\"");
    if (!markSeen(seen, key == "limit" ? LimitKey : OccupancyKey))
      return fail(keyOffset, fieldPath, "key given twice");
    size_t valueOffset = pos;
    unsigned number;
    if (!readUnsigned(number, fieldPath))
      return false;
    if (key == "limit") {
      limit = number;
      return true;
    }
    if (number == 0)
      return fail(valueOffset, fieldPath, "an occupancy is at least 1");
    occupancy = number;
    return true;
  });
  if (!read)
    return false;
  model.setResource(name, limit, occupancy);
  return true;
}

bool ModelReader::readOperations(Path path) {
  if (!expectKind('{', path, "an object of operations"))
    return false;
  return readObject(path, [&](llvm::StringRef opName, size_t keyOffset) {
    auto entryPath = extend(path, {opName});
    if (model.lookupOperator(opName))
      return fail(keyOffset, entryPath, "operation given twice");
    return readOperation(opName, keyOffset, entryPath);
  });
}

bool ModelReader::readOperation(llvm::StringRef opName, size_t opKey,
                                Path path) {
  if (!expectKind('{', path, "an object"))
    return false;
  size_t start = pos;
  OperatorInfo info;
  unsigned seen = 0;
  bool read = readObject(path, [&](llvm::StringRef key, size_t keyOffset) {
    auto fieldPath = extend(path, {key});
    Key known;
    if (key == "latency")
      known = LatencyKey;
    else if (key == "incomingDelay")
      known = IncomingDelayKey;
    else if (key == "outgoingDelay")
      known = OutgoingDelayKey;
    else if (key == "resources")
      known = ResourcesKey;
    else
      return fail(keyOffset, fieldPath,
                  "unknown key; expected \"latency\", \"incomingDelay\", "
                  "\"outgoingDelay\" or \"resources\"");
    if (!markSeen(seen, known))
      return fail(keyOffset, fieldPath, "key given twice");
    switch (known) {
    case LatencyKey:
      return readUnsigned(info.latency, fieldPath);
    case IncomingDelayKey:
      return readFloat(info.incomingDelay, fieldPath);
    case OutgoingDelayKey:
      return readFloat(info.outgoingDelay, fieldPath);
    default:
      return readResourceList(info, opKey, fieldPath);
    }
  });
  if (!read)
    return false;
  if (!(seen & (1u << LatencyKey)))
    return fail(start, path, "missing \"latency\"");
  model.setOperator(opName, std::move(info));
  return true;
}

bool ModelReader::readResourceList(OperatorInfo &info, size_t opKey,
                                   Path path) {
  if (!expectKind('[', path, "an array of resource type names"))
    return false;
  pos = lexer.skipWhitespace(pos + 1);
  if (!lexer.atEnd(pos) && text[pos] == ']') {
    ++pos;
    return true;
  }
  std::string name;
  for (unsigned index = 0;; ++index) {
    auto elementPath = extend(path, {{}, index, /*isIndex=*/true});
    size_t nameOffset = pos;
    name.clear();
    if (!readString(name, elementPath, "a resource type name"))
      return false;
    if (!model.hasResource(name))
      pending.push_back({opKey, nameOffset, index});
    info.resources.push_back(name);
    pos = lexer.skipWhitespace(pos);
    if (!lexer.atEnd(pos) && text[pos] == ',') {
      pos = lexer.skipWhitespace(pos + 1);
      continue;
    }
    if (!lexer.atEnd(pos) && text[pos] == ']') {
      ++pos;
      return true;
    }
    return failSyntax(pos, path, {pos, "expected ',' or ']'"});
  }
}

bool ModelReader::resolvePendingReferences() {
  std::string opName, name;
  for (const PendingReference &reference : pending) {
    name.clear();
    size_t at = reference.name;
    (void)lexer.scanString(at, &name);
    if (model.hasResource(name))
      continue;
    opName.clear();
    at = reference.opKey;
    (void)lexer.scanString(at, &opName);
    PathSegment path[] = {{"operations"},
                          {opName},
                          {"resources"},
                          {{}, reference.index, /*isIndex=*/true}};
    return fail(reference.name, path,
                extends ? "resource type declared neither under "
                          "\"resourceTypes\" nor in the built-in model"
                        : "resource type not declared under "
                          "\"resourceTypes\"");
  }
  return true;
}

namespace {

/// A JSON number in a canonical decimal form: the value is
/// (-1)^negative * 0.<digits> * 10^exponent.
struct DecimalNumber {
  bool negative = false;
  /// The significant digits, without leading or trailing zeros; empty for
  /// zero. At most `maxSignificantDigits` of the number's digits are kept;
  /// when a dropped one is not zero, a final '1' stands for them.
  std::string digits;
  int64_t exponent = 0;
  /// Whether digits were dropped.
  bool inexact = false;
};

} // namespace

/// Enough digits to round correctly to a float or a double: the midpoint
/// of two neighbouring doubles has at most 767 significant digits, and a
/// number cut after more digits than that, with a non-zero digit in place of
/// the dropped ones, lies on the same side of every such midpoint as the
/// number itself.
static constexpr size_t maxSignificantDigits = 800;

/// The canonical form of the number `token`, which has the grammar of
/// RFC 8259, in time linear in its length however long it is.
static DecimalNumber parseDecimal(llvm::StringRef token) {
  DecimalNumber number;
  number.negative = token.consume_front("-");
  llvm::StringRef mantissa = token, exponentText;
  size_t e = token.find_first_of("eE");
  if (e != llvm::StringRef::npos) {
    mantissa = token.take_front(e);
    exponentText = token.drop_front(e + 1);
  }
  llvm::StringRef integerPart = mantissa, fractionPart;
  size_t dot = mantissa.find('.');
  if (dot != llvm::StringRef::npos) {
    integerPart = mantissa.take_front(dot);
    fractionPart = mantissa.drop_front(dot + 1);
  }
  // Saturated far beyond any exponent that a float or a double reaches, and
  // far below the range of int64_t, so that the sums below do not overflow.
  constexpr int64_t saturation = int64_t(1) << 50;
  bool negativeExponent = exponentText.consume_front("-");
  exponentText.consume_front("+");
  int64_t exponent = 0;
  for (char digit : exponentText)
    exponent = std::min(exponent * 10 + (digit - '0'), saturation);
  if (negativeExponent)
    exponent = -exponent;

  // 0.<integerPart><fractionPart> * 10^exponent, less its leading zeros.
  exponent += static_cast<int64_t>(integerPart.size());
  bool leading = true;
  for (llvm::StringRef part : {integerPart, fractionPart})
    for (char digit : part) {
      if (leading && digit == '0') {
        --exponent;
        continue;
      }
      leading = false;
      if (number.digits.size() < maxSignificantDigits)
        number.digits.push_back(digit);
      else if (digit != '0')
        number.inexact = true;
    }
  if (number.inexact) {
    number.digits.push_back('1');
  } else {
    while (!number.digits.empty() && number.digits.back() == '0')
      number.digits.pop_back();
  }
  number.exponent = number.digits.empty() ? 0 : exponent;
  return number;
}

/// The value of the JSON number `token` if it is an integer in [0, 2^32),
/// exactly: "1.0", "1e3" and "-0" are, "1.5" and "1e-400" are not.
static std::optional<unsigned> convertToUnsigned(llvm::StringRef token) {
  DecimalNumber number = parseDecimal(token);
  if (number.digits.empty())
    return 0u;
  // 2^32 has 10 digits; fewer digits before the point than significant
  // digits leave a fraction.
  if (number.negative || number.inexact || number.exponent > 10 ||
      number.exponent < static_cast<int64_t>(number.digits.size()))
    return std::nullopt;
  uint64_t value = 0;
  for (int64_t i = 0; i < number.exponent; ++i) {
    char digit = i < static_cast<int64_t>(number.digits.size())
                     ? number.digits[i]
                     : '0';
    value = value * 10 + (digit - '0');
  }
  if (value > std::numeric_limits<unsigned>::max())
    return std::nullopt;
  return static_cast<unsigned>(value);
}

/// The float nearest to the JSON number `token`, or nothing when it lies
/// beyond the largest float.
static std::optional<float> convertToFloat(llvm::StringRef token) {
  DecimalNumber number = parseDecimal(token);
  float zero = number.negative ? -0.0f : 0.0f;
  if (number.digits.empty())
    return zero;
  // The largest float is below 10^39 = 0.1e40, and every number below
  // 10^-46 = 0.1e-45, which is less than half the least float above zero,
  // rounds to zero.
  if (number.exponent > 39)
    return std::nullopt;
  if (number.exponent < -45)
    return zero;
  std::string canonical = (number.negative ? "-0." : "0.") + number.digits +
                          "e" + std::to_string(number.exponent);
  llvm::APFloat value(llvm::APFloat::IEEEsingle());
  llvm::Expected<llvm::APFloat::opStatus> status =
      value.convertFromString(canonical, llvm::APFloat::rmNearestTiesToEven);
  if (!status) {
    // The canonical form is a valid decimal number.
    llvm::consumeError(status.takeError());
    llvm_unreachable("a canonical number converts");
  }
  if (*status & llvm::APFloat::opOverflow)
    return std::nullopt;
  return value.convertToFloat();
}

bool ModelReader::readUnsigned(unsigned &result, Path path) {
  constexpr llvm::StringLiteral expected = "expected an integer in [0, 2^32)";
  size_t start = pos;
  if (lexer.atEnd(pos) || !(text[pos] == '-' || llvm::isDigit(text[pos])))
    return fail(start, path, expected.str());
  llvm::StringRef token;
  if (std::optional<Fault> found = lexer.scanNumber(pos, token))
    return failSyntax(found->offset, path, *found);
  std::optional<unsigned> value = convertToUnsigned(token);
  if (!value)
    return fail(start, path, expected.str());
  result = *value;
  return true;
}

bool ModelReader::readFloat(float &result, Path path) {
  size_t start = pos;
  if (lexer.atEnd(pos) || !(text[pos] == '-' || llvm::isDigit(text[pos])))
    return fail(start, path, "expected a number");
  llvm::StringRef token;
  if (std::optional<Fault> found = lexer.scanNumber(pos, token))
    return failSyntax(found->offset, path, *found);
  // Rounded once, to the nearest float.
  std::optional<float> value = convertToFloat(token);
  if (!value)
    return fail(start, path,
                "expected a number within the range of a float (below "
                "3.4e38 in magnitude)");
  result = *value;
  return true;
}

bool ModelReader::readString(std::string &result, Path path,
                             llvm::StringRef expected) {
  if (!expectKind('"', path, expected))
    return false;
  if (std::optional<Fault> found = lexer.scanString(pos, &result))
    return failSyntax(found->offset, path, *found);
  return true;
}

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

/// The 1-based line and byte column of `offset` in `text`.
static std::pair<unsigned, unsigned> getLineAndColumn(llvm::StringRef text,
                                                      size_t offset) {
  llvm::StringRef before = text.take_front(offset);
  unsigned line = 1 + before.count('\n');
  size_t lineStart = before.rfind('\n');
  size_t column = lineStart == llvm::StringRef::npos ? offset + 1
                                                     : offset - lineStart;
  return {line, static_cast<unsigned>(column)};
}

llvm::Expected<TargetModel> TargetModel::parseJSON(llvm::StringRef text,
                                                   llvm::StringRef sourceName) {
  Lexer lexer(text);
  auto makeError = [&](const Fault &fault, std::string keyPath) {
    auto [line, column] = getLineAndColumn(text, fault.offset);
    return llvm::make_error<TargetModelError>(
        sourceName.str(), line, column, std::move(keyPath), fault.message);
  };

  std::string keyPath;
  if (std::optional<Fault> fault = SyntaxChecker(lexer).check(keyPath))
    return makeError(*fault, std::move(keyPath));

  TargetModel model;
  ModelReader reader(lexer, model);
  if (!reader.readDocument())
    return makeError(*reader.fault, std::move(reader.faultPath));
  return model;
}

llvm::Expected<TargetModel> TargetModel::readJSONFile(llvm::StringRef path) {
  llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> buffer =
      llvm::MemoryBuffer::getFile(path, /*IsText=*/true,
                                  /*RequiresNullTerminator=*/false);
  if (!buffer)
    return llvm::make_error<TargetModelError>(
        path.str(), 0, 0, "",
        "cannot read the target model: " + buffer.getError().message());
  return parseJSON((*buffer)->getBuffer(), path);
}
