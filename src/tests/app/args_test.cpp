// How a type-mismatch text describes the value it found.
#include "app/args.h"

#include <gtest/gtest.h>

namespace {

using shell::Json;

TEST(ArgsDescribe, EachJsonKindHasItsWording) {
  const std::pair<Json, const char*> cases[] = {
      {Json(nullptr), "null"},
      {Json(true), "boolean `true`"},
      {Json(false), "boolean `false`"},
      {Json::parse("5"), "integer `5`"},
      {Json::parse("-5"), "integer `-5`"},
      {Json::parse("18446744073709551615"), "integer `18446744073709551615`"},
      {Json::parse("1.5"), "floating point `1.5`"},
      {Json::parse("1.0"), "floating point `1.0`"},
      {Json::parse("-0.0"), "floating point `-0.0`"},
      {Json::parse("0.001"), "floating point `0.001`"},
      {Json::parse("0.00001"), "floating point `0.00001`"},
      {Json::parse("0.000001"), "floating point `1e-6`"},
      {Json::parse("1.25e-7"), "floating point `1.25e-7`"},
      {Json::parse("1e16"), "floating point `1e16`"},
      {Json::parse("1e15"), "floating point `1000000000000000.0`"},
      {Json::parse("123456.789"), "floating point `123456.789`"},
      {Json::parse("1.5e300"), "floating point `1.5e300`"},
      {Json("abc"), "string \"abc\""},
      {Json("a\"b\\c\nd\te"), "string \"a\\\"b\\\\c\\nd\\te\""},
      {Json(std::string("\x1b[0m")), "string \"\\u{1b}[0m\""},
      {Json("é"), "string \"é\""},
      {Json::array({1}), "sequence"},
      {Json::object(), "map"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(tovrin_zaza_lib::args::describe_json(value), text) << value.dump();
}

// One binder answers many reads, and a failed read does not spoil the next. For optional_text a
// null and an absent key are both nullopt, while any() keeps them apart: null is a value, absence
// is an error.
TEST(ArgsBinder, KindsOnAnObject) {
  shell::Invocation inv;
  inv.command = "cmd";
  inv.args = Json::parse(R"({"s":"x","n":null,"l":["a","b"],"e":[],"j":{"k":1}})");
  tovrin_zaza_lib::args::Binder bind(inv);
  EXPECT_EQ(bind.text("s").value(), "x");
  EXPECT_EQ(bind.optional_text("s").value(), std::optional<std::string>("x"));
  EXPECT_EQ(bind.optional_text("n").value(), std::nullopt);
  EXPECT_EQ(bind.optional_text("absent").value(), std::nullopt);
  EXPECT_EQ(bind.text_list("l").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(bind.text_list("e").value().empty());
  EXPECT_EQ(bind.any("j").value(), Json({{"k", 1}}));
  EXPECT_TRUE(bind.any("n").value().is_null());
  EXPECT_EQ(bind.any("absent").error(), "invalid args `absent` for command `cmd`: command cmd missing required key absent");
  // Optional covers only null and absence; a present value of the wrong kind is still an error.
  EXPECT_EQ(bind.optional_text("l").error(), "invalid args `l` for command `cmd`: invalid type: sequence, expected a string");
}

}  // namespace
