/*
 * Builds, compares and prints the syntax tree that the query parser returns. The factories wrap a
 * clause, a leaf or a boosted node into one variant-based node type, taking their arguments by
 * value and moving them in. The parser calls them bottom-up, hands a leaf its field once the leaf
 * has been read, and runs the top-level simplification last, on the finished tree. The debug half
 * walks a tree recursively and appends to one output string, which the string and stream functions
 * share.
 */
#include "query-grammar/user_input_ast.h"

#include <charconv>
#include <ostream>

#include "common/debug_format.h"
#include "common/panic.h"
#include "query-grammar/char_classes.h"

namespace sevrik {

std::string_view occur_name(Occur occur) {
  switch (occur) {
    case Occur::Should: return "Should";
    case Occur::Must: return "Must";
    case Occur::MustNot: return "MustNot";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "?";
}

std::string_view binary_operand_name(BinaryOperand op) { return op == BinaryOperand::Or ? "Or" : "And"; }

// Consumes the leaf and overwrites its field, so passing no field clears one set earlier. A
// match-all leaf has nowhere to keep a field and drops it.
UserInputLeaf UserInputLeaf::set_field(std::optional<std::string> field) && {
  struct Visitor {
    std::optional<std::string>& field;
    void operator()(UserInputLiteral& l) { l.field_name = std::move(field); }
    void operator()(All&) {}
    void operator()(Range& r) { r.field = std::move(field); }
    void operator()(Set& s) { s.field = std::move(field); }
    void operator()(Exists& e) {
      // Exists stores a plain string, so there is no way to represent a missing field. The parser
      // builds Exists with its field directly and does not come through here.
      if (!field) panic("Exist query without a field isn't allowed");
      e.field = std::move(*field);
    }
  };
  std::visit(Visitor{field}, value);
  return std::move(*this);
}

bool UserInputAst::Clause::operator==(const Clause& other) const { return children == other.children; }
bool UserInputAst::Boost::operator==(const Boost& other) const {
  // Factors compare exactly, with no tolerance.
  return factor == other.factor && node == other.node;
}
bool UserInputAst::operator==(const UserInputAst& other) const { return value == other.value; }

UserInputAst UserInputAst::clause(std::vector<ClauseChild> children) {
  return UserInputAst(Value(std::in_place_type<Clause>, Clause{std::move(children)}));
}

UserInputAst UserInputAst::leaf(UserInputLeaf leaf) {
  return UserInputAst(Value(std::in_place_type<UserInputLeaf>, std::move(leaf)));
}

UserInputAst UserInputAst::boost(UserInputAst node, double factor) {
  return UserInputAst(Value(std::in_place_type<Boost>, Boost{Owned<UserInputAst>(std::move(node)), factor}));
}

// Wraps without looking inside, so a double negation stays nested: Clause [(MustNot, Clause
// [(MustNot, a)])].
UserInputAst negate(UserInputAst node) {
  std::vector<ClauseChild> children;
  children.push_back(ClauseChild{Occur::MustNot, std::move(node)});
  return UserInputAst::clause(std::move(children));
}

// Replaces an unsigned child that is a one-child clause by that grandchild, sign included: Clause
// [(-, a), (-, Clause [(MustNot, b)])] becomes Clause [(-, a), (MustNot, b)]. It is a single pass
// over the root's children; a lifted child is not examined again.
UserInputAst simplify_top_level(UserInputAst node) {
  auto* clause = std::get_if<UserInputAst::Clause>(&node.value);
  if (clause == nullptr) return node;
  for (ClauseChild& child : clause->children) {
    // A child with its own sign stays, since lifting would overwrite that sign with the
    // grandchild's.
    if (child.occur) continue;
    auto* inner = std::get_if<UserInputAst::Clause>(&child.node.value);
    if (inner == nullptr || inner->children.size() != 1) continue;
    // The grandchild lives inside `child`, so it is moved out to a local first; assigning it
    // directly would destroy the source during the assignment.
    ClauseChild lifted = std::move(inner->children.front());
    child = std::move(lifted);
  }
  return node;
}

// ---- Debug forms ----

namespace {

// Escapes as the grammar reads names: the field "*name:" prints as \*name\: and stays distinct
// from the colon that ends it.
void append_field(std::string& out, const std::string& field) {
  for (char c : field) {
    if (query_chars::is_field_special(static_cast<unsigned char>(c))) out.push_back('\\');
    out.push_back(c);
  }
}

void append_optional_field(std::string& out, const std::optional<std::string>& field) {
  if (field) {
    append_field(out, *field);
  } else {
    out.push_back('-');
  }
}

// Works byte by byte, which is sound for UTF-8 because the quote and the backslash are ASCII and
// never occur inside a multi-byte character.
void append_quoted(std::string& out, const std::string& text, char quote) {
  out.push_back(quote);
  for (char c : text) {
    if (c == quote || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back(quote);
}

// Writes the shortest digits that read back to the same double: 2.0 gives 2, 1.5 gives 1.5. A
// failed conversion appends nothing.
void append_factor(std::string& out, double factor) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, factor);
  out.append(buf, ec == std::errc() ? end : buf);
}

void append_literal(std::string& out, const UserInputLiteral& l) {
  if (l.field_name) {
    append_field(out, *l.field_name);
    out.push_back(':');
  }
  switch (l.delimiter) {
    case QuoteStyle::SingleQuotes: append_quoted(out, l.phrase, '\''); break;
    case QuoteStyle::DoubleQuotes: append_quoted(out, l.phrase, '"'); break;
    case QuoteStyle::Bare: out += l.phrase; break;
  }
  // Slop 0 is the default and leaves no suffix, so a written ~0 prints like no slop at all.
  if (l.slop != 0) out += "~" + std::to_string(l.slop);
  if (l.prefix) out.push_back('*');
}

void append_bound(std::string& out, const InputBound& b) {
  switch (b.kind) {
    case InputBound::Kind::Inclusive: out += "Inclusive " + debug_quote(b.text); break;
    case InputBound::Kind::Exclusive: out += "Exclusive " + debug_quote(b.text); break;
    case InputBound::Kind::Unbounded: out += "Unbounded"; break;
  }
}

void append_leaf(std::string& out, const UserInputLeaf& leaf) {
  // std::visit needs an overload for each alternative, so a new leaf kind fails to compile until
  // it is handled here.
  struct Visitor {
    std::string& out;
    void operator()(const UserInputLiteral& l) { append_literal(out, l); }
    void operator()(const UserInputLeaf::All&) { out.push_back('*'); }
    void operator()(const UserInputLeaf::Range& r) {
      out += "Range (";
      append_optional_field(out, r.field);
      out += ", ";
      append_bound(out, r.lower);
      out += ", ";
      append_bound(out, r.upper);
      out.push_back(')');
    }
    void operator()(const UserInputLeaf::Set& s) {
      out += "Set (";
      append_optional_field(out, s.field);
      out += ", [";
      for (size_t i = 0; i < s.elements.size(); ++i) {
        if (i > 0) out += ", ";
        out += debug_quote(s.elements[i]);
      }
      out += "])";
    }
    void operator()(const UserInputLeaf::Exists& e) {
      out += "Exists (";
      append_field(out, e.field);
      out.push_back(')');
    }
  };
  std::visit(Visitor{out}, leaf.value);
}

// Recurses once per tree level, so stack use grows with depth. A negated term a boosted by 2
// prints as Boost (Clause [(MustNot, a)], 2).
void append_node(std::string& out, const UserInputAst& node) {
  if (const auto* clause = std::get_if<UserInputAst::Clause>(&node.value)) {
    out += "Clause [";
    for (size_t i = 0; i < clause->children.size(); ++i) {
      const ClauseChild& child = clause->children[i];
      if (i > 0) out += ", ";
      out.push_back('(');
      // The dash means no sign was recorded; it is not the query text's minus, which prints as
      // MustNot.
      out += child.occur ? occur_name(*child.occur) : "-";
      out += ", ";
      append_node(out, child.node);
      out.push_back(')');
    }
    out.push_back(']');
  } else if (const auto* leaf = std::get_if<UserInputLeaf>(&node.value)) {
    append_leaf(out, *leaf);
  } else {
    // Takes what remains to be a boost; std::get throws for another alternative.
    const auto& boost = std::get<UserInputAst::Boost>(node.value);
    out += "Boost (";
    append_node(out, *boost.node);
    out += ", ";
    append_factor(out, boost.factor);
    out.push_back(')');
  }
}

}  // namespace

std::string debug_string(const UserInputAst& node) {
  std::string out;
  append_node(out, node);
  return out;
}

std::string debug_string(const UserInputLeaf& leaf) {
  std::string out;
  append_leaf(out, leaf);
  return out;
}

std::string debug_string(const UserInputLiteral& literal) {
  std::string out;
  append_literal(out, literal);
  return out;
}

std::string debug_string(const InputBound& bound) {
  std::string out;
  append_bound(out, bound);
  return out;
}

// The text is built in full before it is streamed, so a width set on the stream pads the whole
// form and not its first piece.
std::ostream& operator<<(std::ostream& out, const UserInputAst& node) { return out << debug_string(node); }
std::ostream& operator<<(std::ostream& out, const UserInputLeaf& leaf) { return out << debug_string(leaf); }
std::ostream& operator<<(std::ostream& out, const UserInputLiteral& literal) {
  return out << debug_string(literal);
}
std::ostream& operator<<(std::ostream& out, const InputBound& bound) { return out << debug_string(bound); }

}  // namespace sevrik
