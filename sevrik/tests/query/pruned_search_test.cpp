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
#include "top_k_check.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

using testing::exhaustive_top;
using testing::expect_same_top;
using testing::PageIndex;
using testing::pruned_top;
using testing::random_pages;
using testing::TestSearcher;
using testing::word;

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
        expect_same_top(pruned_top(**weight, searcher, k), exhaustive_top(**weight, searcher, k));
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// Words that some segments hold in one field only, or not at all: their empty term lists
// stand in the word's pair and must not change what the pruned loop reports.
TEST(PrunedSearch, WordsMissingFromAFieldOfASegmentEqualExhaustiveTopK) {
  const uint64_t seed = testing::test_seed();
  std::mt19937 rng(static_cast<uint32_t>(seed));
  const size_t vocabulary = 60;
  auto pages = random_pages(rng, 9000, vocabulary);
  const size_t per_segment = 3000;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i % 7 == 0) pages[i].content += " bodyonly";                      // every segment, content only
    if (i < per_segment && i % 11 == 0) pages[i].title += " firsttitle";  // the first segment's titles only
    if (i >= 2 * per_segment && i % 13 == 0) pages[i].content += " lastbody";  // the last segment only
  }
  PageIndex pi(std::move(pages), per_segment);
  TestSearcher searcher(pi.index);
  const Schema& schema = pi.index.schema();
  const QueryParser parser = QueryParser::for_index(pi.index, {*schema.get_field("title"), *schema.get_field("content")});
  for (const char* extra : {"bodyonly", "firsttitle", "lastbody", "bodyonly firsttitle", "firsttitle lastbody bodyonly"}) {
    for (int q = 0; q < 6; ++q) {
      std::string text = extra;
      const size_t words = q % 3;  // the extra words alone, too
      for (size_t w = 0; w < words; ++w) text += " " + word(rng, vocabulary);
      auto query = parser.parse_query(text);
      ASSERT_TRUE(query.has_value()) << text;
      auto weight = (*query)->weight(EnableScoring::enabled_from_searcher(searcher));
      ASSERT_TRUE(weight.has_value()) << text;
      for (size_t k : {1, 15, 100}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " query \"" << text << "\" k " << k);
        expect_same_top(pruned_top(**weight, searcher, k), exhaustive_top(**weight, searcher, k));
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace sevrik
