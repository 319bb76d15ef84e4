//===- TargetModelTest.cpp - Target models and their JSON files ----------===//

#include "scheduling/IR/TargetModel.h"

#include "gtest/gtest.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

using namespace morva::scheduling;

/// The error message of `model`, or "" when it holds a model.
static std::string takeErrorMessage(llvm::Expected<TargetModel> model) {
  if (model)
    return "";
  return llvm::toString(model.takeError());
}

// A document with every field reads into the entries it names; omitted
// delays are 0 and a resource type without a limit is unlimited. Whitespace
// may stand between any two tokens, a key and its colon included.
TEST(TargetModelTest, ParseJSON) {
  const char *text = R"json({
    "resourceTypes": {"port": {"limit": 2}, "divider": {},
                      "slow" : {"limit" : 1, "occupancy": 4}},
    "operations": {
      "arith.addi": {"latency": 1, "incomingDelay": 0.5, "outgoingDelay": 0.25},
      "memref.load": {"latency": 2, "resources": ["port"]},
      "arith.divsi": {"latency": 9, "resources": ["divider", "port"]}
    }
  })json";
  llvm::Expected<TargetModel> model = TargetModel::parseJSON(text, "t.json");
  ASSERT_TRUE(bool(model)) << llvm::toString(model.takeError());

  TargetModel expected;
  expected.setResource("port", 2);
  expected.setResource("divider", std::nullopt);
  expected.setResource("slow", 1, 4);
  expected.setOperator("arith.addi", {1, 0.5f, 0.25f, {}});
  expected.setOperator("memref.load", {2, 0.0f, 0.0f, {"port"}});
  expected.setOperator("arith.divsi", {9, 0.0f, 0.0f, {"divider", "port"}});
  EXPECT_TRUE(*model == expected);
  EXPECT_EQ(model->getResourceLimit("port"), 2u);
  EXPECT_EQ(model->getResourceLimit("divider"), std::nullopt);
  EXPECT_EQ(model->getResourceOccupancy("slow"), 4u);
  EXPECT_EQ(model->getResourceOccupancy("port"), 1u);
  EXPECT_EQ(model->lookupOperator("arith.muli"), nullptr);

  // Equality sees every field.
  TargetModel other = expected;
  other.setOperator("memref.load", {2, 0.0f, 0.1f, {"port"}});
  EXPECT_FALSE(other == expected);
  other = expected;
  other.setResource("divider", 1);
  EXPECT_FALSE(other == expected);
  other = expected;
  other.setResource("slow", 1, 3);
  EXPECT_FALSE(other == expected);
}

// Every fault of a document is reported with the file name, the line and
// column, and the path of the key at which it departs from the format.
TEST(TargetModelTest, ParseJSONErrors) {
  struct Case {
    const char *what;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"not JSON", "{\"operations\": ",
       "t.json:1:16: operations: invalid JSON: expected a value, found the "
       "end of the file"},
      {"an empty file", "", "t.json:1:1: invalid JSON: expected a value, "
                            "found the end of the file"},
      {"not an object", "[]", "t.json:1:1: expected an object"},
      {"text after the document", "{} x",
       "t.json:1:4: invalid JSON: expected the end of the file after the "
       "document, found 'x'"},
      {"a trailing comma", "{\"operations\": {},}",
       "t.json:1:19: invalid JSON: expected a string key, found '}'"},
      {"a misspelt top-level key", R"({"operation": {}})",
       "t.json:1:2: operation: unknown key; expected \"extends\", "
       "\"resourceTypes\" or \"operations\""},
      {"a top-level key given twice", R"({"operations": {}, "operations": {}})",
       "t.json:1:20: operations: key given twice"},
      {"a missing latency", "{\"operations\": {\n  \"arith.addi\": {}}}",
       "t.json:2:17: operations.arith.addi: missing \"latency\""},
      {"a negative latency",
       R"({"operations": {"arith.addi": {"latency": -1}}})",
       "t.json:1:43: operations.arith.addi.latency: expected an integer in "
       "[0, 2^32)"},
      {"a fractional latency",
       R"({"operations": {"arith.addi": {"latency": 1.5}}})",
       "t.json:1:43: operations.arith.addi.latency: expected an integer in "
       "[0, 2^32)"},
      {"a latency that is a list",
       R"({"operations": {"arith.addi": {"latency": [1]}}})",
       "t.json:1:43: operations.arith.addi.latency: expected an integer in "
       "[0, 2^32)"},
      {"a delay that is no number",
       R"({"operations": {"arith.addi": {"latency": 1, "incomingDelay": "x"}}})",
       "t.json:1:63: operations.arith.addi.incomingDelay: expected a number"},
      {"a delay beyond the largest float",
       R"({"operations": {"arith.addi": {"latency": 1, "outgoingDelay": 4e38}}})",
       "t.json:1:63: operations.arith.addi.outgoingDelay: expected a number "
       "within the range of a float (below 3.4e38 in magnitude)"},
      {"a misspelt operation key",
       R"({"operations": {"arith.addi": {"latency": 1, "resource": []}}})",
       "t.json:1:46: operations.arith.addi.resource: unknown key; expected "
       "\"latency\", \"incomingDelay\", \"outgoingDelay\" or \"resources\""},
      {"an operation key given twice",
       R"({"operations": {"arith.addi": {"latency": 1, "latency": 2}}})",
       "t.json:1:46: operations.arith.addi.latency: key given twice"},
      {"an operation given twice",
       R"({"operations": {"arith.addi": {"latency": 1}, "arith.addi": {"latency": 2}}})",
       "t.json:1:47: operations.arith.addi: operation given twice"},
      {"a resource type given twice",
       R"({"resourceTypes": {"port": {}, "port": {"limit": 1}}})",
       "t.json:1:32: resourceTypes.port: resource type given twice"},
      {"an undeclared resource type",
       R"({"operations": {"memref.load": {"latency": 2,
                                          "resources": ["port"]}}})",
       "t.json:2:57: operations.memref.load.resources[0]: resource type not "
       "declared under \"resourceTypes\""},
      {"a resource type name that is no string",
       R"({"operations": {"memref.load": {"latency": 2, "resources": [1]}}})",
       "t.json:1:61: operations.memref.load.resources[0]: expected a "
       "resource type name"},
      // A comma without a space before the element that is wrong: the
      // reader steps over the comma alone and counts the element.
      {"a later resource type name that is no string",
       R"({"resourceTypes": {"port": {}}, "operations": {"memref.load": {"latency": 2, "resources": ["port",1]}}})",
       "t.json:1:99: operations.memref.load.resources[1]: expected a "
       "resource type name"},
      {"invalid JSON in a later element",
       R"({"operations": {"a": {"latency": 1, "resources": ["p", x]}}})",
       "t.json:1:56: operations.a.resources[1]: invalid JSON: expected a "
       "value, found 'x'"},
      {"a limit out of range",
       R"({"resourceTypes": {"port": {"limit": 4294967296}}})",
       "t.json:1:38: resourceTypes.port.limit: expected an integer in "
       "[0, 2^32)"},
      {"a resource type key that is not limit",
       R"({"resourceTypes": {"port": {"limits": 1}}})",
       "t.json:1:29: resourceTypes.port.limits: unknown key; expected "
       "\"limit\" or \"occupancy\""},
      {"an occupancy of 0",
       R"({"resourceTypes": {"div": {"occupancy": 0}}})",
       "t.json:1:41: resourceTypes.div.occupancy: an occupancy is at least 1"},
      {"an occupancy given twice",
       R"({"resourceTypes": {"div": {"occupancy": 2, "occupancy": 3}}})",
       "t.json:1:44: resourceTypes.div.occupancy: key given twice"},
      {"a model other than the built-in one to extend",
       R"({"extends": "default.json"})",
       "t.json:1:13: extends: expected \"default\", the built-in model; no "
       "other model can be extended"},
      // Keys are shown so that every one is visible on one line.
      {"an empty key", R"({"operations": {"": {}}})",
       "t.json:1:21: operations.\"\": missing \"latency\""},
      // Four hex digits that end the file complete their escape; the string
      // is what is unterminated.
      {"a file that ends after a \\u escape", "{\"a\\u0041",
       "t.json:1:10: invalid JSON: the file ends inside a string"},
      {"a key with a control character", R"({"operations": {"a\nb": {}}})",
       "t.json:1:25: operations.a\\x0Ab: missing \"latency\""},
      // A key longer than 80 bytes is cut before the character that byte 80
      // is part of, here the two bytes of an e with an acute accent.
      {"a long key",
       "{\"operations\": {\"" + std::string(79, 'k') + "\xC3\xA9z\": {}}}",
       "t.json:1:103: operations." + std::string(79, 'k') +
           "...: missing \"latency\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(takeErrorMessage(TargetModel::parseJSON(c.text, "t.json")),
              c.message);
  }
  std::string missing =
      takeErrorMessage(TargetModel::readJSONFile("no-such-dir/model.json"));
  EXPECT_EQ(missing.rfind("no-such-dir/model.json: cannot read the target "
                          "model: ",
                          0),
            0u)
      << missing;
}

// The reader takes JSON as RFC 8259 defines it: numbers, strings and
// literals that lenient readers accept are faults at the offending byte.
TEST(TargetModelTest, ParseJSONIsStrict) {
  struct Case {
    const char *what;
    const char *latency;
    const char *message;
  };
  // Each text is the value of "latency" in {"operations": {"a": {"latency": ...}}},
  // which starts at column 34.
  const Case cases[] = {
      {"a plus sign", "+1", "1:34: operations.a.latency: invalid JSON: a "
                            "number may not start with '+'"},
      {"a point without a fraction", "1.",
       "1:36: operations.a.latency: invalid JSON: expected a digit after "
       "'.', found '}'"},
      {"a leading zero", "01", "1:34: operations.a.latency: invalid JSON: a "
                               "number may not have a leading zero"},
      {"a point without an integer part", ".5",
       "1:34: operations.a.latency: invalid JSON: a number may not start "
       "with '.'"},
      {"a minus sign alone", "-", "1:35: operations.a.latency: invalid JSON: "
                                  "expected a digit after '-', found '}'"},
      {"an exponent without digits", "1e+",
       "1:37: operations.a.latency: invalid JSON: expected a digit in the "
       "exponent, found '}'"},
      {"a hexadecimal number", "0x1",
       "1:35: operations.a.latency: invalid JSON: expected ',' or '}', found "
       "'x'"},
      {"infinity", "Infinity", "1:34: operations.a.latency: invalid JSON: "
                               "expected a value, found 'I'"},
      {"a misspelt literal", "nul", "1:34: operations.a.latency: invalid "
                                    "JSON: expected 'null'"},
      {"a string with an unknown escape", "\"\\x\"",
       "1:35: operations.a.latency: invalid JSON: invalid escape: '\\' "
       "followed by 'x'"},
      {"a short \\u escape", "\"\\u12\"",
       "1:35: operations.a.latency: invalid JSON: expected four hex digits "
       "after '\\u'"},
      {"a lone high surrogate", "\"\\uD800\"",
       "1:35: operations.a.latency: invalid JSON: unpaired UTF-16 surrogate "
       "in a '\\u' escape"},
      {"a lone low surrogate", "\"\\uDC00\\uD800\"",
       "1:35: operations.a.latency: invalid JSON: unpaired UTF-16 surrogate "
       "in a '\\u' escape"},
      {"an unescaped tab in a string", "\"a\tb\"",
       "1:36: operations.a.latency: invalid JSON: control character byte "
       "0x09 in a string; write it as an escape"},
      {"invalid UTF-8 in a string", "\"a\xC0\x80\"",
       "1:36: operations.a.latency: invalid JSON: invalid UTF-8 in a string"},
      {"an unterminated string", "\"abc",
       "1:41: operations.a.latency: invalid JSON: the file ends inside a "
       "string"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string text =
        std::string(R"({"operations": {"a": {"latency": )") + c.latency + "}}}";
    EXPECT_EQ(takeErrorMessage(TargetModel::parseJSON(text, "t.json")),
              std::string("t.json:") + c.message);
  }
}

// Escapes decode to UTF-8, a surrogate pair to the one code point beyond
// the 16-bit range that it encodes.
TEST(TargetModelTest, ParseJSONStrings) {
  llvm::Expected<TargetModel> model = TargetModel::parseJSON(
      R"({"operations": {"a\"\\\/\b\f\n\r\t\u00e9\uD84D\uDE00)" "\xC3\xA9" R"(": {"latency": 1}}})",
      "t.json");
  ASSERT_TRUE(bool(model)) << llvm::toString(model.takeError());
  EXPECT_EQ(model->getOperatorNames(),
            llvm::SmallVector<llvm::StringRef>{
                "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\xA3\x98\x80\xC3\xA9"});
}

// Numbers convert exactly: an integer field takes any JSON number whose
// value is an integer in range, a delay rounds once to the nearest float,
// however many digits the number has.
TEST(TargetModelTest, ParseJSONNumbers) {
  std::string zeros(1000, '0');
  struct Case {
    const char *what;
    std::string number;
    std::optional<unsigned> latency;
    std::optional<float> delay;
  };
  const Case cases[] = {
      {"an integer", "7", 7u, 7.0f},
      {"an integer with a point", "1.0", 1u, 1.0f},
      {"an integer with an exponent", "0.5e1", 5u, 5.0f},
      {"negative zero", "-0", 0u, -0.0f},
      {"the largest latency", "4294967295", 4294967295u, 4294967296.0f},
      {"the largest latency, scaled", "42949672950e-1", 4294967295u,
       4294967296.0f},
      {"one past the largest latency", "4294967296", std::nullopt,
       4294967296.0f},
      {"a fraction", "0.1", std::nullopt, 0.1f},
      {"a negative number", "-2.5", std::nullopt, -2.5f},
      {"below the least float", "1e-400", std::nullopt, 0.0f},
      {"a subnormal float", "1e-40", std::nullopt, 1e-40f},
      {"a thousand zeros", "1." + zeros, 1u, 1.0f},
      {"a thousand digits that cancel", "1" + zeros + "e-1000", 1u, 1.0f},
      {"a huge exponent", "1e99999999999999999999", std::nullopt,
       std::nullopt},
      {"the largest float", "3.4028234663852886e38", std::nullopt,
       std::numeric_limits<float>::max()},
      // 1 + 2^-24 lies halfway between 1 and the next float and rounds to
      // even, but any digit after it, however far, rounds it up.
      {"a tie", "1.000000059604644775390625", std::nullopt, 1.0f},
      {"just above a tie",
       "1.000000059604644775390625" + zeros + "1", std::nullopt,
       1.00000011920928955078125f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string latencyText =
        R"({"operations": {"a": {"latency": )" + c.number + "}}}";
    llvm::Expected<TargetModel> latency =
        TargetModel::parseJSON(latencyText, "t.json");
    if (c.latency) {
      ASSERT_TRUE(bool(latency)) << llvm::toString(latency.takeError());
      EXPECT_EQ(latency->lookupOperator("a")->latency, *c.latency);
    } else {
      EXPECT_NE(takeErrorMessage(std::move(latency)).find("expected an integer"),
                std::string::npos);
    }

    std::string delayText =
        R"({"operations": {"a": {"latency": 0, "incomingDelay": )" +
        c.number + "}}}";
    llvm::Expected<TargetModel> delay =
        TargetModel::parseJSON(delayText, "t.json");
    if (c.delay) {
      ASSERT_TRUE(bool(delay)) << llvm::toString(delay.takeError());
      float read = delay->lookupOperator("a")->incomingDelay;
      EXPECT_EQ(read, *c.delay);
      EXPECT_EQ(std::signbit(read), std::signbit(*c.delay));
    } else {
      EXPECT_NE(takeErrorMessage(std::move(delay)).find("range of a float"),
                std::string::npos);
    }
  }
}

// Nesting up to the limit is read (and then refused by the format);
// one level more, or two million, is a clear error, not a crash.
TEST(TargetModelTest, ParseJSONNestingLimit) {
  auto nest = [](unsigned depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  unsigned limit = TargetModel::maxNestingDepth;
  EXPECT_EQ(takeErrorMessage(TargetModel::parseJSON(nest(limit), "t.json")),
            "t.json:1:1: expected an object");
  std::string deeper =
      takeErrorMessage(TargetModel::parseJSON(nest(limit + 1), "t.json"));
  EXPECT_EQ(deeper.rfind("t.json:1:" + std::to_string(limit + 1) + ": [0]", 0),
            0u)
      << deeper;
  EXPECT_NE(deeper.find(": nested deeper than 64 levels"), std::string::npos)
      << deeper;

  std::string brackets(2'000'000, '[');
  std::string huge = takeErrorMessage(TargetModel::parseJSON(brackets, "t.json"));
  EXPECT_NE(huge.find("nested deeper than 64 levels"), std::string::npos);
  std::string objects;
  for (int i = 0; i < 1'000'000; ++i)
    objects += "{\"a\":";
  huge = takeErrorMessage(TargetModel::parseJSON(objects, "t.json"));
  EXPECT_NE(huge.find("nested deeper than 64 levels"), std::string::npos);
}

// The error is a TargetModelError, so that a caller can place it at the
// file's line and column.
TEST(TargetModelTest, ErrorCarriesPosition) {
  llvm::Expected<TargetModel> model = TargetModel::parseJSON(
      "{\n  \"operations\": {\"a\": {\"latency\": true}}\n}", "t.json");
  ASSERT_FALSE(bool(model));
  bool handled = false;
  llvm::handleAllErrors(model.takeError(), [&](const TargetModelError &error) {
    handled = true;
    EXPECT_EQ(error.getFileName(), "t.json");
    EXPECT_EQ(error.getLine(), 2u);
    EXPECT_EQ(error.getColumn(), 35u);
    EXPECT_EQ(error.getKeyPath(), "operations.a.latency");
    EXPECT_EQ(error.getMessage(), "expected an integer in [0, 2^32)");
    EXPECT_EQ(error.getDescription(),
              "operations.a.latency: expected an integer in [0, 2^32)");
  });
  EXPECT_TRUE(handled);
}

// A file that extends the built-in model keeps every built-in entry that it
// does not name, replaces those it names whole, and adds new ones; its
// operations may use the built-in resource types, declared anywhere.
TEST(TargetModelTest, ParseJSONExtendsDefault) {
  const char *text = R"json({
    "operations": {
      "memref.load": {"latency": 4, "resources": ["memory port", "bank"]},
      "func.call": {"latency": 20}
    },
    "resourceTypes": {"memory port": {"limit": 2}, "bank": {"limit": 4}},
    "extends": "default"
  })json";
  llvm::Expected<TargetModel> model = TargetModel::parseJSON(text, "t.json");
  ASSERT_TRUE(bool(model)) << llvm::toString(model.takeError());

  TargetModel expected = TargetModel::getDefault();
  expected.setResource("memory port", 2);
  expected.setResource("bank", 4);
  expected.setOperator("memref.load", {4, 0.0f, 0.0f, {"memory port", "bank"}});
  expected.setOperator("func.call", {20, 0.0f, 0.0f, {}});
  EXPECT_TRUE(*model == expected);

  // Without "extends" the same entries are the whole model.
  llvm::Expected<TargetModel> alone = TargetModel::parseJSON(
      R"({"operations": {"func.call": {"latency": 20}}})", "t.json");
  ASSERT_TRUE(bool(alone)) << llvm::toString(alone.takeError());
  EXPECT_EQ(alone->getOperatorNames(),
            llvm::SmallVector<llvm::StringRef>{"func.call"});

  // A resource type that neither the file nor the built-in model declares.
  EXPECT_EQ(takeErrorMessage(TargetModel::parseJSON(
                R"({"extends": "default", "operations": {"a": {"latency": 1, "resources": ["memory port", "bus"]}}})",
                "t.json")),
            "t.json:1:88: operations.a.resources[1]: resource type declared "
            "neither under \"resourceTypes\" nor in the built-in model");
}

// The shipped JSON file and the built-in default are the same model.
TEST(TargetModelTest, DefaultFileEqualsBuiltIn) {
  llvm::Expected<TargetModel> file =
      TargetModel::readJSONFile(MORVA_DEFAULT_TARGET_FILE);
  ASSERT_TRUE(bool(file)) << llvm::toString(file.takeError());
  TargetModel builtIn = TargetModel::getDefault();
  EXPECT_EQ(file->getOperatorNames(), builtIn.getOperatorNames());
  EXPECT_EQ(file->getResourceNames(), builtIn.getResourceNames());
  for (llvm::StringRef name : builtIn.getOperatorNames()) {
    SCOPED_TRACE(name.str());
    const OperatorInfo *fromFile = file->lookupOperator(name);
    ASSERT_TRUE(fromFile);
    EXPECT_TRUE(*fromFile == *builtIn.lookupOperator(name));
  }
  EXPECT_TRUE(*file == builtIn);
  // The loads and stores share the one memory port.
  EXPECT_EQ(builtIn.getResourceLimit("memory port"), 1u);
}
