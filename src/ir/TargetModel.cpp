//===- TargetModel.cpp - Operator types of a target, by op name ----------===//
//
// The model's storage, its JSON reader and the built-in default. The reader
// walks the document with an `llvm::json::Path`, so that every error names
// the key at which the document departs from the format.
//
//===----------------------------------------------------------------------===//

#include "scheduling/IR/TargetModel.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/Support/JSON.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdint>
#include <cstring>
#include <limits>

using namespace morva::scheduling;
namespace json = llvm::json;

// Holds a target's operator and resource tables by name and fills them from JSON text.
// `readJSONFile` loads the file and hands its text to `parseJSON`, which parses it, runs a
// `ModelReader` over the document and turns a recorded fault into a one-line error. The reader
// writes through the same setters that other callers use, and it must store the resource types
// before the operations, because each resource an operation names is looked up in the model built
// so far. The model is a local of `parseJSON`, so a half-filled one is dropped on failure.
bool OperatorInfo::operator==(const OperatorInfo &other) const {
  // Delays are compared exactly, without a tolerance, and resource lists element by element, so
  // the same names in another order make the operators unequal.
  return latency == other.latency && incomingDelay == other.incomingDelay &&
         outgoingDelay == other.outgoingDelay && resources == other.resources;
}

// An existing entry for the name is replaced whole; nothing of the old one is merged in.
void TargetModel::setOperator(llvm::StringRef opName, OperatorInfo info) {
  operators[opName] = std::move(info);
}

// The pointer refers to the map's own entry, so a later `setOperator` for the same name changes
// what it points to. It must not outlive the model.
const OperatorInfo *TargetModel::lookupOperator(llvm::StringRef opName) const {
  auto it = operators.find(opName);
  return it == operators.end() ? nullptr : &it->second;
}

// A limit of `std::nullopt` still creates an entry: the type is then declared but unlimited, which
// `hasResource` tells apart from an unknown name.
void TargetModel::setResource(llvm::StringRef name,
                              std::optional<unsigned> limit) {
  resources[name] = limit;
}

bool TargetModel::hasResource(llvm::StringRef name) const {
  return resources.count(name);
}

// Gives `std::nullopt` both for an unknown name and for a declared type without a limit; callers
// that must tell these apart ask `hasResource`.
std::optional<unsigned>
TargetModel::getResourceLimit(llvm::StringRef name) const {
  auto it = resources.find(name);
  return it == resources.end() ? std::nullopt : it->second;
}

/// The keys of a string map, sorted, so that listings do not depend on the
/// map's hashing.
template <typename T>
static llvm::SmallVector<llvm::StringRef>
getSortedKeys(const llvm::StringMap<T> &map) {
  // The keys are views into the map's entries, not copies, so the lists returned by the two
  // callers below are valid only while the model keeps those entries.
  llvm::SmallVector<llvm::StringRef> keys;
  for (const auto &entry : map)
    keys.push_back(entry.getKey());
  llvm::sort(keys);
  return keys;
}

llvm::SmallVector<llvm::StringRef> TargetModel::getOperatorNames() const {
  return getSortedKeys(operators);
}

llvm::SmallVector<llvm::StringRef> TargetModel::getResourceNames() const {
  return getSortedKeys(resources);
}

// Keys are unique within a map, so with equal sizes it is enough to find each entry of this model
// in the other; no second pass the other way is needed.
bool TargetModel::operator==(const TargetModel &other) const {
  if (operators.size() != other.operators.size() ||
      resources.size() != other.resources.size())
    return false;
  for (const auto &entry : operators) {
    const OperatorInfo *info = other.lookupOperator(entry.getKey());
    if (!info || *info != entry.second)
      return false;
  }
  for (const auto &entry : resources) {
    // Looks the entry up directly because `getResourceLimit` would hide a missing name: a model
    // with only an unlimited "a" would then equal one with only an unlimited "b".
    auto it = other.resources.find(entry.getKey());
    if (it == other.resources.end() || it->second != entry.second)
      return false;
  }
  return true;
}

//===----------------------------------------------------------------------===//
// JSON reader
//===----------------------------------------------------------------------===//

namespace {

/// Reads one document into a model. Each read function reports its first
/// fault at the path it is given and returns false; the caller stops there.
class ModelReader {
public:
  explicit ModelReader(TargetModel &model) : model(model) {}

  bool readModel(const json::Value &value, json::Path path);

private:
  bool readResourceTypes(const json::Value &value, json::Path path);
  bool readOperations(const json::Value &value, json::Path path);
  bool readOperation(llvm::StringRef opName, const json::Value &value,
                     json::Path path);
  /// Fails on the first key of `object` that is not in `known`.
  static bool checkKeys(const json::Object &object,
                        llvm::ArrayRef<llvm::StringRef> known, json::Path path);
  static bool readUnsigned(const json::Value &value, unsigned &result,
                           json::Path path);
  static bool readFloat(const json::Value &value, float &result,
                        json::Path path);

  // Filled in place as the reader advances, so after a failed read it holds the entries stored
  // before the fault.
  TargetModel &model;
};

} // namespace

bool ModelReader::checkKeys(const json::Object &object,
                            llvm::ArrayRef<llvm::StringRef> known,
                            json::Path path) {
  // Sorted, so that of several unknown keys the same one is always reported.
  llvm::SmallVector<llvm::StringRef> keys;
  for (const auto &entry : object)
    keys.push_back(entry.first);
  llvm::sort(keys);
  for (llvm::StringRef key : keys)
    if (!llvm::is_contained(known, key)) {
      path.field(key).report("unknown key");
      return false;
    }
  return true;
}

bool ModelReader::readUnsigned(const json::Value &value, unsigned &result,
                               json::Path path) {
  // Integral numbers written with a fraction also pass, so 3.0 reads as 3 while 2.5 is rejected.
  // The range is checked in 64 bits before the cast: 4294967295 passes, and 4294967296 fails
  // instead of wrapping to 0.
  std::optional<int64_t> number = value.getAsInteger();
  if (!number || *number < 0 ||
      *number > std::numeric_limits<unsigned>::max()) {
    path.report("expected an integer in [0, 2^32)");
    return false;
  }
  result = static_cast<unsigned>(*number);
  return true;
}

bool ModelReader::readFloat(const json::Value &value, float &result,
                            json::Path path) {
  std::optional<double> number = value.getAsNumber();
  if (!number) {
    path.report("expected a number");
    return false;
  }
  result = static_cast<float>(*number);
  return true;
}

// Both top-level keys are optional, so `{}` reads as an empty model.
bool ModelReader::readModel(const json::Value &value, json::Path path) {
  const json::Object *object = value.getAsObject();
  if (!object) {
    path.report("expected an object");
    return false;
  }
  if (!checkKeys(*object, {"resourceTypes", "operations"}, path))
    return false;
  // Resource types first: the operations refer to them by name.
  if (const json::Value *types = object->get("resourceTypes"))
    if (!readResourceTypes(*types, path.field("resourceTypes")))
      return false;
  if (const json::Value *ops = object->get("operations"))
    if (!readOperations(*ops, path.field("operations")))
      return false;
  return true;
}

bool ModelReader::readResourceTypes(const json::Value &value, json::Path path) {
  const json::Object *object = value.getAsObject();
  if (!object) {
    path.report("expected an object of resource types");
    return false;
  }
  for (const auto &[name, entry] : *object) {
    json::Path entryPath = path.field(name);
    const json::Object *fields = entry.getAsObject();
    if (!fields) {
      entryPath.report("expected an object");
      return false;
    }
    if (!checkKeys(*fields, {"limit"}, entryPath))
      return false;
    // Stays empty when the key is absent, meaning unlimited. An explicit 0 is stored as a limit of
    // 0, and an explicit null is rejected by `readUnsigned`.
    std::optional<unsigned> limit;
    if (const json::Value *limitValue = fields->get("limit")) {
      unsigned number;
      if (!readUnsigned(*limitValue, number, entryPath.field("limit")))
        return false;
      limit = number;
    }
    model.setResource(name, limit);
  }
  return true;
}

bool ModelReader::readOperations(const json::Value &value, json::Path path) {
  const json::Object *object = value.getAsObject();
  if (!object) {
    path.report("expected an object of operations");
    return false;
  }
  for (const auto &[name, entry] : *object)
    if (!readOperation(name, entry, path.field(name)))
      return false;
  return true;
}

// Only the latency is required; an absent delay keeps the value `OperatorInfo` starts with. The
// entry is stored as the last step, so a faulty operation never reaches the model.
bool ModelReader::readOperation(llvm::StringRef opName,
                                const json::Value &value, json::Path path) {
  const json::Object *fields = value.getAsObject();
  if (!fields) {
    path.report("expected an object");
    return false;
  }
  if (!checkKeys(*fields,
                 {"latency", "incomingDelay", "outgoingDelay", "resources"},
                 path))
    return false;

  OperatorInfo info;
  const json::Value *latency = fields->get("latency");
  if (!latency) {
    path.report("missing \"latency\"");
    return false;
  }
  if (!readUnsigned(*latency, info.latency, path.field("latency")))
    return false;
  if (const json::Value *delay = fields->get("incomingDelay"))
    if (!readFloat(*delay, info.incomingDelay, path.field("incomingDelay")))
      return false;
  if (const json::Value *delay = fields->get("outgoingDelay"))
    if (!readFloat(*delay, info.outgoingDelay, path.field("outgoingDelay")))
      return false;
  if (const json::Value *used = fields->get("resources")) {
    json::Path usedPath = path.field("resources");
    const json::Array *names = used->getAsArray();
    if (!names) {
      usedPath.report("expected an array of resource type names");
      return false;
    }
    for (auto [index, name] : llvm::enumerate(*names)) {
      std::optional<llvm::StringRef> text = name.getAsString();
      if (!text) {
        usedPath.index(index).report("expected a resource type name");
        return false;
      }
      // With only "mul" declared, the list ["mul", "div"] fails at `resources[1]`, so the error
      // points at the element and not just at the list.
      if (!model.hasResource(*text)) {
        usedPath.index(index).report(
            "resource type not declared under \"resourceTypes\"");
        return false;
      }
      // Copied into a string because the view points into the JSON document, which is gone once
      // `parseJSON` returns.
      info.resources.push_back(text->str());
    }
  }
  model.setOperator(opName, std::move(info));
  return true;
}

llvm::Expected<TargetModel> TargetModel::parseJSON(llvm::StringRef text,
                                                   llvm::StringRef sourceName) {
  llvm::Expected<json::Value> document = json::parse(text);
  if (!document)
    return llvm::createStringError(
        llvm::inconvertibleErrorCode(), "%s: invalid JSON: %s",
        sourceName.str().c_str(), llvm::toString(document.takeError()).c_str());

  TargetModel model;
  // Collects the fault reported through any path derived from it, so it has to outlive the whole
  // read.
  json::Path::Root root("model");
  if (!ModelReader(model).readModel(*document, root)) {
    // The root words the error as "<message> at model.<path>", or as
    // "<message> when parsing model" at the top; the file name and the path
    // without the root's name lead instead.
    std::string text = llvm::toString(root.getError());
    // Both views point into the local string above and are only narrowed, never copied, until the
    // final message is built.
    llvm::StringRef message(text), path;
    message.consume_back(" when parsing model");
    // For example, `missing "latency" at model.operations.add` splits into the message and
    // `.operations.add`; without its leading dot, the result is `<source>: operations.add: missing
    // "latency"`. A fault at the top has no such part, leaves the path empty and gives just
    // `<source>: expected an object`.
    size_t at = message.rfind(" at model");
    if (at != llvm::StringRef::npos) {
      path = message.substr(at + strlen(" at model"));
      path.consume_front(".");
      message = message.take_front(at);
    }
    std::string prefix = sourceName.str() + ": ";
    if (!path.empty())
      prefix += path.str() + ": ";
    // Passed as finished text and not as a format string, so a percent sign in a key or file name
    // comes out unchanged.
    return llvm::createStringError(llvm::inconvertibleErrorCode(),
                                   prefix + message);
  }
  return model;
}

llvm::Expected<TargetModel> TargetModel::readJSONFile(llvm::StringRef path) {
  llvm::ErrorOr<std::unique_ptr<llvm::MemoryBuffer>> buffer =
      llvm::MemoryBuffer::getFile(path, /*IsText=*/true);
  // Keeps the system's error code, so callers can tell an unreadable file from bad contents, which
  // carry the inconvertible code.
  if (!buffer)
    return llvm::createStringError(
        buffer.getError(), "%s: cannot read the target model: %s",
        path.str().c_str(), buffer.getError().message().c_str());
  // The path doubles as the source name that leads each error. The buffer may be freed on return,
  // since the model owns copies of its names.
  return parseJSON((*buffer)->getBuffer(), path);
}
