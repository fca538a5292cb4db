// Pruned top-k equals exhaustive top-k over real indexes of several segments: the searcher's
// top-documents collection (block-max pruning for one term and for should-only terms)
// against every matching document scored and sorted. Documents and scores must agree to the
// bit, ties included.
//
// The corpora hold the shapes where a loose bound would let pruning drop a real hit: a
// field without field norms whose term frequencies reach far above a third of its average
// length, documents that are nearly all one word and many times longer than the average
// (their fieldnorm ids round the length down), and segments whose average lengths differ
// widely from the index's.
//
// Replay a failure with SEVRIK_TEST_SEED (the seed is printed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <bit>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../query/test_searcher.h"
#include "collector/top_docs.h"
#include "collector/top_n_computer.h"
#include "directory/ram_directory.h"
#include "index/index.h"
#include "indexer/index_writer.h"
#include "query/boolean_query/boolean_query.h"
#include "query/enable_scoring.h"
#include "query/term_query.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

constexpr size_t kWords = 6;

std::string word(size_t w) { return "w" + std::string(1, static_cast<char>('a' + w)); }

// `body` keeps field norms, `tag` does not; both record term frequencies.
Schema pruning_schema() {
  SchemaBuilder b;
  const TextOptions with_norms{TextFieldIndexing{IndexRecordOption::Freq, true, "default"}, false, {}, false};
  const TextOptions without_norms{TextFieldIndexing{IndexRecordOption::Freq, false, "default"}, false, {}, false};
  EXPECT_TRUE(b.add_text_field("body", with_norms).has_value());
  EXPECT_TRUE(b.add_text_field("tag", without_norms).has_value());
  return std::move(b).build();
}

// Words drawn with falling weights (the first the most frequent).
size_t draw_word(std::mt19937& rng) {
  const uint32_t r = rng() % 63;
  size_t w = 0;
  uint32_t edge = 32;
  while (w + 1 < kWords && r >= edge) {
    ++w;
    edge += 32u >> w;
  }
  return w;
}

std::string text_of(std::mt19937& rng, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    if (i > 0) text += ' ';
    text += word(draw_word(rng));
  }
  return text;
}

// `length` tokens of which all but a few are `w`.
std::string mostly(std::mt19937& rng, size_t w, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    if (i > 0) text += ' ';
    text += rng() % 64 == 0 ? word(draw_word(rng)) : word(w);
  }
  return text;
}

struct Corpus {
  RamDirectory dir;
  Index index;
  Field body;
  Field tag;

  explicit Corpus(std::mt19937& rng) : index(*Index::open_or_create(dir, pruning_schema())) {
    body = *index.schema().get_field("body");
    tag = *index.schema().get_field("tag");
    auto writer = index.writer_with_budget({1, 15'000'000});
    EXPECT_TRUE(writer.has_value()) << (writer ? "" : writer.error().to_string());
    const size_t segments = 3 + rng() % 3;
    for (size_t s = 0; s < segments; ++s) {
      // Segments of short, middling or long documents: their averages differ from the
      // index's.
      const size_t base = std::vector<size_t>{2, 12, 60}[rng() % 3];
      const size_t docs = 300 + rng() % 1700;
      for (size_t d = 0; d < docs; ++d) {
        SevrikDocument doc;
        const uint32_t shape = rng() % 100;
        if (shape == 0) {
          doc.add_text(body, mostly(rng, draw_word(rng), 200 + rng() % 3000));
        } else if (shape == 1) {
          doc.add_text(body, mostly(rng, draw_word(rng), 41 + rng() % 60));
        } else {
          doc.add_text(body, text_of(rng, 1 + rng() % (2 * base)));
        }
        if (rng() % 3 == 0) {
          doc.add_text(tag, rng() % 40 == 0 ? mostly(rng, draw_word(rng), 10 + rng() % 300) : text_of(rng, 1 + rng() % 4));
        }
        EXPECT_TRUE(writer->add_document(std::move(doc)).has_value());
      }
      EXPECT_TRUE(writer->commit().has_value());
    }
  }
};

using Hits = std::vector<std::pair<float, DocAddress>>;

// Every matching document of every segment, scored, in result order, cut to `limit`.
Hits exhaustive(const Weight& weight, const testing::TestSearcher& searcher, size_t limit) {
  std::vector<ScoredDoc<DocAddress>> all;
  const auto readers = searcher.segment_readers();
  for (uint32_t ord = 0; ord < readers.size(); ++ord) {
    auto done = weight.for_each(readers[ord], [&](DocId doc, float score) { all.push_back({score, {ord, doc}}); });
    EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().to_string());
  }
  std::sort(all.begin(), all.end(), comes_before<DocAddress>);
  Hits hits;
  for (size_t i = 0; i < std::min(limit, all.size()); ++i) hits.emplace_back(all[i].score, all[i].doc);
  return hits;
}

Hits pruned(const Weight& weight, const testing::TestSearcher& searcher, size_t limit) {
  const TopDocs top = TopDocs::with_limit(limit);
  std::vector<TopDocs::Fruit> fruits;
  const auto readers = searcher.segment_readers();
  for (uint32_t ord = 0; ord < readers.size(); ++ord) {
    auto fruit = top.collect_segment(weight, ord, readers[ord]);
    EXPECT_TRUE(fruit.has_value()) << (fruit ? "" : fruit.error().to_string());
    if (fruit) fruits.push_back(std::move(*fruit));
  }
  return top.merge_fruits(std::move(fruits));
}

QueryPtr term_query(Field field, size_t w) {
  return std::make_unique<TermQuery>(Term::from_field_text(field, word(w)), IndexRecordOption::Freq);
}

// The seeds of the rounds: fixed, or the one SEVRIK_TEST_SEED names.
std::vector<uint64_t> round_seeds() {
  if (const char* given = std::getenv("SEVRIK_TEST_SEED"); given != nullptr && *given != '\0') {
    return {sevrik::testing::test_seed()};
  }
  return {1, 2, 3};
}

// One or two terms: the pruned and the exhaustive sums hold the same two numbers, so their
// scores agree to the bit. Three or four: the block-max loop adds a document's term scores
// in its working order, the union in member order, which may differ in the last bits; the
// documents must agree wherever the exhaustive scores around the cut are apart, and each
// score within a few units in the last place.
TEST(PrunedTopK, EqualsExhaustiveTopKOverSegmentsWithLongOneWordFieldsAndFieldsWithoutNorms) {
  for (const uint64_t seed : round_seeds()) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    Corpus corpus(rng);
    const testing::TestSearcher searcher(corpus.index);
    for (int q = 0; q < 80; ++q) {
      // One term, or two to four should terms over both fields.
      const size_t terms = q % 2 == 0 ? 1 + q % 4 / 2 : 2 + rng() % 3;
      QueryPtr query;
      std::string shown;
      if (terms == 1) {
        const bool in_tag = rng() % 2 == 0;
        const size_t w = draw_word(rng);
        query = term_query(in_tag ? corpus.tag : corpus.body, w);
        shown = (in_tag ? " tag:" : " body:") + word(w);
      } else {
        std::vector<BooleanQuery::Clause> clauses;
        for (size_t t = 0; t < terms; ++t) {
          const bool in_tag = rng() % 2 == 0;
          const size_t w = draw_word(rng);
          clauses.emplace_back(Occur::Should, term_query(in_tag ? corpus.tag : corpus.body, w));
          shown += (in_tag ? " tag:" : " body:") + word(w);
        }
        query = std::make_unique<BooleanQuery>(std::move(clauses));
      }
      const size_t limit = std::vector<size_t>{1, 2, 5, 10, 40}[rng() % 5];
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " query " << q << ":" << shown << " limit " << limit);
      auto weight = query->weight(EnableScoring::enabled_from_searcher(searcher));
      ASSERT_TRUE(weight.has_value());
      const Hits expected = exhaustive(**weight, searcher, SIZE_MAX);
      const Hits got = pruned(**weight, searcher, limit);
      ASSERT_EQ(got.size(), std::min(limit, expected.size()));
      if (terms <= 2) {
        for (size_t i = 0; i < got.size(); ++i) {
          ASSERT_EQ(got[i].second, expected[i].second) << "rank " << i;
          ASSERT_EQ(std::bit_cast<uint32_t>(got[i].first), std::bit_cast<uint32_t>(expected[i].first)) << "rank " << i;
        }
        continue;
      }
      const auto apart = [](float a, float b) { return std::abs(a - b) > 1e-5f * std::max(std::abs(a), std::abs(b)); };
      for (size_t i = 0; i < got.size(); ++i) {
        const bool clear_above = i == 0 || apart(expected[i - 1].first, expected[i].first);
        const bool clear_below = i + 1 >= expected.size() || apart(expected[i].first, expected[i + 1].first);
        if (clear_above && clear_below) {
          ASSERT_EQ(got[i].second, expected[i].second) << "rank " << i;
        }
        ASSERT_FALSE(apart(got[i].first, expected[i].first)) << "rank " << i;
      }
    }
  }
}

}  // namespace
}  // namespace sevrik
