// The string tracker of JSON text scans: which bytes lie outside strings, escapes included.
#include "common/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace sevrik {
namespace {

// The bytes of `text` the tracker reports outside strings.
std::string outside(std::string_view text) {
  JsonStringTracker strings;
  std::string out;
  for (char c : text) {
    if (strings.outside_string(c)) out.push_back(c);
  }
  return out;
}

TEST(JsonStringTracker, BracketsInsideStringsAreNotStructural) {
  const struct {
    const char* text;
    const char* outside;
  } cases[] = {
      {R"({"a": "]"})", "{: }"},
      {R"(["\"]", 1])", "[, 1]"},       // an escaped quote does not end the string
      {R"(["\\", [2]])", "[, [2]]"},    // an escaped backslash does not escape the quote
      {R"("\u005d" ])", " ]"},
      {R"("unterminated [)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(outside(c.text), c.outside) << c.text;
}

}  // namespace
}  // namespace sevrik
