// The syntax tree's own operations: clause aggregation, field setting, the top-level
// simplification, deep copies and the debug form.
#include <gtest/gtest.h>

#include <sstream>

#include "query-grammar/clause_aggregation.h"

namespace sevrik {
namespace {

// The literal has no field, no quotes, a count of 0 and its flag unset, so its debug form is the
// bare text. The expected strings in the tests rely on that: word("a") shows as "a".
UserInputAst word(std::string text) {
  return UserInputAst::leaf(UserInputLeaf{UserInputLiteral{std::nullopt, std::move(text), QuoteStyle::Bare, 0, false}});
}

// Entries written as the grammar would see them: words, each optionally preceded by "AND" or
// "OR" and signed with "+" or "-"; "_" stands for a leaf that could not be read.
std::vector<AggregationEntry> entries(std::string_view written) {
  // Tokens are split at white space and read once from left to right. An operator word makes no
  // entry of its own but is kept until the next leaf arrives. "a AND -b" gives two entries: a with
  // neither operator nor sign, then b with And and MustNot.
  std::vector<AggregationEntry> out;
  // Holds at most one operator: of two in a row the later one wins, and one at the end of the text
  // is dropped without a trace.
  std::optional<BinaryOperand> op;
  std::istringstream in{std::string(written)};
  for (std::string token; in >> token;) {
    if (token == "AND" || token == "OR") {
      op = token == "AND" ? BinaryOperand::And : BinaryOperand::Or;
      continue;
    }
    // The node starts out absent, and that is how an entry says its leaf could not be read.
    AggregationEntry e{op, std::nullopt, std::nullopt};
    // Without the reset the operator would also be given to every later leaf, and "a AND b c"
    // would join c by And too.
    op.reset();
    // Extraction from the stream never yields an empty token, so the first character can be read
    // without a length check.
    if (token[0] == '+' || token[0] == '-') {
      e.occur = token[0] == '+' ? Occur::Must : Occur::MustNot;
      // The sign has to go before the comparison with "_" below, so that "-_" becomes an
      // unreadable leaf that still carries MustNot.
      token.erase(0, 1);
    }
    // For "_" the entry is still added, with its operator and sign but no node, because the tests
    // need to see how the aggregation passes over it.
    if (token != "_") e.node = word(token);
    out.push_back(std::move(e));
  }
  return out;
}

struct ShapeCase {
  const char* written;
  const char* tree;
};

// Compares whole trees by their debug form, where "-" marks a child whose occurrence was left
// undecided. AND binds tighter than OR: in "a AND b OR c" the run a, b becomes one clause of two
// Must children, and that clause and c are then both Should. A negated leaf beside OR gets a
// clause of its own, since one child cannot be Should and MustNot at once. A single leaf collapses
// to itself unless it is negated.
TEST(ClauseAggregation, WorkedShapes) {
  const ShapeCase cases[] = {
      {"a b", "Clause [(-, a), (-, b)]"},
      {"a AND b", "Clause [(Must, a), (Must, b)]"},
      {"a OR b", "Clause [(Should, a), (Should, b)]"},
      {"a AND b OR c", "Clause [(Should, Clause [(Must, a), (Must, b)]), (Should, c)]"},
      {"a OR b AND c", "Clause [(Should, a), (Should, Clause [(Must, b), (Must, c)])]"},
      {"a b AND c", "Clause [(-, a), (Should, Clause [(Must, b), (Must, c)])]"},
      {"a OR -b", "Clause [(Should, a), (Should, Clause [(MustNot, b)])]"},
      {"-a AND b", "Clause [(MustNot, a), (Must, b)]"},
      {"+a OR b", "Clause [(Must, a), (Should, b)]"},
      {"+a", "a"},
      {"-a", "Clause [(MustNot, a)]"},
      // Further combinations of the defaults.
      {"-a OR b", "Clause [(Should, Clause [(MustNot, a)]), (Should, b)]"},
      {"a -b", "Clause [(-, a), (MustNot, b)]"},
      {"a AND b AND c OR d OR e AND f",
       "Clause [(Should, Clause [(Must, a), (Must, b), (Must, c)]), (Should, d), "
       "(Should, Clause [(Must, e), (Must, f)])]"},
      {"a OR b c", "Clause [(Should, a), (Should, b), (-, c)]"},
      {"a AND -b", "Clause [(Must, a), (MustNot, b)]"},
      {"a AND +b OR -c", "Clause [(Should, Clause [(Must, a), (Must, b)]), (Should, Clause [(MustNot, c)])]"},
  };
  for (const auto& c : cases) {
    // The infallible form returns a tree together with its errors, so a well-formed row has to
    // match its tree and also leave the error list empty.
    auto [tree, errors] = aggregate_infallible_expressions(entries(c.written));
    EXPECT_EQ(debug_string(tree), c.tree) << c.written;
    EXPECT_TRUE(errors.empty()) << c.written;
  }
}

TEST(ClauseAggregation, LeavesThatCouldNotBeReadAreSkipped) {
  // All three entries lack a node, the last one despite its sign. What remains is the empty query,
  // not an error.
  auto [none, none_errors] = aggregate_infallible_expressions(entries("_ AND _ OR -_"));
  EXPECT_EQ(none, UserInputAst::empty_query());
  EXPECT_TRUE(none_errors.empty());

  // The skipped leaf's operator goes with it: "a OR _ AND b" reads as "a AND b".
  auto [tree, errors] = aggregate_infallible_expressions(entries("a OR _ AND b"));
  // The OR was stored with the unreadable entry and the AND with b, so only the AND is left
  // between a and b and both become Must.
  EXPECT_EQ(debug_string(tree), "Clause [(Must, a), (Must, b)]");
  EXPECT_TRUE(errors.empty());
}

TEST(ClauseAggregation, AnOperatorBeforeTheFirstLeafIsRecordedAndTheTreeStillBuilt) {
  // Errors are compared as whole values, message included, so a change to the wording in the
  // aggregation must be made here as well.
  const LenientErrorInternal expected{0, "Found unexpeted boolean operator before term"};

  auto [tree, errors] = aggregate_infallible_expressions(entries("AND a b"));
  // The misplaced AND still counts for a, which becomes Must, while b has no operator and stays
  // undecided.
  EXPECT_EQ(debug_string(tree), "Clause [(Must, a), (-, b)]");
  EXPECT_EQ(errors, std::vector<LenientErrorInternal>{expected});

  // The first leaf that was read counts, not the first entry.
  auto [after_skip, skip_errors] = aggregate_infallible_expressions(entries("_ OR a"));
  EXPECT_EQ(debug_string(after_skip), "a");
  EXPECT_EQ(skip_errors, std::vector<LenientErrorInternal>{expected});

  auto [tree2, errors2] = aggregate_infallible_expressions(entries("OR -a"));
  // The sign outlives the misplaced operator: a lone negated leaf keeps its clause, where the lone
  // positive leaf above collapses to "a".
  EXPECT_EQ(debug_string(tree2), "Clause [(MustNot, a)]");
  EXPECT_EQ(errors2.size(), 1u);
}

// With an empty rest, an absent, Must or Should occurrence makes no difference and the leaf comes
// back bare. MustNot has to be kept, so it comes back as the clause that negate builds. The result
// is an optional, and comparing it with a plain tree also fails when it holds nothing.
TEST(ClauseAggregation, StrictFormWithoutFurtherLeaves) {
  EXPECT_EQ(aggregate_binary_expressions({std::nullopt, word("a")}, {}), word("a"));
  EXPECT_EQ(aggregate_binary_expressions({Occur::Must, word("a")}, {}), word("a"));
  EXPECT_EQ(aggregate_binary_expressions({Occur::Should, word("a")}, {}), word("a"));
  EXPECT_EQ(aggregate_binary_expressions({Occur::MustNot, word("a")}, {}), negate(word("a")));

  std::vector<JoinedEntry> rest;
  rest.push_back(JoinedEntry{BinaryOperand::Or, std::nullopt, word("b")});
  // The explicit Must of the first leaf wins over the Should that OR would give it, while b,
  // having no sign, takes Should. This is the same shape as "+a OR b" above.
  auto tree = aggregate_binary_expressions({Occur::Must, word("a")}, std::move(rest));
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(debug_string(*tree), "Clause [(Must, a), (Should, b)]");
}

// The call takes an expiring leaf and hands back the changed one, so each check builds a fresh
// leaf and does not read it again after the move. Passing no field clears the old one, except for
// an existence test, which the death test below covers.
TEST(UserInputLeaf, SetFieldReplacesTheFieldOfEveryKindButAll) {
  const std::optional<std::string> title = "title";
  UserInputLeaf literal{UserInputLiteral{"old", "a", QuoteStyle::DoubleQuotes, 2, false}};
  EXPECT_EQ(std::move(literal).set_field(title),
            (UserInputLeaf{UserInputLiteral{"title", "a", QuoteStyle::DoubleQuotes, 2, false}}));

  UserInputLeaf literal2{UserInputLiteral{"old", "a", QuoteStyle::Bare, 0, false}};
  EXPECT_EQ(std::get<UserInputLiteral>(std::move(literal2).set_field(std::nullopt).value).field_name, std::nullopt);

  // A match-all leaf has nowhere to keep a field, so the title is dropped and the leaf stays equal
  // to a fresh one.
  EXPECT_EQ(UserInputLeaf{UserInputLeaf::All{}}.set_field(title), UserInputLeaf{UserInputLeaf::All{}});

  UserInputLeaf range{UserInputLeaf::Range{std::nullopt, InputBound::inclusive("1"), InputBound::unbounded()}};
  EXPECT_EQ(std::get<UserInputLeaf::Range>(std::move(range).set_field(title).value).field, title);

  UserInputLeaf set{UserInputLeaf::Set{"x", {"a"}}};
  EXPECT_EQ(std::get<UserInputLeaf::Set>(std::move(set).set_field(std::nullopt).value).field, std::nullopt);

  UserInputLeaf exists{UserInputLeaf::Exists{"x"}};
  EXPECT_EQ(std::get<UserInputLeaf::Exists>(std::move(exists).set_field(title).value).field, "title");
}

TEST(UserInputLeafDeathTest, AnExistenceTestWithoutAFieldStopsTheProcess) {
  // In this style the child process runs the test binary again from its start up to the statement,
  // instead of going on from a plain fork, so threads already running in the parent do not matter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(UserInputLeaf{UserInputLeaf::Exists{"x"}}.set_field(std::nullopt),
               "Exist query without a field isn't allowed");
}

UserInputAst clause(std::vector<ClauseChild> children) { return UserInputAst::clause(std::move(children)); }

// A child is replaced by the only child of its inner clause when its own occurrence is undecided,
// and it takes over the inner occurrence: (-, Clause [(MustNot, b)]) becomes (MustNot, b). A
// decided occurrence or a second inner child prevents this, since lifting would lose the one or
// have no single place for the other.
TEST(TopLevelSimplification, LiftsOnlyUndecidedSingleChildClausesOfTheTopLevel) {
  // a NOT b
  EXPECT_EQ(debug_string(simplify_top_level(clause({{std::nullopt, word("a")}, {std::nullopt, negate(word("b"))}}))),
            "Clause [(-, a), (MustNot, b)]");
  // An inner clause of one child keeps its place when the child's occurrence was decided.
  EXPECT_EQ(debug_string(simplify_top_level(clause({{Occur::Must, word("a")}, {Occur::Must, negate(word("b"))}}))),
            "Clause [(Must, a), (Must, Clause [(MustNot, b)])]");
  // Two inner children: not lifted.
  EXPECT_EQ(debug_string(simplify_top_level(
                clause({{std::nullopt, clause({{std::nullopt, word("a")}, {std::nullopt, word("b")}})}}))),
            "Clause [(-, Clause [(-, a), (-, b)])]");
  // Nothing deeper than the top level is visited, and a lifted child is not looked at again.
  EXPECT_EQ(debug_string(simplify_top_level(clause({{std::nullopt, clause({{std::nullopt, negate(word("a"))}})}}))),
            "Clause [(-, Clause [(MustNot, a)])]");
  // Leaves and boosts are returned as they are.
  EXPECT_EQ(simplify_top_level(word("a")), word("a"));
  // The clause inside the boost would be lifted if it stood at the top, so this shows that the
  // simplification does not look through a boost.
  const UserInputAst boosted = UserInputAst::boost(clause({{std::nullopt, negate(word("a"))}}), 2);
  EXPECT_EQ(simplify_top_level(boosted), boosted);
}

TEST(UserInputAst, CopiesAreDeep) {
  const UserInputAst original = UserInputAst::boost(clause({{Occur::Must, word("a")}, {std::nullopt, word("b")}}), 3);
  UserInputAst copy = original;
  auto& boost = std::get<UserInputAst::Boost>(copy.value);
  // Removes b two levels down, behind the boost's node. If the copy shared that node with the
  // original, b would vanish from both and the first check below would fail.
  std::get<UserInputAst::Clause>(boost.node->value).children.pop_back();
  boost.factor = 4;
  EXPECT_EQ(debug_string(original), "Boost (Clause [(Must, a), (-, b)], 3)");
  EXPECT_EQ(debug_string(copy), "Boost (Clause [(Must, a)], 4)");

  // Assignment is tried apart from construction because the target already holds a leaf, which has
  // to give way to a boost.
  UserInputAst assigned = word("x");
  assigned = original;
  EXPECT_EQ(assigned, original);
}

// Only the enclosing quote character and the backslash are escaped inside quotes, so double quotes
// stay plain between single ones. A count of 0 is not shown. A bound whose value is "*" prints in
// quotes and so stays distinct from Unbounded.
TEST(UserInputAst, DebugForms) {
  using L = UserInputLiteral;
  const struct {
    UserInputAst node;
    const char* shown;
  } cases[] = {
      {UserInputAst::empty_query(), "Clause []"},
      {UserInputAst::leaf({L{"title", "a", QuoteStyle::Bare, 0, false}}), "title:a"},
      {UserInputAst::leaf({L{std::nullopt, "a b", QuoteStyle::DoubleQuotes, 2, false}}), "\"a b\"~2"},
      {UserInputAst::leaf({L{std::nullopt, "a b", QuoteStyle::SingleQuotes, 0, true}}), "'a b'*"},
      {UserInputAst::leaf({L{std::nullopt, "it's \"x\" \\", QuoteStyle::SingleQuotes, 0, false}}),
       "'it\\'s \"x\" \\\\'"},
      {UserInputAst::leaf({L{"*name:", "x", QuoteStyle::Bare, 0, false}}), "\\*name\\::x"},
      {UserInputAst::leaf({UserInputLeaf::All{}}), "*"},
      {UserInputAst::leaf({UserInputLeaf::Range{"price", InputBound::inclusive("1"), InputBound::exclusive("10")}}),
       "Range (price, Inclusive \"1\", Exclusive \"10\")"},
      {UserInputAst::leaf({UserInputLeaf::Range{std::nullopt, InputBound::unbounded(), InputBound::inclusive("*")}}),
       "Range (-, Unbounded, Inclusive \"*\")"},
      {UserInputAst::leaf({UserInputLeaf::Set{"id", {"a", "b c", "-1"}}}), "Set (id, [\"a\", \"b c\", \"-1\"])"},
      {UserInputAst::leaf({UserInputLeaf::Set{std::nullopt, {}}}), "Set (-, [])"},
      {UserInputAst::leaf({UserInputLeaf::Exists{"a b"}}), "Exists (a\\ b)"},
      {UserInputAst::boost(word("a"), 1.5), "Boost (a, 1.5)"},
      {UserInputAst::boost(word("a"), 0), "Boost (a, 0)"},
      {clause({{Occur::Should, word("a")}, {Occur::Must, word("b")}, {Occur::MustNot, word("c")}, {std::nullopt, word("d")}}),
       "Clause [(Should, a), (Must, b), (MustNot, c), (-, d)]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_string(c.node), c.shown);
    std::ostringstream out;
    // The stream operator has to write the same text as debug_string.
    out << c.node;
    EXPECT_EQ(out.str(), c.shown);
  }
  EXPECT_EQ(occur_name(Occur::MustNot), "MustNot");
  EXPECT_EQ(binary_operand_name(BinaryOperand::And), "And");
}

}  // namespace
}  // namespace sevrik
