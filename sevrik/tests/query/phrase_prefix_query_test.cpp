// Phrase prefix queries over real segments: where the expansion must stand after one or
// several fixed terms, the expansion limit and its byte order, prefixes without an upper
// bound, scores and explanations, the schema check and the misuse texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "phrase_fixture.h"
#include "query/phrase_prefix_query/phrase_prefix_query.h"
#include "query/phrase_prefix_query/phrase_prefix_weight.h"

namespace sevrik {
namespace {

using testing::body_term;
using testing::kPhraseTitle;
using testing::PhraseDoc;
using testing::PhraseSegment;
using testing::OneSegmentSearcher;

PhraseTerms phrase(std::vector<std::pair<uint64_t, std::string>> words) {
  PhraseTerms terms;
  for (auto& [offset, w] : words) terms.emplace_back(offset, body_term(w));
  return terms;
}

struct Search {
  PhraseSegment segment;
  OneSegmentSearcher statistics{segment.reader};

  explicit Search(const std::vector<PhraseDoc>& docs) : segment(docs) {}

  std::unique_ptr<Weight> weight(PhraseTerms terms, bool scoring = true) const {
    auto w = PhrasePrefixQuery::new_with_offset(std::move(terms))
                 .weight(statistics.mode(scoring));
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().to_string());
    return std::move(*w);
  }
  // (doc, score) of every match.
  std::vector<std::pair<DocId, float>> matches(PhraseTerms terms, bool scoring = true) const {
    std::vector<std::pair<DocId, float>> out;
    EXPECT_TRUE(weight(std::move(terms), scoring)->for_each(segment.reader, [&](DocId d, float s) {
      out.emplace_back(d, s);
    }));
    return out;
  }
  std::vector<DocId> docs(PhraseTerms terms) const {
    std::vector<DocId> out;
    for (const auto& [d, s] : matches(std::move(terms))) out.push_back(d);
    return out;
  }
};

TEST(PhrasePrefixQuery, DamagedSegmentsFailTheSearch) {
  // Documents 0 and 3 hold "x a bee"; with a count of 3 the lists of x, a and bee name a
  // document past the segment and end early.
  const PhraseDoc hit{{{"x", {0}}, {"a", {1}}, {"bee", {2}}}};
  const PhraseDoc other{{{"c", {0}}}};
  const struct {
    std::string name;
    PhraseTerms terms;
  } cases[] = {
      {"one fixed term", phrase({{0, "a"}, {1, "be"}})},
      {"several fixed terms", phrase({{0, "x"}, {1, "a"}, {2, "be"}})},
  };
  PhraseSegment damaged({hit, other, other, hit}, {.max_doc = 3});
  PhraseSegment short_norms({hit, hit, hit}, {.body_fieldnorm_docs = 1});
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    for (const bool scoring : {true, false}) {
      SCOPED_TRACE(scoring);
      OneSegmentSearcher statistics(damaged.reader);
      auto w = PhrasePrefixQuery::new_with_offset(tc.terms).weight(statistics.mode(scoring));
      ASSERT_TRUE(w.has_value());
      auto done = (*w)->for_each(damaged.reader, [](DocId, float) {});
      ASSERT_FALSE(done.has_value());
      EXPECT_EQ(done.error().kind(), SevrikError::Kind::DataCorruption);
    }
    // Norms short of the segment are refused when they would be read.
    OneSegmentSearcher statistics(short_norms.reader);
    auto w = PhrasePrefixQuery::new_with_offset(tc.terms).weight(statistics.mode(true));
    ASSERT_TRUE(w.has_value());
    auto done = (*w)->for_each(short_norms.reader, [](DocId, float) {});
    ASSERT_FALSE(done.has_value());
    EXPECT_NE(done.error().to_string().find(".fieldnorm"), std::string::npos) << done.error().to_string();
    auto explanation = (*w)->explain(short_norms.reader, 2);
    ASSERT_FALSE(explanation.has_value());
    EXPECT_EQ(explanation.error().kind(), SevrikError::Kind::DataCorruption);
  }
}

TEST(PhrasePrefixQuery, OneFixedTermTakesThePlaceTheOffsetsGive) {
  Search s({
      PhraseDoc{{{"a", {7}}, {"search", {8}}}},
      PhraseDoc{{{"a", {7}}, {"search", {9}}}},
      PhraseDoc{{{"a", {7}}, {"sea", {8}}, {"seat", {8}}}},  // two expansions at the place
      PhraseDoc{{{"a", {7}}, {"so", {8}}}},
  });
  // Every match scores 1.0, with scoring on as well.
  EXPECT_EQ(s.matches(phrase({{0, "a"}, {1, "se"}})),
            (std::vector<std::pair<DocId, float>>{{0, 1.0f}, {2, 1.0f}}));
  auto scorer = dynamic_cast<const PhrasePrefixWeight&>(*s.weight(phrase({{0, "a"}, {1, "se"}})))
                    .phrase_scorer(s.segment.reader, 1.0f);
  ASSERT_TRUE(scorer.has_value() && scorer->has_value());
  EXPECT_EQ((*scorer)->doc(), 0u);
  EXPECT_EQ((*scorer)->prefix_freq(), 1u);
  EXPECT_EQ((*scorer)->advance(), 2u);
  EXPECT_EQ((*scorer)->prefix_freq(), 2u);
  // A gap in the query: the expansion stands two positions after a.
  EXPECT_EQ(s.docs(phrase({{0, "a"}, {2, "se"}})), (std::vector<DocId>{1}));
}

TEST(PhrasePrefixQuery, SeveralFixedTermsAreFollowedDirectly) {
  Search s({
      PhraseDoc{{{"a", {3}}, {"b", {4}}, {"search", {5}}}},
      PhraseDoc{{{"a", {3}}, {"b", {4}}, {"search", {6}}}},
      PhraseDoc{{{"a", {3}}, {"b", {5}}, {"search", {6}}}},
  });
  EXPECT_EQ(s.docs(phrase({{0, "a"}, {1, "b"}, {2, "se"}})), (std::vector<DocId>{0}));
  // A gap before the prefix changes nothing: the fixed phrase is aligned one past b.
  EXPECT_EQ(s.docs(phrase({{0, "a"}, {1, "b"}, {3, "se"}})), (std::vector<DocId>{0}));
}

TEST(PhrasePrefixQuery, OnlyTheFirst50ExpansionsInByteOrderAreTried) {
  // 51 terms beginning with "se" in byte order se00 … se50, each after a in its own
  // document.
  std::vector<PhraseDoc> docs;
  for (int i = 0; i <= 50; ++i) {
    char word[8];
    std::snprintf(word, sizeof word, "se%02d", i);
    docs.push_back(PhraseDoc{{{"a", {0}}, {word, {1}}}});
  }
  Search s(docs);
  std::vector<DocId> first50;
  for (DocId d = 0; d < 50; ++d) first50.push_back(d);
  EXPECT_EQ(s.docs(phrase({{0, "a"}, {1, "se"}})), first50);
  // A prefix that only the 51st term has.
  EXPECT_EQ(s.docs(phrase({{0, "a"}, {1, "se5"}})), (std::vector<DocId>{50}));
}

TEST(PhrasePrefixQuery, PrefixesWithoutAnUpperBound) {
  Search s({
      PhraseDoc{{{"a", {0}}, {"zzz", {1}}}},
      PhraseDoc{{{"a", {0}}, {"\xff\xff\x01", {1}}}},
      PhraseDoc{{{"a", {0}}, {"\xfe", {1}}}},
  });
  // The empty prefix: every term of the field is a candidate (a itself included).
  EXPECT_EQ(s.docs(phrase({{0, "a"}, {1, ""}})), (std::vector<DocId>{0, 1, 2}));
  // Bytes 0xFF only: every term from the prefix on.
  EXPECT_EQ(s.docs(phrase({{0, "a"}, {1, "\xff\xff"}})), (std::vector<DocId>{1}));
}

TEST(PhrasePrefixQuery, ScoreCountsTheFixedPhraseAndExplainCountsThePrefix) {
  // The fixed phrase "a b" twice, followed by an expansion once.
  Search s({
      PhraseDoc{{{"a", {0, 4}}, {"b", {1, 5}}, {"search", {2}}}, 10},
      PhraseDoc{{{"a", {0}}, {"b", {1}}}, 10},
  });
  const auto fixed = std::vector<Term>{body_term("a"), body_term("b")};
  const Bm25Weight bm25 = *Bm25Weight::for_terms(s.statistics, fixed);
  const uint8_t id = fieldnorm_to_id(10);
  const PhraseTerms terms = phrase({{0, "a"}, {1, "b"}, {2, "se"}});
  EXPECT_EQ(s.matches(terms), (std::vector<std::pair<DocId, float>>{{0, bm25.score(id, 2)}}));
  EXPECT_EQ(s.matches(terms, false), (std::vector<std::pair<DocId, float>>{{0, 1.0f}}));

  auto explanation = s.weight(terms)->explain(s.segment.reader, 0);
  ASSERT_TRUE(explanation.has_value()) << explanation.error().to_string();
  EXPECT_EQ(explanation->description(), "Phrase Prefix Scorer");
  EXPECT_EQ(explanation->value(), bm25.score(id, 2));
  ASSERT_EQ(explanation->details().size(), 1u);
  EXPECT_EQ(explanation->details()[0].value(), bm25.explain(id, 1).value());
  EXPECT_EQ(s.weight(terms)->explain(s.segment.reader, 1).error().to_string(), "An invalid argument was passed: 'Document #(1) does not match'");
}

TEST(PhrasePrefixQuery, AbsentTermsMatchNothing) {
  Search s({PhraseDoc{{{"a", {0}}, {"b", {1}}}}});
  EXPECT_TRUE(s.docs(phrase({{0, "zzz"}, {1, "b"}})).empty());  // a fixed term absent
  EXPECT_TRUE(s.docs(phrase({{0, "a"}, {1, "q"}})).empty());    // no expansion
  EXPECT_EQ(*s.weight(phrase({{0, "zzz"}, {1, "b"}}))->count(s.segment.reader), 0u);
}

TEST(PhrasePrefixQuery, FixedTermsNeedPositions) {
  PhraseSegment segment({PhraseDoc{{{"a", {0}}}}});
  const auto q = PhrasePrefixQuery::new_with_offset(
      {{0, Term::from_field_text(kPhraseTitle, "a")}, {1, Term::from_field_text(kPhraseTitle, "b")}});
  auto w = q.weight(OneSegmentSearcher(segment.reader).mode(false));
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().to_string(),
            "Schema error: 'Applied phrase query on field \"title\", which does not have positions indexed'");
}

TEST(PhrasePrefixQuery, SortsTheTermsAndReportsOnlyTheFixedOnes) {
  const auto q = PhrasePrefixQuery::new_with_offset(phrase({{2, "se"}, {0, "a"}, {1, "b"}}));
  EXPECT_EQ(q.phrase_terms(), phrase({{0, "a"}, {1, "b"}}));
  EXPECT_EQ(q.prefix(), (std::pair<uint64_t, Term>{2, body_term("se")}));
  EXPECT_EQ(q.max_expansions(), 50u);
  std::vector<std::pair<Term, bool>> seen;
  q.query_terms([&](const Term& t, bool positions) { seen.emplace_back(t, positions); });
  EXPECT_EQ(seen, (std::vector<std::pair<Term, bool>>{{body_term("a"), true}, {body_term("b"), true}}));
}

TEST(PhrasePrefixQuery, APrefixAloneIsARangeOverItsFirst50Terms) {
  // 51 terms beginning with "se", one per document, and one term after them.
  std::vector<PhraseDoc> docs;
  for (int i = 0; i <= 50; ++i) {
    char word[8];
    std::snprintf(word, sizeof word, "se%02d", i);
    docs.push_back(PhraseDoc{{{word, {3}}}});
  }
  docs.push_back(PhraseDoc{{{"sf", {0}}}});
  Search s(docs);
  for (bool scoring : {true, false}) {
    std::vector<std::pair<DocId, float>> want;
    for (DocId d = 0; d < 50; ++d) want.emplace_back(d, 1.0f);
    EXPECT_EQ(s.matches(phrase({{0, "se"}}), scoring), want) << "scoring " << scoring;
  }
  EXPECT_EQ(s.docs(phrase({{4, "se5"}})), (std::vector<DocId>{50}));
  EXPECT_EQ(s.docs(phrase({{0, "sf"}})), (std::vector<DocId>{51}));

  // No positions are needed: the prefix alone runs on a field indexed with frequencies only.
  const auto title = PhrasePrefixQuery::new_with_offset({{0, Term::from_field_text(kPhraseTitle, "se")}});
  auto w = title.weight(s.statistics.mode(true));
  ASSERT_TRUE(w.has_value()) << w.error().to_string();
  EXPECT_EQ(*(*w)->count(s.segment.reader), 0u);
}

// A prefix alone of a field the schema does not have (a term built for another schema) is
// the caller's mistake, not a read past the schema's fields.
TEST(PhrasePrefixQuery, APrefixOfAnotherSchemaIsAnInvalidArgument) {
  PhraseSegment segment({PhraseDoc{{{"a", {0}}}}});
  const auto q = PhrasePrefixQuery::new_with_offset({{0, Term::from_field_text(Field{40}, "se")}});
  for (bool scoring : {true, false}) {
    auto w = q.weight(OneSegmentSearcher(segment.reader).mode(scoring));
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().kind(), SevrikError::Kind::InvalidArgument);
    EXPECT_EQ(w.error().text(), "Phrase prefix query: field 40 is not a field of the schema (2 fields).");
  }
}

TEST(PhrasePrefixQuery, CountsAndCopiesAsAQuery) {
  Search s({
      PhraseDoc{{{"a", {0}}, {"search", {1}}}},
      PhraseDoc{{{"a", {0}}, {"sea", {2}}}},
  });
  const QueryPtr q = std::make_unique<PhrasePrefixQuery>(PhrasePrefixQuery::new_with_offset(phrase({{0, "a"}, {1, "se"}})));
  EXPECT_EQ(*q->count(s.statistics), 1u);
  const std::string form = "PhrasePrefixQuery { field: Field(0), phrase_terms: [(0, " + body_term("a").debug() +
                           ")], prefix: (1, " + body_term("se").debug() + "), max_expansions: 50 }";
  EXPECT_EQ(q->debug_string(), form);
  EXPECT_EQ(q->box_clone()->debug_string(), form);
}

TEST(PhrasePrefixQueryDeathTest, MisuseStopsTheProcess) {
  EXPECT_DEATH(PhrasePrefixQuery::new_with_offset({}), "A phrase prefix query is required to have at least one term.");
  EXPECT_DEATH(PhrasePrefixQuery::new_with_offset({{0, body_term("a")}, {1, Term::from_field_text(kPhraseTitle, "b")}}),
               "All terms from a phrase query must belong to the same field");
}

}  // namespace
}  // namespace sevrik
