// The bytes of the postings, positions and terms sections: the worked layouts of the
// format, blocks and their skip entries, tails, terms without frequencies or positions, and
// a whole segment written through the directory.
#include <gtest/gtest.h>

#include <numeric>

#include "bitpacker/block_bit_packer.h"
#include "directory/ram_directory.h"
#include "index/index.h"
#include "positions/position_serializer.h"
#include "postings/inverted_index_serializer.h"
#include "postings/postings_serializer.h"
#include "postings_fixture.h"
#include "schema/schema.h"

namespace sevrik {
namespace {

using testing::bytes;

// Pins the on-disk bytes of postings, positions and terms by writing small hand-built lists and
// comparing the output with literal byte strings. Helpers run one serializer over a memory buffer
// from start to close and return what it wrote; the tests compare those bytes directly, and some
// then decode them with the block unpacker or a reader to show that both directions agree. The
// last test writes three fields through a real index segment and checks each section together with
// the ranges stored in its term dictionary.
struct Doc {
  DocId doc;
  uint32_t tf;
};

// The list of one term written by a PostingsSerializer without field norms.
std::vector<uint8_t> postings_bytes(IndexRecordOption mode, const std::vector<Doc>& docs, bool record_term_freq = true,
                                    std::optional<FieldNormReader> norms = std::nullopt) {
  // The calls keep the order the serializer is driven in: the document count first, the documents
  // ascending, then the term and finally the whole section closed. The count handed over at both
  // ends is the real list length. EXPECT is used because ASSERT needs a function returning void.
  // The size check comes before the buffer is taken out.
  VecWriter out;
  PostingsSerializer s(out, 1.0f, mode, std::move(norms));
  s.new_term(static_cast<uint32_t>(docs.size()), record_term_freq);
  for (const Doc& d : docs) s.write_doc(d.doc, d.tf);
  EXPECT_TRUE(s.close_term(static_cast<uint32_t>(docs.size())));
  EXPECT_TRUE(s.close());
  EXPECT_EQ(s.written_bytes(), out.size());
  return out.take();
}

std::vector<Doc> consecutive(DocId from, size_t n, uint32_t tf = 1) {
  std::vector<Doc> docs;
  for (size_t i = 0; i < n; ++i) docs.push_back({static_cast<DocId>(from + i), tf});
  return docs;
}

// The first list is taken by value and extended, so a caller can go on using its own copy.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PostingsFormat, WorkedLayouts) {
  struct Case {
    const char* name;
    IndexRecordOption mode;
    std::vector<Doc> docs;
    bool record_term_freq;
    std::vector<uint8_t> expected;
  };
  // Two full blocks and no tail: the first ends at 127 and the second at 255 (0xFF). The second
  // block's first delta is 128 - 127 - 1 = 0, so both blocks have width 0 and add no data bytes.
  auto docs_0_255 = consecutive(0, 256);
  // A list of 128 or more documents opens with the byte length of its skip entries, a VInt whose
  // last byte has the high bit set: 0x85 is 5. An entry starts with the block's last document as a
  // little-endian u32, then a byte with 0x40 set and the delta width in the low bits. Shorter
  // lists have no skip length: documents 3 and 7 are the deltas 0x83, 0x84 at once, followed by
  // all the frequencies. Tails hold plain values, while packed blocks hold them minus one.
  const std::vector<Case> cases = {
      {"two docs with freqs", IndexRecordOption::Freq, {{3, 2}, {7, 1}}, true, bytes({0x83, 0x84, 0x82, 0x81})},
      {"128 docs, basic", IndexRecordOption::Basic, consecutive(0, 128), true,
       bytes({0x85, 0x7F, 0x00, 0x00, 0x00, 0x40})},
      {"129 docs: the tail delta counts from the block's last doc", IndexRecordOption::Basic, consecutive(0, 129), true,
       bytes({0x85, 0x7F, 0x00, 0x00, 0x00, 0x40, 0x81})},
      {"second block directly after the first: d[0] = 0", IndexRecordOption::Basic, docs_0_255, true,
       bytes({0x8A, 0x7F, 0x00, 0x00, 0x00, 0x40, 0xFF, 0x00, 0x00, 0x00, 0x40})},
      {"a freq field term without freqs: 5-byte entries, no freq bytes", IndexRecordOption::Freq,
       consecutive(0, 129, 0), false, bytes({0x85, 0x7F, 0x00, 0x00, 0x00, 0x40, 0x81})},
      {"a tail without freqs", IndexRecordOption::Position, {{3, 0}, {7, 0}}, false, bytes({0x83, 0x84})},
      {"freq entry of 8 bytes", IndexRecordOption::Freq, consecutive(0, 128, 1), true,
       bytes({0x88, 0x7F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x01})},
      // tf sum 256 = 00 01 00 00; the frequencies minus one are all 1: width 1, every bit set.
      {"position entry of 12 bytes with the tf sum", IndexRecordOption::Position, consecutive(0, 128, 2), true,
       concat(bytes({0x8C, 0x7F, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02}),
              std::vector<uint8_t>(16, 0xFF))},
      {"empty term", IndexRecordOption::Freq, {}, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(postings_bytes(c.mode, c.docs, c.record_term_freq), c.expected) << c.name;
  }
}

TEST(PostingsFormat, SecondBlockDeltaCountsFromThePreviousBlock) {
  // Documents 0..127, then 200..327. Inside each run the stored deltas are 0, so only the step
  // across the gap needs bits. Both skip entries come before the packed data.
  auto docs = consecutive(0, 128);
  auto more = consecutive(200, 128);
  docs.insert(docs.end(), more.begin(), more.end());
  const auto got = postings_bytes(IndexRecordOption::Basic, docs);
  // Skip length 10, entries (127, width 0) and (327, width 7: d[0] = 200 - 127 - 1 = 72).
  const auto head = bytes({0x8A, 0x7F, 0x00, 0x00, 0x00, 0x40, 0x47, 0x01, 0x00, 0x00, 0x47});
  // The first block has width 0 and takes no space, so the data is just the second block's 128
  // values of 7 bits, 112 bytes. The size must be asserted first, as the comparisons below read
  // past the header without a bound.
  ASSERT_EQ(got.size(), head.size() + 16 * 7);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), got.begin()));
  // 72 is value 0 of lane 0: bits 0..6 of word 0.
  std::vector<uint8_t> block(16 * 7, 0);
  block[0] = 72;
  EXPECT_TRUE(std::equal(block.begin(), block.end(), got.begin() + head.size()));
}

TEST(PostingsFormat, FrequencyAbove255IsCappedOnlyInTheSkipEntry) {
  auto docs = consecutive(0, 128);
  // Stored as 299, which needs 9 bits, so the whole block is packed at width 9 (144 bytes)
  // although the other 127 frequencies are stored as 0.
  docs[5].tf = 300;
  const auto got = postings_bytes(IndexRecordOption::Freq, docs);
  // Without field norms the block-max pair is (0, largest frequency), capped at 255.
  const auto head = bytes({0x88, 0x7F, 0x00, 0x00, 0x00, 0x40, 9, 0, 0xFF});
  ASSERT_EQ(got.size(), head.size() + 16 * 9);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), got.begin()));
  std::array<uint32_t, 128> freqs{};
  BlockBitPacker().decompress(std::span<const uint8_t>(got).subspan(head.size()), freqs, 9);
  for (size_t i = 0; i < 128; ++i) EXPECT_EQ(freqs[i], i == 5 ? 299u : 0u) << i;

  // Reading adds the one back, giving the exact 300 from the packed block. The skip entry's 0xFF
  // comes back as UINT32_MAX, because a capped byte only says "255 or more" and a bound of 255
  // would be too low for this block.
  auto block = BlockSegmentPostings::open(128, FileSlice::from_bytes(got), IndexRecordOption::Freq,
                                          IndexRecordOption::Freq);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->freq(5), 300u);
  EXPECT_EQ(block->skip_reader().block_info().block_wand_term_freq, UINT32_MAX);
}

TEST(PostingsFormat, BlockMaxPairIsTheBestDocumentUnderTheSegmentsBm25) {
  // Field norms: doc i has id i % 7; the document with the best tf / (norm + tf) wins, and
  // of equals the later one.
  std::vector<uint8_t> ids(128);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint8_t>(i % 7);
  auto norms = FieldNormReader::open(FileSlice::from_bytes(ids));
  ASSERT_TRUE(norms.has_value());
  auto docs = consecutive(0, 128, 1);
  docs[10].tf = 50;  // id 3
  docs[17].tf = 50;  // id 3 as well: a tie, the later document wins
  docs[40].tf = 2;  // id 5
  const auto got = postings_bytes(IndexRecordOption::Freq, docs, true, *norms);
  // The 1.0f is the same value postings_bytes gives the serializer; change both together, or the
  // expected winner is computed under different settings.
  const Bm25Weight weight = Bm25Weight::for_one_term_unexplained(128, 128, 1.0f);
  size_t best = 0;
  for (size_t i = 1; i < 128; ++i) {
    // Written as "not less" so that an equal score moves the winner to the later document. A plain
    // "greater" would stop at document 10 and miss the tie with 17.
    if (!(weight.tf_factor(ids[i], docs[i].tf) < weight.tf_factor(ids[best], docs[best].tf))) best = i;
  }
  // Checks the setup itself: the tie between 10 and 17 must really decide the result. In the
  // bytes, 0 is the skip length, 1 to 4 the last document, 5 and 6 the two widths, and 7 and 8 the
  // field norm id and frequency of the winner.
  EXPECT_EQ(best, 17u);
  EXPECT_EQ(got[7], ids[best]);
  EXPECT_EQ(got[8], docs[best].tf);
}

// Each inner list holds one document's deltas, all for the same term. Document boundaries leave no
// mark in the output; a reader has to know the offsets from the term frequencies.
std::vector<uint8_t> positions_bytes(const std::vector<std::vector<uint32_t>>& docs_deltas) {
  VecWriter out;
  PositionSerializer s(out);
  for (const auto& d : docs_deltas) s.write_positions(d);
  EXPECT_TRUE(s.close_term());
  EXPECT_TRUE(s.close());
  EXPECT_EQ(s.written_bytes(), out.size());
  return out.take();
}

TEST(PositionsFormat, WorkedLayouts) {
  // The layout is a VInt count of full blocks, one width byte per block, the packed blocks, then
  // the remaining deltas as VInts. Even a term with no positions writes its zero count, 0x80.
  EXPECT_EQ(positions_bytes({}), bytes({0x80})) << "a term without positions";
  EXPECT_EQ(positions_bytes({{1, 3}, {0}}), bytes({0x80, 0x81, 0x83, 0x80}));
  // 128 zeros across two documents: one block of width 0, no data bytes.
  EXPECT_EQ(positions_bytes({std::vector<uint32_t>(100, 0), std::vector<uint32_t>(28, 0)}), bytes({0x81, 0x00}));

  // 128 deltas with a 5 somewhere: width 3, one block; then 130 adds two VInts.
  std::vector<uint32_t> deltas(128, 1);
  // Position deltas are packed as they are, not minus one: the largest is 5, so width 3 and 48
  // data bytes.
  deltas[64] = 5;
  auto b128 = positions_bytes({deltas});
  ASSERT_EQ(b128.size(), 2u + 16 * 3);
  EXPECT_EQ(b128[0], 0x81);
  EXPECT_EQ(b128[1], 3);
  std::array<uint32_t, 128> unpacked{};
  BlockBitPacker().decompress(std::span<const uint8_t>(b128).subspan(2), unpacked, 3);
  EXPECT_TRUE(std::equal(deltas.begin(), deltas.end(), unpacked.begin()));

  // 300 is 44 + 2 * 128, written low group first as 0x2C, 0x82; the 0 is 0x80.
  deltas.push_back(300);
  deltas.push_back(0);
  // The split at 60 makes the block span both documents: 60 deltas from the first, 68 from the
  // second, and the last two left for the tail. The block bytes must equal those of the
  // single-document case.
  auto b130 = positions_bytes({std::vector<uint32_t>(deltas.begin(), deltas.begin() + 60),
                               std::vector<uint32_t>(deltas.begin() + 60, deltas.end())});
  EXPECT_EQ(b130, concat(b128, bytes({0x2C, 0x82, 0x80})));
}

TEST(PositionsFormat, WorstCaseTailDoesNotOverflow) {
  // 127 deltas of 5 bytes each: a tail longer than any small scratch area.
  std::vector<uint32_t> deltas(127, UINT32_MAX);
  // One short of a block, so everything stays in the tail. A 32-bit value needs five 7-bit groups,
  // which gives 635 bytes after the count byte.
  const auto got = positions_bytes({deltas});
  ASSERT_EQ(got.size(), 1u + 127 * 5);
  auto reader = PositionReader::open(FileSlice::from_bytes(got));
  ASSERT_TRUE(reader.has_value());
  std::vector<uint32_t> back(127);
  ASSERT_TRUE(reader->read(0, back));
  EXPECT_EQ(back, deltas);

  std::vector<Doc> docs;
  // Even i give 0, 14, ... 882 and odd i give values from 2^28 + 7 up, so the list is out of order
  // until sorted, and the serializer needs ascending documents.
  for (uint32_t i = 0; i < 127; ++i) docs.push_back({0x10000000u * (i % 2) + i * 7, UINT32_MAX});
  // Deltas alternate large and small; frequencies take 5 bytes each.
  std::sort(docs.begin(), docs.end(), [](const Doc& a, const Doc& b) { return a.doc < b.doc; });
  const auto list = postings_bytes(IndexRecordOption::Freq, docs);
  auto block = BlockSegmentPostings::open(127, FileSlice::from_bytes(list), IndexRecordOption::Freq,
                                          IndexRecordOption::Freq);
  ASSERT_TRUE(block.has_value());
  // The tail is presented as a block of its own, with the same indexed access as a packed one.
  ASSERT_EQ(block->block_len(), 127u);
  for (size_t i = 0; i < 127; ++i) {
    EXPECT_EQ(block->doc(i), docs[i].doc);
    EXPECT_EQ(block->freq(i), UINT32_MAX);
  }
}

// Fields: 0 "body" text with positions, 1 "tags" text with freqs, 2 "id" u64 (basic).
Schema three_field_schema() {
  // Fields are numbered in the order they are added, and the test addresses them by that number,
  // so reordering these calls breaks its expectations.
  SchemaBuilder b;
  TextOptions body;
  body.indexing = TextFieldIndexing{IndexRecordOption::Position, true, "default"};
  EXPECT_TRUE(b.add_text_field("body", body));
  TextOptions tags;
  tags.indexing = TextFieldIndexing{IndexRecordOption::Freq, false, "raw"};
  EXPECT_TRUE(b.add_text_field("tags", tags));
  NumericOptions id;
  id.indexed = true;
  EXPECT_TRUE(b.add_field(FieldEntry("id", FieldType::u64(id))));
  return std::move(b).build();
}

TEST(InvertedIndexFiles, ThreeFieldsThroughTheDirectory) {
  RamDirectory ram;
  auto index = Index::open_or_create(ram, three_field_schema());
  ASSERT_TRUE(index.has_value()) << index.error().to_string();
  const Segment segment = index->new_segment();
  {
    // The inner scope closes and destroys the serializer before any file is opened for reading.
    auto s = InvertedIndexSerializer::open(segment);
    ASSERT_TRUE(s.has_value()) << s.error().to_string();
    for (uint32_t f = 0; f < 3; ++f) {
      // Token counts 10, 11 and 12 differ so that a section filed under the wrong field is
      // noticed.
      auto field = s->new_field(Field(f), 10 + f, std::nullopt);
      ASSERT_TRUE(field.has_value());
      ASSERT_TRUE((*field)->new_term("alpha", 2, true));
      // One delta of 4 serves both documents, since deltas start again from 0 in each. Only field
      // 0 records positions; the others get an empty span.
      const uint32_t pos[] = {4};
      (*field)->write_doc(1, 1, f == 0 ? std::span<const uint32_t>(pos) : std::span<const uint32_t>());
      (*field)->write_doc(5, 1, f == 0 ? std::span<const uint32_t>(pos) : std::span<const uint32_t>());
      ASSERT_TRUE((*field)->close_term());
      ASSERT_TRUE((*field)->close());
    }
    ASSERT_TRUE(s->close());
  }
  auto terms_file = segment.open_read(SegmentFileKind::TermsFile);
  auto postings_file = segment.open_read(SegmentFileKind::PostingsFile);
  auto positions_file = segment.open_read(SegmentFileKind::PositionsFile);
  ASSERT_TRUE(terms_file && postings_file && positions_file);
  auto terms = CompositeFile::open(*terms_file);
  auto postings = CompositeFile::open(*postings_file);
  auto positions = CompositeFile::open(*positions_file);
  ASSERT_TRUE(terms && postings && positions);
  // Documents 1 and 5 are the deltas 1 and 4. The third field keeps no frequencies, so its list
  // ends there even though new_term was told to record them.
  const std::vector<uint8_t> expected_postings[3] = {bytes({0x81, 0x84, 0x81, 0x81}),
                                                     bytes({0x81, 0x84, 0x81, 0x81}), bytes({0x81, 0x84})};
  for (uint32_t f = 0; f < 3; ++f) {
    auto term_section = terms->open_read(f);
    ASSERT_TRUE(term_section.has_value());
    auto term_bytes = term_section->read_bytes();
    ASSERT_TRUE(term_bytes.has_value());
    ASSERT_GE(term_bytes->size(), 4u);
    const auto all = term_bytes->to_vector();
    EXPECT_EQ(std::vector<uint8_t>(all.end() - 4, all.end()), bytes({0x01, 0x00, 0x00, 0x00}))
        << "field " << f;
    auto dict = TermDictionary::open(*term_section);
    ASSERT_TRUE(dict.has_value());
    auto info = dict->get("alpha");
    // Two layers to check before use: the lookup may fail, or succeed and find no such term.
    ASSERT_TRUE(info.has_value() && info->has_value());
    EXPECT_EQ((*info)->doc_freq, 2u);

    auto idx = postings->open_read(f)->read_bytes();
    ASSERT_TRUE(idx.has_value());
    auto v = idx->to_vector();
    // Eight bytes of token count come before the lists. The stored range is relative to the first
    // byte after them, hence its start of 0.
    ASSERT_EQ(v.size(), 8 + expected_postings[f].size());
    EXPECT_EQ(v[0], 10 + f) << "token count";
    EXPECT_EQ(std::vector<uint8_t>(v.begin() + 8, v.end()), expected_postings[f]);
    EXPECT_EQ((*info)->postings_range, (ByteRange{0, expected_postings[f].size()}));

    auto pos = positions->open_read(f)->read_bytes();
    ASSERT_TRUE(pos.has_value());
    // No full blocks, then the two deltas of 4. Fields without positions still have a section, but
    // it is empty, without even the zero block count, and their range is empty too.
    if (f == 0) {
      EXPECT_EQ(pos->to_vector(), bytes({0x80, 0x84, 0x84}));
      EXPECT_EQ((*info)->positions_range, (ByteRange{0, 3}));
    } else {
      EXPECT_EQ(pos->size(), 0u);
      EXPECT_EQ((*info)->positions_range, (ByteRange{0, 0}));
    }
  }
}

}  // namespace
}  // namespace sevrik
