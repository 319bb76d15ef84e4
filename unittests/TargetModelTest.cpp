//===- TargetModelTest.cpp - Target models and their JSON files ----------===//

#include "scheduling/IR/TargetModel.h"

#include "gtest/gtest.h"

#include <string>

using namespace morva::scheduling;

/// The error message of `model`, or "" when it holds a model.
static std::string takeErrorMessage(llvm::Expected<TargetModel> model) {
  if (model)
    return "";
  return llvm::toString(model.takeError());
}

// A document with every field reads into the entries it names; omitted
// delays are 0 and a resource type without a limit is unlimited.
TEST(TargetModelTest, ParseJSON) {
  const char *text = R"json({
    "resourceTypes": {"port": {"limit": 2}, "divider": {}},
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
  expected.setOperator("arith.addi", {1, 0.5f, 0.25f, {}});
  expected.setOperator("memref.load", {2, 0.0f, 0.0f, {"port"}});
  expected.setOperator("arith.divsi", {9, 0.0f, 0.0f, {"divider", "port"}});
  EXPECT_TRUE(*model == expected);
  EXPECT_EQ(model->getResourceLimit("port"), 2u);
  EXPECT_EQ(model->getResourceLimit("divider"), std::nullopt);
  EXPECT_EQ(model->lookupOperator("arith.muli"), nullptr);

  // Equality sees every field.
  TargetModel other = expected;
  other.setOperator("memref.load", {2, 0.0f, 0.1f, {"port"}});
  EXPECT_FALSE(other == expected);
  other = expected;
  other.setResource("divider", 1);
  EXPECT_FALSE(other == expected);
}

// Every fault of a document is reported with the file name and the path of
// the key at which it departs from the format.
TEST(TargetModelTest, ParseJSONErrors) {
  struct Case {
    const char *what;
    const char *text;
    const char *message;
  };
  const Case cases[] = {
      {"not JSON", "{\"operations\": ", "t.json: invalid JSON: "},
      {"not an object", "[]", "t.json: expected an object"},
      {"a misspelt top-level key", R"({"operation": {}})",
       "t.json: operation: unknown key"},
      {"a missing latency", R"({"operations": {"arith.addi": {}}})",
       "t.json: operations.arith.addi: missing \"latency\""},
      {"a negative latency",
       R"({"operations": {"arith.addi": {"latency": -1}}})",
       "t.json: operations.arith.addi.latency: expected an integer in "
       "[0, 2^32)"},
      {"a fractional latency",
       R"({"operations": {"arith.addi": {"latency": 1.5}}})",
       "t.json: operations.arith.addi.latency: expected an integer in "
       "[0, 2^32)"},
      {"a delay that is no number",
       R"({"operations": {"arith.addi": {"latency": 1, "incomingDelay": "x"}}})",
       "t.json: operations.arith.addi.incomingDelay: expected a number"},
      {"a misspelt operation key",
       R"({"operations": {"arith.addi": {"latency": 1, "resource": []}}})",
       "t.json: operations.arith.addi.resource: unknown key"},
      {"an undeclared resource type",
       R"({"operations": {"memref.load": {"latency": 2,
                                          "resources": ["port"]}}})",
       "t.json: operations.memref.load.resources[0]: resource type not "
       "declared under \"resourceTypes\""},
      {"a limit out of range",
       R"({"resourceTypes": {"port": {"limit": 4294967296}}})",
       "t.json: resourceTypes.port.limit: expected an integer in [0, 2^32)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string message =
        takeErrorMessage(TargetModel::parseJSON(c.text, "t.json"));
    // The parser's own words follow "invalid JSON: ".
    if (llvm::StringRef(c.message).ends_with(": "))
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    else
      EXPECT_EQ(message, c.message);
  }
  std::string missing =
      takeErrorMessage(TargetModel::readJSONFile("no-such-dir/model.json"));
  EXPECT_EQ(missing.rfind("no-such-dir/model.json: cannot read the target "
                          "model: ",
                          0),
            0u)
      << missing;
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
