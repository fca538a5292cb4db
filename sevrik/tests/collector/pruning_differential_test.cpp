// Pruned top-k equals exhaustive top-k: one segment whose terms span 10 blocks of
// postings and more, random terms and limits. The pruned side is the collector's segment
// step driving block-max pruning with its threshold feedback; the exhaustive side scores
// every posting and sorts. Scores must agree to the bit, ties included.
//
// Replay a failure with SEVRIK_TEST_SEED (the seed is printed).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "../query/term_corpus.h"
#include "collector/top_docs.h"
#include "collector/top_n_computer.h"
#include "query/boolean_query/block_wand.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

using testing::TermCorpus;

// Every posting of the term, scored, in result order.
std::vector<ScoredDoc<DocId>> exhaustive(TermScorer scorer) {
  std::vector<ScoredDoc<DocId>> all;
  for_each_scorer(scorer, [&](DocId doc, float score) { all.push_back({score, doc}); });
  std::sort(all.begin(), all.end(), comes_before<DocId>);
  return all;
}

TopDocs::Fruit pruned(TermScorer scorer, size_t limit, const AliveBitSet* alive = nullptr) {
  const TopDocs top = TopDocs::with_limit(limit);
  auto segment = top.collect_pruned(0, alive, [&](float threshold, const PruningCallback& callback) -> Result<void> {
    block_wand_single_scorer(scorer, threshold, callback);
    return {};
  });
  EXPECT_TRUE(segment.has_value());
  return top.merge_fruits({std::move(*segment)});
}

TEST(PrunedTopK, EqualsExhaustiveTopKOnOneSegment) {
  std::mt19937 rng(static_cast<uint32_t>(sevrik::testing::test_seed()));
  // 40,000 documents; every term has at least 10 full blocks.
  std::vector<uint32_t> doc_freqs;
  for (int t = 0; t < 12; ++t) doc_freqs.push_back(1280 + static_cast<uint32_t>(rng() % 30'000));
  TermCorpus corpus(rng, 40'000, doc_freqs);
  std::vector<std::vector<ScoredDoc<DocId>>> sorted;
  for (size_t t = 0; t < doc_freqs.size(); ++t) sorted.push_back(exhaustive(corpus.scorer(t)));
  for (int query = 0; query < 200; ++query) {
    const size_t term = rng() % doc_freqs.size();
    const size_t limit = rng() % 4 == 0 ? 1 + rng() % 2000 : 1 + rng() % 30;
    SCOPED_TRACE(::testing::Message() << "query " << query << ": term " << term << " limit " << limit);
    const std::vector<ScoredDoc<DocId>>& expected = sorted[term];
    const TopDocs::Fruit got = pruned(corpus.scorer(term), limit);
    ASSERT_EQ(got.size(), std::min(limit, expected.size()));
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].second, (DocAddress{0, expected[i].doc})) << "rank " << i;
      ASSERT_EQ(got[i].first, expected[i].score) << "rank " << i;
    }
  }
}

}  // namespace
}  // namespace sevrik
