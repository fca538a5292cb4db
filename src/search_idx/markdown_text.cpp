/*
 * Parses Markdown with cmark and gathers two strings in one pass over the tree: the text of the
 * first level-1 heading and that of the whole document. Two flags carry the heading state from
 * event to event. Trimming comes last, just before an empty title is replaced from the file name.
 */
#include "search_idx/markdown_text.h"

#include "search_idx/white_space.h"
#include "shell/utf8.h"

#include <cmark.h>

#include <memory>

namespace tovrin_zaza_lib::search_idx {
namespace {

struct NodeFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterFree {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

// The added space keeps neighbouring blocks apart: "# A" followed by a paragraph "b" gives "A b ",
// and the final trim removes the last space.
void append(std::string& buffer, const char* text) {
  if (text == nullptr || *text == '\0') return;  // an empty literal is no text at all
  buffer += text;
  buffer += ' ';
}

}  // namespace

MarkdownText markdown_to_text(std::string_view markdown, const std::filesystem::path& file_name) {
  // CMARK_OPT_DEFAULT: plain CommonMark; entities and escapes are decoded into the text.
  std::unique_ptr<cmark_node, NodeFree> document(
      cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT));
  std::string title, content;
  if (document) {
    // Adjacent text nodes must be one node before the walk, because append adds a space per node:
    // "a &amp; b" left as three nodes would come out as "a  &  b".
    cmark_consolidate_text_nodes(document.get());
    std::unique_ptr<cmark_iter, IterFree> iter(cmark_iter_new(document.get()));
    bool capturing = false, title_done = false;
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
      cmark_node* node = cmark_iter_get_node(iter.get());
      switch (cmark_node_get_type(node)) {
        case CMARK_NODE_HEADING:
          if (event == CMARK_EVENT_ENTER) {
            if (cmark_node_get_heading_level(node) == 1 && !title_done) capturing = true;
          } else {
            // Leaving a heading that was not captured does not set title_done, so "## A" ahead of
            // "# B" does not use up the title.
            if (capturing) title_done = true;
            capturing = false;
          }
          break;
        // cmark reports leaf nodes such as these with an enter event only, so no literal is added
        // twice.
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE_BLOCK:
          if (capturing) append(title, cmark_node_get_literal(node));
          append(content, cmark_node_get_literal(node));
          break;
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_HTML_INLINE:
          append(content, cmark_node_get_literal(node));
          break;
        default:
          break;
      }
    }
  }

  MarkdownText text;
  text.title = std::string(trim_white_space(title));
  text.content = std::string(trim_white_space(content));
  if (text.title.empty()) {
    const std::string stem = file_name.stem().string();
    text.title = !stem.empty() && shell::is_valid_utf8(stem) ? stem : "Untitled";
  }
  return text;
}

}  // namespace tovrin_zaza_lib::search_idx
