// The windowed union: delivery across 4,096-document windows, scores from the members that
// hold a document, seeks inside and beyond the window, counting by popcounts, and the
// union over real term scorers; the merged pair of term scorers against the union.
#include "query/union.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "list_scorer.h"
#include "query/empty_scorer.h"
#include "query/intersection.h"
#include "query/term_pair_union.h"
#include "term_corpus.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

using testing::ListScorer;

ScorerPtr list(std::vector<std::pair<DocId, float>> docs) { return std::make_unique<ListScorer>(std::move(docs)); }
ScorerPtr docs(const std::vector<DocId>& ids) { return std::make_unique<ListScorer>(ListScorer::of_docs(ids)); }

// Forwards to a scorer the test keeps, so that it can be inspected after the union dropped
// its member.
class Borrowed final : public Scorer {
 public:
  explicit Borrowed(Scorer& inner) : inner_(inner) {}
  DocId advance() override { return inner_.advance(); }
  DocId seek(DocId target) override { return inner_.seek(target); }
  DocId doc() const override { return inner_.doc(); }
  uint32_t size_hint() const override { return inner_.size_hint(); }
  float score() override { return inner_.score(); }

 private:
  Scorer& inner_;
};

template <class C = SumWithCoordsCombiner>
Union<ScorerPtr, C> union_of(std::vector<ScorerPtr> members) {
  return Union<ScorerPtr, C>(std::move(members));
}

std::vector<std::pair<DocId, float>> drain(Scorer& s) {
  std::vector<std::pair<DocId, float>> out;
  for (DocId d = s.doc(); d != TERMINATED; d = s.advance()) out.emplace_back(d, s.score());
  return out;
}

std::vector<ScorerPtr> members(std::vector<ScorerPtr> a, std::vector<ScorerPtr> b = {}) {
  for (auto& m : b) a.push_back(std::move(m));
  return a;
}

TEST(Union, MergesWindowsAndSumsTheMembersThatHoldADocument) {
  std::vector<ScorerPtr> m;
  m.push_back(list({{1, 0.5f}, {5000, 0.25f}}));
  m.push_back(list({{2, 2.0f}, {5000, 4.0f}}));
  auto u = union_of(std::move(m));
  EXPECT_EQ(drain(u), (std::vector<std::pair<DocId, float>>{{1, 0.5f}, {2, 2.0f}, {5000, 4.25f}}));
  EXPECT_EQ(u.advance(), TERMINATED);
  EXPECT_EQ(u.doc(), TERMINATED);
}

TEST(Union, AWindowHolds4096Documents) {
  // 0 and 4,095 share the first window: the member is drained by the first refill; 4,096
  // needs a second window, so the member is still there after the first one.
  struct Case {
    DocId last;
    size_t advances_after_build;
  };
  for (const Case& c : {Case{4095, 2}, Case{4096, 1}}) {
    SCOPED_TRACE(c.last);
    ListScorer probe = ListScorer::of_docs({0, c.last});
    std::vector<ScorerPtr> m;
    m.push_back(std::make_unique<Borrowed>(probe));
    auto u = union_of(std::move(m));
    EXPECT_EQ(probe.advances(), c.advances_after_build);
    EXPECT_EQ(u.doc(), 0u);
    EXPECT_EQ(u.advance(), c.last);
    EXPECT_EQ(u.advance(), TERMINATED);
  }
}

TEST(Union, EmptyOrExhaustedMembers) {
  std::vector<ScorerPtr> m;
  m.push_back(std::make_unique<EmptyScorer>());
  m.push_back(docs({}));
  auto u = union_of(std::move(m));
  EXPECT_EQ(u.doc(), TERMINATED);
  EXPECT_EQ(u.size_hint(), 0u);
  EXPECT_EQ(u.count_including_deleted(), 0u);
  auto none = union_of({});
  EXPECT_EQ(none.doc(), TERMINATED);
}

TEST(Union, CountsAcrossWindows) {
  std::vector<ScorerPtr> m;
  m.push_back(docs({1, 2, 3}));
  m.push_back(docs({3, 9000}));
  EXPECT_EQ(union_of(std::move(m)).count_including_deleted(), 4u);

  // After a few documents were delivered, only the rest are counted; with deletions.
  std::vector<DocId> ids;
  for (DocId d = 0; d < 20000; d += 3) ids.push_back(d);
  std::vector<ScorerPtr> big;
  big.push_back(docs(ids));
  big.push_back(docs({1, 4, 7}));
  auto u = union_of(std::move(big));
  u.advance();
  u.advance();  // on 3
  EXPECT_EQ(u.count_including_deleted(), ids.size() + 3 - 2);
  EXPECT_EQ(u.size_hint(), 0u);
}

TEST(Union, SeeksInsideAndBeyondTheWindow) {
  auto* a = new ListScorer({{1, 1.0f}, {100, 1.0f}, {200, 1.0f}, {12000, 1.0f}, {12001, 1.0f}});
  auto* b = new ListScorer({{100, 2.0f}, {150, 2.0f}, {11000, 2.0f}, {12001, 2.0f}});
  std::vector<ScorerPtr> m;
  m.push_back(ScorerPtr(a));
  m.push_back(ScorerPtr(b));
  auto u = union_of(std::move(m));
  EXPECT_EQ(u.seek(1), 1u);  // the current document: no move
  EXPECT_EQ(u.seek(101), 150u);
  EXPECT_EQ(u.score(), 2.0f);
  EXPECT_EQ(u.seek(150), 150u);
  // 10,000 ahead: every member seeks on its own, and the window restarts there.
  EXPECT_EQ(u.seek(10150), 11000u);
  EXPECT_EQ(u.advance(), 12000u);
  EXPECT_EQ(u.advance(), 12001u);
  EXPECT_EQ(u.score(), 3.0f);  // slots dropped by the far seek do not leak into new windows
  EXPECT_EQ(u.advance(), TERMINATED);
  EXPECT_EQ(u.seek(TERMINATED), TERMINATED);
}

TEST(Union, DoNothingCombinerScoresOne) {
  ListScorer probe({{3, 7.0f}, {8, 7.0f}});
  std::vector<ScorerPtr> m;
  m.push_back(std::make_unique<Borrowed>(probe));
  m.push_back(list({{8, 5.0f}}));
  auto u = union_of<DoNothingCombiner>(std::move(m));
  EXPECT_EQ(drain(u), (std::vector<std::pair<DocId, float>>{{3, 1.0f}, {8, 1.0f}}));
  EXPECT_EQ(probe.scored(), 0u);  // members are never asked for a score
}

// Random members against a brute-force merge: documents, scores (dyadic, so that every
// summation order gives the same bits), seeks to random targets, and counts.
TEST(Union, RandomMembersMatchAMerge) {
  std::mt19937 rng(static_cast<uint32_t>(testing::test_seed()));
  for (int round = 0; round < 200; ++round) {
    const uint32_t max_doc = 1 + rng() % 30000;
    const size_t n = 1 + rng() % 5;
    std::vector<std::vector<std::pair<DocId, float>>> lists(n);
    std::vector<float> expected(max_doc, -1.0f);
    for (auto& l : lists) {
      const uint32_t density = 1 + rng() % 200;
      for (DocId d = 0; d < max_doc; ++d) {
        if (rng() % density != 0) continue;
        const float s = static_cast<float>(rng() % 64) / 8.0f;
        l.emplace_back(d, s);
        expected[d] = (expected[d] < 0 ? 0.0f : expected[d]) + s;
      }
    }
    auto build = [&] {
      std::vector<ScorerPtr> m;
      for (auto& l : lists) m.push_back(list(l));
      return union_of(std::move(m));
    };
    // Seek to random targets at or after the current document, near and far.
    auto u = build();
    for (DocId cur = u.doc(); cur != TERMINATED;) {
      const DocId target = cur + (rng() % 3 == 0 ? rng() % 9000 : rng() % 40);
      DocId want = std::min(target, max_doc);
      while (want < max_doc && expected[want] < 0) ++want;
      cur = u.seek(target);
      ASSERT_EQ(cur, want < max_doc ? want : TERMINATED) << "round " << round << " target " << target;
      if (cur != TERMINATED) ASSERT_EQ(u.score(), expected[cur]);
    }
    uint32_t total = 0;
    for (float e : expected) total += e >= 0 ? 1 : 0;
    ASSERT_EQ(build().count_including_deleted(), total);
  }
}

// Term scorers held directly, against the same union through the interface.
TEST(Union, OfTermScorersEqualsTheUnionThroughTheInterface) {
  std::mt19937 rng(5);
  testing::TermCorpus corpus(rng, 20000, {3000, 700, 9000});
  std::vector<TermScorer> direct;
  std::vector<ScorerPtr> boxed;
  for (size_t t = 0; t < 3; ++t) {
    direct.push_back(corpus.scorer(t));
    boxed.push_back(std::make_unique<TermScorer>(corpus.scorer(t)));
  }
  Union<TermScorer, SumWithCoordsCombiner> a(std::move(direct));
  Union<ScorerPtr, SumWithCoordsCombiner> b(std::move(boxed));
  const auto da = drain(a);
  EXPECT_EQ(da, drain(b));
  EXPECT_GT(da.size(), 9000u);
}

// The merged pair gives the union's documents with the union's very bits, whatever the
// lists' lengths, including a member the segment lacks; seeks and counts agree too.
TEST(TermPairUnion, EqualsTheUnionOfTheSamePair) {
  std::mt19937 rng(static_cast<uint32_t>(testing::test_seed()));
  for (int round = 0; round < 20; ++round) {
    const auto max_doc = static_cast<uint32_t>(200 + rng() % 20000);
    const auto common = static_cast<uint32_t>(1 + rng() % max_doc);
    const auto rare = static_cast<uint32_t>(1 + rng() % (max_doc / 8 + 1));
    testing::TermCorpus corpus(rng, max_doc, {common, rare});
    auto pair_of = [&](size_t a, size_t b) {
      auto term = [&](size_t t) {
        return t < 2 ? corpus.scorer(t) : TermScorer(SegmentPostings::empty(), corpus.norms(), corpus.bm25(0));
      };
      std::vector<TermScorer> members;
      members.push_back(term(a));
      members.push_back(term(b));
      return std::make_pair(TermPairUnion(term(a), term(b)), Union<TermScorer, SumWithCoordsCombiner>(std::move(members)));
    };
    for (auto [a, b] : {std::pair<size_t, size_t>{0, 1}, {1, 0}, {0, 2}, {2, 1}}) {
      auto [pair, reference] = pair_of(a, b);
      ASSERT_EQ(pair.size_hint(), reference.size_hint()) << "round " << round << " terms " << a << ", " << b;
      ASSERT_EQ(drain(pair), drain(reference)) << "round " << round << " terms " << a << ", " << b;
      EXPECT_EQ(pair.advance(), TERMINATED);  // and it stays there
      EXPECT_FALSE(pair.error().has_value());

      auto [seeking, seeking_reference] = pair_of(a, b);
      for (DocId cur = seeking.doc(); cur != TERMINATED;) {
        const DocId target = cur + (rng() % 4 == 0 ? rng() % 6000 : rng() % 30);
        cur = seeking.seek(target);
        ASSERT_EQ(cur, seeking_reference.seek(target)) << "round " << round << " target " << target;
        ASSERT_EQ(seeking.size_hint(), seeking_reference.size_hint()) << "round " << round << " target " << target;
        if (cur != TERMINATED) {
          ASSERT_EQ(seeking.score(), seeking_reference.score());
        }
      }
      auto [counted, counted_reference] = pair_of(a, b);
      EXPECT_EQ(counted.count_including_deleted(), counted_reference.count_including_deleted());
    }
  }
}

// Required words each searched in two fields: an intersection of pairs, whose members it
// orders by size hint, so that the order in which it adds their scores is the one the same
// intersection of general unions has, to the bit. Some words lie wholly inside the first
// window of 4,096 documents, where a union drops its members early.
TEST(TermPairUnion, IntersectionsOfPairsAddScoresAsIntersectionsOfUnions) {
  std::mt19937 rng(static_cast<uint32_t>(testing::test_seed()));
  for (int round = 0; round < 12; ++round) {
    constexpr uint32_t kMaxDoc = 30'000;
    constexpr size_t kWords = 4;
    std::vector<uint32_t> doc_freqs;
    std::vector<uint32_t> below;
    for (size_t w = 0; w < kWords; ++w) {
      const bool early = rng() % 2 == 0;
      const uint32_t limit = early ? 3'000 + static_cast<uint32_t>(rng() % 1'000) : kMaxDoc;
      for (int field = 0; field < 2; ++field) {
        below.push_back(limit);
        doc_freqs.push_back(limit / 4 + static_cast<uint32_t>(rng() % (limit / 2)));
      }
    }
    testing::TermCorpus corpus(rng, kMaxDoc, doc_freqs, IndexRecordOption::Freq, below);
    for (const std::vector<size_t>& words : std::vector<std::vector<size_t>>{{0, 1, 2}, {3, 1, 0}, {2, 3, 1}, {0, 1, 2, 3}, {3, 2, 1, 0}}) {
      std::vector<ScorerPtr> pairs;
      std::vector<ScorerPtr> unions;
      for (size_t w : words) {
        pairs.push_back(std::make_unique<TermPairUnion>(corpus.scorer(2 * w), corpus.scorer(2 * w + 1)));
        std::vector<TermScorer> members;
        members.push_back(corpus.scorer(2 * w));
        members.push_back(corpus.scorer(2 * w + 1));
        unions.push_back(std::make_unique<Union<TermScorer, SumWithCoordsCombiner>>(std::move(members)));
        ASSERT_EQ(pairs.back()->size_hint(), unions.back()->size_hint()) << "round " << round << " word " << w;
      }
      ScorerPtr by_pairs = intersect_scorers(std::move(pairs));
      ScorerPtr by_unions = intersect_scorers(std::move(unions));
      const auto expected = drain(*by_unions);
      ASSERT_FALSE(expected.empty()) << "round " << round;
      ASSERT_EQ(drain(*by_pairs), expected) << "round " << round << ", " << words.size() << " words";
    }
  }
}

}  // namespace
}  // namespace sevrik
