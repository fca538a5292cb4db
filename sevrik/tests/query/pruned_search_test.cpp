// Pruned top-k collection of parsed queries against exhaustive collection of the same
// weights: random multi-segment indexes (segments of several union windows, so that members
// run out mid-list and the union's visiting order changes), queries of several words over
// title and content (one word alone too), the same documents in the same order with
// bit-identical scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "collector/top_docs.h"
#include "collector/top_n_computer.h"
#include "query/query_parser/query_parser.h"
#include "test_searcher.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

using testing::Page;
using testing::PageIndex;
using testing::TestSearcher;

// Words of very different frequencies: the first few in most pages, the last in a handful.
std::string word(std::mt19937& rng, size_t vocabulary) {
  const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
  const auto i = static_cast<size_t>(std::pow(static_cast<double>(vocabulary), u)) - 1;
  return "w" + std::to_string(std::min(i, vocabulary - 1));
}

std::vector<Page> random_pages(std::mt19937& rng, size_t count, size_t vocabulary) {
  std::vector<Page> pages(count);
  for (size_t i = 0; i < count; ++i) {
    Page& p = pages[i];
    const size_t title_words = rng() % 5;
    for (size_t w = 0; w < title_words; ++w) p.title += word(rng, vocabulary) + " ";
    // Some pages are long, so that one occurrence in them scores low.
    const size_t body_words = rng() % 8 == 0 ? 200 + rng() % 400 : 3 + rng() % 40;
    for (size_t w = 0; w < body_words; ++w) p.content += word(rng, vocabulary) + " ";
    p.path = "p" + std::to_string(i);
  }
  return pages;
}

// Every matching document with its score (the weight's exhaustive loop), best first.
TopDocs::Fruit exhaustive_top(const Weight& weight, const TestSearcher& searcher, size_t k) {
  std::vector<ScoredDoc<DocAddress>> all;
  const auto readers = searcher.segment_readers();
  for (uint32_t ord = 0; ord < readers.size(); ++ord) {
    auto run = weight.for_each(readers[ord], [&](DocId doc, float score) { all.push_back({score, {ord, doc}}); });
    EXPECT_TRUE(run.has_value());
  }
  std::sort(all.begin(), all.end(), comes_before<DocAddress>);
  TopDocs::Fruit out;
  for (size_t i = 0; i < std::min(k, all.size()); ++i) out.emplace_back(all[i].score, all[i].doc);
  return out;
}

TopDocs::Fruit pruned_top(const Weight& weight, const TestSearcher& searcher, size_t k) {
  const TopDocs top = TopDocs::with_limit(k);
  std::vector<TopDocs::Fruit> fruits;
  const auto readers = searcher.segment_readers();
  for (uint32_t ord = 0; ord < readers.size(); ++ord) {
    auto fruit = top.collect_segment(weight, ord, readers[ord]);
    EXPECT_TRUE(fruit.has_value());
    if (fruit) fruits.push_back(std::move(*fruit));
  }
  return top.merge_fruits(std::move(fruits));
}

TEST(PrunedSearch, WordsOverTwoFieldsEqualExhaustiveTopK) {
  const uint64_t seed = testing::test_seed();
  std::mt19937 rng(static_cast<uint32_t>(seed));
  for (int round = 0; round < 4; ++round) {
    const size_t vocabulary = 20 + rng() % 400;
    const size_t pages = 3000 + rng() % 9000;
    const size_t per_segment = pages / (1 + rng() % 3) + 1;
    PageIndex pi(random_pages(rng, pages, vocabulary), per_segment);
    TestSearcher searcher(pi.index);
    const Schema& schema = pi.index.schema();
    const QueryParser parser =
        QueryParser::for_index(pi.index, {*schema.get_field("title"), *schema.get_field("content")});
    for (int q = 0; q < 25; ++q) {
      std::string text;
      const size_t words = 1 + rng() % 8;  // one word is a pair of field terms alone
      for (size_t w = 0; w < words; ++w) text += (w ? " " : "") + word(rng, vocabulary);
      if (q % 5 == 4) text += " absentword";  // a word no segment holds
      auto query = parser.parse_query(text);
      ASSERT_TRUE(query.has_value()) << text;
      auto weight = (*query)->weight(EnableScoring::enabled_from_searcher(searcher));
      ASSERT_TRUE(weight.has_value()) << text;
      for (size_t k : {1, 15, 100}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round << " query \"" << text << "\" k "
                                          << k);
        const auto expected = exhaustive_top(**weight, searcher, k);
        const auto got = pruned_top(**weight, searcher, k);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
          ASSERT_EQ(got[i].second, expected[i].second) << "rank " << i;
          ASSERT_EQ(std::bit_cast<uint32_t>(got[i].first), std::bit_cast<uint32_t>(expected[i].first)) << "rank " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace sevrik
