// Damaged postings and positions: byte flips and truncations of the sections, and wrong
// document frequencies, read through every reader. Each must end in an error or in a
// clean walk — never a read outside the bytes (this suite runs under AddressSanitizer) or
// a walk that does not end.
#include <gtest/gtest.h>

#include <random>

#include "postings_fixture.h"

namespace sevrik {
namespace {

using testing::FieldSections;
using testing::Posting;
using testing::random_postings;
using testing::TermPostings;
using testing::write_field;

constexpr uint32_t kMaxDoc = 5000;

struct Walk {
  bool error = false;
  std::vector<DocId> docs;
};

// Reads one list every way a scorer or a merge does.
Walk exercise(std::span<const uint8_t> postings, std::span<const uint8_t> positions, uint32_t doc_freq,
              IndexRecordOption mode, std::mt19937& rng) {
  Walk walk;
  auto block = BlockSegmentPostings::open(doc_freq, FileSlice::from_bytes({postings.begin(), postings.end()}), mode,
                                          mode);
  if (!block) return {true, {}};
  std::optional<PositionReader> reader;
  if (has_positions(mode)) {
    auto r = PositionReader::open(FileSlice::from_bytes({positions.begin(), positions.end()}));
    if (!r) return {true, {}};
    reader = std::move(*r);
  }
  const size_t cap = size_t{doc_freq} + 300;

  // Block at a time, with block-max scores.
  const FieldNormReader norms = FieldNormReader::constant(kMaxDoc, 3);
  const Bm25Weight weight = Bm25Weight::for_one_term_unexplained(1, kMaxDoc, 4.0f);
  BlockSegmentPostings blocks = *block;
  for (size_t steps = 0; blocks.block_len() > 0; ++steps) {
    EXPECT_LT(steps, cap) << "the block walk does not end";
    if (steps >= cap) return walk;
    blocks.block_max_score(norms, weight);
    blocks.advance();
  }
  walk.error |= blocks.error().has_value();

  // Document at a time, with frequencies and positions.
  SegmentPostings cursor(BlockSegmentPostings(*block), reader);
  std::vector<uint32_t> pos;
  for (size_t steps = 0; cursor.doc() != TERMINATED; ++steps) {
    EXPECT_LT(steps, cap) << "the document walk does not end";
    if (steps >= cap) return walk;
    walk.docs.push_back(cursor.doc());
    cursor.term_freq();
    cursor.positions(pos);
    cursor.advance();
  }
  walk.error |= cursor.error().has_value();

  // Seeks and counts.
  SegmentPostings seeker(BlockSegmentPostings(*block), reader);
  DocId target = 0;
  for (size_t steps = 0; seeker.doc() != TERMINATED && steps < cap; ++steps) {
    target += 1 + rng() % 200;
    seeker.seek(target);
    seeker.positions(pos);
  }
  BitSet alive = BitSet::with_max_value(kMaxDoc);
  for (uint32_t d = 0; d < kMaxDoc; d += 2) alive.insert(d);
  SegmentPostings(BlockSegmentPostings(*block)).doc_freq_given_deletes(AliveBitSet::from_bit_set(alive));
  return walk;
}

struct Fixture {
  IndexRecordOption mode;
  FieldSections sections;
  std::vector<TermPostings> terms;
  std::vector<TermInfo> infos;
};

Fixture make_fixture(IndexRecordOption mode, uint32_t seed) {
  Fixture f{mode, {}, {}, {}};
  std::mt19937 rng(seed);
  size_t i = 0;
  for (uint32_t df : {1u, 3u, 127u, 128u, 129u, 300u, 700u}) {
    f.terms.push_back({"t" + std::to_string(100 + i++), random_postings(rng, df, kMaxDoc, has_positions(mode)), true});
    if (!has_freq(mode)) {
      for (Posting& p : f.terms.back().postings) p.term_freq = 0;
    }
  }
  write_field(f.sections, mode, f.terms);
  auto dict = TermDictionary::open(FileSlice::from_bytes(f.sections.terms.bytes()));
  EXPECT_TRUE(dict.has_value());
  for (const TermPostings& t : f.terms) f.infos.push_back(**dict->get(t.term));
  return f;
}

std::span<const uint8_t> range(const std::vector<uint8_t>& section, const ByteRange& r) {
  // A range beyond a truncated section is cut to what is left.
  const size_t start = std::min<size_t>(r.start, section.size());
  const size_t end = std::min<size_t>(r.end, section.size());
  return std::span<const uint8_t>(section).subspan(start, end - start);
}

std::vector<DocId> doc_ids(const TermPostings& t) {
  std::vector<DocId> out;
  for (const Posting& p : t.postings) out.push_back(p.doc);
  return out;
}

constexpr IndexRecordOption kModes[] = {IndexRecordOption::Basic, IndexRecordOption::Freq,
                                        IndexRecordOption::Position};

TEST(PostingsCorruption, IntactListsReadWhole) {
  std::mt19937 rng(1);
  for (IndexRecordOption mode : kModes) {
    const Fixture f = make_fixture(mode, 10);
    const auto body = f.sections.postings_body();
    for (size_t t = 0; t < f.terms.size(); ++t) {
      const Walk w = exercise(range(body, f.infos[t].postings_range),
                              range(f.sections.positions.bytes(), f.infos[t].positions_range), f.infos[t].doc_freq,
                              mode, rng);
      EXPECT_FALSE(w.error);
      EXPECT_EQ(w.docs, doc_ids(f.terms[t]));
    }
  }
}

TEST(PostingsCorruption, FlippedBytesInEveryList) {
  std::mt19937 rng(2);
  for (IndexRecordOption mode : kModes) {
    const Fixture f = make_fixture(mode, 20);
    for (size_t t = 0; t < f.terms.size(); ++t) {
      SCOPED_TRACE("mode " + std::to_string(int(mode)) + " term " + f.terms[t].term);
      const auto body = f.sections.postings_body();
      const auto list = range(body, f.infos[t].postings_range);
      const auto pos = range(f.sections.positions.bytes(), f.infos[t].positions_range);
      // Every byte of the postings list; the skip data and first block three ways.
      for (size_t i = 0; i < list.size(); ++i) {
        const std::vector<uint8_t> flips =
            i < 64 ? std::vector<uint8_t>{0x01, 0x80, 0xFF} : std::vector<uint8_t>{static_cast<uint8_t>(1 + rng() % 255)};
        for (uint8_t x : flips) {
          std::vector<uint8_t> damaged(list.begin(), list.end());
          damaged[i] ^= x;
          exercise(damaged, pos, f.infos[t].doc_freq, mode, rng);
        }
      }
      // The positions list: its count and widths, and a sample of its blocks and tail.
      for (size_t k = 0; k < std::min<size_t>(pos.size(), 256); ++k) {
        const size_t i = k < 64 || pos.size() <= 256 ? k : rng() % pos.size();
        std::vector<uint8_t> damaged(pos.begin(), pos.end());
        damaged[i] ^= static_cast<uint8_t>(1 + rng() % 255);
        exercise(list, damaged, f.infos[t].doc_freq, mode, rng);
      }
    }
  }
}

TEST(PostingsCorruption, TruncatedListsGiveErrors) {
  std::mt19937 rng(3);
  for (IndexRecordOption mode : kModes) {
    const Fixture f = make_fixture(mode, 30);
    for (size_t t = 0; t < f.terms.size(); ++t) {
      SCOPED_TRACE("mode " + std::to_string(int(mode)) + " term " + f.terms[t].term);
      const auto body = f.sections.postings_body();
      const auto list = range(body, f.infos[t].postings_range);
      const auto pos = range(f.sections.positions.bytes(), f.infos[t].positions_range);
      const auto expected = doc_ids(f.terms[t]);
      // Every cut of the skip data and first bytes, a sample of the others.
      for (size_t len = 0; len < list.size(); len += len < 96 ? 1 : 1 + rng() % 16) {
        const Walk w = exercise(list.first(len), pos, f.infos[t].doc_freq, mode, rng);
        // Only the tail's frequencies can go unnoticed: a tail without them is how a term
        // written without frequencies looks. The documents are then still the right ones.
        if (!w.error) {
          EXPECT_EQ(w.docs, expected) << "cut at " << len;
          EXPECT_GT(len, 0u);
        }
      }
      if (!has_positions(mode)) continue;
      for (size_t len = 0; len < pos.size(); len += len < 96 ? 1 : 1 + rng() % 16) {
        const Walk w = exercise(list, pos.first(len), f.infos[t].doc_freq, mode, rng);
        EXPECT_TRUE(w.error) << "positions cut at " << len;
      }
    }
  }
}

TEST(PostingsCorruption, WrongDocumentFrequencies) {
  std::mt19937 rng(4);
  for (IndexRecordOption mode : kModes) {
    const Fixture f = make_fixture(mode, 40);
    const auto body = f.sections.postings_body();
    for (size_t t = 0; t < f.terms.size(); ++t) {
      const uint32_t df = f.infos[t].doc_freq;
      for (uint32_t wrong : {0u, df - 1, df + 1, df + 128, 2 * df, 127u, 128u, TERMINATED, UINT32_MAX}) {
        if (wrong == df) continue;
        exercise(range(body, f.infos[t].postings_range), range(f.sections.positions.bytes(), f.infos[t].positions_range),
                 wrong, mode, rng);
      }
    }
  }
}

// A term frequency of 0 where frequencies are kept: every document of a list holds its term
// at least once, so it is damage wherever frequencies are read. The serializer writes it as a
// 0 in a tail and, stored minus one, as 2^32 − 1 in a packed block of width 32, which once
// wrapped back to 0 when it was read. Without frequencies asked for, the list reads whole.
TEST(PostingsCorruption, TermFrequenciesOf0AreErrors) {
  struct Case {
    const char* what;
    uint32_t doc_freq;
    uint32_t zero_at;  // the document (every one from 0 on) counted 0 times
  };
  const Case cases[] = {
      {"in a list's only tail", 3, 1},
      {"in the tail after a block", 130, 129},
      {"in a list's only block", 128, 5},
      {"in a later block", 300, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TermPostings term{"t", {}, true};
    for (DocId d = 0; d < c.doc_freq; ++d) term.postings.push_back({d, d == c.zero_at ? 0u : 1 + d % 3, {}});
    FieldSections sections;
    write_field(sections, IndexRecordOption::Freq, {term});
    auto dict = TermDictionary::open(FileSlice::from_bytes(sections.terms.bytes()));
    ASSERT_TRUE(dict.has_value());
    const TermInfo info = **dict->get("t");
    for (const IndexRecordOption requested : {IndexRecordOption::Freq, IndexRecordOption::Basic}) {
      auto cursor = testing::open_postings(sections, info, IndexRecordOption::Freq, requested);
      ASSERT_TRUE(cursor.has_value()) << cursor.error().to_string();
      uint32_t num_docs = 0;
      for (; cursor->doc() != TERMINATED; cursor->advance(), ++num_docs) {
        EXPECT_NE(cursor->term_freq(), 0u) << "document " << cursor->doc();
      }
      if (requested == IndexRecordOption::Basic) {
        EXPECT_FALSE(cursor->error().has_value()) << cursor->error()->to_string();
        EXPECT_EQ(num_docs, c.doc_freq);
        continue;
      }
      EXPECT_LE(num_docs, c.zero_at);
      EXPECT_TRUE(cursor->error().has_value()) << "read whole";
      if (cursor->error()) EXPECT_EQ(cursor->error()->kind(), SevrikError::Kind::DataCorruption);
    }
  }
}

TEST(PostingsCorruption, DamagedWholeSections) {
  // Flips and cuts anywhere in the field's sections, every term read through its TermInfo.
  std::mt19937 rng(5);
  for (IndexRecordOption mode : kModes) {
    const Fixture f = make_fixture(mode, 50);
    const auto body = f.sections.postings_body();
    const auto& positions = f.sections.positions.bytes();
    for (int run = 0; run < 150; ++run) {
      std::vector<uint8_t> p = body;
      std::vector<uint8_t> q = positions;
      switch (run % 3) {
        case 0: p[rng() % p.size()] ^= static_cast<uint8_t>(1 + rng() % 255); break;
        case 1: p.resize(rng() % p.size()); break;
        case 2:
          if (!q.empty()) q.resize(rng() % q.size());
          break;
      }
      for (size_t t = 0; t < f.terms.size(); ++t) {
        exercise(range(p, f.infos[t].postings_range), range(q, f.infos[t].positions_range), f.infos[t].doc_freq, mode,
                 rng);
      }
    }
  }
}

}  // namespace
}  // namespace sevrik
