// Markdown to title and content: the first level-1 heading gives the title, the file stem
// stands in, and only the texts the conversion names reach the content.

#include "search_idx/markdown_text.h"
#include "search_idx/white_space.h"

#include <gtest/gtest.h>

namespace {

namespace si = tovrin_zaza_lib::search_idx;

// Each row differs from its neighbours in one trait, so a failing row points at one rule of the
// title choice. The title is compared untrimmed, which makes inner spaces part of the rule.
TEST(MarkdownText, TitleCases) {
  struct Case {
    const char* what;
    const char* markdown;
    const char* file_name;
    const char* title;
  };
  // Text pieces are joined with a space between them on top of their own spaces: "A ", "b" and "
  // c" give "A  b  c", and a dropped code span still leaves its gap, hence three spaces in "The
  // command". The first H1 settles the matter even when it is empty: "guide.md" gives "guide", not
  // "Later".
  const Case cases[] = {
      {"H2 then H1", "## Setup\n\n# Main\n", "x.md", "Main"},
      {"empty first H1, later H1", "#\n\ntext\n\n# Later\n", "guide.md", "guide"},
      {"no heading at all", "just text\n", "install.md", "install"},
      {"setext H1", "Main Title\n==========\n\nbody\n", "x.md", "Main Title"},
      {"setext H2 is no title", "Sub\n---\n", "x.md", "x"},
      {"inline code left out of the title", "# The `x` command\n", "x.md", "The   command"},
      {"entities decoded", "# Tom &amp; Jerry &copy;\n", "x.md", "Tom & Jerry \u00a9"},
      {"emphasis text counts", "# A *b* c\n", "x.md", "A  b  c"},
      {"second H1 ignored", "# One\n# Two\n", "x.md", "One"},
      {"stem of the last extension only", "", "archive.tar.md", "archive.tar"},
      {"H1 inside a list item", "- # Listed\n", "x.md", "Listed"},
      {"white space H1 falls back", "# &#32;\n", "ws.mdx", "ws"},
      {"no stem", "", "", "Untitled"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(si::markdown_to_text(c.markdown, c.file_name).title, c.title) << c.what;
  }
}

TEST(MarkdownText, InvalidUtf8StemGivesUntitled) {
  // 0xE9 opens a three-byte UTF-8 sequence and "." cannot continue it, so the stem is refused as a
  // whole rather than repaired.
  EXPECT_EQ(si::markdown_to_text("", std::string("caf\xe9.md")).title, "Untitled");
}

TEST(MarkdownText, ContentCases) {
  struct Case {
    const char* what;
    const char* markdown;
    const char* content;
  };
  const Case cases[] = {
      {"headings and paragraphs", "# Title\n\nSome text.\n", "Title Some text."},
      {"inline code reaches the content", "Use `make`.", "Use  make .  "},
      {"code block text", "```c\nint x;\n```\n", "int x;"},
      {"indented code block", "    a = 1\n", "a = 1"},
      {"block HTML", "<div>hi</div>\n", "<div>hi</div>"},
      {"inline HTML", "a <b>x</b> c\n", "a  <b> x </b>  c"},
      {"link and image text, not the targets", "[link](http://e.org) ![alt](i.png)\n", "link   alt"},
      {"entities", "a &amp; b &lt;c&gt;\n", "a & b <c>"},
      {"soft break separates", "one\ntwo\n", "one two"},
      {"no text", "---\n", ""},
      {"empty", "", ""},
      {"no tables (no extensions)", "| a |\n|---|\n", "| a | |---|"},
      {"no strikethrough", "~~x~~\n", "~~x~~"},
  };
  for (const auto& c : cases) {
    // Only the expected side is trimmed here, so the conversion must already return trimmed
    // content. "Use  make .  " in the table therefore stands for "Use  make .", with its inner
    // spaces exact.
    EXPECT_EQ(si::markdown_to_text(c.markdown, "x.md").content, si::trim_white_space(c.content)) << c.what;
  }
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtTheEndsOnly) {
  EXPECT_EQ(si::trim_white_space(" \t\n\r\v\f a  b \u00a0\u2003\u3000\u2028"), "a  b");
  EXPECT_EQ(si::trim_white_space("\u200b x"), "\u200b x");  // zero-width space is not white space
  EXPECT_EQ(si::trim_white_space("\u0085x\u0085"), "x");
  // A byte that is not valid UTF-8 counts as text: the spaces around it go, the byte stays.
  EXPECT_EQ(si::trim_white_space(" \xff "), "\xff");
  EXPECT_EQ(si::trim_white_space("   "), "");
  EXPECT_EQ(si::trim_white_space(""), "");
}

}  // namespace
