// The small parser-combinator kit the query grammar is written with: a read position over a
// UTF-8 text, the primitive matchers the rules need, and `attempt`, which runs a rule and puts
// the position back when the rule does not match (so an ordered choice is a chain of attempts).
//
//   auto value = cur.attempt([&] { return cur.eat('[') ? read_word() : std::nullopt; });
//
// Rules return std::optional<T> (or bool); "no value" means "did not match". A rule that does
// not match may leave the position anywhere; only `attempt` restores it.
//
// Thread safety: a cursor belongs to one parse on one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

#include "common/utf8.h"
#include "query-grammar/char_classes.h"

namespace sevrik {

class Cursor {
 public:
  // `text` must be valid UTF-8 and outlive the cursor.
  explicit Cursor(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  size_t pos() const { return pos_; }
  void reset(size_t pos) { pos_ = pos; }
  bool at_end() const { return pos_ >= text_.size(); }

  // The code point at the position (not consumed) and its length in bytes; nothing at the end.
  std::optional<char32_t> peek(size_t* length = nullptr) const {
    if (at_end()) return std::nullopt;
    size_t p = pos_;
    const char32_t c = decode_utf8(text_, p);
    if (length != nullptr) *length = p - pos_;
    return c;
  }

  // Consumes one code point and returns it; nothing at the end.
  std::optional<char32_t> next() {
    if (at_end()) return std::nullopt;
    return decode_utf8(text_, pos_);
  }

  // Consumes `c` (an ASCII character) when it comes next.
  bool eat(char c) {
    if (at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // Consumes `literal` when it comes next.
  bool eat(std::string_view literal) {
    if (text_.substr(pos_).starts_with(literal)) {
      pos_ += literal.size();
      return true;
    }
    return false;
  }

  // Consumes the longest run of code points whose first satisfies `first` and whose others
  // satisfy `rest`; returns the run (empty when nothing matched).
  template <class First, class Rest>
  std::string_view run(First first, Rest rest) {
    const size_t start = pos_;
    size_t length = 0;
    std::optional<char32_t> c = peek(&length);
    if (!c || !first(*c)) return {};
    pos_ += length;
    while ((c = peek(&length)) && rest(*c)) pos_ += length;
    return text_.substr(start, pos_ - start);
  }

  // Zero or more blanks; returns how many.
  size_t blanks() {
    const size_t start = pos_;
    while (!at_end() && query_chars::is_blank(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    return pos_ - start;
  }

  // One or more blanks.
  bool blanks1() { return blanks() > 0; }

  // One or more ASCII digits; returns them (empty when none).
  std::string_view digits() {
    const size_t start = pos_;
    while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Runs `rule`; when it yields nothing (or false), the position is put back.
  template <class Rule>
  auto attempt(Rule&& rule) -> std::invoke_result_t<Rule&> {
    const size_t saved = pos_;
    auto result = rule();
    if (!result) pos_ = saved;
    return result;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace sevrik
