// Recorders: the bytes each one leaves in its list, and what it streams to a field
// serializer, with and without a doc id mapping.
#include <gtest/gtest.h>

#include "indexer/doc_id_mapping.h"
#include "postings/postings_writer.h"
#include "postings_fixture.h"

namespace sevrik {
namespace {

using testing::bytes;
using testing::FieldSections;
using testing::open_postings;
using testing::Posting;

// Feeds occurrences of a single key to a postings writer, checks the raw bytes the recorder left
// in the arena, then serializes the term and reads it back through a cursor. `Recorded` owns the
// context and the writer for one recorder type, and its constructor does all the recording.
// Occurrences must come in ascending document order, because doc ids are stored as deltas.
// `read_back` leaves the recorded list in place.
const std::vector<uint8_t> kKey = {0, 0, 0, 0, 's', 'w'};

struct Occurrence {
  uint32_t doc;
  uint32_t position;
};

template <typename R>
struct Recorded {
  IndexingContext ctx;
  SpecializedPostingsWriter<R> writer;

  explicit Recorded(const std::vector<Occurrence>& occurrences) {
    for (const Occurrence& o : occurrences) EXPECT_TRUE(writer.subscribe(o.doc, o.position, kKey, ctx));
  }
  // Returns a copy of the recorder, but the list it refers to lives in `ctx.arena` and can be read
  // only through that context.
  R recorder() const { return *ctx.term_index.get<R>(kKey); }
  std::vector<uint8_t> list_bytes() const {
    std::vector<uint8_t> out;
    recorder().list().read_to_end(ctx.arena, out);
    return out;
  }
  // The term's postings written through a field serializer of `mode` and read back.
  std::vector<Posting> read_back(IndexRecordOption mode, const DocIdMapping* mapping = nullptr) {
    FieldSections sections;
    auto field = FieldSerializer::create(sections.terms, sections.postings, sections.positions, mode, 0, std::nullopt);
    EXPECT_TRUE(field.has_value());
    BufferLender buffers;
    // Dropping the first five bytes of the key leaves "w", the name under which the dictionary is
    // asked below.
    EXPECT_TRUE(SpecializedPostingsWriter<R>::serialize_one_term(std::span(kKey).subspan(5),
                                                                 *ctx.term_index.get_value_addr(kKey), mapping, ctx,
                                                                 **field, buffers));
    EXPECT_TRUE((*field)->close());
    auto dict = TermDictionary::open(FileSlice::from_bytes(sections.terms.bytes()));
    EXPECT_TRUE(dict.has_value());
    auto info = dict->get("w");
    EXPECT_TRUE(info.has_value() && info->has_value());
    auto cursor = open_postings(sections, **info, mode, mode);
    EXPECT_TRUE(cursor.has_value());
    std::vector<Posting> out;
    while (cursor->doc() != TERMINATED) {
      Posting p{cursor->doc(), has_freq(mode) ? cursor->term_freq() : 0, {}};
      cursor->positions(p.positions);
      out.push_back(std::move(p));
      cursor->advance();
    }
    return out;
  }
};


TEST(Recorders, DocIdsAreDeltasFromZero) {
  // The second occurrence in document 5 adds no byte, so the deltas are 0, 5 and 1. The high bit
  // marks the last byte of each number. All four occurrences count as tokens.
  Recorded<DocIdRecorder> r({{0, 0}, {5, 0}, {5, 3}, {6, 0}});
  EXPECT_EQ(r.list_bytes(), bytes({0x80, 0x85, 0x81}));
  EXPECT_EQ(r.writer.total_num_tokens(), 4u);
  EXPECT_EQ(r.read_back(IndexRecordOption::Basic), (std::vector<Posting>{{0, 0, {}}, {5, 0, {}}, {6, 0, {}}}));
}

TEST(Recorders, TermFrequencyOfTheLastDocumentStaysInTheRecorder) {
  Recorded<TermFrequencyRecorder> r({{3, 0}, {3, 7}, {10, 1}});
  // 83 is document 3, 82 its frequency 2, and 87 the delta 10 - 3. A frequency is appended only
  // when the next document begins, so serialization must take the last one from the recorder.
  EXPECT_EQ(r.list_bytes(), bytes({0x83, 0x82, 0x87}));
  EXPECT_EQ(r.recorder().term_doc_freq(), 2u);
  EXPECT_EQ(r.read_back(IndexRecordOption::Freq), (std::vector<Posting>{{3, 2, {}}, {10, 1, {}}}));
}

TEST(Recorders, PositionsArePlusOneWithAnEndMarkBetweenDocuments) {
  Recorded<TfAndPositionRecorder> r({{2, 0}, {2, 4}, {9, 1}});
  // Document 2, positions 0 and 4 as 1 and 5, the end mark 0, then delta 7 and position 1 as 2.
  // Adding one to positions is what frees 0 to serve as the mark.
  EXPECT_EQ(r.list_bytes(), bytes({0x82, 0x81, 0x85, 0x80, 0x87, 0x82}));
  EXPECT_EQ(r.recorder().term_doc_freq(), 2u);
  EXPECT_EQ(r.read_back(IndexRecordOption::Position), (std::vector<Posting>{{2, 2, {0, 4}}, {9, 1, {1}}}));
}

TEST(Recorders, LargeDeltasAndPositionsTakeSeveralBytes) {
  Recorded<TfAndPositionRecorder> r({{300, 200}, {300, 100000}});
  // VInt(300) = 2C 82; VInt(201) = 49 81; VInt(100001) = 21 0D 86.
  EXPECT_EQ(r.list_bytes(), bytes({0x2C, 0x82, 0x49, 0x81, 0x21, 0x0D, 0x86}));
  EXPECT_EQ(r.read_back(IndexRecordOption::Position), (std::vector<Posting>{{300, 2, {200, 100000}}}));
}

TEST(Recorders, MappedDocumentsAreWrittenInNewIdOrder) {
  // Old docs 0, 1, 2, 3 become new docs 3, 2, 0, 1.
  const DocIdMapping mapping = DocIdMapping::from_new_id_to_old_id({2, 3, 1, 0});
  {
    Recorded<DocIdRecorder> r({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    EXPECT_EQ(r.read_back(IndexRecordOption::Basic, &mapping),
              (std::vector<Posting>{{0, 0, {}}, {1, 0, {}}, {2, 0, {}}, {3, 0, {}}}));
  }
  {
    // Old documents 0, 1 and 3 have frequencies 1, 2 and 3 and become 3, 2 and 1, so the list
    // comes out reversed.
    Recorded<TermFrequencyRecorder> r({{0, 0}, {1, 0}, {1, 1}, {3, 0}, {3, 1}, {3, 2}});
    EXPECT_EQ(r.read_back(IndexRecordOption::Freq, &mapping),
              (std::vector<Posting>{{1, 3, {}}, {2, 2, {}}, {3, 1, {}}}));
  }
  {
    Recorded<TfAndPositionRecorder> r({{0, 5}, {2, 1}, {2, 8}, {3, 4}});
    EXPECT_EQ(r.read_back(IndexRecordOption::Position, &mapping),
              (std::vector<Posting>{{0, 2, {1, 8}}, {1, 1, {4}}, {3, 1, {5}}}));
  }
}

TEST(Recorders, MappingShorterThanARecordedDocStops) {
  // The mapping covers old document 0 only, while document 4 is recorded too. Serialization must
  // stop the process, not write a wrong id.
  const DocIdMapping mapping = DocIdMapping::from_new_id_to_old_id({0});
  Recorded<DocIdRecorder> r({{0, 0}, {4, 0}});
  EXPECT_DEATH(r.read_back(IndexRecordOption::Basic, &mapping), "doc id mapping");
}

}  // namespace
}  // namespace sevrik
