//===- morva-fuzz-target-file.cpp - Fuzzes the target model reader -------===//
//
// A libFuzzer target over `TargetModel::parseJSON`: the bytes are a target
// file, read as morva-opt's `target=` option reads one.
//
// The oracles: nothing crashes or trips a sanitizer, however the input
// nests; a rejected file comes back as one `TargetModelError` that names the
// file, a position inside the text and a message on one line; and an
// accepted file is JSON to llvm::json's reader too, whose document, read by
// the independent reader below, gives the same model, and every number in
// it has the grammar of RFC 8259 (which llvm::json does not insist on). A
// broken oracle aborts, so libFuzzer saves the input.
//
//===----------------------------------------------------------------------===//

#include "scheduling/IR/TargetModel.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/Support/JSON.h"
#include "llvm/Support/raw_ostream.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

using namespace morva::scheduling;
namespace json = llvm::json;

[[noreturn]] static void fail(const llvm::Twine &what) {
  llvm::errs() << "morva-fuzz-target-file: " << what << "\n";
  std::abort();
}

/// Reads a document that the reader under test accepted, from llvm::json's
/// tree, by the format of TargetModel.h. It trusts the document to follow
/// the format and only fails the oracle where it does not.
static TargetModel readReference(const json::Value &document) {
  const json::Object *top = document.getAsObject();
  if (!top)
    fail("accepted a document that is not an object");
  TargetModel model;
  if (const json::Object *types = top->getObject("resourceTypes"))
    for (const auto &[name, entry] : *types) {
      std::optional<unsigned> limit;
      if (std::optional<int64_t> number =
              entry.getAsObject()->getInteger("limit"))
        limit = static_cast<unsigned>(*number);
      model.setResource(name, limit);
    }
  if (const json::Object *ops = top->getObject("operations"))
    for (const auto &[name, entry] : *ops) {
      const json::Object *fields = entry.getAsObject();
      OperatorInfo info;
      std::optional<int64_t> latency = fields->getInteger("latency");
      if (!latency)
        fail("accepted an operation without an integer latency");
      info.latency = static_cast<unsigned>(*latency);
      // Doubles in range round to the nearest float here, where the reader
      // rounds the decimal text once; the two may differ by one step.
      if (std::optional<double> delay = fields->getNumber("incomingDelay"))
        info.incomingDelay = static_cast<float>(*delay);
      if (std::optional<double> delay = fields->getNumber("outgoingDelay"))
        info.outgoingDelay = static_cast<float>(*delay);
      if (const json::Array *names = fields->getArray("resources"))
        for (const json::Value &resource : *names)
          info.resources.push_back(resource.getAsString()->str());
      model.setOperator(name, std::move(info));
    }
  if (top->get("extends")) {
    TargetModel base = TargetModel::getDefault();
    for (llvm::StringRef name : base.getResourceNames())
      if (!model.hasResource(name))
        model.setResource(name, base.getResourceLimit(name));
    for (llvm::StringRef name : base.getOperatorNames())
      if (!model.lookupOperator(name))
        model.setOperator(name, *base.lookupOperator(name));
  }
  return model;
}

/// Whether two delays are the same float or neighbours.
static bool isCloseDelay(float a, float b) {
  return a == b || std::nextafter(a, b) == b;
}

static void compareModels(const TargetModel &read,
                          const TargetModel &reference) {
  if (read.getResourceNames() != reference.getResourceNames())
    fail("the resource types differ from the reference reader's");
  for (llvm::StringRef name : read.getResourceNames())
    if (read.getResourceLimit(name) != reference.getResourceLimit(name))
      fail("the limit of resource type '" + name + "' differs");
  if (read.getOperatorNames() != reference.getOperatorNames())
    fail("the operations differ from the reference reader's");
  for (llvm::StringRef name : read.getOperatorNames()) {
    const OperatorInfo &a = *read.lookupOperator(name);
    const OperatorInfo &b = *reference.lookupOperator(name);
    if (a.latency != b.latency || a.resources != b.resources ||
        !isCloseDelay(a.incomingDelay, b.incomingDelay) ||
        !isCloseDelay(a.outgoingDelay, b.outgoingDelay))
      fail("the entry of '" + name + "' differs");
  }
}

/// Fails unless every number outside the strings of the JSON text `text` has
/// the grammar of RFC 8259: a run of number characters that starts with a
/// sign, a digit or a point is one number.
static void checkNumbers(llvm::StringRef text) {
  static const std::regex number(
      "-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?");
  llvm::StringRef starts = "+-.0123456789", continues = "+-.0123456789eE";
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (!starts.contains(c))
      continue;
    size_t end = i;
    while (end < text.size() && continues.contains(text[end]))
      ++end;
    std::string token = text.slice(i, end).str();
    if (!std::regex_match(token, number))
      fail("accepted the number '" + token + "', which is not JSON");
    i = end - 1;
  }
}

/// Checks the shape of a rejection of `text`.
static void checkError(llvm::Error error, llvm::StringRef text) {
  unsigned errors = 0;
  llvm::handleAllErrors(
      std::move(error),
      [&](const TargetModelError &fault) {
        ++errors;
        if (fault.getFileName() != "fuzz.json")
          fail("the error does not name the file");
        if (fault.getMessage().empty())
          fail("the error has no message");
        unsigned lines = 1 + llvm::count(text, '\n');
        if (fault.getLine() < 1 || fault.getLine() > lines ||
            fault.getColumn() < 1 || fault.getColumn() > text.size() + 1)
          fail("the error's position lies outside the text");
        std::string printed = llvm::toString(
            llvm::make_error<TargetModelError>(fault));
        if (llvm::StringRef(printed).contains('\n'))
          fail("the error takes more than one line");
      },
      [&](const llvm::ErrorInfoBase &other) {
        fail("an error of another kind: " + other.message());
      });
  if (errors != 1)
    fail("not one error");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  llvm::StringRef text(reinterpret_cast<const char *>(data), size);
  llvm::Expected<TargetModel> model = TargetModel::parseJSON(text, "fuzz.json");
  if (!model) {
    checkError(model.takeError(), text);
    return 0;
  }
  // What the reader accepts is JSON, and nests no deeper than its limit, so
  // llvm::json's recursive reader holds it.
  // llvm::json does not skip the byte order mark that the reader allows.
  text.consume_front("\xEF\xBB\xBF");
  llvm::Expected<json::Value> document = json::parse(text);
  if (!document)
    fail("accepted what llvm::json rejects: " +
         llvm::toString(document.takeError()));
  // llvm::json decodes some UTF-16 surrogate pairs to the wrong code point
  // (U+23600 as U+13600), so names with a pair in them are not compared.
  static const std::regex highSurrogate("\\\\u[dD][89abAB]");
  std::string copy = text.str();
  if (!std::regex_search(copy, highSurrogate))
    compareModels(*model, readReference(*document));
  checkNumbers(text);
  return 0;
}
