// Phrase queries: the carried-slop intersection on its own, then phrases over real
// segments — exact and sloppy matches, occurrence counts and their BM25 scores, scoring
// off, the schema check, explanations — and a randomised comparison of a slop of 300 over
// three terms with a brute-force position check.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "phrase_fixture.h"
#include "query/phrase_query/phrase_query.h"
#include "query/phrase_query/phrase_scorer.h"
#include "query/term_query.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

using testing::body_term;
using testing::kPhraseBody;
using testing::kPhraseTitle;
using testing::PhraseDoc;
using testing::PhraseSegment;
using testing::OneSegmentSearcher;

using Positions = std::vector<uint32_t>;

TEST(CarryingSlopIntersection, WorkedCases) {
  struct Case {
    const char* name;
    Positions left, left_slops, right;
    uint32_t slop;
    uint32_t count;
    Positions candidates, slops;
  };
  const std::vector<Case> cases = {
      {"the low side's following positions are carried", {5, 6}, {}, {7}, 3, 1, {5, 6, 7, 6}, {2, 1, 1, 1}},
      {"equal values count as the right side", {10}, {}, {10, 12}, 2, 1, {10, 12}, {0, 2}},
      {"nothing within the slop", {1}, {}, {9}, 3, 0, {}, {}},
      {"empty left", {}, {}, {1, 2}, 3, 0, {}, {}},
      {"empty right", {1, 2}, {1, 1}, {}, 3, 0, {}, {}},
      {"the carried slop is added", {5}, {2}, {7}, 3, 0, {}, {}},
      {"the carried slop is added and fits", {5}, {1}, {7}, 3, 1, {5, 7}, {3, 3}},
      // Displacements of 256 and more are carried whole.
      {"a carried slop above 255 stays", {0}, {280}, {10}, 300, 1, {0, 10}, {290, 290}},
      {"a carried slop above 255 still counts", {0}, {290}, {20}, 300, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Positions left = c.left, slops = c.left_slops, out_positions, out_slops;
    // Counting without emitting leaves the inputs as they are.
    EXPECT_EQ(intersection_count_with_carrying_slop(left, slops, c.right, c.slop, false, out_positions, out_slops),
              c.count);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(intersection_count_with_carrying_slop(left, slops, c.right, c.slop, true, out_positions, out_slops),
              c.count);
    EXPECT_EQ(left, c.candidates);
    EXPECT_EQ(slops, c.slops);
    EXPECT_TRUE(out_positions.empty() && out_slops.empty());
  }
}

TEST(ExactIntersection, KeepsTheCommonValuesInPlace) {
  Positions left = {1, 3, 3, 5, 8, 9};
  EXPECT_EQ(intersection_exact_in_place(left, {3, 4, 5, 9, 10}), 3u);
  EXPECT_EQ(left, (Positions{3, 5, 9}));
  EXPECT_EQ(intersection_exact_in_place(left, {}), 0u);
  EXPECT_TRUE(left.empty());
}

// The two-index walk the exact intersection is defined by: on equality both sides move on,
// otherwise the side on the smaller value.
Positions walked_equal_pairs(const Positions& left, const Positions& right) {
  Positions out;
  size_t i = 0, j = 0;
  while (i < left.size() && j < right.size()) {
    if (left[i] == right[j]) {
      out.push_back(left[i]);
      ++i;
      ++j;
    } else if (left[i] < right[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

// Lists of very different lengths (a rare term against a frequent one) and of comparable
// ones, repeated values included: counting and the in-place intersection pair the same
// values as the walk.
TEST(ExactIntersection, ListsOfAnyLengthsPairAsTheWalk) {
  struct Case {
    Positions left, right;
  };
  std::vector<Case> cases = {
      {{5}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {{3, 3}, {0, 1, 2, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      {{0, 19, 40}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}},
      {{100}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
  };
  const uint64_t seed = testing::test_seed();
  std::mt19937 rng(static_cast<uint32_t>(seed));
  for (int r = 0; r < 300; ++r) {
    Case c;
    const size_t short_len = 1 + rng() % 6;
    const size_t long_len = rng() % 400;
    const uint32_t range = 1 + rng() % 600;
    for (size_t k = 0; k < short_len; ++k) c.left.push_back(rng() % range);
    for (size_t k = 0; k < long_len; ++k) c.right.push_back(rng() % range);
    std::sort(c.left.begin(), c.left.end());
    std::sort(c.right.begin(), c.right.end());
    if (r % 2 == 1) std::swap(c.left, c.right);
    cases.push_back(std::move(c));
  }
  // Comparable lengths, counted by marking one list: strictly increasing (a term's
  // positions), with repeats, and with values on both sides of the mark table's limit
  // (2^20).
  for (int r = 0; r < 300; ++r) {
    Case c;
    const uint32_t range = 1 + rng() % 2000;
    const uint32_t base = r % 3 == 2 ? (1u << 20) - rng() % 1500 : 0;
    for (Positions* list : {&c.left, &c.right}) {
      const size_t len = rng() % 300;
      for (size_t k = 0; k < len; ++k) list->push_back(base + rng() % range);
      std::sort(list->begin(), list->end());
      if (r % 4 != 3) list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " left " << ::testing::PrintToString(c.left) << " right "
                                      << ::testing::PrintToString(c.right));
    const Positions expected = walked_equal_pairs(c.left, c.right);
    EXPECT_EQ(count_equal_pairs(c.left, c.right), expected.size());
    Positions left = c.left;
    EXPECT_EQ(intersection_exact_in_place(left, c.right), expected.size());
    EXPECT_EQ(left, expected);
  }
}

struct Match {
  DocId doc;
  float score;
  bool operator==(const Match&) const = default;
};

PhraseTerms phrase(std::vector<std::pair<uint64_t, std::string>> words) {
  PhraseTerms terms;
  for (auto& [offset, w] : words) terms.emplace_back(offset, body_term(w));
  return terms;
}

PhraseTerms consecutive(std::vector<std::string> words) {
  PhraseTerms terms;
  for (size_t i = 0; i < words.size(); ++i) terms.emplace_back(i, body_term(words[i]));
  return terms;
}

struct Search {
  PhraseSegment segment;
  OneSegmentSearcher statistics{segment.reader};

  explicit Search(const std::vector<PhraseDoc>& docs) : segment(docs) {}

  std::unique_ptr<PhraseWeight> weight(const PhraseQuery& query, bool scoring) const {
    auto w = query.phrase_weight(statistics.mode(scoring));
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().to_string());
    return std::move(*w);
  }
  // The matching documents, through the weight's scored loop.
  std::vector<DocId> docs(PhraseTerms terms, uint32_t slop, bool scoring = true) const {
    std::vector<DocId> out;
    auto w = weight(PhraseQuery::new_with_offset_and_slop(std::move(terms), slop), scoring);
    EXPECT_TRUE(w->for_each(segment.reader, [&](DocId d, float) { out.push_back(d); }));
    return out;
  }
  // (doc, phrase frequency) of every match, straight from the scorer.
  std::vector<std::pair<DocId, uint32_t>> freqs(PhraseTerms terms, uint32_t slop) const {
    auto w = weight(PhraseQuery::new_with_offset_and_slop(std::move(terms), slop), true);
    auto scorer = w->phrase_scorer(segment.reader, 1.0f);
    EXPECT_TRUE(scorer.has_value());
    std::vector<std::pair<DocId, uint32_t>> out;
    if (!*scorer) return out;
    for (DocId d = (*scorer)->doc(); d != TERMINATED; d = (*scorer)->advance()) out.emplace_back(d, (*scorer)->phrase_freq());
    return out;
  }
};

TEST(PhraseQuery, TwoTermDisplacementsAgainstSlop) {
  struct Case {
    uint32_t a, b;  // positions of a (offset 0) and b (offset 1) in the one document
    std::set<uint32_t> matching_slops;  // among 0 … 3
  };
  const std::vector<Case> cases = {
      {3, 4, {0, 1, 2, 3}},  // the exact phrase
      {4, 3, {2, 3}},        // swapped: shifted 5 and 3
      {3, 5, {1, 2, 3}},     // b one position too far
      {3, 2, {2, 3}},        // b directly before a: shifted 4 and 2
      {3, 9, {}},
  };
  for (const Case& c : cases) {
    Search s({PhraseDoc{{{"a", {c.a}}, {"b", {c.b}}}}});
    for (uint32_t slop = 0; slop <= 3; ++slop) {
      for (bool scoring : {true, false}) {
        const bool matched = !s.docs(consecutive({"a", "b"}), slop, scoring).empty();
        EXPECT_EQ(matched, c.matching_slops.count(slop) == 1)
            << "a at " << c.a << ", b at " << c.b << ", slop " << slop << ", scoring " << scoring;
      }
    }
  }
}

TEST(PhraseQuery, ThreeTermsMatchWhicheverMemberIsRarest) {
  // a at 10, b at 12 (one late), c at 13 (right after b): shifted a 12, b 13, c 13.
  const PhraseDoc doc{{{"a", {10}}, {"b", {12}}, {"c", {13}}}};
  for (const std::string rarest : {"a", "b", "c"}) {
    SCOPED_TRACE("rarest term " + rarest);
    std::vector<PhraseDoc> docs = {doc};
    // Two more documents holding every term but the rarest one.
    for (int k = 0; k < 2; ++k) {
      PhraseDoc filler;
      for (const std::string w : {"a", "b", "c"}) {
        if (w != rarest) filler.terms[w] = {1};
      }
      docs.push_back(filler);
    }
    Search s(docs);
    EXPECT_EQ(s.freqs(consecutive({"a", "b", "c"}), 1), (std::vector<std::pair<DocId, uint32_t>>{{0, 1}}));
    EXPECT_TRUE(s.docs(consecutive({"a", "b", "c"}), 0).empty());
  }
}

TEST(PhraseQuery, OccurrenceCounts) {
  Search s({
      PhraseDoc{{{"a", {1, 2}}, {"b", {3}}}},                      // shifted a [2, 3], b [3]
      PhraseDoc{{{"a", {0, 5, 9}}, {"b", {1, 6, 10}}}},            // the exact phrase three times
      PhraseDoc{{{"a", {0}}, {"b", {1}}}, 40},                     // once, in a long document
      PhraseDoc{{{"a", {0, 4}}, {"b", {1}}, {"c", {9}}}},          // once
  });
  // Slop 1 over two terms: one match consumes both candidates.
  EXPECT_EQ(s.freqs(consecutive({"a", "b"}), 1),
            (std::vector<std::pair<DocId, uint32_t>>{{0, 1}, {1, 3}, {2, 1}, {3, 1}}));
  EXPECT_EQ(s.freqs(consecutive({"a", "b"}), 0),
            (std::vector<std::pair<DocId, uint32_t>>{{0, 1}, {1, 3}, {2, 1}, {3, 1}}));
}

TEST(PhraseQuery, ScoreIsBm25OfThePhraseFrequency) {
  Search s({
      PhraseDoc{{{"a", {0, 5, 9}}, {"b", {1, 6, 10}}}, 12},
      PhraseDoc{{{"a", {0}}, {"b", {1}}}, 12},
      PhraseDoc{{{"a", {3}}}, 4},
  });
  const auto query = PhraseQuery::new_with_offset_and_slop(consecutive({"a", "b"}), 0);
  const auto terms = std::vector<Term>{body_term("a"), body_term("b")};
  const Bm25Weight bm25 = *Bm25Weight::for_terms(s.statistics, terms);
  const uint8_t id = fieldnorm_to_id(12);
  std::vector<Match> got;
  ASSERT_TRUE(s.weight(query, true)->for_each(s.segment.reader, [&](DocId d, float score) { got.push_back({d, score}); }));
  EXPECT_EQ(got, (std::vector<Match>{{0, bm25.score(id, 3)}, {1, bm25.score(id, 1)}}));

  // A boost multiplies the model's weight.
  auto boosted = s.weight(query, true)->scorer(s.segment.reader, 2.0f);
  ASSERT_TRUE(boosted.has_value());
  EXPECT_EQ((*boosted)->score(), bm25.boost_by(2.0f).score(id, 3));

  // Scoring off: every match scores 1.0.
  got.clear();
  ASSERT_TRUE(s.weight(query, false)->for_each(s.segment.reader, [&](DocId d, float score) { got.push_back({d, score}); }));
  EXPECT_EQ(got, (std::vector<Match>{{0, 1.0f}, {1, 1.0f}}));
}

TEST(PhraseQuery, CarriedSlopsCountOnlyWhenScoring) {
  // a (rarest) shifted 12, b (next) shifted 14: 2 used of slop 2. c at 16 is within 2 of
  // b, but 2 + 2 exceeds the slop.
  std::vector<PhraseDoc> docs = {PhraseDoc{{{"a", {10}}, {"b", {13}}, {"c", {16}}}}};
  docs.push_back(PhraseDoc{{{"b", {1}}, {"c", {1}}}});
  docs.push_back(PhraseDoc{{{"c", {1}}}});
  Search s(docs);
  EXPECT_TRUE(s.docs(consecutive({"a", "b", "c"}), 2, true).empty());
  EXPECT_EQ(s.docs(consecutive({"a", "b", "c"}), 2, false), (std::vector<DocId>{0}));
}

TEST(PhraseQuery, TermsAreSortedByOffset) {
  Search s({
      PhraseDoc{{{"a", {3}}, {"b", {4}}}},
      PhraseDoc{{{"a", {7}}, {"b", {7}}}},
  });
  const auto q = PhraseQuery::new_with_offset_and_slop(phrase({{1, "b"}, {0, "a"}}), 0);
  EXPECT_EQ(q.phrase_terms(), phrase({{0, "a"}, {1, "b"}}));
  EXPECT_EQ(s.docs(phrase({{1, "b"}, {0, "a"}}), 0), (std::vector<DocId>{0}));
  // Equal offsets keep the caller's order and must share a position.
  EXPECT_EQ(PhraseQuery::new_with_offset_and_slop(phrase({{0, "b"}, {0, "a"}}), 0).phrase_terms(),
            phrase({{0, "b"}, {0, "a"}}));
  EXPECT_EQ(s.docs(phrase({{0, "b"}, {0, "a"}}), 0), (std::vector<DocId>{1}));
}

TEST(PhraseQuery, ATermMissingFromTheSegmentMatchesNothing) {
  Search s({PhraseDoc{{{"a", {0}}, {"b", {1}}}}});
  auto w = s.weight(PhraseQuery::new_with_offset_and_slop(consecutive({"a", "zzz"}), 0), true);
  auto scorer = w->phrase_scorer(s.segment.reader, 1.0f);
  ASSERT_TRUE(scorer.has_value());
  EXPECT_FALSE(scorer->has_value());
  EXPECT_EQ(*w->count(s.segment.reader), 0u);
  auto explanation = w->explain(s.segment.reader, 0);
  ASSERT_FALSE(explanation.has_value());
  EXPECT_EQ(explanation.error().to_string(), "An invalid argument was passed: 'Document #(0) does not match'");
}

TEST(PhraseQuery, ExplainsTheBm25OfThePhraseFrequency) {
  Search s({
      PhraseDoc{{{"a", {0, 5}}, {"b", {1, 6}}}, 8},
      PhraseDoc{{{"a", {0}}, {"b", {2}}}, 8},
  });
  const auto query = PhraseQuery::new_with_offset_and_slop(consecutive({"a", "b"}), 0);
  auto w = s.weight(query, true);
  auto explanation = w->explain(s.segment.reader, 0);
  ASSERT_TRUE(explanation.has_value()) << explanation.error().to_string();
  const Bm25Weight bm25 = *Bm25Weight::for_terms(s.statistics, std::vector<Term>{body_term("a"), body_term("b")});
  EXPECT_EQ(explanation->description(), "Phrase Scorer");
  EXPECT_EQ(explanation->value(), bm25.score(fieldnorm_to_id(8), 2));
  ASSERT_EQ(explanation->details().size(), 1u);
  EXPECT_EQ(explanation->details()[0].value(), explanation->value());

  EXPECT_EQ(w->explain(s.segment.reader, 1).error().to_string(), "An invalid argument was passed: 'Document #(1) does not match'");
  // Scoring off: the value alone.
  auto plain = s.weight(query, false)->explain(s.segment.reader, 0);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->value(), 1.0f);
  EXPECT_TRUE(plain->details().empty());
}

TEST(PhraseQuery, AFieldWithoutPositionsIsASchemaError) {
  PhraseSegment segment({PhraseDoc{{{"a", {0}}}}});
  const auto q = PhraseQuery::new_with_offset_and_slop(
      {{0, Term::from_field_text(kPhraseTitle, "a")}, {1, Term::from_field_text(kPhraseTitle, "b")}}, 0);
  for (bool scoring : {true, false}) {
    OneSegmentSearcher searcher(segment.reader);
    auto w = q.phrase_weight(searcher.mode(scoring));
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().to_string(),
              SevrikError::schema_error("Applied phrase query on field \"title\", which does not have positions indexed")
                  .to_string());
    EXPECT_EQ(w.error().to_string(),
              "Schema error: 'Applied phrase query on field \"title\", which does not have positions indexed'");
  }
}

TEST(PhraseQuery, ReportsEveryTermNeedingPositions) {
  const auto q = PhraseQuery::new_with_offset_and_slop(phrase({{2, "c"}, {0, "a"}}), 0);
  std::vector<std::pair<Term, bool>> seen;
  q.query_terms([&](const Term& t, bool positions) { seen.emplace_back(t, positions); });
  EXPECT_EQ(seen, (std::vector<std::pair<Term, bool>>{{body_term("a"), true}, {body_term("c"), true}}));
}

TEST(PhraseQuery, CountsExplainsAndCopiesAsAQuery) {
  Search s({
      PhraseDoc{{{"a", {0}}, {"b", {1}}}},
      PhraseDoc{{{"a", {0}}, {"b", {5}}}},
      PhraseDoc{{{"a", {4}}, {"b", {6}}}},
  });
  const QueryPtr q = std::make_unique<PhraseQuery>(PhraseQuery::new_with_offset_and_slop(consecutive({"a", "b"}), 1));
  EXPECT_EQ(*q->count(s.statistics), 2u);
  auto explanation = q->explain(s.statistics, DocAddress{0, 2});
  ASSERT_TRUE(explanation.has_value()) << explanation.error().to_string();
  EXPECT_EQ(explanation->description(), "Phrase Scorer");
  EXPECT_FALSE(q->explain(s.statistics, DocAddress{0, 1}).has_value());

  const std::string form = "PhraseQuery { field: Field(0), phrase_terms: [(0, " + body_term("a").debug() + "), (1, " +
                           body_term("b").debug() + ")], slop: 1 }";
  EXPECT_EQ(q->debug_string(), form);
  const QueryPtr copy = q->box_clone();
  EXPECT_EQ(copy->debug_string(), form);
  EXPECT_EQ(*copy->count(s.statistics), 2u);
}

// A single word reads the same norms: scored over norms short of the segment, its search
// fails on the `.fieldnorm` file instead of reading past them.
TEST(PhraseQuery, ATermOverNormsShortOfTheSegmentFailsOnTheFieldNormFile) {
  const PhraseDoc a{{{"a", {0}}}};
  PhraseSegment short_norms({a, a, a, a}, {.body_fieldnorm_docs = 2});
  OneSegmentSearcher statistics(short_norms.reader);
  auto w = TermQuery(body_term("a"), IndexRecordOption::Freq).weight(statistics.mode(true));
  ASSERT_TRUE(w.has_value()) << w.error().to_string();
  const Result<void> done = (*w)->for_each(short_norms.reader, [](DocId, float) {});
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().kind(), SevrikError::Kind::DataCorruption);
  EXPECT_NE(done.error().to_string().find(".fieldnorm"), std::string::npos) << done.error().to_string();
}

TEST(PhraseQuery, DamagedSegmentsFailTheSearch) {
  const PhraseDoc ab{{{"a", {0}}, {"b", {1}}}};
  const PhraseDoc c{{{"c", {0}}}};
  const auto search = [](const PhraseSegment& segment, bool scoring) {
    OneSegmentSearcher statistics(segment.reader);
    auto w = PhraseQuery::new_with_offset_and_slop(consecutive({"a", "b"}), 0).phrase_weight(statistics.mode(scoring));
    EXPECT_TRUE(w.has_value());
    std::vector<DocId> got;
    Result<void> done = (*w)->for_each(segment.reader, [&](DocId d, float) { got.push_back(d); });
    return std::pair{done, got};
  };

  // Field norms short of the segment: a scored search and its explanation fail on the
  // `.fieldnorm` file; without scores no norm is read.
  PhraseSegment short_norms({ab, ab, ab, ab}, {.body_fieldnorm_docs = 2});
  const auto [scored, scored_docs] = search(short_norms, true);
  ASSERT_FALSE(scored.has_value());
  EXPECT_EQ(scored.error().kind(), SevrikError::Kind::DataCorruption);
  EXPECT_NE(scored.error().to_string().find(".fieldnorm"), std::string::npos) << scored.error().to_string();
  OneSegmentSearcher statistics(short_norms.reader);
  auto w = PhraseQuery::new_with_offset_and_slop(consecutive({"a", "b"}), 0).phrase_weight(statistics.mode(true));
  ASSERT_TRUE(w.has_value());
  auto explanation = (*w)->explain(short_norms.reader, 3);
  ASSERT_FALSE(explanation.has_value());
  EXPECT_EQ(explanation.error().kind(), SevrikError::Kind::DataCorruption);
  const auto [unscored, unscored_docs] = search(short_norms, false);
  EXPECT_TRUE(unscored.has_value());
  EXPECT_EQ(unscored_docs, (std::vector<DocId>{0, 1, 2, 3}));

  // Postings naming a document past the segment's count end early: the search fails rather
  // than report the phrase's documents before it as the whole answer.
  PhraseSegment past_the_end({ab, c, c, ab}, {.max_doc = 3});
  for (const bool scoring : {true, false}) {
    SCOPED_TRACE(scoring);
    const auto [done, docs] = search(past_the_end, scoring);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().kind(), SevrikError::Kind::DataCorruption);
  }
}

TEST(PhraseQueryDeathTest, MisuseStopsTheProcess) {
  EXPECT_DEATH(PhraseQuery::new_with_offset_and_slop(consecutive({"a"}), 0),
               "A phrase query is required to have strictly more than one term.");
  EXPECT_DEATH(PhraseQuery::new_with_offset_and_slop({{0, body_term("a")}, {1, Term::from_field_text(kPhraseTitle, "b")}}, 0),
               "All terms from a phrase query must belong to the same field");
}

// Slop 300 over three terms, each occurring once in a document at a random position within
// 800: a brute-force check of the rule the scorer applies. With members m0, m1, m2 in the
// intersection's order (rarest first) and shifted positions p0, p1, p2, the middle step
// keeps both ends of the pair, each with d = |p0 − p1| used; then
//   scoring on:  d ≤ slop and d + min(|p0 − p2|, |p1 − p2|) ≤ slop
//   scoring off: d ≤ slop and     min(|p0 − p2|, |p1 − p2|) ≤ slop
// Many documents use between 256 and 300 in the middle step, where a displacement kept in
// 8 bits would wrap and let the last term through.
TEST(PhraseQuery, SlopOf300OverThreeTermsMatchesABruteForceCheck) {
  std::mt19937 rng(static_cast<uint32_t>(sevrik::testing::test_seed()));
  constexpr uint32_t kSlop = 300;
  const std::vector<std::string> words = {"a", "b", "c"};
  std::vector<PhraseDoc> docs;
  std::vector<std::vector<uint32_t>> where;  // positions of a, b, c; none when a term is left out
  for (int d = 0; d < 3000; ++d) {
    PhraseDoc doc;
    doc.length = 800;
    std::vector<uint32_t> at;
    std::set<uint32_t> used;
    for (size_t t = 0; t < words.size(); ++t) {
      // a in every document, b in 9 of 10, c in 4 of 5: the rarest is c, then b.
      const bool present = t == 0 || (t == 1 ? rng() % 10 != 0 : rng() % 5 != 0);
      if (!present) continue;
      uint32_t p;
      do p = rng() % 800; while (used.count(p));
      used.insert(p);
      doc.terms[words[t]] = {p};
      at.push_back(p);
    }
    if (at.size() < 3) at.clear();
    where.push_back(at);
    docs.push_back(doc);
  }
  Search s(docs);
  const auto df = [&](const std::string& w) { return *s.statistics.doc_freq(body_term(w)); };
  // The intersection's order: ascending document frequency, ties in phrase order.
  std::vector<size_t> order = {0, 1, 2};
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return df(words[x]) < df(words[y]); });

  for (bool scoring : {true, false}) {
    std::vector<DocId> expected;
    size_t wide = 0;
    for (DocId d = 0; d < docs.size(); ++d) {
      if (where[d].empty()) continue;
      uint32_t p[3];
      for (size_t m = 0; m < 3; ++m) p[m] = where[d][order[m]] + (2 - static_cast<uint32_t>(order[m]));
      const auto dist = [](uint32_t x, uint32_t y) { return x > y ? x - y : y - x; };
      const uint32_t used = dist(p[0], p[1]);
      const uint32_t last = std::min(dist(p[0], p[2]), dist(p[1], p[2]));
      if (used >= 256 && used <= kSlop) ++wide;
      if (used <= kSlop && (scoring ? used + last : last) <= kSlop) expected.push_back(d);
    }
    ASSERT_GT(wide, 100u);  // the corpus reaches the displacements that matter
    EXPECT_EQ(s.docs(consecutive(words), kSlop, scoring), expected) << "scoring " << scoring;
  }
}

}  // namespace
}  // namespace sevrik
