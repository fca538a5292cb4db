// Intersection (leapfrog, members ordered by size hint, the term-scorer kind) and
// exclusion.
#include "query/intersection.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "list_scorer.h"
#include "query/empty_scorer.h"
#include "query/exclude.h"
#include "term_corpus.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

using testing::ListScorer;

// Checks combined document sets built from hand-written lists, corpus postings and random lists
// against documents, scores and hints worked out separately. `list` and `docs` make the members,
// `vec` gathers them, and `intersect_scorers`, `Intersection::build` or `Exclude` consumes them. A
// combined set already stands on its first match once built, so `drain` reads `doc()` before it
// advances. Draining uses the set up, so scores are read first.
ScorerPtr list(std::vector<std::pair<DocId, float>> docs) { return std::make_unique<ListScorer>(std::move(docs)); }
ScorerPtr docs(const std::vector<DocId>& ids) { return std::make_unique<ListScorer>(ListScorer::of_docs(ids)); }

// Members may be move-only pointers, such as those from `make_unique`, which a braced vector
// initializer would have to copy. The fold moves them in one by one, in argument order, converting
// a `TermScorer` pointer to `ScorerPtr` on the way.
template <class... Ms>
std::vector<ScorerPtr> vec(Ms... ms) {
  std::vector<ScorerPtr> v;
  (v.push_back(std::move(ms)), ...);
  return v;
}

std::vector<DocId> drain(DocSet& s) {
  std::vector<DocId> out;
  for (DocId d = s.doc(); d != TERMINATED; d = s.advance()) out.push_back(d);
  return out;
}

TEST(IntersectScorers, NoneOneOrNoCommonDocument) {
  EXPECT_NE(dynamic_cast<EmptyScorer*>(intersect_scorers({}).get()), nullptr);
  ScorerPtr only = docs({4});
  Scorer* raw = only.get();
  EXPECT_EQ(intersect_scorers(vec(std::move(only))).get(), raw);
  EXPECT_NE(dynamic_cast<EmptyScorer*>(intersect_scorers(vec(docs({2, 4}), docs({3, 5}))).get()), nullptr);
}

TEST(IntersectScorers, LeapfrogsAndSumsTheMembers) {
  ScorerPtr s = intersect_scorers(vec(list({{1, 1.0f}, {5, 0.5f}, {9, 1.0f}}), list({{5, 0.25f}, {9, 1.0f}, {12, 1.0f}})));
  EXPECT_EQ(s->doc(), 5u);
  // 0.5 + 0.25 is exact in binary, so plain equality holds.
  EXPECT_EQ(s->score(), 0.75f);
  EXPECT_EQ(s->advance(), 9u);
  EXPECT_EQ(s->advance(), TERMINATED);

  ScorerPtr t = intersect_scorers(vec(docs({1, 5, 9}), docs({5, 9, 12})));
  EXPECT_EQ(t->seek(10), TERMINATED);
}

TEST(IntersectScorers, OrdersMembersBySizeHintStably) {
  // Hints 10, 3, 7 (and a second 7, which stays after the first).
  ScorerPtr s = intersect_scorers(
      vec(list({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}),
          list({{1, 2}, {3, 2}, {5, 2}}), list({{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}}),
          list({{1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}})));
  auto* x = dynamic_cast<Intersection<ScorerPtr, ScorerPtr>*>(s.get());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->left()->size_hint(), 3u);
  // Both lists of 7 have the same hint, so the score tells them apart: 4 marks the one passed
  // first.
  EXPECT_EQ(x->right()->score(), 4.0f);
  ASSERT_EQ(x->others().size(), 2u);
  EXPECT_EQ(x->others()[0]->score(), 8.0f);
  EXPECT_EQ(x->others()[1]->size_hint(), 10u);
  EXPECT_EQ(x->doc(), 1u);
  EXPECT_EQ(x->size_hint(), 3u);
  // The pair is summed first, then the rest starting from -0.0f, which leaves what is added to it
  // unchanged: 6 + 9 = 15.
  EXPECT_EQ(x->score(), (2.0f + 4.0f) + (-0.0f + 8.0f + 1.0f));
  EXPECT_EQ(drain(*x), (std::vector<DocId>{1, 3, 5}));
}

TEST(IntersectScorers, HoldsTwoRarestTermScorersDirectly) {
  std::mt19937 rng(7);
  testing::TermCorpus corpus(rng, 30000, {4000, 900, 12000});
  std::vector<std::set<DocId>> sets;
  for (const auto& t : corpus.terms()) {
    sets.emplace_back();
    for (const auto& p : t.postings) sets.back().insert(p.doc);
  }
  ScorerPtr s = intersect_scorers(vec(std::make_unique<TermScorer>(corpus.scorer(0)),
                                      std::make_unique<TermScorer>(corpus.scorer(1)),
                                      std::make_unique<TermScorer>(corpus.scorer(2))));
  auto* x = dynamic_cast<Intersection<TermScorer, ScorerPtr>*>(s.get());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->left().size_hint(), 900u);
  std::vector<DocId> expected;
  for (DocId d : sets[1]) {
    if (sets[0].count(d) && sets[2].count(d)) expected.push_back(d);
  }
  ASSERT_FALSE(expected.empty());
  // Scores against the members' own scores on the document.
  TermScorer a = corpus.scorer(0), b = corpus.scorer(1), c = corpus.scorer(2);
  b.seek(x->doc());
  a.seek(x->doc());
  c.seek(x->doc());
  // Float addition is not associative, so the expected sum follows the intersection's order,
  // rarest first: 900 documents, then 4000, then 12000.
  EXPECT_EQ(x->score(), (b.score() + a.score()) + (-0.0f + c.score()));
  EXPECT_EQ(drain(*x), expected);
}

// Random members: advance and seek against set intersection.
TEST(Intersection, RandomMembersMatchTheSetIntersection) {
  std::mt19937 rng(static_cast<uint32_t>(testing::test_seed()));
  for (int round = 0; round < 300; ++round) {
    const uint32_t max_doc = 1 + rng() % 3000;
    const size_t n = 2 + rng() % 4;
    std::vector<std::vector<DocId>> lists(n);
    // `hits[d]` counts the lists holding d, so d is in the intersection exactly when `hits[d] ==
    // n`.
    std::vector<int> hits(max_doc, 0);
    for (auto& l : lists) {
      // 1 keeps every document, 4 about one in four. A list may come out empty, and then no
      // document is expected.
      const uint32_t density = 1 + rng() % 4;
      for (DocId d = 0; d < max_doc; ++d) {
        if (rng() % density == 0) {
          l.push_back(d);
          ++hits[d];
        }
      }
    }
    std::vector<ScorerPtr> m;
    for (auto& l : lists) m.push_back(docs(l));
    ScorerPtr s = intersect_scorers(std::move(m));
    DocId expected_first = 0;
    while (expected_first < max_doc && hits[expected_first] != static_cast<int>(n)) ++expected_first;
    ASSERT_EQ(s->doc(), expected_first < max_doc ? expected_first : TERMINATED) << round;
    for (DocId cur = s->doc(); cur != TERMINATED;) {
      const DocId target = cur + 1 + (rng() % 2 ? rng() % 50 : 0);
      // Clamping keeps the scan inside `hits` when the target lies past the last document; `want`
      // is then `max_doc`, which stands for TERMINATED.
      DocId want = std::min(target, max_doc);
      while (want < max_doc && hits[want] != static_cast<int>(n)) ++want;
      // A step to the next document goes through either `seek` or `advance`, and both must give
      // the same answer; longer jumps use only `seek`.
      cur = rng() % 2 ? s->seek(target) : (target == cur + 1 ? s->advance() : s->seek(target));
      ASSERT_EQ(cur, want < max_doc ? want : TERMINATED) << "round " << round << " target " << target;
    }
  }
}

TEST(Intersection, BuildFromOneKindNeedsTwoSets) {
  std::vector<ScorerPtr> two = vec(docs({1, 3, 5}), docs({3, 4, 5}));
  auto x = Intersection<ScorerPtr>::build(std::move(two));
  EXPECT_EQ(drain(x), (std::vector<DocId>{3, 5}));
  // Where `intersect_scorers` gives an `EmptyScorer`, `build` still returns an intersection,
  // standing at TERMINATED from the start.
  auto none = Intersection<ScorerPtr>::build(vec(docs({1}), docs({2})));
  EXPECT_EQ(none.doc(), TERMINATED);
  EXPECT_DEATH(Intersection<ScorerPtr>::build(vec(docs({1}))), "assertion failed: num_docsets >= 2");
}

TEST(Exclude, LeavesOutTheExcludedDocuments) {
  Exclude e(docs({1, 2, 3, 4}), docs({2, 3}));
  EXPECT_EQ(e.doc(), 1u);
  EXPECT_EQ(e.advance(), 4u);
  EXPECT_EQ(e.advance(), TERMINATED);

  Exclude s(docs({1, 2, 3, 4}), docs({2, 3}));
  EXPECT_EQ(s.seek(2), 4u);

  Exclude by_nothing(list({{1, 0.5f}, {7, 2.0f}}), std::make_unique<EmptyScorer>());
  EXPECT_EQ(by_nothing.score(), 0.5f);
  EXPECT_EQ(drain(by_nothing), (std::vector<DocId>{1, 7}));

  // The excluded list has nothing at or after 5, and running out of exclusions must not end the
  // set.
  Exclude past(docs({5}), docs({1}));
  EXPECT_EQ(drain(past), (std::vector<DocId>{5}));

  Exclude all(docs({1, 2}), docs({0, 1, 2, 3}));
  EXPECT_EQ(all.doc(), TERMINATED);
  // The hint counts the underlying documents, 3, though only 1 and 3 remain: an upper bound, not a
  // count.
  EXPECT_EQ(Exclude(docs({1, 2, 3}), docs({2})).size_hint(), 3u);
}

}  // namespace
}  // namespace sevrik
