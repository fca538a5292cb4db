/*
 * Pushes chunks through a LineSplitter and collects what its two callbacks report, in order, in
 * one list. An overlong line becomes the marker "<overflow>", so its position among the good lines
 * is checked too.
 */
#include "mcp/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrin_zaza_lib::mcp {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> chunks;
  std::size_t max;
  std::vector<std::string> expected;  // lines, "<overflow>" where a line was too long
  bool finish = false;                // the stream ends after the chunks
};

TEST(LineSplitter, CutsStreamsIntoBoundedLines) {
  const std::vector<Case> cases = {
      {"one line", {"{\"a\":1}\n"}, 64, {"{\"a\":1}"}},
      {"split across chunks", {"{\"a\"", ":1}\n{", "\"b\":2}\n"}, 64, {"{\"a\":1}", "{\"b\":2}"}},
      {"crlf and empty lines", {"a\r\n\n\r\nb\n"}, 64, {"a", "b"}},
      {"no newline yet", {"abc"}, 64, {}},
      {"exactly at the bound", {"abcd\n"}, 4, {"abcd"}},
      {"over the bound, then in step again", {"abcde", "fgh\nok\n"}, 4, {"<overflow>", "ok"}},
      {"overflow in one chunk", {"0123456789\nx\n"}, 4, {"<overflow>", "x"}},
      {"two overflows", {"aaaaaa\nbbbbbb\nc\n"}, 4, {"<overflow>", "<overflow>", "c"}},
      {"a last line without newline", {"a\nlast\r"}, 64, {"a", "last"}, true},
      {"a last line over the bound", {"a\n0123456789"}, 4, {"a", "<overflow>"}, true},
      {"nothing left at the end", {"a\n"}, 64, {"a"}, true},
  };
  for (const auto& c : cases) {
    LineSplitter splitter(c.max);
    std::vector<std::string> got;
    for (const auto& chunk : c.chunks) {
      // With a bound of 4, "abcde" already overflows; "fgh" up to the newline belongs to the same
      // bad line and adds nothing, then "ok" is delivered.
      splitter.feed(chunk, [&](std::string_view line) { got.emplace_back(line); },
                    [&] { got.emplace_back("<overflow>"); });
    }
    // Without finish an unterminated "abc" yields no line; with it "last\r" comes out as "last".
    if (c.finish) splitter.finish([&](std::string_view line) { got.emplace_back(line); });
    EXPECT_EQ(got, c.expected) << c.name;
    // Unfinished input held back must stay within the bound, even after an overflow.
    EXPECT_LE(splitter.pending(), c.max) << c.name;
  }
}

}  // namespace
}  // namespace tovrin_zaza_lib::mcp
