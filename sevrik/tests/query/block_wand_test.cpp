// Block-max WAND over several term scorers against exhaustive top-k over the same terms:
// no document that would make the top k is lost, and reported scores are full sums.
#include "query/boolean_query/block_wand.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(BlockWand, EqualsExhaustiveTopK) {
  const uint64_t seed = testing::test_seed();
  std::mt19937 rng(static_cast<uint32_t>(seed));
  for (int round = 0; round < 12; ++round) {
    const uint32_t max_doc = 2000 + rng() % 40000;
    const size_t n = 2 + rng() % 4;
    std::vector<uint32_t> freqs;
    for (size_t i = 0; i < n; ++i) freqs.push_back(1 + rng() % (max_doc / (1 + rng() % 8)));
    TermCorpus corpus(rng, max_doc, freqs);
    std::vector<size_t> terms(n);
    for (size_t i = 0; i < n; ++i) terms[i] = i;
    const float boost = round % 4 == 3 ? -1.5f : 1.0f;  // a negative boost must not lose documents
    const auto scores = exhaustive(corpus, terms, boost);
    for (size_t k : {1, 10, 15, 200}) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " terms " << n << " k " << k << " boost " << boost);
      const auto pruned = top_k(k, [&](float threshold, const PruningCallback& cb) -> Result<void> {
        return block_wand(scorers_of(corpus, terms, boost), threshold, cb);
      });
      std::vector<ScoredDoc<DocId>> all;
      for (const auto& [d, s] : scores) all.push_back({s, d});
      std::sort(all.begin(), all.end(), comes_before<DocId>);
      ASSERT_EQ(pruned.size(), std::min(k, all.size()));
      for (size_t i = 0; i < pruned.size(); ++i) {
        const DocId doc = pruned[i].second.doc_id;
        // Every reported score is the document's full sum (exact for two terms; the
        // order of summation may move the last bits for more).
        const float full = scores.at(doc);
        if (n == 2) {
          ASSERT_EQ(pruned[i].first, full) << "rank " << i;
          ASSERT_EQ(pruned[i], std::make_pair(all[i].score, DocAddress{0, all[i].doc})) << "rank " << i;
        } else {
          ASSERT_NEAR(pruned[i].first, full, std::abs(full) * 1e-5f) << "rank " << i;
          ASSERT_NEAR(pruned[i].first, all[i].score, std::abs(full) * 1e-5f) << "rank " << i;
        }
      }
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
