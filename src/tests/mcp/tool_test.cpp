/*
 * Checks the conversions between JSON and tools in both directions, and the reduction of a call
 * result to a single value. Malformed input has to come back as an empty or error result, not as a
 * partly filled one.
 */
#include "mcp/tool.h"

#include <gtest/gtest.h>

namespace tovrin_zaza_lib::mcp {
namespace {

using json = nlohmann::json;

TEST(Tool, SerialisesKnownKeysAndKeepsTheWholeSchema) {
  json entry = json::parse(R"({"name":"t","description":"d","annotations":{"x":1},
      "inputSchema":{"type":"object","$schema":"s","additionalProperties":false,
                     "properties":{"a":{"type":"object","properties":{"b":{"type":"string"}}}}}})");
  auto tool = tool_from_json(entry);
  ASSERT_TRUE(tool.has_value());
  // Comparing the dumped text pins key order: "type" and "properties" lead the schema, other keys
  // follow, and the unknown "annotations" is gone. Nested schemas keep the alphabetical order of
  // the parsed json.
  EXPECT_EQ(tool_to_json(*tool).dump(),
            R"({"name":"t","description":"d","inputSchema":{"type":"object",)"
            R"("properties":{"a":{"properties":{"b":{"type":"string"}},"type":"object"}},)"
            R"("$schema":"s","additionalProperties":false}})");

  // A null description counts as absent, and a missing schema is left out instead of being written
  // as null.
  auto bare = tool_from_json(json{{"name", "bare"}, {"description", nullptr}});
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(tool_to_json(*bare).dump(), R"({"name":"bare"})");
}

TEST(Tool, MalformedListsAndResultsAreErrors) {
  for (const char* text : {R"({})", R"({"tools":{}})", R"({"tools":[{"description":"no name"}]})", R"({"tools":[3]})"}) {
    EXPECT_FALSE(tools_from_list_result(json::parse(text)).has_value()) << text;
  }
  for (const char* text : {R"({})", R"({"content":{}})", R"({"content":[{"text":"no type"}]})",
                           R"({"content":[{"type":"text"}]})", R"({"content":[7]})", R"([])"}) {
    EXPECT_FALSE(reduce_call_result(json::parse(text)).has_value()) << text;
  }
}

TEST(Tool, TextIsReturnedAsAStringNotParsed) {
  auto value = reduce_call_result(json::parse(R"({"content":[{"type":"text","text":"{\"a\":1}"}]})"));
  ASSERT_TRUE(value.has_value());
  // The expected value is a JSON string holding braces, not an object.
  EXPECT_EQ(*value, json("{\"a\":1}"));
}

}  // namespace
}  // namespace tovrin_zaza_lib::mcp
