// UTF-8 checks on file-name bytes: validity, replacement of ill-formed sequences (one
// U+FFFD per maximal ill-formed subpart), and lower-casing of extensions.

#include <gtest/gtest.h>

#include <string>

#include "base/utf8_text.h"

namespace {

using namespace tovrin_zaza_lib::project_files_indexing;

TEST(Utf8Text, ValidityAndReplacement) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"", true, ""},
      {"plain/ascii/path/longer-than-8.txt", true, "plain/ascii/path/longer-than-8.txt"},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"\xE2\x82\xAC and \xF0\x9D\x84\x9E", true, "\xE2\x82\xAC and \xF0\x9D\x84\x9E"},
      {"a\xFF" "b", false, "a" + r + "b"},
      {"long-ascii-prefix/\xFF", false, "long-ascii-prefix/" + r},
      {"\xC0\x80", false, r + r},                 // overlong: two bad bytes
      {"\xED\xA0\x80", false, r + r + r},         // a surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", false, r},                     // cut short: one maximal subpart
      {"\xF0\x9F\x98x", false, r + "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.lossy;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
  }
}

TEST(Utf8Text, LowerCase) {
  EXPECT_EQ(utf8_to_lower("GZ"), "gz");
  EXPECT_EQ(utf8_to_lower("tXt"), "txt");
  EXPECT_EQ(utf8_to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(utf8_to_lower("\xD0\x94\xD0\x9E\xD0\x9A"), "\xD0\xB4\xD0\xBE\xD0\xBA");  // ДОК
  EXPECT_EQ(utf8_to_lower(""), "");
}

}  // namespace
