// The boolean weight: random trees of clauses over random postings against a brute-force
// evaluation (matched sets, and scores bit for bit), then term clauses over a real
// segment: the shapes the weight builds, pruning against exhaustive top-k, explanations.
#include "query/boolean_query/boolean_weight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "collector/top_docs.h"
#include "collector/top_n_computer.h"
#include "directory/ram_directory.h"
#include "index/segment_reader.h"
#include "query/empty_scorer.h"
#include "query/empty_weight.h"
#include "query/term_pair_union.h"
#include "query/term_weight.h"
#include "tests/test_seed.h"
#include "weight_fixture.h"

namespace sevrik {
namespace {

using testing::ListWeight;
using testing::Posting;
using testing::scored;
using testing::TermPostings;

constexpr Field kBody(0);   // frequencies and field norms
constexpr Field kFlags(1);  // doc ids only
constexpr float kLowest = std::numeric_limits<float>::lowest();
constexpr uint32_t kMaxDoc = 12000;

// Field ordinals follow the order of the add calls, and kBody and kFlags hard-code 0 and 1, so
// body must stay first and flags second.
Schema test_schema() {
  SchemaBuilder b;
  EXPECT_TRUE(b.add_text_field("body", testing::indexed_text(IndexRecordOption::Freq, true, "default")));
  EXPECT_TRUE(b.add_text_field("flags", testing::indexed_text(IndexRecordOption::Basic, true, "raw")));
  return std::move(b).build();
}

// One segment: terms "a", "b", "c" in random documents of both fields.
struct Segment3 {
  // Declared ahead of index because members are initialized in declaration order and index's
  // initializer already opens over dir; destruction then runs in reverse, index first.
  RamDirectory dir;
  Index index = *Index::open_or_create(dir, test_schema());
  std::vector<std::vector<Posting>> postings;
  std::vector<uint8_t> norms;
  float average_length = 0;
  std::optional<SegmentReader> reader;

  // Draws postings and norms, keeps them as members for the expected scores, and writes the same
  // data into the segment, so score() can predict what the index returns. The order of the rng
  // draws fixes the data for a given seed.
  explicit Segment3(std::mt19937& rng) {
    testing::SegmentLayout layout;
    layout.max_doc = kMaxDoc;
    for (uint32_t df : {3000u, 5000u, 800u}) postings.push_back(testing::postings_with_freqs(rng, df, kMaxDoc, 5));
    norms = testing::random_fieldnorm_ids(rng, kMaxDoc, 6, 30);
    const uint64_t tokens = testing::total_tokens(norms);
    // Derived from the same token total that is written into the layout below, so that bm25() and
    // the segment describe one and the same collection.
    average_length = static_cast<float>(tokens) / kMaxDoc;
    testing::FieldSpec body(kBody, IndexRecordOption::Freq, tokens);
    testing::FieldSpec flags(kFlags, IndexRecordOption::Basic, tokens);
    const char* names[] = {"a", "b", "c"};
    for (size_t t = 0; t < 3; ++t) {
      body.terms.push_back(TermPostings{names[t], postings[t]});
      // flags gets the same documents per term as body but no term counts, which is why a query on
      // either field must match the same set.
      flags.terms.push_back(testing::without_freqs(names[t], postings[t]));
    }
    layout.fields = {body, flags};
    layout.fieldnorms = {{kBody, norms}, {kFlags, norms}};
    layout.stored_docs.assign(kMaxDoc, "d");
    reader = testing::open_segment(index, layout);
  }

  Bm25Weight bm25(size_t t) const { return Bm25Weight::for_one_term(postings[t].size(), kMaxDoc, average_length); }
  // Asks for Freq whichever field is given; on kFlags the index has only doc ids to offer, which
  // is how the tests reach the path without frequencies. The boost is folded into the BM25 weight
  // here, separately from the boost a caller may hand to scorer().
  std::shared_ptr<const Weight> term(size_t t, Field field = kBody, float boost = 1.0f) const {
    const char* names[] = {"a", "b", "c"};
    return std::make_shared<TermWeight>(Term::from_field_text(field, names[t]), IndexRecordOption::Freq,
                                        bm25(t).boost_by(boost), true);
  }
  // The term's score in `doc`, if it holds it.
  std::optional<float> score(size_t t, DocId doc, float boost = 1.0f) const {
    // A linear scan, fine for a test. The optional keeps "not in this document" apart from any
    // score value, so callers can also use it as a plain membership test.
    for (const Posting& p : postings[t]) {
      if (p.doc == doc) return bm25(t).boost_by(boost).score(norms[doc], p.term_freq);
    }
    return std::nullopt;
  }
};

using Clauses = std::vector<BooleanWeight<SumWithCoordsCombiner>::Clause>;

// Documents arrive in batches and are appended as delivered, so comparing with an ascending list
// checks order and duplicates as well as membership.
std::vector<DocId> matched(const Weight& w, const SegmentReader& r) {
  std::vector<DocId> out;
  EXPECT_TRUE(w.for_each_no_score(r, [&](std::span<const DocId> docs) { out.insert(out.end(), docs.begin(), docs.end()); }));
  return out;
}

// The segment ordinal 0 passed here must agree with the DocAddress{0, ...} that exhaustive_top_k
// builds, or no result would compare equal.
TopDocs::Fruit top_k(const Weight& w, const SegmentReader& r, size_t k) {
  const TopDocs top = TopDocs::with_limit(k);
  auto fruit = top.collect_segment(w, 0, r);
  EXPECT_TRUE(fruit.has_value());
  return top.merge_fruits({std::move(*fruit)});
}

// The reference result: sorts every match with comes_before, the collector's order including ties,
// and cuts at k, or at the number of matches if there are fewer.
TopDocs::Fruit exhaustive_top_k(const std::vector<std::pair<DocId, float>>& all, size_t k) {
  std::vector<ScoredDoc<DocId>> v;
  for (const auto& [d, s] : all) v.push_back({s, d});
  std::sort(v.begin(), v.end(), comes_before<DocId>);
  TopDocs::Fruit out;
  for (size_t i = 0; i < std::min(k, v.size()); ++i) out.emplace_back(v[i].score, DocAddress{0, v[i].doc});
  return out;
}

// ---- Random trees over fixed lists ----

// A tree with its brute-force meaning: per document, absent or its score. Scores are
// multiples of 1/8 small enough that every sum is exact, so any summation order gives the
// same bits and a mismatch is a wrong member set.
struct Tree {
  std::shared_ptr<const Weight> weight;
  std::vector<std::optional<float>> eval;
};

// Builds the weight and its meaning side by side. A node is a leaf at depth 0 or with a chance of
// one in four; otherwise it combines up to four children from depth - 1. From the deepest start
// used, 3, that is at most 64 leaves of score 2, a sum of 128 or 1024 eighths, far inside the 24
// bits a float holds exactly.
Tree random_tree(std::mt19937& rng, uint32_t max_doc, int depth) {
  Tree tree;
  tree.eval.assign(max_doc, std::nullopt);
  if (depth == 0 || rng() % 4 == 0) {
    std::vector<std::pair<DocId, float>> docs;
    // One document in `density` is kept on average: 1 keeps them all, 12 about a twelfth, so dense
    // and sparse lists meet in one tree.
    const uint32_t density = 1 + rng() % 12;
    for (DocId d = 0; d < max_doc; ++d) {
      if (rng() % density != 0) continue;
      const float s = static_cast<float>(1 + rng() % 16) / 8.0f;
      docs.emplace_back(d, s);
      tree.eval[d] = s;
    }
    tree.weight = std::make_shared<ListWeight>(std::move(docs));
    return tree;
  }
  // Zero clauses is a wanted case: the evaluation below then finds neither a Must nor a Should and
  // leaves every document unmatched.
  const size_t n = rng() % 5;
  Clauses clauses;
  std::vector<std::pair<Occur, Tree>> children;
  for (size_t i = 0; i < n; ++i) {
    const Occur occur = static_cast<Occur>(rng() % 3);
    Tree child = random_tree(rng, max_doc, depth - 1);
    // The clause shares the child's weight, so this copy has to be taken before the child is moved
    // into children on the next line.
    clauses.emplace_back(occur, child.weight);
    children.emplace_back(occur, std::move(child));
  }
  tree.weight = std::make_shared<BooleanWeight<SumWithCoordsCombiner>>(std::move(clauses), true);
  for (DocId d = 0; d < max_doc; ++d) {
    // A single clause hands on its child's matches and scores as they are; a lone MustNot has
    // nothing to exclude from and matches nothing.
    if (n == 1) {
      if (children[0].first != Occur::MustNot) tree.eval[d] = children[0].second.eval[d];
      continue;
    }
    // Folds the clauses for one document. With Must 0.5, Must 0.25 and Should 1.0 all present the
    // score is 1.75; without the Should it is 0.75; without either Must the document is absent
    // even though the Should matches.
    bool any_should = false, all_must = true, has_must = false, excluded = false;
    float should_sum = 0.0f, must_sum = 0.0f;
    for (const auto& [occur, child] : children) {
      const auto& e = child.eval[d];
      if (occur == Occur::Should && e) any_should = true, should_sum += *e;
      if (occur == Occur::Must) {
        has_must = true;
        if (e) must_sum += *e; else all_must = false;
      }
      if (occur == Occur::MustNot && e) excluded = true;
    }
    if (excluded) continue;
    if (has_must) {
      if (all_must) tree.eval[d] = must_sum + (any_should ? should_sum : 0.0f);
    } else if (any_should) {
      tree.eval[d] = should_sum;
    }
  }
  return tree;
}

TEST(BooleanWeight, RandomTreesMatchABruteForceEvaluation) {
  std::mt19937 rng(static_cast<uint32_t>(testing::test_seed()));
  std::mt19937 fixture_rng(1);
  // The leaves carry their own document lists, so the segment serves only as the reader the calls
  // need and can keep a fixed seed while the trees vary.
  Segment3 segment(fixture_rng);
  const SegmentReader& reader = *segment.reader;
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    // At most 12000, equal to kMaxDoc, so no list names a document beyond the segment.
    const uint32_t max_doc = 1 + rng() % 12000;
    const Tree tree = random_tree(rng, max_doc, 1 + rng() % 3);
    std::vector<std::pair<DocId, float>> expected;
    for (DocId d = 0; d < max_doc; ++d) {
      if (tree.eval[d]) expected.emplace_back(d, *tree.eval[d]);
    }
    ASSERT_EQ(scored(*tree.weight, reader), expected);
    std::vector<DocId> ids;
    for (const auto& e : expected) ids.push_back(e.first);
    ASSERT_EQ(matched(*tree.weight, reader), ids);
    ASSERT_EQ(*tree.weight->count(reader), ids.size());
    auto s = tree.weight->scorer(reader, 1.0f);
    ASSERT_TRUE(s.has_value());
    std::vector<std::pair<DocId, float>> through_scorer;
    // A fresh scorer already stands on its first match, so doc() is read before the first
    // advance(); an empty one starts at TERMINATED.
    for (DocId d = (*s)->doc(); d != TERMINATED; d = (*s)->advance()) through_scorer.emplace_back(d, (*s)->score());
    ASSERT_EQ(through_scorer, expected);
    // Scores in steps of 1/8 collide often, so this also tests how ties are broken at the cut.
    for (size_t k : {1, 15}) ASSERT_EQ(top_k(*tree.weight, reader, k), exhaustive_top_k(expected, k));
  }
}

// ---- Term clauses over a real segment ----

struct TermClauses : ::testing::Test {
  // The order of these three matters: seg draws from rng while being constructed, and reader
  // refers into seg.
  std::mt19937 rng{9};
  Segment3 seg{rng};
  const SegmentReader& reader = *seg.reader;

  BooleanWeight<SumWithCoordsCombiner> query(Clauses clauses, bool scoring_on = true) {
    return BooleanWeight<SumWithCoordsCombiner>(std::move(clauses), scoring_on);
  }
};

TEST_F(TermClauses, MustAndShould) {
  const auto w = query({{Occur::Must, seg.term(0)}, {Occur::Should, seg.term(1)}});
  const auto all = scored(w, reader);
  ASSERT_EQ(all.size(), seg.postings[0].size());
  for (size_t i = 0; i < all.size(); ++i) {
    const DocId d = seg.postings[0][i].doc;
    const float a = *seg.score(0, d);
    const auto b = seg.score(1, d);
    // Repeats the combiner's arithmetic, starting at 0.0f and adding a before b, because the
    // comparison is exact.
    ASSERT_EQ(all[i], std::make_pair(d, b ? (0.0f + a) + *b : 0.0f + a));
  }
  // Scoring off: the documents of a alone.
  const auto off = query({{Occur::Must, seg.term(0)}, {Occur::Should, seg.term(1)}}, false);
  EXPECT_EQ(matched(off, reader).size(), seg.postings[0].size());
  EXPECT_EQ(*off.count(reader), seg.postings[0].size());
  auto explained = off.explain(reader, seg.postings[0][0].doc);
  ASSERT_TRUE(explained.has_value());
  EXPECT_EQ(explained->description(), "BooleanQuery with no scoring");
  EXPECT_EQ(explained->value(), 1.0f);
}

TEST_F(TermClauses, ShouldTermsArePrunedAndEqualExhaustiveTopK) {
  const auto w = query({{Occur::Should, seg.term(0)}, {Occur::Should, seg.term(1)}});
  auto combined = w.complex_scorer(reader, 1.0f, SumWithCoordsCombiner());
  ASSERT_TRUE(combined.has_value());
  EXPECT_EQ(combined->index(), 0u);  // a term list: block-max WAND
  const auto all = scored(w, reader);
  for (size_t k : {1, 10, 15, 300}) EXPECT_EQ(top_k(w, reader, k), exhaustive_top_k(all, k)) << k;

  // A negative boost makes block bounds lower bounds: pruning is off, nothing is lost.
  const auto neg = query({{Occur::Should, seg.term(0, kBody, -1.0f)}, {Occur::Should, seg.term(1, kBody, -1.0f)}});
  const auto neg_all = scored(neg, reader);
  for (size_t k : {1, 15}) EXPECT_EQ(top_k(neg, reader, k), exhaustive_top_k(neg_all, k)) << k;

  // Without frequencies: a plain union (for two terms the merged pair), no pruning, same
  // matches.
  const auto basic = query({{Occur::Should, seg.term(0, kFlags)}, {Occur::Should, seg.term(1, kFlags)}});
  auto plain = basic.complex_scorer(reader, 1.0f, SumWithCoordsCombiner());
  ASSERT_TRUE(plain.has_value());
  ASSERT_EQ(plain->index(), 1u);
  EXPECT_NE(dynamic_cast<TermPairUnion*>(std::get<1>(*plain).get()), nullptr);
  EXPECT_EQ(matched(basic, reader), matched(w, reader));
}

TEST_F(TermClauses, ExcludedDocumentsNeverCome) {
  const auto w = query({{Occur::Should, seg.term(0)}, {Occur::Should, seg.term(1)}, {Occur::MustNot, seg.term(2)}});
  std::vector<DocId> expected;
  for (DocId d = 0; d < kMaxDoc; ++d) {
    if ((seg.score(0, d) || seg.score(1, d)) && !seg.score(2, d)) expected.push_back(d);
  }
  EXPECT_EQ(matched(w, reader), expected);
  std::vector<DocId> reported;
  // The callback's return value is the next threshold. Returning kLowest each time keeps it from
  // rising, so pruning has no ground to skip a match and the full list must come back in order.
  EXPECT_TRUE(w.for_each_pruning(kLowest, reader, [&](DocId d, float) { return reported.push_back(d), kLowest; }));
  EXPECT_EQ(reported, expected);
}

TEST_F(TermClauses, OneClauseIsTheClauseItself) {
  for (Occur occur : {Occur::Should, Occur::Must}) {
    const auto w = query({{occur, seg.term(1)}});
    auto s = w.scorer(reader, 2.0f);
    ASSERT_TRUE(s.has_value());
    // The cast shows that no boolean wrapper is put around a single clause. The boost of 2 goes in
    // through scorer() and must give the same score as one folded into the BM25 weight.
    ASSERT_NE(dynamic_cast<TermScorer*>(s->get()), nullptr);
    EXPECT_EQ((*s)->score(), *seg.score(1, seg.postings[1][0].doc, 2.0f));
  }
  // A lone exclusion yields nothing, not the complement of its term, and each way of reading the
  // weight must agree.
  const auto none = query({{Occur::MustNot, seg.term(1)}});
  EXPECT_EQ((*none.scorer(reader, 1.0f))->doc(), TERMINATED);
  EXPECT_TRUE(scored(none, reader).empty());
  EXPECT_TRUE(matched(none, reader).empty());
  EXPECT_EQ(*none.count(reader), 0u);
  EXPECT_EQ((*query({}).scorer(reader, 1.0f))->doc(), TERMINATED);
}

TEST_F(TermClauses, DoNothingCombinerScoresOne) {
  const BooleanWeight<DoNothingCombiner> w({{Occur::Should, seg.term(0, kFlags)}, {Occur::Should, seg.term(2, kFlags)}}, true);
  const auto all = scored(w, reader);
  ASSERT_FALSE(all.empty());
  // Also holds for documents with both terms: the combiner ignores how many clauses matched.
  for (const auto& [d, s] : all) ASSERT_EQ(s, 1.0f) << d;
}

TEST_F(TermClauses, Explains) {
  const auto w = query({{Occur::Must, seg.term(0)}, {Occur::Should, seg.term(1)}, {Occur::MustNot, seg.term(2)}});
  const auto all = scored(w, reader);
  ASSERT_FALSE(all.empty());
  const auto [doc, score] = all.front();
  auto explained = w.explain(reader, doc);
  ASSERT_TRUE(explained.has_value());
  EXPECT_EQ(explained->description(), "BooleanClause. sum of ...");
  EXPECT_EQ(explained->value(), score);
  // a always; b only where it occurs; never the excluded clause.
  EXPECT_EQ(explained->details().size(), seg.score(1, doc) ? 2u : 1u);
  EXPECT_EQ(explained->details()[0].value(), *seg.score(0, doc));

  // Ends early, since a is in only 3000 of the 12000 documents. The document found may well
  // contain b, but a missing Must clause is enough for explain to refuse it.
  DocId missing = 0;
  while (seg.score(0, missing)) ++missing;
  auto refused = w.explain(reader, missing);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(std::string(refused.error().text()), "Document #(" + std::to_string(missing) + ") does not match");
}

}  // namespace
}  // namespace sevrik
