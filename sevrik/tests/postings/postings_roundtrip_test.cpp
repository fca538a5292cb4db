// Postings written by the field serializer read back through the cursors: random lists of
// every size class and record option, `seek`, deletes, and the block-max bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "postings_fixture.h"

namespace sevrik {
namespace {

using testing::FieldSections;
using testing::open_postings;
using testing::Posting;
using testing::random_postings;
using testing::TermPostings;
using testing::write_field;

// Each test writes postings into in-memory field sections, reopens them through the term
// dictionary, and compares what the readers return with the lists that were written.
// `write_random_field` and `WrittenField` carry a field from generator to dictionary, and a term's
// `TermInfo` then locates its slices for `open_postings`. The block-max tests work one layer
// lower, on `BlockSegmentPostings`, and the last test drives the position serializer and reader
// with no field around them. Random generators start from fixed seeds or from the document count,
// so a failing list comes back on every run. Random doc ids are drawn with this constant as the
// limit.
constexpr uint32_t kMaxDoc = 20'000;

// Zero padding makes the byte order of the names equal the order of `i`: "t00009" sorts before
// "t00010", whereas "t9" would sort after "t10".
std::string term_name(size_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "t%05zu", i);
  return buf;
}

// Holds the serialized bytes beside the lists they were made from, so a test can compare the two.
// The dictionary starts empty, and `info` finds terms only after `write_random_field` has replaced
// it.
struct WrittenField {
  FieldSections sections;
  std::vector<TermPostings> terms;
  TermDictionary dictionary = TermDictionary::empty();

  // The lookup result has two layers, and a term counts as found only when both hold a value. The
  // term name is printed on failure because callers loop over many terms.
  TermInfo info(const std::string& term) const {
    auto info = dictionary.get(term);
    EXPECT_TRUE(info.has_value() && info->has_value()) << term;
    return **info;
  }
};

// Term `i` gets `doc_freqs[i]` random postings. The lists are appended to `out.terms` and then
// serialized from there, so what the tests expect is exactly what was written. The function
// returns void because `ASSERT_TRUE` needs that.
void write_random_field(WrittenField& out, IndexRecordOption mode, const std::vector<uint32_t>& doc_freqs,
                        std::mt19937& rng, std::optional<FieldNormReader> norms = std::nullopt) {
  for (size_t i = 0; i < doc_freqs.size(); ++i) {
    out.terms.push_back({term_name(i), random_postings(rng, doc_freqs[i], kMaxDoc, has_positions(mode)), true});
    // A field without frequencies has none to store, so they are zeroed before the write. The
    // cursor still reports 1 for such documents, which the tests allow for.
    if (!has_freq(mode)) {
      for (Posting& p : out.terms.back().postings) p.term_freq = 0;
    }
  }
  // The last argument is the field's token total, the place where the block-max test passes its
  // summed `tokens`. Tests that come through here do not check it.
  write_field(out.sections, mode, out.terms, std::move(norms), 1000);
  auto dict = TermDictionary::open(FileSlice::from_bytes(out.sections.terms.bytes()));
  ASSERT_TRUE(dict.has_value());
  out.dictionary = std::move(*dict);
}

// Blocks hold 128 documents, so the sizes sit on and around the multiples: 127 is a tail alone,
// 128 one full block with no tail, 129 a full block and a tail of one. 0 gives an empty list, and
// 5000 gives 39 full blocks and a tail of 8.
const std::vector<uint32_t> kDocFreqs = {0, 1, 2, 127, 128, 129, 255, 256, 257, 300, 1000, 5000, 4321, 77};

TEST(PostingsRoundTrip, RandomListsOfEveryOption) {
  std::mt19937 rng(42);
  // The generator is not reseeded per option, so each option is tested on different lists of the
  // same sizes.
  for (IndexRecordOption mode : {IndexRecordOption::Basic, IndexRecordOption::Freq, IndexRecordOption::Position}) {
    WrittenField field;
    write_random_field(field, mode, kDocFreqs, rng);
    for (IndexRecordOption requested :
         {IndexRecordOption::Basic, IndexRecordOption::Freq, IndexRecordOption::Position}) {
      for (const TermPostings& t : field.terms) {
        SCOPED_TRACE(t.term + " mode " + std::to_string(int(mode)) + " requested " + std::to_string(int(requested)));
        const TermInfo info = field.info(t.term);
        EXPECT_EQ(info.doc_freq, t.postings.size());
        auto cursor = open_postings(field.sections, info, mode, requested);
        ASSERT_TRUE(cursor.has_value()) << cursor.error().to_string();
        EXPECT_EQ(cursor->size_hint(), t.postings.size());
        // The reader gets only what was both written and asked for. A `Freq` field opened with
        // `Position` yields frequencies but no positions, and a `Position` field opened with
        // `Basic` yields neither.
        const bool freqs = has_freq(mode) && has_freq(requested);
        const bool positions = has_positions(mode) && has_positions(requested);
        // Declared outside the loop so that one vector serves the whole list: each call to
        // `positions` has to replace what the previous document left in it.
        std::vector<uint32_t> got_positions;
        for (const Posting& p : t.postings) {
          // A fatal check, because once the cursor is one document off every later comparison
          // would fail too.
          ASSERT_EQ(cursor->doc(), p.doc);
          EXPECT_EQ(cursor->term_freq(), freqs ? p.term_freq : 1u);
          cursor->positions(got_positions);
          if (positions) {
            ASSERT_EQ(got_positions, p.positions);
          } else {
            ASSERT_TRUE(got_positions.empty());
          }
          cursor->advance();
        }
        EXPECT_EQ(cursor->doc(), TERMINATED);
        // Advancing an exhausted cursor must leave it at the end. For the list of 0 documents the
        // loop above never runs, so the cursor has to be there from the start.
        EXPECT_EQ(cursor->advance(), TERMINATED);
        EXPECT_FALSE(cursor->error().has_value());
      }
    }
  }
}

TEST(PostingsRoundTrip, PositionsWithOffsetAddTheOffset) {
  std::mt19937 rng(7);
  WrittenField field;
  write_random_field(field, IndexRecordOption::Position, {600}, rng);
  auto cursor = open_postings(field.sections, field.info("t00000"), IndexRecordOption::Position,
                              IndexRecordOption::Position);
  ASSERT_TRUE(cursor.has_value());
  // The 5th document of the 3rd block: its positions start after the tf sums of blocks 1
  // and 2 and the frequencies of the block's first 4 documents.
  const Posting& p = field.terms[0].postings[2 * 128 + 4];
  ASSERT_EQ(cursor->seek(p.doc), p.doc);
  std::vector<uint32_t> got;
  cursor->positions_with_offset(1000, got);
  // Fatal, because the loop below indexes `p.positions` by the size of `got`.
  ASSERT_EQ(got.size(), p.positions.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], p.positions[k] + 1000);
}

TEST(PostingsRoundTrip, TermsWithoutFrequenciesInFrequencyFields) {
  // Doc-id-only terms (written with record_term_freq false) get 5-byte skip entries and are
  // read as "basic": term frequency 1, no positions, no error.
  for (IndexRecordOption mode : {IndexRecordOption::Freq, IndexRecordOption::Position}) {
    for (uint32_t df : {5u, 300u}) {
      // Seeding with the document count gives both field options the same list for a given size.
      std::mt19937 rng(df);
      TermPostings t{"n", random_postings(rng, df, kMaxDoc, false), false};
      for (Posting& p : t.postings) p.term_freq = 0;
      FieldSections sections;
      write_field(sections, mode, {t});
      auto dict = TermDictionary::open(FileSlice::from_bytes(sections.terms.bytes()));
      ASSERT_TRUE(dict.has_value());
      const TermInfo info = **dict->get("n");
      // Even without positions, such a term owns one byte in the positions section of a `Position`
      // field.
      if (has_positions(mode)) EXPECT_EQ(info.positions_range.len(), 1u) << "the list 80";
      auto cursor = open_postings(sections, info, mode, mode);
      ASSERT_TRUE(cursor.has_value());
      // 300 documents begin with a full block, whose reading option is checked here. 5 documents
      // are a tail alone, so the check does not apply to them.
      if (df >= 128) EXPECT_EQ(cursor->block_cursor().freq_reading_option(), FreqReadingOption::NoFreq);
      // Starts non-empty so that the first call proves `positions` clears its output and does not
      // just leave it alone.
      std::vector<uint32_t> positions{9};
      for (const Posting& p : t.postings) {
        ASSERT_EQ(cursor->doc(), p.doc);
        EXPECT_EQ(cursor->term_freq(), 1u);
        cursor->positions(positions);
        EXPECT_TRUE(positions.empty());
        cursor->advance();
      }
      EXPECT_EQ(cursor->doc(), TERMINATED);
      EXPECT_FALSE(cursor->error().has_value());
    }
  }
}

TEST(PostingsSeek, TableAndRandomTargets) {
  // docs 0, 3, ... (multiples of 3) below 900: 300 documents, two full blocks and a tail.
  std::vector<Posting> postings;
  // The frequency is a function of the doc id, between 1 and 4, so the checks below can recompute
  // it without looking the posting up: document 3 has 4, document 384 has 1. The block edges
  // follow from the step of 3: index 127 is document 381, index 128 is 384, and index 256 is 768.
  for (DocId d = 0; d < 900; d += 3) postings.push_back({d, 1 + d % 4, {}});
  FieldSections sections;
  write_field(sections, IndexRecordOption::Freq, {{"x", postings, true}});
  auto dict = TermDictionary::open(FileSlice::from_bytes(sections.terms.bytes()));
  const TermInfo info = **dict->get("x");

  struct Step {
    DocId target;
    DocId expected;
  };
  // One cursor walks the whole table in order.
  const std::vector<Step> table = {
      {0, 0},          // the current document
      {1, 3},          // between documents
      {3, 3},          // the current document again
      {2, 3},          // a smaller target does not move
      {382, 384},      // into the second block
      {384, 384},      // exact
      {765, 765},      // the second block's last document
      {766, 768},      // the tail's first document
      {897, 897},      // the last document
      {898, TERMINATED},
      {TERMINATED, TERMINATED},
  };
  auto cursor = open_postings(sections, info, IndexRecordOption::Freq, IndexRecordOption::Freq);
  ASSERT_TRUE(cursor.has_value());
  // The rows depend on their order, since the cursor keeps its place between them. Target 2 gives
  // 3 only because the cursor already stands on 3.
  for (const Step& s : table) {
    EXPECT_EQ(cursor->seek(s.target), s.expected) << "target " << s.target;
    // The frequency is read after the seek, so it must belong to the document landed on. For 765
    // that is 1 + 765 % 4 = 2.
    if (s.expected != TERMINATED) EXPECT_EQ(cursor->term_freq(), 1 + s.expected % 4);
  }

  std::mt19937 rng(3);
  std::vector<Posting> big = random_postings(rng, 5000, kMaxDoc, false);
  FieldSections big_sections;
  write_field(big_sections, IndexRecordOption::Basic, {{"y", big, true}});
  auto big_dict = TermDictionary::open(FileSlice::from_bytes(big_sections.terms.bytes()));
  const TermInfo big_info = **big_dict->get("y");
  std::vector<DocId> docs;
  for (const Posting& p : big) docs.push_back(p.doc);
  // Half of the runs take steps of 0 to 19, which mostly stay inside a block, and half take steps
  // of up to 1999, which often skip whole blocks. 5000 documents under 20'000 average one per four
  // ids, so a block spans about 512 ids.
  for (int run = 0; run < 50; ++run) {
    auto c = open_postings(big_sections, big_info, IndexRecordOption::Basic, IndexRecordOption::Basic);
    ASSERT_TRUE(c.has_value());
    DocId target = 0;
    while (true) {
      target += rng() % (run < 25 ? 20 : 2000);
      // Targets may pass the largest possible doc id by up to 10, so seeks beyond the last
      // document are reached as well.
      if (target > kMaxDoc + 10) break;
      // A seek never goes back, so the expected document is searched from the larger of the target
      // and the current one. If an `advance` moved the cursor to 108 and the next target is 103,
      // the answer is still 108. An exhausted cursor finds `end()` here, and so expects
      // `TERMINATED`.
      auto it = std::lower_bound(docs.begin(), docs.end(), std::max(target, c->doc()));
      const DocId expected = it == docs.end() ? TERMINATED : *it;
      ASSERT_EQ(c->seek(target), expected) << "target " << target;
      // About a third of the seeks are followed by an `advance`, to show that the cursor can go on
      // normally from where it landed. `it` points at a real document here, so it may be
      // incremented.
      if (rng() % 3 == 0 && expected != TERMINATED) {
        ++it;
        ASSERT_EQ(c->advance(), it == docs.end() ? TERMINATED : *it);
      }
    }
  }
}

TEST(PostingsRoundTrip, DocFreqGivenDeletesCountsAliveDocumentsFromTheCurrentOne) {
  std::mt19937 rng(11);
  std::vector<Posting> postings = random_postings(rng, 1000, kMaxDoc, false);
  FieldSections sections;
  write_field(sections, IndexRecordOption::Basic, {{"z", postings, true}});
  auto dict = TermDictionary::open(FileSlice::from_bytes(sections.terms.bytes()));
  BitSet alive = BitSet::with_max_value(kMaxDoc);
  for (uint32_t d = 0; d < kMaxDoc; ++d) {
    // Keeps about two documents in three alive.
    if (rng() % 3) alive.insert(d);
  }
  const AliveBitSet alive_set = AliveBitSet::from_bit_set(alive);
  auto cursor = open_postings(sections, **dict->get("z"), IndexRecordOption::Basic, IndexRecordOption::Basic);
  ASSERT_TRUE(cursor.has_value());
  // The four starts share one cursor that only moves forward, so they must ascend. They cover the
  // first document, the next one, one inside the second block, and the last.
  for (size_t skip : {0u, 1u, 200u, 999u}) {
    while (cursor->doc() < postings[skip].doc) cursor->advance();
    // The current document itself is counted, hence the range starts at `skip` and not after it.
    const uint32_t expected = static_cast<uint32_t>(
        std::count_if(postings.begin() + skip, postings.end(), [&](const Posting& p) { return alive_set.is_alive(p.doc); }));
    EXPECT_EQ(cursor->doc_freq_given_deletes(alive_set), expected);
    EXPECT_EQ(cursor->doc(), postings[skip].doc) << "the cursor did not move";
  }
  cursor->seek(TERMINATED);
  EXPECT_EQ(cursor->doc_freq_given_deletes(alive_set), 0u);
}

// Walks every block of `info`'s list and checks its block-max score against the score of
// each of its documents.
void expect_block_max_bounds(const FieldSections& sections, const TermInfo& info, const FieldNormReader& norms,
                             const Bm25Weight& weight) {
  // The term's range is relative to the postings body, so the list is cut out of it first.
  auto block = BlockSegmentPostings::open(
      info.doc_freq,
      *FileSlice::from_bytes(sections.postings_body()).slice(info.postings_range.start, info.postings_range.end),
      IndexRecordOption::Freq, IndexRecordOption::Freq);
  ASSERT_TRUE(block.has_value());
  size_t blocks = 0;
  // A block length of 0 marks the end of the list. A term without documents never enters the loop.
  while (block->block_len() > 0) {
    // The bound is requested before the documents are scored, and again afterwards. The second
    // answer must be the very same float.
    const float bound = block->block_max_score(norms, weight);
    for (size_t i = 0; i < block->block_len(); ++i) {
      EXPECT_LE(weight.score(norms.fieldnorm_id(block->doc(i)), block->freq(i)), bound)
          << "block " << blocks << " doc " << block->doc(i);
    }
    EXPECT_EQ(block->block_max_score(norms, weight), bound) << "cached";
    block->advance();
    ++blocks;
  }
  // The division rounds up so that a tail counts as a block: 128 documents give 255 / 128 = 1, 129
  // give 256 / 128 = 2, and 0 give 0.
  EXPECT_EQ(blocks, (info.doc_freq + 127) / 128);
}

TEST(BlockMax, BoundIsAtLeastEveryScoreOfItsBlock) {
  std::mt19937 rng(5);
  std::vector<uint8_t> ids(kMaxDoc);
  uint64_t tokens = 0;
  for (auto& id : ids) {
    id = static_cast<uint8_t>(rng() % 120);
    // The total is summed from the decoded lengths and not from the raw ids, so the average below
    // agrees with what the norms say.
    tokens += id_to_fieldnorm(id);
  }
  auto norms = FieldNormReader::open(FileSlice::from_bytes(ids));
  ASSERT_TRUE(norms.has_value());
  WrittenField field;
  for (size_t i = 0; i < kDocFreqs.size(); ++i) {
    field.terms.push_back({term_name(i), random_postings(rng, kDocFreqs[i], kMaxDoc, false), true});
  }
  // This field is written here and not through `write_random_field`, because that helper passes a
  // fixed token total. `field.dictionary` therefore stays empty and the lookups use the local
  // `dict`.
  write_field(field.sections, IndexRecordOption::Freq, field.terms, *norms, tokens);
  auto dict = TermDictionary::open(FileSlice::from_bytes(field.sections.terms.bytes()));
  ASSERT_TRUE(dict.has_value());
  const float average = static_cast<float>(tokens) / static_cast<float>(kMaxDoc);
  for (const TermPostings& t : field.terms) {
    SCOPED_TRACE(t.term);
    const TermInfo info = **dict->get(t.term);
    const Bm25Weight weight = Bm25Weight::for_one_term_unexplained(info.doc_freq, kMaxDoc, average);
    expect_block_max_bounds(field.sections, info, *norms, weight);
  }
}

TEST(BlockMax, WithoutFieldNormsTheBoundHoldsForAnyLength) {
  std::mt19937 rng(6);
  WrittenField field;
  write_random_field(field, IndexRecordOption::Freq, {128, 1000, 5000}, rng);
  for (const TermPostings& t : field.terms) {
    const TermInfo info = field.info(t.term);
    // The lists were written without norms, so their bounds must hold whatever length the reader
    // supplies. The same bytes are checked with ids from the lowest to the highest a byte can
    // hold.
    for (uint8_t id : {0, 1, 30, 255}) {
      const FieldNormReader norms = FieldNormReader::constant(kMaxDoc, id);
      expect_block_max_bounds(field.sections, info, norms, Bm25Weight::for_one_term_unexplained(info.doc_freq, kMaxDoc, 7.5f));
    }
  }
}

TEST(BlockMax, ShallowSeekMovesWithoutDecoding) {
  std::mt19937 rng(8);
  WrittenField field;
  write_random_field(field, IndexRecordOption::Freq, {1000}, rng);
  const TermInfo info = field.info("t00000");
  auto block = BlockSegmentPostings::open(
      info.doc_freq, *FileSlice::from_bytes(field.sections.postings_body()).slice(info.postings_range.start, info.postings_range.end),
      IndexRecordOption::Freq, IndexRecordOption::Freq);
  ASSERT_TRUE(block.has_value());
  const auto& docs = field.terms[0].postings;
  // Index 300 falls in the third block, indices 256 to 383, so that block's last document is
  // `docs[383]`.
  block->shallow_seek(docs[300].doc);
  EXPECT_FALSE(block->block_is_loaded());
  EXPECT_EQ(block->skip_reader().last_doc_in_block(), docs[383].doc);
  const FieldNormReader norms = FieldNormReader::constant(kMaxDoc, 10);
  const Bm25Weight weight = Bm25Weight::for_one_term_unexplained(1000, kMaxDoc, 10.0f);
  // The block is still not decoded, so this bound has to come without reading its documents.
  EXPECT_GT(block->block_max_score(norms, weight), 0.0f);
  block->shallow_seek(docs[999].doc);  // the tail, not decoded: the weight's upper bound
  EXPECT_FALSE(block->block_is_loaded());
  EXPECT_EQ(block->block_max_score(norms, weight), weight.upper_bound());
  block->load_block();
  // Seven full blocks cover 7 * 128 = 896 documents, which leaves 104 in the tail.
  EXPECT_EQ(block->docs().size(), 1000u - 896u);
  EXPECT_EQ(block->docs()[0], docs[896].doc);
  block->shallow_seek(docs[999].doc);  // a target inside the current block keeps it decoded
  EXPECT_TRUE(block->block_is_loaded());
}

TEST(PositionReader, ForwardBackwardAndStraddlingReads) {
  std::mt19937 rng(9);
  for (size_t len : {0u, 1u, 127u, 128u, 129u, 130u, 1000u, 4096u}) {
    std::vector<uint32_t> stream(len);
    // A quarter of the values use the full 32 bits and the rest are below 16, so small and very
    // wide values are mixed.
    for (auto& v : stream) v = rng() % 4 == 0 ? rng() : rng() % 16;
    VecWriter out;
    PositionSerializer s(out);
    // Documents of random sizes cut the stream.
    size_t at = 0;
    while (at < len) {
      // Pieces of 1 to 200 values do not line up with blocks of 128. The reader must return the
      // stream as if it had been written in one go.
      const size_t n = std::min<size_t>(len - at, 1 + rng() % 200);
      s.write_positions(std::span<const uint32_t>(stream).subspan(at, n));
      at += n;
    }
    ASSERT_TRUE(s.close_term());
    auto reader = PositionReader::open(FileSlice::from_bytes(out.take()));
    ASSERT_TRUE(reader.has_value());
    // The reader's length is only an upper limit, hence the comparison is not for equality.
    EXPECT_GE(reader->max_stream_len(), len);
    // The empty stream is left out because `rng() % len` would divide by zero.
    for (int i = 0; i < 300 && len > 0; ++i) {
      // Each offset is independent of the one before, so reads jump backward as well as forward.
      // `n` is at least 1 and never runs past the end: at offset `len - 1` it is 1. A read of 300
      // values can touch four blocks.
      const size_t offset = rng() % len;
      const size_t n = 1 + rng() % std::min<size_t>(len - offset, 300);
      std::vector<uint32_t> got(n);
      ASSERT_TRUE(reader->read(offset, got)) << "len " << len << " offset " << offset << " n " << n;
      ASSERT_TRUE(std::equal(got.begin(), got.end(), stream.begin() + offset)) << "offset " << offset;
    }
    // The size of the vector tells `read` how many values are wanted. For the empty stream this is
    // a read at offset 0, which must fail as well.
    std::vector<uint32_t> beyond(1);
    EXPECT_FALSE(reader->read(len, beyond)) << "a read past the stream is an error, not a crash";
  }
}

}  // namespace
}  // namespace sevrik
