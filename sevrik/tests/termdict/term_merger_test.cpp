/*
 * Checks the merging of several sorted term streams into one sorted stream, in which a key shared
 * by several dictionaries comes out once. With each key the merger lists where it was found, as
 * pairs of input number and ordinal within that input. The tests build small dictionaries, open a
 * stream on each, hand the streams over and compare what advance() yields.
 */
#include "termdict/term_merger.h"

#include <gtest/gtest.h>

#include "termdict_test_util.h"

namespace sevrik {
namespace {

using testing::open_dict;
using testing::section;
using testing::str;
using testing::ti;

// Gives key i the one-byte postings range starting at base + i, so a term info shows which
// dictionary it came from. With base 200, "banana" at ordinal 1 gets 201 to 202.
TermDictionary dict_of(const std::vector<std::string>& keys, uint64_t base) {
  std::vector<std::pair<std::string, TermInfo>> terms;
  for (size_t i = 0; i < keys.size(); ++i) terms.emplace_back(keys[i], ti(1, base + i, base + i + 1));
  return open_dict(section(terms));
}

TEST(TermMergerTest, ThreeDictionariesWithOverlappingKeys) {
  const TermDictionary d0 = dict_of({"apple", "banana", "cherry"}, 0);
  const TermDictionary d1 = dict_of({"banana", "date"}, 100);
  const TermDictionary d2 = dict_of({"apple", "banana", "egg", "fig"}, 200);
  std::vector<TermStreamer> streamers;
  streamers.push_back(*d0.stream().into_stream());
  streamers.push_back(*d1.stream().into_stream());
  streamers.push_back(*d2.stream().into_stream());
  TermMerger merger(std::move(streamers));
  using P = TermMerger::SegmentTermOrd;
  std::vector<std::pair<std::string, std::vector<P>>> got;
  while (merger.advance()) got.emplace_back(str(merger.key()), std::vector<P>(merger.term_ords().begin(), merger.term_ords().end()));
  EXPECT_FALSE(merger.error());
  // "banana" is ordinal 1 in the first input, 0 in the second and 1 in the third, giving {0, 1},
  // {1, 0}, {2, 1}. The pairs are expected in rising input order.
  const std::vector<std::pair<std::string, std::vector<P>>> want = {
      {"apple", {{0, 0}, {2, 0}}},
      {"banana", {{0, 1}, {1, 0}, {2, 1}}},
      {"cherry", {{0, 2}}},
      {"date", {{1, 1}}},
      {"egg", {{2, 2}}},
      {"fig", {{2, 3}}},
  };
  EXPECT_EQ(got, want);
  // Term infos come from each segment's own store.
  EXPECT_EQ(*merger.store(1).get(0), ti(1, 100, 101));
  EXPECT_EQ(*d2.term_info_from_ord(1), ti(1, 201, 202));
  // Asking again after the end stays false.
  EXPECT_FALSE(merger.advance());
}

TEST(TermMergerTest, NoInputsAndEmptyInputs) {
  TermMerger none({});
  EXPECT_FALSE(none.advance());
  const TermDictionary empty = TermDictionary::empty();
  const TermDictionary one = dict_of({"x"}, 0);
  std::vector<TermStreamer> streamers;
  streamers.push_back(*empty.stream().into_stream());
  streamers.push_back(*one.stream().into_stream());
  TermMerger m(std::move(streamers));
  ASSERT_TRUE(m.advance());
  EXPECT_EQ(str(m.key()), "x");
  ASSERT_EQ(m.term_ords().size(), 1u);
  // The empty dictionary still takes up number 0, so "x" is reported for input 1. Numbers follow
  // the place in the vector, not the count of inputs that have terms.
  EXPECT_EQ(m.term_ords()[0].segment_ord, 1u);
  EXPECT_FALSE(m.advance());
}

}  // namespace
}  // namespace sevrik
