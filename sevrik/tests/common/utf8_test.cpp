/*
 * Checks the UTF-8 decoder against the validator, exhaustively for short sequences and by chosen
 * cases for the rest. A malformed sequence must give U+FFFD and advance by one byte.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace sevrik {
namespace {

// decode_utf8 agrees with the validator on every one-, two- and three-byte sequence, and
// re-encoding a decoded code point gives back the same bytes.
TEST(Utf8Test, DecodeAgreesWithValidation) {
  for (unsigned b0 = 0; b0 < 256; ++b0) {
    const unsigned second_max = b0 >= 0xC0 ? 256 : 1;
    for (unsigned b1 = 0; b1 < second_max; ++b1) {
      // Leads from 0xF0 also get just three bytes here, so they are cut short and must be
      // rejected.
      const unsigned third_max = b0 >= 0xE0 ? 256 : 1;
      for (unsigned b2 = 0; b2 < third_max; ++b2) {
        std::string seq(1, static_cast<char>(b0));
        if (b0 >= 0xC0) seq.push_back(static_cast<char>(b1));
        if (b0 >= 0xE0) seq.push_back(static_cast<char>(b2));
        size_t pos = 0;
        const char32_t cp = decode_utf8(seq, pos);
        if (is_valid_utf8(seq)) {
          ASSERT_EQ(pos, seq.size()) << b0 << " " << b1 << " " << b2;
          std::string back;
          append_utf8(cp, back);
          ASSERT_EQ(back, seq);
        } else {
          ASSERT_EQ(cp, 0xFFFDu) << b0 << " " << b1 << " " << b2;
          ASSERT_EQ(pos, 1u) << b0 << " " << b1 << " " << b2;
        }
      }
    }
  }
}

TEST(Utf8Test, MalformedGivesReplacement) {
  // In order: an overlong NUL, an overlong three-byte form, the surrogate U+D800, 0x110000 (one
  // past the last code point), an impossible byte and a truncated sequence.
  for (const std::string bad : {"\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\xE2\x82"}) {
    size_t pos = 0;
    EXPECT_EQ(decode_utf8(bad, pos), 0xFFFDu);
    EXPECT_EQ(pos, 1u);
    EXPECT_FALSE(is_valid_utf8(bad));
  }
  size_t pos = 0;
  // The one valid four-byte sequence, a length the loops above do not reach.
  EXPECT_EQ(decode_utf8("\xF0\x9F\x98\x80", pos), 0x1F600u);
  EXPECT_EQ(pos, 4u);
  EXPECT_TRUE(is_valid_utf8("plain ascii text, long enough for the word loop"));
}

}  // namespace
}  // namespace sevrik
