// The syntax tree of a query text, as the query grammar reads it and before any field is
// resolved against a schema.
//
// A tree is a `UserInputAst`: a clause of children (each with an optional `Occur`), a leaf, or a
// boosted node. Leaves hold texts exactly as written (escapes resolved): terms and phrases
// (`UserInputLiteral`), every document (`All`), ranges, sets and field-existence tests. The query
// parser walks the tree, resolves the fields and lowers it into query objects.
//
// Every node owns its children and texts: copying a node copies its whole subtree, nothing is
// shared. An absent occurrence on a clause child means no sign and no operator decided it; the
// query parser applies its default there.
//
// Debug form (what `debug_string` and `operator<<` print; tests and error reports use it):
//   clause        Clause [(-, a), (Must, b), (MustNot, c)]      "-" is an absent occurrence;
//                 Clause []                                     the empty query
//   boost         Boost (Clause [(-, a), (-, b)], 2)            factor in shortest decimal form
//   literal       a   title:a   "a b"~2   'a b'*                field prefix with its special
//                                                               characters backslash-escaped,
//                                                               quoted texts with \ before the
//                                                               quote and backslash, ~slop when
//                                                               not 0, * for a prefix
//   all           *
//   range         Range (price, Inclusive "1", Exclusive "10")  field or "-", bounds' texts in
//                 Range (-, Unbounded, Inclusive "3")           double quotes (debug_quote)
//   set           Set (id, ["a", "b", "-1"])
//   exists        Exists (title)
//
// Thread safety: plain values; any thread may build, copy and compare trees.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "query-grammar/occur.h"

namespace sevrik {

// How a literal's text was written.
enum class QuoteStyle : uint8_t {
  SingleQuotes,  // 'text'
  DoubleQuotes,  // "text"
  Bare,          // an unquoted word or a negative number
};

// One end of a range. The text is kept exactly as written; the query parser reads it
// according to the field's type.
struct InputBound {
  enum class Kind : uint8_t { Inclusive, Exclusive, Unbounded };
  Kind kind = Kind::Unbounded;
  std::string text;  // empty when Unbounded

  static InputBound inclusive(std::string text) { return {Kind::Inclusive, std::move(text)}; }
  static InputBound exclusive(std::string text) { return {Kind::Exclusive, std::move(text)}; }
  static InputBound unbounded() { return {}; }
  bool operator==(const InputBound&) const = default;
};

// A term or phrase as written.
struct UserInputLiteral {
  std::optional<std::string> field_name;  // the field prefix, escapes resolved
  std::string phrase;                     // the word or the quoted text, escapes resolved
  QuoteStyle delimiter = QuoteStyle::Bare;
  uint32_t slop = 0;    // "~N" after the text; 0 when not written
  bool prefix = false;  // "*" directly after a quoted text (or a negative number)
  bool operator==(const UserInputLiteral&) const = default;
};

// A leaf of the tree.
struct UserInputLeaf {
  struct All {  // every document; never carries a field
    bool operator==(const All&) const = default;
  };
  struct Range {
    std::optional<std::string> field;
    InputBound lower;
    InputBound upper;
    bool operator==(const Range&) const = default;
  };
  struct Set {
    std::optional<std::string> field;
    std::vector<std::string> elements;
    bool operator==(const Set&) const = default;
  };
  struct Exists {  // documents that have a value in the field; always carries one
    std::string field;
    bool operator==(const Exists&) const = default;
  };
  using Value = std::variant<UserInputLiteral, All, Range, Set, Exists>;

  Value value;

  // Returns the leaf with its field set to `field`, replacing any it had: a literal's
  // `field_name`, a range's or set's `field`, an existence test's field. `All` drops the field.
  // Giving no field to an `Exists` leaf breaks the caller's contract and stops the process
  // ("Exist query without a field isn't allowed"); the grammar never does it.
  UserInputLeaf set_field(std::optional<std::string> field) &&;

  bool operator==(const UserInputLeaf&) const = default;
};

// A deep-copying owner of one value (the inside of a boost node).
template <class T>
class Owned {
 public:
  explicit Owned(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Owned(const Owned& other) : p_(std::make_unique<T>(*other.p_)) {}
  Owned(Owned&&) noexcept = default;
  Owned& operator=(const Owned& other) {
    if (this != &other) p_ = std::make_unique<T>(*other.p_);
    return *this;
  }
  Owned& operator=(Owned&&) noexcept = default;
  ~Owned() = default;

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  bool operator==(const Owned& other) const { return *p_ == *other.p_; }

 private:
  std::unique_ptr<T> p_;  // never null, except after being moved from
};

struct ClauseChild;

// A node of the tree. Default-constructed, it is the empty query (a clause without children).
struct UserInputAst {
  struct Clause {
    std::vector<ClauseChild> children;
    bool operator==(const Clause&) const;
  };
  struct Boost {
    Owned<UserInputAst> node;
    double factor;
    bool operator==(const Boost&) const;
  };
  using Value = std::variant<Clause, UserInputLeaf, Boost>;

  Value value;

  UserInputAst();
  explicit UserInputAst(Value v);
  static UserInputAst empty_query();
  static UserInputAst clause(std::vector<ClauseChild> children);
  static UserInputAst leaf(UserInputLeaf leaf);
  static UserInputAst boost(UserInputAst node, double factor);

  bool is_clause() const { return std::holds_alternative<Clause>(value); }
  bool operator==(const UserInputAst&) const;
};

struct ClauseChild {
  std::optional<Occur> occur;  // absent: no sign and no operator decided it
  UserInputAst node;
  bool operator==(const ClauseChild&) const = default;
};

// Defined here, where a clause's children are complete.
inline UserInputAst::UserInputAst() : value(Clause{}) {}
inline UserInputAst::UserInputAst(Value v) : value(std::move(v)) {}
inline UserInputAst UserInputAst::empty_query() { return UserInputAst(); }

// The negation of `node`: Clause [(MustNot, node)].
UserInputAst negate(UserInputAst node);

// The simplification every parsed query gets at its top level: each direct child of a top-level
// clause whose occurrence is absent and whose node is a clause with exactly one child is
// replaced by that inner child (occurrence and node). Nothing deeper is visited; a top-level
// leaf or boost is returned unchanged.
UserInputAst simplify_top_level(UserInputAst node);

// Debug forms (see the top of this file).
std::string debug_string(const UserInputAst& node);
std::string debug_string(const UserInputLeaf& leaf);
std::string debug_string(const UserInputLiteral& literal);
std::string debug_string(const InputBound& bound);

std::ostream& operator<<(std::ostream& out, const UserInputAst& node);
std::ostream& operator<<(std::ostream& out, const UserInputLeaf& leaf);
std::ostream& operator<<(std::ostream& out, const UserInputLiteral& literal);
std::ostream& operator<<(std::ostream& out, const InputBound& bound);

}  // namespace sevrik
