#include "query-grammar/query_grammar.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "query-grammar/char_classes.h"
#include "query-grammar/clause_aggregation.h"
#include "query-grammar/cursor.h"

namespace sevrik {

namespace {

using query_chars::is_field_special;

// A leaf with the sign written on it.
struct SignedLeaf {
  std::optional<Occur> occur;
  UserInputAst node;
};

// A term or quoted text and how it was written.
struct TermValue {
  std::string text;
  QuoteStyle style;
};

bool is_keyword(std::string_view word) { return word == "AND" || word == "OR" || word == "NOT" || word == "IN"; }

// Reads a boost factor ("2", "1.5"); a value below the smallest double reads as 0. None for a
// value no 32-bit float holds: every query's boost is one, and an infinite boost would score
// documents NaN (infinity times 0).
std::optional<double> read_factor(std::string_view digits, bool has_nonzero_integer_part) {
  double value = 0.0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (has_nonzero_integer_part) return std::nullopt;
    return 0.0;
  }
  if (value > std::numeric_limits<float>::max()) return std::nullopt;
  return value;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : cur_(text) {}

  std::optional<UserInputAst> parse_whole_text() {
    cur_.blanks();
    std::optional<UserInputAst> tree = cur_.attempt([&] { return expression(); });
    if (too_deep_ || !cur_.at_end()) return std::nullopt;
    if (!tree) return UserInputAst::empty_query();
    return simplify_top_level(std::move(*tree));
  }

 private:
  // Counts one level of nesting for as long as it lives; past the limit the whole parse fails.
  class Nesting {
   public:
    explicit Nesting(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxQueryNesting) p_.too_deep_ = true;
    }
    ~Nesting() { --p_.depth_; }
    bool ok() const { return !p_.too_deep_; }

   private:
    Parser& p_;
  };

  // expression = blanks signed_leaf [blanks1 joined_leaf+] blanks
  //
  // The first leaf is read once and then shared by both readings (a sequence, or the leaf
  // alone), which gives the same trees as trying the sequence and re-reading the leaf when it
  // fails, without the cost doubling at every level of parentheses.
  std::optional<UserInputAst> expression() {
    cur_.blanks();
    std::optional<SignedLeaf> first = signed_leaf();
    if (!first) return std::nullopt;
    const size_t after_first = cur_.pos();

    std::vector<JoinedEntry> rest;
    if (cur_.blanks1()) {
      while (auto joined = cur_.attempt([&] { return joined_leaf(); })) rest.push_back(std::move(*joined));
    }
    std::optional<UserInputAst> result;
    if (rest.empty()) {
      cur_.reset(after_first);
      result = first->occur == Occur::MustNot ? negate(std::move(first->node)) : std::move(first->node);
    } else {
      // The strict aggregation fails only when the first leaf carries an operator, which the
      // first leaf of a sequence never does.
      auto sequence = aggregate_binary_expressions({first->occur, std::move(first->node)}, std::move(rest));
      if (!sequence) return std::nullopt;
      result = std::move(*sequence);
    }
    cur_.blanks();
    return result;
  }

  // joined_leaf = ["AND " | "OR "] blanks signed_leaf blanks
  std::optional<JoinedEntry> joined_leaf() {
    std::optional<BinaryOperand> op;
    if (cur_.eat("AND ")) {
      op = BinaryOperand::And;
    } else if (cur_.eat("OR ")) {
      op = BinaryOperand::Or;
    }
    cur_.blanks();
    std::optional<SignedLeaf> leaf = signed_leaf();
    if (!leaf) return std::nullopt;
    cur_.blanks();
    return JoinedEntry{op, leaf->occur, std::move(leaf->node)};
  }

  // signed_leaf = ["-" | "+"] boosted_leaf
  std::optional<SignedLeaf> signed_leaf() {
    std::optional<Occur> occur = sign();
    std::optional<UserInputAst> node = boosted_leaf();
    if (!node) return std::nullopt;
    return SignedLeaf{occur, std::move(*node)};
  }

  std::optional<Occur> sign() {
    if (cur_.eat('-')) return Occur::MustNot;
    if (cur_.eat('+')) return Occur::Must;
    return std::nullopt;
  }

  // boosted_leaf = leaf ["^" digits ["." digits]]
  std::optional<UserInputAst> boosted_leaf() {
    std::optional<UserInputAst> node = leaf();
    if (!node) return std::nullopt;
    std::optional<double> factor = cur_.attempt([&] { return cur_.eat('^') ? boost_factor() : std::nullopt; });
    if (factor && std::abs(*factor - 1.0) > std::numeric_limits<double>::epsilon()) {
      return UserInputAst::boost(std::move(*node), *factor);
    }
    return node;
  }

  std::optional<double> boost_factor() {
    const size_t start = cur_.pos();
    const std::string_view integer = cur_.digits();
    if (integer.empty()) return std::nullopt;
    cur_.attempt([&] { return cur_.eat('.') && !cur_.digits().empty(); });
    const bool nonzero = integer.find_first_not_of('0') != std::string_view::npos;
    return read_factor(cur_.text().substr(start, cur_.pos() - start), nonzero);
  }

  // leaf = "(" expression ")" | "*" | "NOT" blanks1 leaf | field_literal
  std::optional<UserInputAst> leaf() {
    if (too_deep_) return std::nullopt;
    if (auto inner = cur_.attempt([&] { return parenthesised(); })) return inner;
    if (too_deep_) return std::nullopt;
    if (cur_.eat('*')) return UserInputAst::leaf({UserInputLeaf::All{}});
    if (auto negated = cur_.attempt([&] { return not_leaf(); })) return negated;
    if (too_deep_) return std::nullopt;
    return field_literal();
  }

  std::optional<UserInputAst> parenthesised() {
    if (!cur_.eat('(')) return std::nullopt;
    Nesting level(*this);
    if (!level.ok()) return std::nullopt;
    std::optional<UserInputAst> inner = expression();
    if (!inner || !cur_.eat(')')) return std::nullopt;
    return inner;
  }

  std::optional<UserInputAst> not_leaf() {
    if (!cur_.eat("NOT") || !cur_.blanks1()) return std::nullopt;
    Nesting level(*this);
    if (!level.ok()) return std::nullopt;
    std::optional<UserInputAst> inner = leaf();
    if (!inner) return std::nullopt;
    return negate(std::move(*inner));
  }

  // field_literal = [field_prefix] (range | set | exists | term) | field_group
  // Kept out of line so that its locals do not weigh on every level of nesting.
  [[gnu::noinline]] std::optional<UserInputAst> field_literal() {
    if (auto leaf = cur_.attempt([&] { return prefixed_leaf(); })) return UserInputAst::leaf(std::move(*leaf));
    return cur_.attempt([&] { return field_group(); });
  }

  std::optional<UserInputLeaf> prefixed_leaf() {
    std::optional<std::string> field = cur_.attempt([&] { return field_prefix(); });
    std::optional<UserInputLeaf> leaf = cur_.attempt([&] { return range(); });
    if (!leaf) leaf = cur_.attempt([&] { return set_list(); });
    if (!leaf && field) {
      if (cur_.attempt([&] { return cur_.blanks(), cur_.eat('*'); })) {
        return UserInputLeaf{UserInputLeaf::Exists{std::move(*field)}};
      }
    }
    if (!leaf) {
      if (auto literal = cur_.attempt([&] { return term_text(); })) leaf = UserInputLeaf{std::move(*literal)};
    }
    if (!leaf) return std::nullopt;
    return std::move(*leaf).set_field(std::move(field));
  }

  // field_prefix = name ":"   The name's first character is neither special nor "-", or is
  // a backslash and a special character; then any non-special characters, backslash-escaped
  // special characters, and lone backslashes.
  std::optional<std::string> field_prefix() {
    const std::string_view text = cur_.text();
    const size_t start = cur_.pos();
    if (start >= text.size()) return std::nullopt;
    size_t p = start;
    const char first = text[p];
    if (first == '\\') {
      if (p + 1 >= text.size() || !is_field_special(static_cast<unsigned char>(text[p + 1]))) return std::nullopt;
      p += 2;
    } else if (is_field_special(static_cast<unsigned char>(first)) || first == '-') {
      return std::nullopt;
    } else {
      p += 1;  // the rest of a multi-byte character is read as ordinary name bytes below
    }
    const size_t colon = name_end(p);
    if (colon == kNoName) return std::nullopt;

    std::string name;
    for (size_t i = start; i < colon; ++i) {
      if (text[i] == '\\' && i + 1 < colon && is_field_special(static_cast<unsigned char>(text[i + 1]))) ++i;
      name.push_back(text[i]);
    }
    cur_.reset(colon + 1);
    return name;
  }

  // Where the rest of a field name that goes on at byte `p` ends: the position of its colon, or
  // kNoName when it meets another special character or the end first. Every position the walk
  // passes through leads to the same end, so the answer is kept for all of them: words separated
  // by tabs (which a name may hold) would otherwise each walk to the end of the text.
  size_t name_end(size_t p) {
    const std::string_view text = cur_.text();
    if (name_ends_.empty()) name_ends_.assign(text.size() + 1, kUnknown);
    walked_.clear();
    size_t end = kNoName;
    while (true) {
      if (name_ends_[p] != kUnknown) {
        end = name_ends_[p];
        break;
      }
      walked_.push_back(p);
      if (p >= text.size()) break;
      const auto c = static_cast<unsigned char>(text[p]);
      if (!is_field_special(c)) {
        p += 1;
      } else if (c == '\\') {
        p += (p + 1 < text.size() && is_field_special(static_cast<unsigned char>(text[p + 1]))) ? 2 : 1;
      } else {
        if (c == ':') end = p;
        break;
      }
    }
    for (size_t q : walked_) name_ends_[q] = end;
    return end;
  }

  // field_group = field_prefix blanks "(" blanks [item (blanks1 item)*] ")"
  std::optional<UserInputAst> field_group() {
    std::optional<std::string> field = field_prefix();
    if (!field) return std::nullopt;
    cur_.blanks();
    if (!cur_.eat('(')) return std::nullopt;
    cur_.blanks();
    std::vector<ClauseChild> children;
    if (auto item = cur_.attempt([&] { return group_item(*field); })) {
      children.push_back(std::move(*item));
      while (auto next = cur_.attempt([&] { return cur_.blanks1() ? group_item(*field) : std::nullopt; })) {
        children.push_back(std::move(*next));
      }
    }
    if (!cur_.eat(')')) return std::nullopt;
    return UserInputAst::clause(std::move(children));
  }

  std::optional<ClauseChild> group_item(const std::string& field) {
    std::optional<Occur> occur = sign();
    std::optional<UserInputLiteral> literal = term_text();
    if (!literal) return std::nullopt;
    literal->field_name = field;
    return ClauseChild{occur, UserInputAst::leaf(UserInputLeaf{std::move(*literal)})};
  }

  // term_text = term_value ["*" | "~" u32]
  std::optional<UserInputLiteral> term_text() {
    std::optional<TermValue> value = term_value();
    if (!value) return std::nullopt;
    UserInputLiteral literal{std::nullopt, std::move(value->text), value->style, 0, false};
    if (cur_.eat('*')) {
      literal.prefix = true;
    } else if (auto slop = cur_.attempt([&] { return cur_.eat('~') ? u32_number() : std::nullopt; })) {
      literal.slop = *slop;
    }
    return literal;
  }

  std::optional<uint32_t> u32_number() {
    const std::string_view digits = cur_.digits();
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc()) return std::nullopt;
    return value;
  }

  // term_value = negative_number | 'single quoted' | "double quoted" | bare_word
  std::optional<TermValue> term_value() {
    if (auto number = cur_.attempt([&] { return negative_number(); })) {
      return TermValue{std::string(*number), QuoteStyle::Bare};
    }
    if (auto text = cur_.attempt([&] { return quoted('\''); })) return TermValue{std::move(*text), QuoteStyle::SingleQuotes};
    if (auto text = cur_.attempt([&] { return quoted('"'); })) return TermValue{std::move(*text), QuoteStyle::DoubleQuotes};
    if (auto word = cur_.attempt([&] { return bare_word(); })) return TermValue{std::string(*word), QuoteStyle::Bare};
    return std::nullopt;
  }

  // "-" digits ["." digits], as written.
  std::optional<std::string_view> negative_number() {
    const size_t start = cur_.pos();
    if (!cur_.eat('-') || cur_.digits().empty()) return std::nullopt;
    cur_.attempt([&] { return cur_.eat('.') && !cur_.digits().empty(); });
    return cur_.text().substr(start, cur_.pos() - start);
  }

  // A text between two `quote`s; a backslash takes the next character literally.
  std::optional<std::string> quoted(char quote) {
    if (!cur_.eat(quote)) return std::nullopt;
    std::string text;
    while (true) {
      std::optional<char32_t> c = cur_.next();
      if (!c) return std::nullopt;
      if (*c == static_cast<char32_t>(quote)) return text;
      if (*c == '\\') {
        std::optional<char32_t> escaped = cur_.next();
        if (!escaped) return std::nullopt;
        c = escaped;
      }
      append_utf8(*c, text);
    }
  }

  std::optional<std::string_view> bare_word() {
    const std::string_view word = cur_.run(query_chars::may_start_bare_word, query_chars::may_continue_bare_word);
    if (word.empty() || is_keyword(word)) return std::nullopt;
    return word;
  }

  // range = comparison | bracketed
  std::optional<UserInputLeaf> range() {
    if (auto r = cur_.attempt([&] { return comparison_range(); })) return r;
    return cur_.attempt([&] { return bracketed_range(); });
  }

  std::optional<UserInputLeaf> comparison_range() {
    cur_.blanks();
    enum { Ge, Le, Lt, Gt } op;
    if (cur_.eat(">=")) {
      op = Ge;
    } else if (cur_.eat("<=")) {
      op = Le;
    } else if (cur_.eat('<')) {
      op = Lt;
    } else if (cur_.eat('>')) {
      op = Gt;
    } else {
      return std::nullopt;
    }
    cur_.blanks();
    std::optional<std::string> value = range_value();
    if (!value) return std::nullopt;
    UserInputLeaf::Range r;
    switch (op) {
      case Ge: r.lower = InputBound::inclusive(std::move(*value)); break;
      case Le: r.upper = InputBound::inclusive(std::move(*value)); break;
      case Lt: r.upper = InputBound::exclusive(std::move(*value)); break;
      case Gt: r.lower = InputBound::exclusive(std::move(*value)); break;
    }
    return UserInputLeaf{std::move(r)};
  }

  std::optional<UserInputLeaf> bracketed_range() {
    bool lower_inclusive;
    if (cur_.eat('[')) {
      lower_inclusive = true;
    } else if (cur_.eat('{')) {
      lower_inclusive = false;
    } else {
      return std::nullopt;
    }
    cur_.blanks();
    std::optional<std::string> lower = range_value();
    if (!lower || !cur_.blanks1() || !cur_.eat("TO") || !cur_.blanks1()) return std::nullopt;
    std::optional<std::string> upper = range_value();
    if (!upper) return std::nullopt;
    cur_.blanks();
    bool upper_inclusive;
    if (cur_.eat(']')) {
      upper_inclusive = true;
    } else if (cur_.eat('}')) {
      upper_inclusive = false;
    } else {
      return std::nullopt;
    }
    auto bound = [](std::string text, bool inclusive) {
      if (text == "*") return InputBound::unbounded();
      return inclusive ? InputBound::inclusive(std::move(text)) : InputBound::exclusive(std::move(text));
    };
    return UserInputLeaf{UserInputLeaf::Range{std::nullopt, bound(std::move(*lower), lower_inclusive),
                                              bound(std::move(*upper), upper_inclusive)}};
  }

  // range_value = negative_number | range_word | "*"
  std::optional<std::string> range_value() {
    if (auto number = cur_.attempt([&] { return negative_number(); })) return std::string(*number);
    const std::string_view word = cur_.run(query_chars::may_start_range_word, query_chars::may_continue_range_word);
    if (!word.empty()) return std::string(word);
    if (cur_.eat('*')) return std::string("*");
    return std::nullopt;
  }

  // set = blanks "IN" blanks1 "[" blanks [term_value (blanks1 term_value)*] "]"
  std::optional<UserInputLeaf> set_list() {
    cur_.blanks();
    if (!cur_.eat("IN") || !cur_.blanks1() || !cur_.eat('[')) return std::nullopt;
    cur_.blanks();
    UserInputLeaf::Set set;
    if (auto first = cur_.attempt([&] { return term_value(); })) {
      set.elements.push_back(std::move(first->text));
      while (auto next = cur_.attempt([&] { return cur_.blanks1() ? term_value() : std::nullopt; })) {
        set.elements.push_back(std::move(next->text));
      }
    }
    if (!cur_.eat(']')) return std::nullopt;
    return UserInputLeaf{std::move(set)};
  }

  static constexpr size_t kUnknown = std::numeric_limits<size_t>::max();
  static constexpr size_t kNoName = kUnknown - 1;

  Cursor cur_;
  size_t depth_ = 0;
  bool too_deep_ = false;
  std::vector<size_t> name_ends_;  // per byte position: the field name's colon, kNoName or kUnknown
  std::vector<size_t> walked_;     // scratch of name_end
};

}  // namespace

std::expected<UserInputAst, QuerySyntaxError> parse_query(std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected(QuerySyntaxError{});
  Parser parser(text);
  std::optional<UserInputAst> tree = parser.parse_whole_text();
  if (!tree) return std::unexpected(QuerySyntaxError{});
  return std::move(*tree);
}

}  // namespace sevrik
