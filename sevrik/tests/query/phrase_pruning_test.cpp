// Pruned top-k collection of phrase queries against exhaustive collection of the same
// weights: random multi-segment indexes, phrases taken from the pages themselves (so that
// they match, in few or in many pages), exact and with slops, over one field (the phrase
// weight's own loop) and over two (the disjunction the query parser builds), the same
// documents in the same order with bit-identical scores.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "query/query_parser/query_parser.h"
#include "test_searcher.h"
#include "tests/test_seed.h"
#include "top_k_check.h"

namespace sevrik {
namespace {

using testing::exhaustive_top;
using testing::expect_same_top;
using testing::Page;
using testing::PageIndex;
using testing::pruned_top;
using testing::random_pages;
using testing::TestSearcher;

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// `length` consecutive words of a random page's content, or of its title now and then.
std::vector<std::string> phrase_from(std::mt19937& rng, const std::vector<Page>& pages, size_t length) {
  for (;;) {
    const Page& page = pages[rng() % pages.size()];
    const auto words = words_of(rng() % 4 == 0 ? page.title : page.content);
    if (words.size() < length) continue;
    const size_t start = rng() % (words.size() - length + 1);
    return {words.begin() + static_cast<std::ptrdiff_t>(start),
            words.begin() + static_cast<std::ptrdiff_t>(start + length)};
  }
}

// Some pages repeat one phrase many times, so that phrase frequencies and their bounds
// reach well above one.
void add_repeats(std::mt19937& rng, std::vector<Page>& pages, const std::vector<std::string>& phrase) {
  for (Page& page : pages) {
    if (rng() % 40 != 0) continue;
    const size_t times = 2 + rng() % 60;
    for (size_t t = 0; t < times; ++t) {
      for (const std::string& w : phrase) page.content += w + " ";
    }
  }
}

TEST(PhrasePruning, PrunedTopKEqualsExhaustiveTopK) {
  const uint64_t seed = testing::test_seed();
  std::mt19937 rng(static_cast<uint32_t>(seed));
  for (int round = 0; round < 4; ++round) {
    const size_t vocabulary = 8 + rng() % 120;
    const size_t count = 3000 + rng() % 9000;
    const size_t per_segment = count / (1 + rng() % 3) + 1;
    auto pages = random_pages(rng, count, vocabulary);
    add_repeats(rng, pages, phrase_from(rng, pages, 2));
    PageIndex pi(pages, per_segment);
    TestSearcher searcher(pi.index);
    const Schema& schema = pi.index.schema();
    const Field title = *schema.get_field("title");
    const Field content = *schema.get_field("content");
    const QueryParser parsers[] = {QueryParser::for_index(pi.index, {title, content}),
                                   QueryParser::for_index(pi.index, {content})};
    for (int q = 0; q < 24; ++q) {
      const size_t length = 2 + rng() % 2;
      auto words = phrase_from(rng, pages, length);
      if (q % 8 == 7) words.back() = "absentword";  // a term no segment holds
      std::string text = "\"";
      for (size_t i = 0; i < words.size(); ++i) text += (i ? " " : "") + words[i];
      text += "\"";
      const uint32_t slop = rng() % 3;
      if (slop > 0) text += "~" + std::to_string(slop);
      for (const QueryParser& parser : parsers) {
        auto query = parser.parse_query(text);
        ASSERT_TRUE(query.has_value()) << text;
        auto weight = (*query)->weight(EnableScoring::enabled_from_searcher(searcher));
        ASSERT_TRUE(weight.has_value()) << text;
        for (size_t k : {1, 15, 100}) {
          SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round << " query " << text << " k "
                                            << k << " fields " << (&parser == &parsers[0] ? 2 : 1));
          expect_same_top(pruned_top(**weight, searcher, k), exhaustive_top(**weight, searcher, k));
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace sevrik
