// The two texts a Markdown file is indexed by: its title and its plain content.
//
// The file is parsed as CommonMark with no extension (libcmark, entities decoded, adjacent
// text merged) and its nodes are visited in document order:
//
//   node                                   title                      content
//   text (also in code blocks, links,      added while capturing      added
//     image descriptions, any heading)
//   inline code                            -                          added
//   block and inline HTML                  -                          added
//   anything else                          -                          -
//
// "Added" means the node's text followed by one space. Capturing starts at the first
// level-1 heading (ATX "# x" or setext "x\n===") and ends with it; later level-1 headings
// never capture, even when the first one had no text. Both texts are trimmed of Unicode
// white space at their ends only. An empty title falls back to the file stem, else
// "Untitled".
//
//   "## Setup\n# Main `x` here\n\ntext &amp; more"
//     title    "Main   here"                   ("Main " + " ", then " here" + " ", trimmed)
//     content  "Setup Main   x  here text & more"
//
// Thread safety: a pure function.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovrin_zaza_lib::search_idx {

struct MarkdownText {
  std::string title;
  std::string content;
  bool operator==(const MarkdownText&) const = default;
};

// The title and content of `markdown` (valid UTF-8), the title falling back to the stem of
// `file_name`.
MarkdownText markdown_to_text(std::string_view markdown, const std::filesystem::path& file_name);

}  // namespace tovrin_zaza_lib::search_idx
