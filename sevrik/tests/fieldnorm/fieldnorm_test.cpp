// Field norms: the fieldnorm scale, the writer's gap filling and refusals, the
// `.fieldnorm` file written plainly and through a document id mapping, and its readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "directory/faulty_directory.h"
#include "directory/ram_directory.h"
#include "fieldnorm/fieldnorm_reader.h"
#include "fieldnorm/fieldnorm_table.h"
#include "fieldnorm/fieldnorms_serializer.h"
#include "fieldnorm/fieldnorms_writer.h"
#include "indexer/doc_id_mapping.h"
#include "schema/schema.h"

namespace sevrik {
namespace {

// Ids 0 to 40 equal their length. After that the step between neighbours doubles every eight ids:
// ids 41 to 48 rise by 2 (40 to 56), ids 49 to 56 by 4 (56 to 88), so id 64 is 88 + 8 * 8 = 152.
TEST(FieldnormTable, ListedLengths) {
  const std::vector<std::pair<uint8_t, uint32_t>> listed = {
      {0, 0},        {40, 40},          {41, 42},        {48, 56},           {49, 60},
      {56, 88},      {64, 152},         {128, 32'792},   {136, 65'560},      {192, 8'388'632},
      {248, 1'073'741'848}, {255, 2'013'265'944},
  };
  for (const auto& [id, length] : listed) EXPECT_EQ(id_to_fieldnorm(id), length) << "id " << int(id);
  // Strict growth leaves exactly one highest entry at or below a length, which the rounding down
  // in fieldnorm_to_id depends on.
  for (size_t id = 1; id < kNumFieldnormIds; ++id) EXPECT_LT(FIELD_NORMS_TABLE[id - 1], FIELD_NORMS_TABLE[id]);
  EXPECT_EQ(kMaxFieldnorm, 2'013'265'944u);
}

// A length between two entries takes the lower id: 100 lies between 96 (id 57) and 104 (id 58), so
// it becomes 57. Lengths past the last entry stay at 255.
TEST(FieldnormTable, LengthToId) {
  for (uint32_t length = 0; length <= 40; ++length) EXPECT_EQ(fieldnorm_to_id(length), length);
  const std::vector<std::pair<uint32_t, uint8_t>> cases = {
      {41, 40},
      {42, 41},
      {43, 41},
      {100, 57},
      {65'530, 135},
      {2'013'265'943, 254},
      {2'013'265'944, 255},
      {std::numeric_limits<uint32_t>::max(), 255},
  };
  for (const auto& [length, id] : cases) EXPECT_EQ(fieldnorm_to_id(length), id) << "length " << length;
}

// Both ends of an id's range are checked, so an off-by-one in the search shows up: id 57 is tried
// with 96 and with 103.
TEST(FieldnormTable, EveryIdCoversItsLengthsUpToTheNext) {
  for (size_t id = 0; id < kNumFieldnormIds; ++id) {
    const uint32_t length = FIELD_NORMS_TABLE[id];
    EXPECT_EQ(fieldnorm_to_id(length), id);
    // The last id has no successor to bound it; LengthToId covers its upper end with the uint32_t
    // maximum.
    if (id + 1 < kNumFieldnormIds) {
      EXPECT_EQ(fieldnorm_to_id(FIELD_NORMS_TABLE[id + 1] - 1), id);
    }
  }
}

// Fields: 0 "body" text with norms, 1 "raw" text without norms, 2 "count" u64 with norms,
// 3 "stored" stored only.
Schema test_schema() {
  SchemaBuilder builder;
  EXPECT_TRUE(builder.add_text_field("body", TOKENIZED_TEXT).has_value());
  TextOptions no_norms = RAW_STRING;
  // The field stays indexed, so a missing section for it comes from this flag alone.
  no_norms.indexing->fieldnorms = false;
  EXPECT_TRUE(builder.add_text_field("raw", no_norms).has_value());
  EXPECT_TRUE(builder.add_field(FieldEntry("count", FieldType::u64(NumericOptions{.indexed = true, .fieldnorms = true})))
                  .has_value());
  EXPECT_TRUE(builder.add_text_field("stored", STORED_FLAG).has_value());
  return std::move(builder).build();
}

// These numbers follow the order in which test_schema adds the fields; change both together.
constexpr Field kBody{0};
constexpr Field kRaw{1};
constexpr Field kCount{2};
constexpr Field kStored{3};

// Serialises `writer` into a fresh RAM file and opens its readers.
FieldNormReaders write_and_open(const FieldNormsWriter& writer, const DocIdMapping* mapping) {
  // The directory is local while the readers are returned, so the readers have to keep their bytes
  // alive without it.
  RamDirectory ram;
  auto file = ram.open_write("s.fieldnorm");
  EXPECT_TRUE(file.has_value());
  // The serializer is moved in and is gone when this statement ends, before the file is opened for
  // reading.
  EXPECT_TRUE(writer.serialize(FieldNormsSerializer(std::move(*file)), mapping).has_value());
  auto slice = ram.open_read("s.fieldnorm");
  EXPECT_TRUE(slice.has_value());
  auto readers = FieldNormReaders::open(*slice);
  EXPECT_TRUE(readers.has_value());
  return *readers;
}

std::vector<uint8_t> ids_of(const FieldNormReaders& readers, Field field) {
  // The result has two layers: the outer one reports a read error, the inner one is empty when the
  // field has no section. Call this helper only for fields that keep norms.
  auto reader = readers.get_field(field);
  EXPECT_TRUE(reader.has_value());
  EXPECT_TRUE(reader->has_value());
  std::vector<uint8_t> ids;
  for (uint32_t doc = 0; doc < (*reader)->num_docs(); ++doc) ids.push_back((*reader)->fieldnorm_id(doc));
  return ids;
}

TEST(FieldNormsWriter, GapsAndTailGetIdZeroAndTheFileRoundTrips) {
  const Schema schema = test_schema();
  FieldNormsWriter writer = FieldNormsWriter::for_schema(schema);
  writer.record(0, kBody, 3);
  // Norms are stored as ids, so 41 is rounded down to id 40 and the exact length is lost.
  writer.record(2, kBody, 41);  // doc 1 has no body
  writer.record(0, kCount, 100);
  writer.record(1, kCount, 65'530);
  writer.record(0, kRaw, 7);     // no norms: ignored
  writer.record(0, kStored, 7);  // not indexed: ignored
  writer.record(0, Field(9), 7);  // outside the schema: ignored
  // Brings both buffers to four documents: body gets a 0 for doc 3, count gets one for docs 2 and
  // 3.
  writer.fill_up_to_max_doc(4);

  const FieldNormReaders readers = write_and_open(writer, nullptr);
  EXPECT_EQ(ids_of(readers, kBody), (std::vector<uint8_t>{3, 0, 40, 0}));
  EXPECT_EQ(ids_of(readers, kCount), (std::vector<uint8_t>{57, 135, 0, 0}));
  // A field without norms is a successful lookup with no reader in it, not an error.
  for (Field none : {kRaw, kStored, Field(9)}) {
    auto reader = readers.get_field(none);
    ASSERT_TRUE(reader.has_value());
    EXPECT_FALSE(reader->has_value()) << none.debug();
  }
  auto body = readers.get_field(kBody);
  ASSERT_TRUE(body.has_value() && body->has_value());
  // Doc 2 was recorded with 41 tokens, but its id 40 decodes to 40.
  EXPECT_EQ((*body)->fieldnorm(2), 40u);
  EXPECT_EQ((*body)->fieldnorm(0), 3u);
}

TEST(FieldNormsWriter, SectionsFollowTheMappingsNewOrder) {
  FieldNormsWriter writer = FieldNormsWriter::for_schema(test_schema());
  writer.record(0, kBody, 1);
  writer.record(1, kBody, 2);
  writer.record(2, kBody, 42);
  writer.record(1, kCount, 5);
  // Count was last recorded for doc 1, while the mapping below also refers to old doc 2, so the
  // buffers are filled to three first.
  writer.fill_up_to_max_doc(3);
  const DocIdMapping mapping = DocIdMapping::from_new_id_to_old_id({2, 0, 1});

  const FieldNormReaders readers = write_and_open(writer, &mapping);
  // Byte j belongs to the document with new id j (old id 2, 0, 1).
  EXPECT_EQ(ids_of(readers, kBody), (std::vector<uint8_t>{41, 1, 2}));
  // In old order count holds 0, 5, 0; reading old docs 2, 0, 1 gives 0, 0, 5.
  EXPECT_EQ(ids_of(readers, kCount), (std::vector<uint8_t>{0, 0, 5}));
}

// A section with no documents still differs from a missing one: ids_of expects a reader for both
// fields and then finds num_docs() to be 0.
TEST(FieldNormsWriter, AnEmptyMappingGivesEmptySections) {
  FieldNormsWriter writer = FieldNormsWriter::for_schema(test_schema());
  const DocIdMapping mapping = DocIdMapping::from_new_id_to_old_id({});
  const FieldNormReaders readers = write_and_open(writer, &mapping);
  EXPECT_TRUE(ids_of(readers, kBody).empty());
  EXPECT_TRUE(ids_of(readers, kCount).empty());
}

TEST(FieldNormsWriter, MemUsageCountsTheBuffersCapacity) {
  FieldNormsWriter writer = FieldNormsWriter::for_schema(test_schema());
  // One byte per document and field makes 2 * 1,000 bytes before anything is recorded; the upper
  // bound leaves less than 1,000 bytes for everything else.
  EXPECT_GE(writer.mem_usage(), 2'000u);  // two fields keep norms, room for 1,000 docs each
  EXPECT_LT(writer.mem_usage(), 3'000u);
  writer.fill_up_to_max_doc(5'000);
  // Two fields of 5,000 one-byte ids need at least 10,000 bytes.
  EXPECT_GE(writer.mem_usage(), 10'000u);
}

TEST(FieldNormsWriterDeathTest, RecordingADocumentTwiceOrOutOfOrderStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        FieldNormsWriter writer = FieldNormsWriter::for_schema(test_schema());
        writer.record(0, kBody, 1);
        writer.record(0, kBody, 2);
      },
      "Cannot register a given fieldnorm twice");
  // Recording doc 3 settles the gap before it, so a later doc 1 counts as already registered and
  // stops with the same message as a repeat.
  EXPECT_DEATH(
      {
        FieldNormsWriter writer = FieldNormsWriter::for_schema(test_schema());
        writer.record(3, kBody, 1);
        writer.record(1, kBody, 2);
      },
      "Cannot register a given fieldnorm twice");
}

TEST(FieldNormsSerializerDeathTest, ASecondSectionForAFieldStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The whole set-up sits inside the statement because it runs in the child process. The results
  // are dropped, so the test passes only if the second call aborts, not if it returns an error.
  EXPECT_DEATH(
      {
        RamDirectory ram;
        FieldNormsSerializer serializer(std::move(*ram.open_write("f")));
        const std::vector<uint8_t> ids = {1};
        (void)serializer.serialize_field(kBody, ids);
        (void)serializer.serialize_field(kBody, ids);
      },
      "assertion failed");
}

TEST(FieldNormsWriter, WriteErrorsAreReturned) {
  FieldNormsWriter writer = FieldNormsWriter::for_schema(test_schema());
  writer.record(0, kBody, 1);
  writer.fill_up_to_max_doc(1);
  FaultyDirectory faulty;
  // The fault is set on writes only, so opening the file still succeeds and the error has to come
  // back through serialize.
  faulty.fail_nth(FaultyDirectory::Op::Write, 1, true);
  auto file = faulty.open_write("s.fieldnorm");
  ASSERT_TRUE(file.has_value());
  auto written = writer.serialize(FieldNormsSerializer(std::move(*file)), nullptr);
  ASSERT_FALSE(written.has_value());
}

TEST(FieldNormReader, ConstantAnswersOneIdForEveryDocument) {
  const FieldNormReader reader = FieldNormReader::constant(5, 41);
  EXPECT_EQ(reader.num_docs(), 5u);
  for (uint32_t doc = 0; doc < 5; ++doc) {
    EXPECT_EQ(reader.fieldnorm_id(doc), 41);
    EXPECT_EQ(reader.fieldnorm(doc), 42u);
  }
}

TEST(FieldNormReaderDeathTest, ADocBeyondTheCountStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const FieldNormReader reader = FieldNormReader::constant(2, 1);
  // Valid ids are 0 and 1, so 2 is the first one out of range.
  EXPECT_DEATH((void)reader.fieldnorm_id(2), "field norm of doc 2 requested from a reader of 2 documents");
}

// Bad file contents come back as an error value, unlike the misuse cases above, which abort the
// process.
TEST(FieldNormReaders, ADamagedFileIsAnIoError) {
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x01, 0x02},
                                            std::vector<uint8_t>{0xff, 0xff, 0xff, 0x7f}}) {
    auto readers = FieldNormReaders::open(FileSlice::from_bytes(bytes));
    ASSERT_FALSE(readers.has_value());
    EXPECT_EQ(readers.error().kind(), SevrikError::Kind::IoError) << readers.error().to_string();
  }
}

}  // namespace
}  // namespace sevrik
