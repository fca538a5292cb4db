// Weights over real segments: the term weight's loops, counts and explanations, the empty
// weight, the default loops of the Weight interface, and top-document collection across
// segments written by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "collector/top_docs.h"
#include "collector/top_n_computer.h"
#include "directory/ram_directory.h"
#include "index/segment_reader.h"
#include "query/empty_weight.h"
#include "query/term_weight.h"
#include "tests/test_seed.h"
#include "weight_fixture.h"

namespace sevrik {
namespace {

using testing::FieldSpec;
using testing::ListWeight;
using testing::Posting;
using testing::scored;
using testing::SegmentLayout;
using testing::TermPostings;

// The three fields vary what a segment stores, so one corpus can drive each scoring path. The ids
// are positions: they have to follow the order in which test_schema adds the fields.
constexpr Field kBody(0);   // frequencies and field norms
constexpr Field kTags(1);   // frequencies, no field norms
constexpr Field kFlags(2);  // basic, field norms
// lowest() is the most negative finite float, whereas min() would be the smallest positive one. As
// a pruning threshold it lets through every finite score above it.
constexpr float kLowest = std::numeric_limits<float>::lowest();

Schema test_schema() {
  SchemaBuilder b;
  EXPECT_TRUE(b.add_text_field("body", testing::indexed_text(IndexRecordOption::Freq, true, "default")));
  EXPECT_TRUE(b.add_text_field("tags", testing::indexed_text(IndexRecordOption::Freq, false, "raw")));
  EXPECT_TRUE(b.add_text_field("flags", testing::indexed_text(IndexRecordOption::Basic, true, "raw")));
  return std::move(b).build();
}

// Documents 0 … max_doc - 1 with field lengths from `rng`; term "common" in `common_docs`
// random documents (of every field), "rare" in documents 5 and 9 of the body, "sixty4" in
// 64 documents, "x128" in 128.
struct Corpus {
  SegmentLayout layout;
  std::vector<uint8_t> body_norms;
  std::vector<Posting> common;
};

// The generator is drawn from in a fixed order: common postings, body norms, then flag norms.
// Reordering these calls changes the corpus that a given seed produces. The body norms and common
// postings are kept in the result because the tests recompute expected scores from them.
Corpus make_corpus(std::mt19937& rng, uint32_t max_doc, uint32_t common_docs) {
  Corpus c;
  c.layout.max_doc = max_doc;
  c.common = testing::postings_with_freqs(rng, common_docs, max_doc, 7);
  std::vector<Posting> sixty4, x128;
  // 64 and 128 postings are exact multiples of the block size that HandsOverBlocksOf64 expects, so
  // the end of each list falls on a block boundary.
  for (DocId d = 0; d < 64; ++d) sixty4.push_back({d * 2, 1, {}});
  for (DocId d = 0; d < 128; ++d) x128.push_back({d, 2, {}});
  c.body_norms = testing::random_fieldnorm_ids(rng, max_doc, 20, 30);
  // The stored token count is derived from the generated lengths, so the field's total agrees with
  // its norms.
  const uint64_t tokens = testing::total_tokens(c.body_norms);

  FieldSpec body(kBody, IndexRecordOption::Freq, tokens);
  body.terms = {TermPostings{"common", c.common}, TermPostings{"rare", {Posting{5, 3, {}}, Posting{9, 1, {}}}},
                TermPostings{"sixty4", sixty4}, TermPostings{"x128", x128}};
  FieldSpec tags(kTags, IndexRecordOption::Freq, tokens);
  tags.terms = {TermPostings{"common", c.common}};
  // Without frequencies each posting counts as one token, so the token total equals the number of
  // matching documents.
  FieldSpec flags(kFlags, IndexRecordOption::Basic, common_docs);
  flags.terms = {testing::without_freqs("common", c.common)};
  c.layout.fields = {body, tags, flags};
  // Tags is left out here, in line with its schema entry, which turns field norms off.
  c.layout.fieldnorms = {{kBody, c.body_norms}, {kFlags, testing::random_fieldnorm_ids(rng, max_doc, 1, 60)}};
  c.layout.stored_docs.assign(max_doc, "d");
  return c;
}

// The index is built from the directory, so `dir` must be declared first: members are initialised
// in declaration order and destroyed in reverse.
struct Fixture {
  RamDirectory dir;
  Index index = *Index::open_or_create(dir, test_schema());

  SegmentReader open(const SegmentLayout& layout) { return testing::open_segment(index, layout); }
};

// Frequencies are requested whatever the field records, so on the basic field the request exceeds
// what is stored. The BM25 weight is taken by value, which leaves the caller's own copy usable for
// computing expected scores.
TermWeight weight_of(Field field, std::string_view text, Bm25Weight bm25, bool scoring_on = true) {
  return TermWeight(Term::from_field_text(field, text), IndexRecordOption::Freq, std::move(bm25), scoring_on);
}

// Records the length of each block handed to the callback, including a closing empty one: 64
// matches give {64, 0} and no match gives {0}. It uses EXPECT because gtest's ASSERT macros need a
// function returning void.
std::vector<size_t> block_sizes(const Weight& weight, const SegmentReader& reader) {
  std::vector<size_t> out;
  EXPECT_TRUE(weight.for_each_no_score(reader, [&](std::span<const DocId> docs) { out.push_back(docs.size()); }));
  return out;
}

TEST(TermWeight, ScoresEveryPostingWithItsFieldLength) {
  std::mt19937 rng(31);
  Fixture f;
  const Corpus corpus = make_corpus(rng, 1000, 400);
  const SegmentReader reader = f.open(corpus.layout);
  // The statistics mirror the corpus: 400 of 1000 documents hold the term.
  const Bm25Weight bm25 = Bm25Weight::for_one_term(400, 1000, 30.0f);
  const TermWeight weight = weight_of(kBody, "common", bm25);

  const auto all = scored(weight, reader);
  ASSERT_EQ(all.size(), corpus.common.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const Posting& p = corpus.common[i];
    // The floats are compared exactly, so the weight's loop must arrive at the same value as a
    // direct BM25 call with the stored norm id and frequency.
    EXPECT_EQ(all[i], std::make_pair(p.doc, bm25.score(corpus.body_norms[p.doc], p.term_freq)));
  }
  // The same through the general interface, boosted.
  auto scorer = weight.scorer(reader, 2.0f);
  ASSERT_TRUE(scorer.has_value());
  EXPECT_EQ((*scorer)->doc(), corpus.common[0].doc);
  EXPECT_EQ((*scorer)->score(), bm25.boost_by(2.0f).score(corpus.body_norms[corpus.common[0].doc], corpus.common[0].term_freq));
  // A new scorer already stands on its first posting, and reading doc() and score() does not
  // advance it, hence index 0. This check comes last because it moves the scorer out.
  EXPECT_EQ(downcast<TermScorer>(std::move(*scorer)).index(), 0u);

  // A field without field norms, or scoring off: every document as if of length 1.
  for (const auto& [field, scoring_on] : {std::pair{kTags, true}, std::pair{kBody, false}}) {
    const auto flat = scored(weight_of(field, "common", bm25, scoring_on), reader);
    ASSERT_EQ(flat.size(), corpus.common.size());
    // Only the length is flattened to norm id 1; the term frequency still counts, even with
    // scoring off.
    for (size_t i = 0; i < flat.size(); ++i) EXPECT_EQ(flat[i].second, bm25.score(1, corpus.common[i].term_freq));
  }
}

// A missing term is an ordinary empty result: the loops still return success, and only explain
// reports an error.
TEST(TermWeight, AnAbsentTermMatchesNothing) {
  std::mt19937 rng(32);
  Fixture f;
  const SegmentReader reader = f.open(make_corpus(rng, 200, 50).layout);
  const TermWeight weight = weight_of(kBody, "missing", Bm25Weight::for_one_term(1, 200, 30.0f));
  EXPECT_TRUE(scored(weight, reader).empty());
  // The no-score loop still makes one call, with an empty block.
  EXPECT_EQ(block_sizes(weight, reader), (std::vector<size_t>{0}));
  EXPECT_EQ(*weight.count(reader), 0u);
  bool called = false;
  EXPECT_TRUE(weight.for_each_pruning(kLowest, reader, [&](DocId, float) {
    called = true;
    return kLowest;
  }));
  EXPECT_FALSE(called);
  auto explained = weight.explain(reader, 7);
  ASSERT_FALSE(explained.has_value());
  EXPECT_EQ(explained.error().to_string(), "An invalid argument was passed: 'Document #(7) does not match'");
}

// When the matches fill the last block exactly, the end is only reported by a further, empty call,
// so callbacks must accept an empty span.
TEST(TermWeight, HandsOverBlocksOf64) {
  std::mt19937 rng(33);
  Fixture f;
  const SegmentReader reader = f.open(make_corpus(rng, 300, 50).layout);
  const Bm25Weight bm25 = Bm25Weight::for_one_term(64, 300, 30.0f);
  EXPECT_EQ(block_sizes(weight_of(kBody, "sixty4", bm25), reader), (std::vector<size_t>{64, 0}));
  EXPECT_EQ(block_sizes(weight_of(kBody, "x128", bm25), reader), (std::vector<size_t>{64, 64, 0}));
}

TEST(TermWeight, CountsFromTheDictionaryOrFromTheAlivePostings) {
  std::mt19937 rng(34);
  Fixture f;
  Corpus corpus = make_corpus(rng, 300, 120);
  const SegmentReader plain = f.open(corpus.layout);
  const TermWeight weight = weight_of(kBody, "common", Bm25Weight::for_one_term(120, 300, 30.0f));
  EXPECT_EQ(*weight.count(plain), 120u);

  // Deleting every other matching document.
  std::vector<uint32_t> deleted;
  // Taking every second of the 120 matches deletes 60 and leaves 60 alive. The term's postings are
  // unchanged, so their number alone would still give 120.
  for (size_t i = 0; i < corpus.common.size(); i += 2) deleted.push_back(corpus.common[i].doc);
  corpus.layout.num_deleted_docs = static_cast<uint32_t>(deleted.size());
  corpus.layout.delete_opstamp = 3;
  corpus.layout.delete_file = testing::delete_file_bytes(300, deleted);
  // The same weight is reused on the second reader, so its count must depend on the reader it is
  // given and not on an earlier result.
  const SegmentReader with_deletes = f.open(corpus.layout);
  EXPECT_EQ(*weight.count(with_deletes), 60u);
}

TEST(TermWeight, ExplainsAMatchAndRefusesTheDocumentsBetween) {
  std::mt19937 rng(35);
  Fixture f;
  const Corpus corpus = make_corpus(rng, 100, 10);
  const SegmentReader reader = f.open(corpus.layout);
  const Bm25Weight bm25 = Bm25Weight::for_one_term(2, 100, 30.0f);
  const TermWeight weight = weight_of(kBody, "rare", bm25);
  auto explained = weight.explain(reader, 5);
  ASSERT_TRUE(explained.has_value());
  EXPECT_EQ(explained->value(), bm25.score(corpus.body_norms[5], 3));
  EXPECT_EQ(explained->description(), "TermQuery, product of...");
  EXPECT_EQ(explained->context(), (std::vector<std::string>{"Term=" + Term::from_field_text(kBody, "rare").debug()}));
  // "rare" is in documents 5 and 9, so these probe before the first match, between the two, just
  // past the last, and the segment's final document. For 7, the next posting is 9, which must not
  // be taken for a match.
  for (DocId doc : {0u, 7u, 10u, 99u}) {
    auto refused = weight.explain(reader, doc);
    ASSERT_FALSE(refused.has_value()) << doc;
    EXPECT_EQ(std::string(refused.error().text()), "Document #(" + std::to_string(doc) + ") does not match");
  }
}

// Top-k through the term weight's pruning loop equals the exhaustive top-k, on a field with
// frequencies (block-max pruning) and on a basic one (no block bounds: the plain loop).
TEST(TermWeight, PrunedTopKEqualsExhaustiveTopK) {
  std::mt19937 rng(static_cast<uint32_t>(sevrik::testing::test_seed()));
  Fixture f;
  const SegmentReader reader = f.open(make_corpus(rng, 20'000, 6000).layout);
  for (Field field : {kBody, kFlags}) {
    const TermWeight weight = weight_of(field, "common", Bm25Weight::for_one_term(6000, 20'000, 30.0f));
    // The reference ranking keeps every match, with no threshold involved. The pairs from `scored`
    // are (document, score), while ScoredDoc takes the score first.
    std::vector<ScoredDoc<DocId>> all;
    for (const auto& [doc, score] : scored(weight, reader)) all.push_back({score, doc});
    // Small frequencies and a narrow set of lengths make equal scores common among 6000 matches,
    // so the reference needs the same tie order as the collector to be comparable rank by rank.
    std::sort(all.begin(), all.end(), comes_before<DocId>);
    // Each limit is below the 6000 matches, so the result must be exactly `limit` long.
    for (size_t limit : {1, 10, 15, 500}) {
      SCOPED_TRACE(::testing::Message() << "field " << field.field_id() << " limit " << limit);
      const TopDocs top = TopDocs::with_limit(limit);
      auto fruit = top.collect_segment(weight, 0, reader);
      ASSERT_TRUE(fruit.has_value());
      // Merging the single fruit takes the same final step as a search over many segments; the
      // ordinal 0 passed above shows up in each DocAddress.
      const TopDocs::Fruit result = top.merge_fruits({std::move(*fruit)});
      ASSERT_EQ(result.size(), limit);
      for (size_t i = 0; i < limit; ++i) {
        ASSERT_EQ(result[i], std::make_pair(all[i].score, DocAddress{0, all[i].doc})) << "rank " << i;
      }
    }
  }
}

TEST(TopDocs, EqualDocumentsInThreeSegmentsComeBySegmentOrdinal) {
  std::mt19937 rng(36);
  Fixture f;
  const Corpus corpus = make_corpus(rng, 100, 10);
  std::vector<SegmentReader> readers;
  // All three readers come from one layout, so a document scores the same in each and only its
  // address can settle the order.
  for (int i = 0; i < 3; ++i) readers.push_back(f.open(corpus.layout));
  // The statistics cover the segments together: 2 matches in each of 3 segments give 6, and 3 ×
  // 100 documents give 300. One shared weight keeps scores comparable between segments.
  const TermWeight weight = weight_of(kBody, "rare", Bm25Weight::for_one_term(6, 300, 30.0f));
  // The limit exceeds the 6 matches, so nothing is cut and the whole order can be checked.
  const TopDocs top = TopDocs::with_limit(15);
  std::vector<TopDocs::Fruit> fruits;
  for (uint32_t ord = 0; ord < 3; ++ord) fruits.push_back(*top.collect_segment(weight, ord, readers[ord]));
  const TopDocs::Fruit merged = top.merge_fruits(std::move(fruits));
  ASSERT_EQ(merged.size(), 6u);
  // Document 5 (three occurrences) outscores document 9 in every segment.
  const std::vector<DocAddress> expected = {{0, 5}, {1, 5}, {2, 5}, {0, 9}, {1, 9}, {2, 9}};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(merged[i].second, expected[i]) << i;
  EXPECT_EQ(merged[0].first, merged[2].first);
}

TEST(WeightDefaults, LoopsAndCountsThroughTheScorer) {
  std::mt19937 rng(37);
  Fixture f;
  Corpus corpus = make_corpus(rng, 200, 10);
  const SegmentReader plain = f.open(corpus.layout);
  corpus.layout.num_deleted_docs = 2;
  corpus.layout.delete_file = testing::delete_file_bytes(200, {1, 3});
  const SegmentReader with_deletes = f.open(corpus.layout);

  // The list supplies its own documents and scores, independent of the segment's postings. With
  // documents 1 and 3 deleted, 0 and 2 remain, so the count falls from 4 to 2.
  const ListWeight four({{0, 1.0f}, {1, 3.0f}, {2, 3.0f}, {3, 2.0f}});
  EXPECT_EQ(*four.count(plain), 4u);
  EXPECT_EQ(*four.count(with_deletes), 2u);
  EXPECT_EQ(scored(four, plain).size(), 4u);

  // Reported only strictly above the threshold the callback returns.
  std::vector<DocId> reported;
  // Starting at 1.0, document 0 only equals the threshold and is skipped. Document 1 scores 3.0
  // and raises it to 3.0, after which document 2 ties and document 3, at 2.0, falls below.
  EXPECT_TRUE(four.for_each_pruning(1.0f, plain, [&](DocId doc, float score) {
    reported.push_back(doc);
    return score;
  }));
  EXPECT_EQ(reported, (std::vector<DocId>{1}));

  std::vector<std::pair<DocId, float>> docs128;
  for (DocId d = 0; d < 128; ++d) docs128.emplace_back(d, 1.0f);
  // The default loop must cut blocks as the term weight's own loop does, closing empty call
  // included.
  EXPECT_EQ(block_sizes(ListWeight(docs128), plain), (std::vector<size_t>{64, 64, 0}));
}

// The empty weight must look to callers just like a term that is absent: the same single empty
// block, zero count and refusal from explain.
TEST(EmptyWeight, MatchesNothing) {
  std::mt19937 rng(38);
  Fixture f;
  const SegmentReader reader = f.open(make_corpus(rng, 50, 5).layout);
  const EmptyWeight weight;
  auto scorer = weight.scorer(reader, 1.0f);
  ASSERT_TRUE(scorer.has_value());
  // Having no matches is not an error: a scorer is returned, already at its end before any
  // advance.
  EXPECT_EQ((*scorer)->doc(), TERMINATED);
  EXPECT_EQ(*weight.count(reader), 0u);
  EXPECT_TRUE(scored(weight, reader).empty());
  EXPECT_EQ(block_sizes(weight, reader), (std::vector<size_t>{0}));
  auto explained = weight.explain(reader, 7);
  ASSERT_FALSE(explained.has_value());
  EXPECT_EQ(explained.error().to_string(), "An invalid argument was passed: 'Document #(7) does not match'");
}

}  // namespace
}  // namespace sevrik
