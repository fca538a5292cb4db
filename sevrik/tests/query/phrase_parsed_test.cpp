// Phrase and phrase prefix queries as the query parser builds them from quoted texts: the
// exact phrase, a slop, and a prefix after one or two fixed words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "phrase_fixture.h"
#include "query/query_parser/query_parser.h"

namespace sevrik {
namespace {

using testing::kPhraseBody;
using testing::OneSegmentSearcher;
using testing::PhraseDoc;
using testing::PhraseSegment;

TEST(ParsedPhrases, MatchWhatTheirQuotedTextsSay) {
  PhraseSegment segment({
      PhraseDoc{{{"quick", {0}}, {"brown", {1}}, {"fox", {2}}}},
      PhraseDoc{{{"quick", {0}}, {"red", {1}}, {"brown", {2}}}},
      PhraseDoc{{{"brown", {0}}, {"quick", {1}}}},
      PhraseDoc{{{"quickly", {5}}}},
  });
  const OneSegmentSearcher searcher(segment.reader);
  const QueryParser parser = QueryParser::for_index(segment.index, {kPhraseBody});
  struct Case {
    const char* text;
    std::vector<DocId> docs;
  };
  const std::vector<Case> cases = {
      {"\"quick brown\"", {0}},
      {"\"quick brown\"~1", {0, 1}},
      {"\"quick brown\"~2", {0, 1, 2}},
      {"\"quick brown f\"*", {0}},
      {"\"quick b\"*", {0}},
  };
  for (const Case& c : cases) {
    auto query = parser.parse_query(c.text);
    ASSERT_TRUE(query.has_value()) << c.text;
    auto weight = (*query)->weight(searcher.mode(true));
    ASSERT_TRUE(weight.has_value()) << c.text << ": " << weight.error().to_string();
    std::vector<DocId> docs;
    ASSERT_TRUE((*weight)->for_each(segment.reader, [&](DocId d, float) { docs.push_back(d); }));
    EXPECT_EQ(docs, c.docs) << c.text;
  }
}

}  // namespace
}  // namespace sevrik
