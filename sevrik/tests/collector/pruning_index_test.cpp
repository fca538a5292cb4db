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
// The same holds with the threshold carried from segment to segment, over corpora with
// deletes, many equal scores, segments of more than one union window and words missing from
// one field of a segment, for a table of query shapes (one per pruning loop, with boosts
// and phrases); and every top k is the first k of a larger top n.
//
// Replay a failure with SEVRIK_TEST_SEED (the seed is printed).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../query/test_searcher.h"
#include "common/bit_set.h"
#include "collector/top_docs.h"
#include "collector/top_n_computer.h"
#include "directory/ram_directory.h"
#include "index/index.h"
#include "indexer/index_writer.h"
#include "query/boolean_query/boolean_query.h"
#include "query/enable_scoring.h"
#include "query/query_parser/query_parser.h"
#include "query/term_query.h"
#include "query/union.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

constexpr size_t kWords = 6;

std::string word(size_t w) { return "w" + std::string(1, static_cast<char>('a' + w)); }

// `body` keeps field norms, `tag` does not; both record term frequencies and positions.
Schema pruning_schema() {
  SchemaBuilder b;
  const TextOptions with_norms{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, false, {}, false};
  const TextOptions without_norms{TextFieldIndexing{IndexRecordOption::Position, false, "default"}, false, {}, false};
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

// Every alive matching document of `readers`, scored, in result order.
Hits exhaustive(const Weight& weight, std::span<const SegmentReader> readers) {
  std::vector<ScoredDoc<DocAddress>> all;
  for (uint32_t ord = 0; ord < readers.size(); ++ord) {
    const auto& alive = readers[ord].alive_bitset();
    auto done = weight.for_each(readers[ord], [&](DocId doc, float score) {
      if (!alive || !alive->is_deleted(doc)) all.push_back({score, {ord, doc}});
    });
    EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().to_string());
  }
  std::sort(all.begin(), all.end(), comes_before<DocAddress>);
  Hits hits;
  for (const auto& c : all) hits.emplace_back(c.score, c.doc);
  return hits;
}

// Each segment collected apart, from the lowest threshold, then merged.
Hits pruned(const Weight& weight, std::span<const SegmentReader> readers, size_t limit) {
  const TopDocs top = TopDocs::with_limit(limit);
  std::vector<TopDocs::Fruit> fruits;
  for (uint32_t ord = 0; ord < readers.size(); ++ord) {
    auto fruit = top.collect_segment(weight, ord, readers[ord]);
    EXPECT_TRUE(fruit.has_value()) << (fruit ? "" : fruit.error().to_string());
    if (fruit) fruits.push_back(std::move(*fruit));
  }
  return top.merge_fruits(std::move(fruits));
}

// `got` against `expected` (both best first, `got` no longer): the same documents and the
// same score bits at every rank.
void expect_same_top_k(const Hits& got, const Hits& expected) {
  ASSERT_LE(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].second, expected[i].second) << "rank " << i;
    ASSERT_EQ(std::bit_cast<uint32_t>(got[i].first), std::bit_cast<uint32_t>(expected[i].first)) << "rank " << i;
  }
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

// One term, or a flat union of two to eight terms (block-max WAND), each in either field.
TEST(PrunedTopK, EqualsExhaustiveTopKOverSegmentsWithLongOneWordFieldsAndFieldsWithoutNorms) {
  for (const uint64_t seed : round_seeds()) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    Corpus corpus(rng);
    const testing::TestSearcher searcher(corpus.index);
    for (int q = 0; q < 80; ++q) {
      const size_t terms = q % 2 == 0 ? 1 + q % 4 / 2 : 2 + rng() % 7;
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
      const Hits expected = exhaustive(**weight, searcher.segment_readers());
      const Hits got = pruned(**weight, searcher.segment_readers(), limit);
      ASSERT_EQ(got.size(), std::min(limit, expected.size()));
      ASSERT_NO_FATAL_FAILURE(expect_same_top_k(got, expected));
    }
  }
}

// `text` with every `w` replaced by the next word.
std::string without(const std::string& text, size_t w) {
  std::string out;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t end = std::min(text.find(' ', from), text.size());
    const std::string token = text.substr(from, end - from);
    if (!out.empty()) out += ' ';
    out += token == word(w) ? word((w + 1) % kWords) : token;
    from = end + 1;
  }
  return out;
}

// The threshold carried from segment to segment (collect_in_order, the searcher's path with
// the single-thread executor): a later segment pruned from the start against the limit-th
// best score of the earlier ones must still give the result of every alive matching
// document scored and sorted, and, to the bit, that of the segments collected apart.
//
// The corpora: four to six segments, about half of them with deletes, where a third of the
// documents repeat one of a few short texts, so that equal scores abound within and across
// segments and the limit-th best score so far is often shared by documents of later
// segments (which must not enter: equal scores go by segment ordinal). One segment holds
// more documents than a union window (and has deletes), so that members run out in its
// later windows; in each segment one word is missing from `tag` and another from `body`.
struct TieCorpus {
  RamDirectory dir;
  Index index;
  Field body;
  Field tag;
  std::vector<SegmentReader> readers;  // in commit order, some with deletes

  explicit TieCorpus(std::mt19937& rng) : index(*Index::open_or_create(dir, pruning_schema())) {
    body = *index.schema().get_field("body");
    tag = *index.schema().get_field("tag");
    std::vector<std::string> repeated;
    for (int i = 0; i < 5; ++i) repeated.push_back(text_of(rng, 1 + rng() % 5));
    auto writer = index.writer_with_budget({1, 15'000'000});
    EXPECT_TRUE(writer.has_value()) << (writer ? "" : writer.error().to_string());
    const size_t segments = 4 + rng() % 3;
    const size_t large = rng() % segments;
    for (size_t s = 0; s < segments; ++s) {
      const size_t docs = s == large ? kUnionWindowLen + 1 + rng() % 1500 : 100 + rng() % 700;
      const size_t missing_in_tag = rng() % kWords;
      const size_t missing_in_body = (missing_in_tag + 1 + rng() % (kWords - 1)) % kWords;
      for (size_t d = 0; d < docs; ++d) {
        std::string body_text;
        std::string tag_text;
        const uint32_t shape = rng() % 100;
        if (shape < 33) {
          body_text = repeated[rng() % repeated.size()];
          if (shape < 10) tag_text = repeated[shape % 2];
        } else {
          body_text = shape < 35 ? mostly(rng, draw_word(rng), 41 + rng() % 200) : text_of(rng, 1 + rng() % 30);
          if (rng() % 3 == 0) tag_text = text_of(rng, 1 + rng() % 4);
        }
        SevrikDocument doc;
        doc.add_text(body, without(body_text, missing_in_body));
        if (!tag_text.empty()) doc.add_text(tag, without(tag_text, missing_in_tag));
        EXPECT_TRUE(writer->add_document(std::move(doc)).has_value());
      }
      EXPECT_TRUE(writer->commit().has_value());
    }
    auto metas = index.searchable_segment_metas();
    EXPECT_TRUE(metas.has_value());
    if (!metas) return;
    for (const SegmentMeta& meta : *metas) {
      std::optional<AliveBitSet> alive;
      if (rng() % 2 == 0 || meta.max_doc() > kUnionWindowLen) {
        BitSet bits = BitSet::with_max_value_and_full(meta.max_doc());
        const uint32_t share = 2 + rng() % 6;  // one in `share` documents deleted
        for (uint32_t d = 0; d < meta.max_doc(); ++d) {
          if (rng() % share == 0) bits.remove(d);
        }
        alive = AliveBitSet::from_bit_set(bits);
      }
      auto reader = SegmentReader::open_with_custom_alive_set(index.segment(meta), std::move(alive));
      EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error().to_string());
      if (reader) readers.push_back(std::move(*reader));
    }
  }
};

// A query text of a shape: each `%` a word, each `@` a field ("body:" or "tag:"), `*` three
// to eight terms, each in one field.
std::string query_text(std::mt19937& rng, std::string_view shape) {
  std::string text;
  for (const char c : shape) {
    if (c == '%') {
      text += word(draw_word(rng));
    } else if (c == '@') {
      text += rng() % 2 == 0 ? "body:" : "tag:";
    } else if (c == '*') {
      for (size_t t = 0, n = 3 + rng() % 6; t < n; ++t) {
        text += std::string(t == 0 ? "" : " ") + (rng() % 2 == 0 ? "body:" : "tag:") + word(draw_word(rng));
      }
    } else {
      text += c;
    }
  }
  return text;
}

// Query shapes, each with the pruning loop it reaches (the words over both fields unless
// a field is named; "fields boosted": body ×2.5 and tag ×0.25).
struct Shape {
  const char* text;
  bool fields_boosted;
  const char* loop;
};
const Shape kShapes[] = {
    {"@%", false, "block-max pruning of one term"},
    {"%", false, "a word's two field terms"},
    {"%", true, "a word's two field terms, boosted"},
    {"+% +%", false, "the intersection's plain pruning loop"},
    {"% %", false, "the bounded union of per-word pairs"},
    {"% % %", true, "the bounded union of boosted pairs"},
    {"%^0 % %", false, "the bounded union, a word boosted by 0"},
    {"*", false, "block-max WAND over three to eight terms"},
    {"@%^3 *", false, "block-max WAND, one term boosted"},
    {"@%^0 *", false, "block-max WAND, one term boosted by 0"},
    {"(% %)^30000 @%", false, "a large boost on a union of pairs"},
    {"((% @%)^2 %^0.5)^0.25", false, "nested boosts"},
    {"\"% %\"", false, "the candidate-pruned union of a phrase over both fields"},
    {"\"% %\"~1 %", true, "a phrase with slop beside a word, fields boosted"},
    {"body:\"% % %\"", false, "a phrase's own loop"},
};

TEST(PrunedTopK, CarriedThresholdEqualsExhaustiveTopKOverSegmentsWithDeletesAndTies) {
  for (const uint64_t seed : round_seeds()) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    TieCorpus corpus(rng);
    const testing::TestSearcher searcher(corpus.index);
    const QueryParser parser = QueryParser::for_index(corpus.index, {corpus.body, corpus.tag});
    QueryParser boosted = QueryParser::for_index(corpus.index, {corpus.body, corpus.tag});
    ASSERT_TRUE(boosted.set_field_boost(corpus.body, 2.5f));
    ASSERT_TRUE(boosted.set_field_boost(corpus.tag, 0.25f));
    for (int q = 0; q < 4 * static_cast<int>(std::size(kShapes)); ++q) {
      const Shape& shape = kShapes[static_cast<size_t>(q) % std::size(kShapes)];
      const std::string text = query_text(rng, shape.text);
      auto query = (shape.fields_boosted ? boosted : parser).parse_query(text);
      ASSERT_TRUE(query.has_value()) << text;
      auto weight = (*query)->weight(EnableScoring::enabled_from_searcher(searcher));
      ASSERT_TRUE(weight.has_value());
      const Hits expected = exhaustive(**weight, corpus.readers);
      const size_t small = std::vector<size_t>{1, 2, 3, 5, 10, 40}[rng() % 6];
      Hits larger;
      for (const size_t limit : {size_t{300}, small}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " query " << q << " (" << shape.loop << "): " << text
                                          << " limit " << limit);
        auto carried = TopDocs::with_limit(limit).collect_in_order(**weight, corpus.readers);
        ASSERT_TRUE(carried.has_value()) << carried.error().to_string();
        const Hits& got = *carried;
        ASSERT_EQ(got.size(), std::min(limit, expected.size()));
        ASSERT_NO_FATAL_FAILURE(expect_same_top_k(got, expected));
        const Hits apart = pruned(**weight, corpus.readers, limit);
        ASSERT_EQ(apart.size(), got.size());
        ASSERT_NO_FATAL_FAILURE(expect_same_top_k(apart, got));
        if (!larger.empty()) ASSERT_NO_FATAL_FAILURE(expect_same_top_k(got, larger));
        larger = got;
      }
    }
  }
}

}  // namespace
}  // namespace sevrik
