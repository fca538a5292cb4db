// Block-max WAND over several term scorers against exhaustive top-k over the same terms:
// no document that would make the top k is lost, and reported scores are the union's, to
// the bit.
#include "query/boolean_query/block_wand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "collector/top_docs.h"
#include "collector/top_n_computer.h"
#include "query/union.h"
#include "term_corpus.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

using testing::TermCorpus;

constexpr float kLowest = std::numeric_limits<float>::lowest();

TopDocs::Fruit top_k(size_t k, const TopDocs::PruningDriver& drive) {
  const TopDocs top = TopDocs::with_limit(k);
  auto fruit = top.collect_pruned(0, nullptr, drive);
  EXPECT_TRUE(fruit.has_value());
  return top.merge_fruits({std::move(*fruit)});
}

std::vector<TermScorer> scorers_of(const TermCorpus& corpus, const std::vector<size_t>& terms, float boost = 1.0f) {
  std::vector<TermScorer> out;
  for (size_t t : terms) {
    TermScorer s = corpus.scorer(t);
    out.push_back(TermScorer(std::move(s.postings()), corpus.norms(), corpus.bm25(t).boost_by(boost)));
  }
  return out;
}

// Exhaustive scores, summed in term order (the same bits as any order for two terms).
std::map<DocId, float> exhaustive(const TermCorpus& corpus, const std::vector<size_t>& terms, float boost = 1.0f) {
  std::map<DocId, float> scores;
  for (TermScorer& s : scorers_of(corpus, terms, boost)) {
    for (DocId d = s.doc(); d != TERMINATED; d = s.advance()) {
      auto [it, fresh] = scores.try_emplace(d, 0.0f);
      it->second = it->second + s.score();
    }
  }
  return scores;
}

// Every document of the union of the terms with the union's scores, in result order.
std::vector<ScoredDoc<DocId>> union_sorted(const TermCorpus& corpus, const std::vector<size_t>& terms, float boost) {
  Union<TermScorer, SumWithCoordsCombiner> all(scorers_of(corpus, terms, boost));
  std::vector<ScoredDoc<DocId>> sorted;
  for_each_scorer(all, [&](DocId d, float s) { sorted.push_back({s, d}); });
  std::sort(sorted.begin(), sorted.end(), comes_before<DocId>);
  return sorted;
}

// Two to eight terms, some of which end early (so that members run out in the union's
// windows and its visiting order changes), over one to ten windows: the top k is the
// union's, documents and score bits, and the first k of every larger top n.
TEST(BlockWand, EqualsTheUnionsTopKWhateverTheLimit) {
  const uint64_t seed = testing::test_seed();
  std::mt19937 rng(static_cast<uint32_t>(seed));
  for (int round = 0; round < 16; ++round) {
    const uint32_t max_doc = 2000 + rng() % 40000;
    const size_t n = 2 + rng() % 7;
    std::vector<uint32_t> freqs;
    std::vector<uint32_t> below;
    for (size_t i = 0; i < n; ++i) {
      below.push_back(rng() % 3 == 0 ? 1 + rng() % max_doc : max_doc);
      freqs.push_back(1 + rng() % (below.back() / (1 + rng() % 8) + 1));
      freqs.back() = std::min(freqs.back(), below.back());
    }
    TermCorpus corpus(rng, max_doc, freqs, IndexRecordOption::Freq, below);
    std::vector<size_t> terms(n);
    for (size_t i = 0; i < n; ++i) terms[i] = i;
    const float boost = round % 4 == 3 ? -1.5f : 1.0f;  // a negative boost must not lose documents
    const std::vector<ScoredDoc<DocId>> all = union_sorted(corpus, terms, boost);
    std::vector<TopDocs::Fruit> tops;
    for (size_t k : {200, 15, 10, 1}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round << " terms " << n << " k " << k
                                        << " boost " << boost);
      const auto pruned = top_k(k, [&](float threshold, const PruningCallback& cb) -> Result<void> {
        return block_wand(scorers_of(corpus, terms, boost), threshold, cb);
      });
      ASSERT_EQ(pruned.size(), std::min(k, all.size()));
      for (size_t i = 0; i < pruned.size(); ++i) {
        ASSERT_EQ(pruned[i].second, (DocAddress{0, all[i].doc})) << "rank " << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(pruned[i].first), std::bit_cast<uint32_t>(all[i].score)) << "rank " << i;
      }
      for (const TopDocs::Fruit& larger : tops) {
        ASSERT_TRUE(std::equal(pruned.begin(), pruned.end(), larger.begin(), [](const auto& a, const auto& b) {
          return a.second == b.second && std::bit_cast<uint32_t>(a.first) == std::bit_cast<uint32_t>(b.first);
        }));
      }
      tops.push_back(pruned);
    }
  }
}

TEST(BlockWand, ReportsOnlyAboveTheThreshold) {
  std::mt19937 rng(3);
  TermCorpus corpus(rng, 5000, {800, 60});
  const auto scores = exhaustive(corpus, {0, 1});
  // From the lowest threshold with a callback that keeps it: every document, in order.
  std::vector<std::pair<DocId, float>> reported;
  block_wand(scorers_of(corpus, {0, 1}), kLowest, [&](DocId d, float s) {
    reported.emplace_back(d, s);
    return kLowest;
  });
  const std::vector<std::pair<DocId, float>> every(scores.begin(), scores.end());
  EXPECT_EQ(reported, every);

  // A threshold equal to a document's score never reports it.
  const auto best = std::max_element(scores.begin(), scores.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  reported.clear();
  block_wand(scorers_of(corpus, {0, 1}), best->second, [&](DocId d, float s) {
    reported.emplace_back(d, s);
    return s;
  });
  for (const auto& [d, s] : reported) EXPECT_GT(s, best->second) << d;

  // An empty list, or scorers that are all exhausted: no callback.
  bool called = false;
  block_wand({}, kLowest, [&](DocId, float) { return called = true, kLowest; });
  EXPECT_FALSE(called);
}

TEST(BlockWand, NegativeBoostFallsBackToScoringEveryDocument) {
  std::mt19937 rng(4);
  TermCorpus corpus(rng, 20000, {5000});
  const auto scores = exhaustive(corpus, {0}, -2.0f);
  std::vector<ScoredDoc<DocId>> all;
  for (const auto& [d, s] : scores) all.push_back({s, d});
  std::sort(all.begin(), all.end(), comes_before<DocId>);
  const auto pruned = top_k(10, [&](float threshold, const PruningCallback& cb) -> Result<void> {
    TermScorer s = std::move(scorers_of(corpus, {0}, -2.0f)[0]);
    block_wand_single_scorer(s, threshold, cb);
    return {};
  });
  ASSERT_EQ(pruned.size(), 10u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(pruned[i], std::make_pair(all[i].score, DocAddress{0, all[i].doc})) << i;
}

}  // namespace
}  // namespace sevrik
