// The term scorer over real postings, and block-max pruning of one term: what is reported
// against the threshold, and that skipping blocks never loses a document that the plain
// loop would report.
#include "query/term_scorer.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "query/boolean_query/block_wand.h"
#include "query/weight.h"
#include "term_corpus.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

using testing::TermCorpus;

constexpr float kLowest = std::numeric_limits<float>::lowest();

std::vector<std::pair<DocId, float>> report_all(TermScorer scorer, float threshold, bool pruned,
                                                float (*next_threshold)(float, float)) {
  std::vector<std::pair<DocId, float>> reported;
  const PruningCallback callback = [&](DocId doc, float score) {
    reported.emplace_back(doc, score);
    return next_threshold(threshold, score);
  };
  if (pruned) {
    block_wand_single_scorer(scorer, threshold, callback);
  } else {
    for_each_pruning_scorer(scorer, threshold, callback);
  }
  return reported;
}

TEST(TermScorer, ScoresEachPostingWithItsFieldnormAndFrequency) {
  std::mt19937 rng(11);
  TermCorpus corpus(rng, 3000, {1, 127, 128, 700});
  for (size_t t = 0; t < corpus.terms().size(); ++t) {
    SCOPED_TRACE(t);
    TermScorer scorer = corpus.scorer(t);
    const Bm25Weight bm25 = corpus.bm25(t);
    EXPECT_EQ(scorer.size_hint(), corpus.terms()[t].postings.size());
    EXPECT_TRUE(scorer.reads_freqs());
    for (const auto& posting : corpus.terms()[t].postings) {
      ASSERT_EQ(scorer.doc(), posting.doc);
      EXPECT_EQ(scorer.term_freq(), posting.term_freq);
      EXPECT_EQ(scorer.score(), bm25.score(corpus.norms().fieldnorm_id(posting.doc), posting.term_freq));
      EXPECT_LE(scorer.score(), scorer.upper_bound());
      EXPECT_EQ(scorer.explain().value(), scorer.score());
      scorer.advance();
    }
    EXPECT_EQ(scorer.doc(), TERMINATED);
    EXPECT_EQ(scorer.block_last_doc(), TERMINATED);
  }
}

TEST(TermScorer, WithoutFrequenciesEveryOccurrenceCountsOnce) {
  std::mt19937 rng(12);
  TermCorpus corpus(rng, 1000, {300});
  TermScorer scorer = corpus.scorer(0, IndexRecordOption::Basic);
  EXPECT_FALSE(scorer.reads_freqs());
  EXPECT_EQ(scorer.term_freq(), 1u);
  EXPECT_EQ(scorer.score(), corpus.bm25(0).score(corpus.norms().fieldnorm_id(scorer.doc()), 1));
}

// Postings naming documents the field norms do not cover (damage) are scored without
// reading beyond the field norms, and the scorer records the damage.
TEST(TermScorer, ADocumentBeyondTheFieldNormsIsRecordedNotRead) {
  std::mt19937 rng(15);
  TermCorpus corpus(rng, 1000, {400});
  TermScorer whole = corpus.scorer(0);
  TermScorer scorer(std::move(whole.postings()), FieldNormReader::constant(500, 3), corpus.bm25(0));
  for (DocId doc = scorer.doc(); doc != TERMINATED; doc = scorer.advance()) {
    EXPECT_GT(scorer.score(), 0.0f);
    EXPECT_EQ(scorer.error().has_value(), doc >= 500) << doc;
  }
  ASSERT_TRUE(scorer.error().has_value());
  EXPECT_EQ(scorer.error()->kind(), SevrikError::Kind::DataCorruption);
}

float keep(float threshold, float) { return threshold; }
float raise_to_score(float, float score) { return score; }

TEST(BlockWandSingleScorer, FromTheLowestThresholdReportsEveryDocument) {
  std::mt19937 rng(13);
  TermCorpus corpus(rng, 5000, {90, 1500});
  for (size_t t = 0; t < 2; ++t) {
    const auto pruned = report_all(corpus.scorer(t), kLowest, true, keep);
    ASSERT_EQ(pruned.size(), corpus.terms()[t].postings.size());
    EXPECT_EQ(pruned, report_all(corpus.scorer(t), kLowest, false, keep));
  }
}

TEST(BlockWandSingleScorer, NeverReportsAScoreEqualToTheThreshold) {
  std::mt19937 rng(14);
  TermCorpus corpus(rng, 5000, {60, 2000});
  for (size_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    // The best score of the term: with it as the threshold nothing is reported.
    float best = kLowest;
    for (const auto& [doc, score] : report_all(corpus.scorer(t), kLowest, false, keep)) best = std::max(best, score);
    EXPECT_TRUE(report_all(corpus.scorer(t), best, true, keep).empty());
    EXPECT_TRUE(report_all(corpus.scorer(t), best, false, keep).empty());
    // Raising the threshold to each reported score: every report strictly beats the one
    // before, and both loops agree.
    const auto pruned = report_all(corpus.scorer(t), kLowest, true, raise_to_score);
    for (size_t i = 1; i < pruned.size(); ++i) EXPECT_GT(pruned[i].second, pruned[i - 1].second);
    EXPECT_EQ(pruned, report_all(corpus.scorer(t), kLowest, false, raise_to_score));
    EXPECT_EQ(pruned.back().second, best);
  }
}

// Random fixed thresholds over terms of 10 blocks and more: the pruned loop reports
// exactly what the plain loop reports.
TEST(BlockWandSingleScorer, SkipsOnlyWhatThePlainLoopWouldNotReport) {
  std::mt19937 rng(static_cast<uint32_t>(sevrik::testing::test_seed()));
  TermCorpus corpus(rng, 20'000, {1280, 3000, 9000, 19'000});
  for (size_t t = 0; t < corpus.terms().size(); ++t) {
    const auto all = report_all(corpus.scorer(t), kLowest, false, keep);
    for (int round = 0; round < 20; ++round) {
      const float threshold = all[rng() % all.size()].second;
      SCOPED_TRACE(::testing::Message() << "term " << t << " threshold " << threshold);
      EXPECT_EQ(report_all(corpus.scorer(t), threshold, true, keep),
                report_all(corpus.scorer(t), threshold, false, keep));
    }
  }
}

}  // namespace
}  // namespace sevrik
