// Document sets and scorers: the bitset document set, the default bodies of fill_buffer,
// count and seek, the constant and empty scorers, and the downcast to the term scorer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <array>
#include <random>
#include <set>
#include <vector>

#include "list_scorer.h"
#include "query/bitset/bit_set_doc_set.h"
#include "query/boost_query.h"
#include "query/const_scorer.h"
#include "query/empty_scorer.h"
#include "query/term_scorer.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

using testing::ListScorer;

// Members lie below max_value, as 299 does in a set of 300; max_value itself is outside the range.
BitSet bits_of(uint32_t max_value, const std::vector<uint32_t>& members) {
  BitSet set = BitSet::with_max_value(max_value);
  for (uint32_t m : members) set.insert(m);
  return set;
}

// Reads doc() before the first advance(), because a document set already stands on its first
// document. A set that was moved earlier therefore gives its current document and the rest, and is
// left at TERMINATED.
std::vector<DocId> drain(DocSet& set) {
  std::vector<DocId> out;
  for (DocId d = set.doc(); d != TERMINATED; d = set.advance()) out.push_back(d);
  return out;
}

// Starts with 0 to max_doc - 1 alive and clears the deleted ids, so an empty list leaves the whole
// range alive.
AliveBitSet alive_except(uint32_t max_doc, const std::vector<uint32_t>& deleted) {
  BitSet alive = BitSet::with_max_value_and_full(max_doc);
  for (uint32_t d : deleted) alive.remove(d);
  return AliveBitSet::from_bit_set(alive);
}

TEST(BitSetDocSet, WalksSeeksAndStaysTerminated) {
  {
    // In blocks of 64 values the members fall in blocks 0, 1 and 3, so the walk meets a member on
    // a block edge (64) and has to skip the empty block 2.
    BitSetDocSet set(bits_of(256, {3, 64, 200}));
    EXPECT_EQ(set.doc(), 3u);
    EXPECT_EQ(set.size_hint(), 3u);
    EXPECT_EQ(set.advance(), 64u);
    EXPECT_EQ(set.advance(), 200u);
    EXPECT_EQ(set.advance(), TERMINATED);
    // A second advance past the end must give TERMINATED again and not wrap round or move.
    EXPECT_EQ(set.advance(), TERMINATED);
    EXPECT_EQ(set.doc(), TERMINATED);
  }
  {
    BitSetDocSet set(bits_of(256, {3, 64, 200}));
    EXPECT_EQ(set.seek(3), 3u) << "a target at the current document does not move";
    // 65 lies just past the member 64, so the seek has to leave 64 out although both share a
    // block.
    EXPECT_EQ(set.seek(65), 200u);
    // 256 equals max_value, one past the largest value the set can hold, so the seek has to end
    // the set.
    EXPECT_EQ(set.seek(256), TERMINATED);
    EXPECT_EQ(set.advance(), TERMINATED);
  }
  {
    // Targets in the current word walk forward with advance.
    BitSetDocSet set(bits_of(256, {1, 5, 9, 70}));
    // From 1 the walk passes 5, which is below 6, and stops at 9.
    EXPECT_EQ(set.seek(6), 9u);
    EXPECT_EQ(set.seek(9), 9u);
    // Nothing from 10 up is left in the first 64 values, so the seek has to go on to a later block
    // to find 70.
    EXPECT_EQ(set.seek(10), 70u);
    EXPECT_EQ(set.seek(TERMINATED), TERMINATED);
  }
}

TEST(BitSetDocSet, EmptySetsAreTerminatedFromTheStart) {
  // 0 gives a set with no possible member, 1 the smallest range that could hold one, and 100 a
  // range longer than 64 values.
  for (uint32_t max_value : {0u, 1u, 100u}) {
    SCOPED_TRACE(max_value);
    BitSetDocSet set(BitSet::with_max_value(max_value));
    EXPECT_EQ(set.doc(), TERMINATED);
    EXPECT_EQ(set.size_hint(), 0u);
    std::array<DocId, kDocBufferLen> buffer{};
    EXPECT_EQ(set.fill_buffer(buffer), 0u);
    EXPECT_EQ(set.advance(), TERMINATED);
    // The target is below the current position, TERMINATED; an exhausted set stays exhausted and
    // does not rewind.
    EXPECT_EQ(set.seek(0), TERMINATED);
  }
}

// Random sets walked with a random mix of advance and seek, against std::set.
TEST(BitSetDocSet, AgreesWithAnOrderedSetUnderRandomMoves) {
  std::mt19937_64 rng(sevrik::testing::test_seed());
  for (int round = 0; round < 200; ++round) {
    const uint32_t max_value = static_cast<uint32_t>(rng() % 1000);
    // Used as a divisor: each value becomes a member with a chance of about 1 in density. At 1 the
    // remainder is 0 for every value and the set is full; at 50 about 2 in 100 values are members.
    const uint32_t density = 1 + static_cast<uint32_t>(rng() % 50);
    std::set<uint32_t> reference;
    BitSet bits = BitSet::with_max_value(max_value);
    for (uint32_t v = 0; v < max_value; ++v) {
      if (rng() % density == 0) {
        reference.insert(v);
        bits.insert(v);
      }
    }
    BitSetDocSet set(std::move(bits));
    auto it = reference.begin();
    // Captures the iterator by reference, so each call follows its latest position. The end of the
    // reference maps to TERMINATED, which lets both sides be compared without a special case.
    auto expected = [&] { return it == reference.end() ? TERMINATED : *it; };
    ASSERT_EQ(set.doc(), expected());
    // Each ASSERT_EQ leaves the test on a mismatch, so while the set has a document the iterator
    // is not at the end and ++it is valid.
    while (set.doc() != TERMINATED) {
      if (rng() % 2 == 0) {
        ++it;
        ASSERT_EQ(set.advance(), expected());
      } else {
        // The step is 0 to 199, so a target is never behind the current document. A step of 0
        // checks that seek stays in place, and a large one can pass max_value and must terminate
        // the set.
        const DocId target = set.doc() + static_cast<DocId>(rng() % 200);
        it = reference.lower_bound(target);
        ASSERT_EQ(set.seek(target), expected()) << "seek " << target << " below " << max_value;
      }
    }
  }
}

// fill_buffer over 128, 64 and 65 remaining documents, for the default body run through
// the interface (ListScorer) and the concrete ones (bitset, constant scorer).
TEST(DocSetDefaults, FillBufferHandsOverBlocksOf64) {
  // The ids are multiples of 3 from 0 to 381, so an index written by mistake in place of a
  // document id shows up, and they fit the bitsets of 400 below.
  std::vector<DocId> docs128;
  for (DocId d = 0; d < 128; ++d) docs128.push_back(d * 3);
  std::array<DocId, kDocBufferLen> buffer{};

  // Expects a fresh set of these 128 documents and uses it up. The buffer is shared between the
  // calls, so its contents carry over from one check to the next.
  auto check_128 = [&](DocSet& set) {
    EXPECT_EQ(set.fill_buffer(buffer), 64u);
    EXPECT_EQ(buffer[0], 0u);
    EXPECT_EQ(buffer[63], 63u * 3);
    // After the first block the set stands on the 65th document, 64 * 3 = 192, which has not been
    // handed over yet; the next call starts with it.
    EXPECT_EQ(set.doc(), 64u * 3);
    EXPECT_EQ(set.fill_buffer(buffer), 64u);
    EXPECT_EQ(buffer[63], 127u * 3);
    EXPECT_EQ(set.doc(), TERMINATED);
    // 7 is not a multiple of 3, so no document id could be mistaken for it if the next call wrote
    // to the buffer.
    buffer.fill(7);
    EXPECT_EQ(set.fill_buffer(buffer), 0u);
    EXPECT_EQ(buffer[0], 7u) << "an exhausted set writes nothing";
  };
  {
    ListScorer set = ListScorer::of_docs(docs128);
    check_128(static_cast<DocSet&>(set));
  }
  {
    BitSetDocSet set(bits_of(400, docs128));
    check_128(set);
  }
  {
    ConstScorer<BitSetDocSet> set(BitSetDocSet(bits_of(400, docs128)), 2.0f);
    check_128(set);
  }
  {
    // One document more than a block: the call must stop when the buffer is full and leave the
    // last document unread.
    std::vector<DocId> docs65(docs128.begin(), docs128.begin() + 65);
    ListScorer set = ListScorer::of_docs(docs65);
    EXPECT_EQ(set.fill_buffer(buffer), 64u);
    EXPECT_EQ(set.doc(), 64u * 3) << "the 65th document is current";
  }
}

TEST(DocSetDefaults, CountsWithAndWithoutDeletes) {
  const AliveBitSet alive = alive_except(10, {1, 3});
  {
    ListScorer set = ListScorer::of_docs({0, 1, 2, 3});
    // 1 and 3 are deleted, which leaves 0 and 2. Counting walks the set to its end, so the same
    // set then counts 0.
    EXPECT_EQ(set.count(alive), 2u);
    EXPECT_EQ(set.count(alive), 0u) << "exhausted";
  }
  {
    ListScorer set = ListScorer::of_docs({0, 1, 2, 3});
    EXPECT_EQ(set.count_including_deleted(), 4u);
    EXPECT_EQ(set.count_including_deleted(), 0u) << "exhausted";
  }
  {
    ConstScorer<BitSetDocSet> set(BitSetDocSet(bits_of(10, {0, 1, 2, 3, 7})), 1.0f);
    // Moves from 0 to 1, so document 0, though alive, must drop out of the count.
    set.advance();
    EXPECT_EQ(set.count(alive), 2u) << "counted from the current document: 2 and 7 are alive";
  }
  {
    BitSetDocSet set(bits_of(10, {0, 1, 2, 3}));
    EXPECT_EQ(set.count_including_deleted(), 4u);
  }
}

TEST(DocSetDefaults, SeekWalksToTheFirstDocumentAtOrAfterTheTarget) {
  ListScorer set = ListScorer::of_docs({2, 4, 9});
  // The calls go through the base reference, so they take the path of a caller that knows nothing
  // but DocSet.
  DocSet& through_interface = set;
  // The set already stands on 2, which is past the target 1, so it does not move.
  EXPECT_EQ(through_interface.seek(1), 2u);
  EXPECT_EQ(through_interface.seek(5), 9u);
  EXPECT_EQ(through_interface.seek(9), 9u);
  EXPECT_EQ(through_interface.seek(TERMINATED), TERMINATED);
}

TEST(ConstScorer, ForwardsMovementAndScoresTheConstant) {
  ScorerPtr scorer = std::make_unique<ConstScorer<BitSetDocSet>>(BitSetDocSet(bits_of(300, {5, 150, 299})), 0.5f);
  EXPECT_EQ(scorer->doc(), 5u);
  EXPECT_EQ(scorer->score(), 0.5f);
  EXPECT_EQ(scorer->size_hint(), 3u);
  EXPECT_EQ(scorer->seek(6), 150u);
  EXPECT_EQ(scorer->score(), 0.5f);
  // The scorer was left on 150 by the seek, so 5 does not come out again.
  EXPECT_EQ(drain(*scorer), (std::vector<DocId>{150, 299}));
}

// A scorer wrapped for a constant or boosted score keeps reporting the damage its inner
// scorer met, so a search over it fails instead of returning a shortened list.
TEST(WrappingScorers, ReportTheDamageTheirInnerScorerMet) {
  // The lambdas below capture this by reference, so it has to outlive the cases that call them.
  const SevrikError damage(DataCorruption::comment_only("postings end early"));
  struct Case {
    const char* name;
    // A factory and not a finished scorer: a vector copies its elements out of an initializer
    // list, and a ScorerPtr cannot be copied.
    std::function<ScorerPtr()> make;
    bool damaged;
  };
  const std::vector<Case> cases = {
      {"const over damaged", [&] { return std::make_unique<ConstScorer<EmptyScorer>>(EmptyScorer(damage), 1.0f); }, true},
      {"boost over damaged", [&] { return std::make_unique<BoostScorer<EmptyScorer>>(EmptyScorer(damage), 2.0f); }, true},
      {"boost over const over damaged",
       [&] {
         // Two wrappers deep, so the error has to be passed on by both of them.
         return std::make_unique<BoostScorer<ConstScorer<EmptyScorer>>>(
             ConstScorer<EmptyScorer>(EmptyScorer(damage), 1.0f), 2.0f);
       },
       true},
      {"const over intact", [] { return std::make_unique<ConstScorer<EmptyScorer>>(EmptyScorer(), 1.0f); }, false},
      {"const over a bitset", [] { return std::make_unique<ConstScorer<BitSetDocSet>>(BitSetDocSet(bits_of(10, {4})), 1.0f); },
       false},
  };
  for (const Case& c : cases) {
    ScorerPtr scorer = c.make();
    // The scorer is walked to its end before the error is read, the order in which a search would
    // meet the damage.
    drain(*scorer);
    const auto error = scorer->error();
    ASSERT_EQ(error.has_value(), c.damaged) << c.name;
    if (error) {
      EXPECT_EQ(error->to_string(), damage.to_string()) << c.name;
    }
  }
}

TEST(EmptyScorer, HasNoDocuments) {
  EmptyScorer scorer;
  std::array<DocId, kDocBufferLen> buffer{};
  EXPECT_EQ(scorer.doc(), TERMINATED);
  EXPECT_EQ(scorer.advance(), TERMINATED);
  EXPECT_EQ(scorer.seek(4), TERMINATED);
  EXPECT_EQ(scorer.score(), 0.0f);
  EXPECT_EQ(scorer.size_hint(), 0u);
  EXPECT_EQ(scorer.fill_buffer(buffer), 0u);
  // All four documents are alive here, so the 0 comes from the scorer and not from deletes.
  EXPECT_EQ(scorer.count(alive_except(4, {})), 0u);
  EXPECT_EQ(scorer.count_including_deleted(), 0u);
}

TEST(Downcast, RecognisesOnlyTheTermScorer) {
  ScorerPtr term = std::make_unique<TermScorer>(SegmentPostings::empty(), FieldNormReader::constant(10, 1),
                                                Bm25Weight::for_one_term(1, 10, 1.0f));
  auto as_term = downcast<TermScorer>(std::move(term));
  // The result holds the term scorer at index 0, or the scorer that was passed in at index 1. The
  // index is asserted first because std::get throws when asked for the other alternative.
  ASSERT_EQ(as_term.index(), 0u);
  EXPECT_NE(std::get<0>(as_term), nullptr);

  // The raw pointer is kept for the identity check alone. Ownership goes to the ScorerPtr and then
  // to the result, so it must not be deleted here.
  auto* raw = new ConstScorer<BitSetDocSet>(BitSetDocSet(bits_of(10, {4})), 1.0f);
  auto other = downcast<TermScorer>(ScorerPtr(raw));
  ASSERT_EQ(other.index(), 1u);
  EXPECT_EQ(std::get<1>(other).get(), raw) << "the same scorer, unchanged";
  EXPECT_EQ(std::get<1>(other)->doc(), 4u);
}

}  // namespace
}  // namespace sevrik
