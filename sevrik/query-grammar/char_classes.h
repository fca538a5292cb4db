// The character classes of the query language: blanks (which separate clauses), Unicode white
// space (which ends words), field names' special characters, and what may start or continue a
// bare word or a range word.
//
//   character   field    start  continue   start  continue
//               special  bare   bare       range  range        (x: not allowed)
//   space       x        x      x          x      x
//   !           x
//   "           x        x      x          x      x
//   ( )         x        x      x          x      x
//   *           x
//   +           x
//   -                    x
//   :           x        x      x
//   [ ]         x        x      x          x      x
//   \           x
//   ^           x        x      x
//   `           x        x                 x
//   { }         x        x      x          x      x
//
// Words also end at any Unicode white space. Tab, carriage return and line feed are blanks but
// not field special characters, so a field name may hold them.
//
// Thread safety: pure functions.
#pragma once

namespace sevrik::query_chars {

// Space, tab, carriage return, line feed.
constexpr bool is_blank(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The 15 characters a field name holds only behind a backslash.
constexpr bool is_field_special(char32_t c) {
  switch (c) {
    case ' ': case '!': case '"': case '(': case ')': case '*': case '+': case ':':
    case '[': case '\\': case ']': case '^': case '`': case '{': case '}':
      return true;
    default:
      return false;
  }
}

constexpr bool may_continue_bare_word(char32_t c) {
  switch (c) {
    case '"': case '(': case ')': case ':': case '[': case ']': case '^': case '{': case '}':
      return false;
    default:
      return !is_white_space(c);
  }
}

constexpr bool may_start_bare_word(char32_t c) { return c != '-' && c != '`' && may_continue_bare_word(c); }

constexpr bool may_continue_range_word(char32_t c) {
  switch (c) {
    case '"': case '(': case ')': case '[': case ']': case '{': case '}':
      return false;
    default:
      return !is_white_space(c);
  }
}

constexpr bool may_start_range_word(char32_t c) { return c != '`' && may_continue_range_word(c); }

}  // namespace sevrik::query_chars
