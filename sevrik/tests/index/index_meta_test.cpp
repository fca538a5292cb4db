// Index metadata: the meta.json text, its lenient reading, segment records and file names.
#include "index/index_meta.h"

#include <gtest/gtest.h>

#include "directory/ram_directory.h"
#include "index/index.h"
#include "index/segment.h"
#include "schema/schema_json.h"

namespace sevrik {
namespace {

// Pins the exact text that index metadata is written as, how that text reads back, and the rules
// that in-memory segment records keep. The schema helper and text_entry describe the same three
// text fields, one as a Schema and one as JSON, so they must change together. The metadata tests
// run through serialize_index_meta_pretty and IndexMeta::deserialize, which is handed a
// SegmentMetaInventory that tracks the segments it reads. The segment tests take a record from an
// Index or an inventory and follow its handles and the new records made from it.
Schema docs_schema() {
  SchemaBuilder b;
  EXPECT_TRUE(b.add_text_field("title", TOKENIZED_TEXT | STORED_FLAG).has_value());
  EXPECT_TRUE(b.add_text_field("path", RAW_STRING | STORED_FLAG).has_value());
  EXPECT_TRUE(b.add_text_field("content", TOKENIZED_TEXT | STORED_FLAG).has_value());
  return std::move(b).build();
}

// Only the name, record option and tokenizer vary. Stored, fieldnorms and fast are fixed, so the
// text fits stored, non-fast fields alone. `last` drops the comma, since JSON allows none before
// the closing bracket.
std::string text_entry(std::string_view name, std::string_view record, std::string_view tokenizer, bool last) {
  return std::string("    {\n") + "      \"name\": \"" + std::string(name) + "\",\n" + "      \"type\": \"text\",\n" +
         "      \"options\": {\n" + "        \"indexing\": {\n" + "          \"record\": \"" + std::string(record) +
         "\",\n" + "          \"fieldnorms\": true,\n" + "          \"tokenizer\": \"" + std::string(tokenizer) + "\"\n" +
         "        },\n" + "        \"stored\": true,\n" + "        \"fast\": false\n" + "      }\n" + "    }" +
         (last ? "\n" : ",\n");
}

// The comparison is byte for byte, so key order, indentation and the final line feed are all part
// of the format.
TEST(IndexMetaJson, NewIndexWritesTheGoldenFile) {
  RamDirectory dir;
  auto index = Index::open_or_create(dir, docs_schema());
  ASSERT_TRUE(index.has_value()) << index.error().to_string();
  auto bytes = dir.atomic_read("meta.json");
  ASSERT_TRUE(bytes.has_value());
  // There is no "sort_by_field" and no "payload" key here: when unset, both are left out instead
  // of being written as null.
  const std::string expected = "{\n"
                               "  \"index_settings\": {\n"
                               "    \"docstore_compression\": \"lz4\",\n"
                               "    \"docstore_compress_dedicated_thread\": false,\n"
                               "    \"docstore_blocksize\": 16384\n"
                               "  },\n"
                               "  \"segments\": [],\n"
                               "  \"schema\": [\n" +
                               text_entry("title", "position", "default", false) +
                               text_entry("path", "basic", "raw", false) +
                               text_entry("content", "position", "default", true) +
                               "  ],\n"
                               "  \"opstamp\": 0\n"
                               "}\n";
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected);
}

// Writes a meta with its optional parts filled in, checks fragments of the text, then reads it
// back and compares the values.
TEST(IndexMetaJson, SettingsSegmentsAndPayloadRoundTrip) {
  auto inventory = SegmentMetaInventory::make();
  IndexMeta meta;
  // "title" is not a fast field, which IndexBuilder refuses for sorting. Writing and reading the
  // metadata does not check this.
  meta.index_settings.sort_by_field = IndexSortByField{"title", Order::Desc};
  meta.index_settings.docstore_compression = Compressor::None;
  // The false must reach the text: a file without this key reads as true, so leaving it out would
  // break the settings comparison below.
  meta.index_settings.docstore_compress_dedicated_thread = false;
  meta.index_settings.docstore_blocksize = 1000;
  meta.schema = docs_schema();
  meta.opstamp = 42;
  // The quotes test escaping, and the word is also a key name, so a reader that searched the text
  // for keys would be caught out.
  meta.payload = "after \"opstamp\"";
  auto id = *SegmentId::from_uuid_string("5c1f0e2a-9b3d-4c8e-a1f2-0123456789ab");
  // One segment has deletes (3 of 10 documents, as of opstamp 41) and the other has none, so both
  // forms of "deletes" get written.
  InnerSegmentMeta one{id, 10, DeleteMeta{3, 41}};
  InnerSegmentMeta two{SegmentId::generate_random(), 7, std::nullopt};
  meta.segments = {inventory->track(one), inventory->track(two)};

  const std::string text = serialize_index_meta_pretty(meta);
  EXPECT_NE(text.find("\"sort_by_field\": {\n      \"field\": \"title\",\n      \"order\": \"Desc\"\n    },"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"docstore_compress_dedicated_thread\": false"), std::string::npos);
  EXPECT_NE(text.find("\"segment_id\": \"5c1f0e2a-9b3d-4c8e-a1f2-0123456789ab\",\n      \"max_doc\": 10,\n"
                      "      \"deletes\": {\n        \"num_deleted_docs\": 3,\n        \"opstamp\": 41\n      }"),
            std::string::npos)
      << text;
  // Unlike the payload, missing deletes are written as an explicit null.
  EXPECT_NE(text.find("\"deletes\": null"), std::string::npos);
  // The serializer ends at the closing brace. The line feed that ends the stored file is added
  // when the metas are saved.
  EXPECT_TRUE(text.ends_with("\"opstamp\": 42,\n  \"payload\": \"after \\\"opstamp\\\"\"\n}")) << text;

  // A second inventory keeps the count below to the two segments made by reading; the first one
  // still tracks the originals.
  auto other = SegmentMetaInventory::make();
  auto back = IndexMeta::deserialize(text, *other);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->index_settings, meta.index_settings);
  EXPECT_EQ(back->schema, meta.schema);
  EXPECT_EQ(back->opstamp, 42u);
  EXPECT_EQ(back->payload, meta.payload);
  ASSERT_EQ(back->segments.size(), 2u);
  EXPECT_EQ(back->segments[0].id(), id);
  EXPECT_EQ(back->segments[0].deletes(), (DeleteMeta{3, 41}));
  EXPECT_FALSE(back->segments[1].deletes().has_value());
  // Segments read from a commit never list the temporary store.
  EXPECT_EQ(back->segments[0].list_files().size(), 7u);
  EXPECT_EQ(other->all().size(), 2u);
  // Writing the result again must give the same text, which also covers values not compared above,
  // such as max_doc.
  EXPECT_EQ(serialize_index_meta_pretty(*back), text);
}

// Optional keys may be missing or null, keys may come in another order, and an unknown key such as
// "x" is skipped with its whole value.
TEST(IndexMetaJson, LenientReading) {
  const std::string schema = nlohmann::ordered_json(schema_to_json(docs_schema())).dump();
  struct Case {
    std::string name;
    std::string json;
    IndexSettings settings;
    std::optional<std::string> payload;
  };
  // Files that leave the thread key out were written while the dedicated thread was the
  // default: they still read as asking for it.
  IndexSettings defaults;
  defaults.docstore_compress_dedicated_thread = true;
  // Both expected settings set the thread flag outright, so the cases do not lean on what a
  // default IndexSettings holds.
  IndexSettings no_thread;
  no_thread.docstore_compress_dedicated_thread = false;
  // The array form goes by position: segments, settings, schema, opstamp, payload. That differs
  // from the written object, where the settings come before the segments.
  const std::vector<Case> cases = {
      {"no settings, no payload", "{\"segments\":[],\"schema\":" + schema + ",\"opstamp\":0}", defaults, std::nullopt},
      {"null payload", "{\"opstamp\":0,\"payload\":null,\"schema\":" + schema + ",\"segments\":[],\"x\":{\"y\":1}}",
       defaults, std::nullopt},
      {"settings without the thread key",
       "{\"index_settings\":{\"docstore_compression\":\"lz4\",\"sort_by_field\":null},\"segments\":[],\"schema\":" +
           schema + ",\"opstamp\":0,\"payload\":\"p\"}",
       defaults, "p"},
      {"thread off", "{\"index_settings\":{\"docstore_compress_dedicated_thread\":false},\"segments\":[],\"schema\":" +
                         schema + ",\"opstamp\":0}",
       no_thread, std::nullopt},
      {"array form", "[[],[null,\"lz4\",false,16384],"  + schema + ",0,null]", no_thread, std::nullopt},
  };
  for (const auto& c : cases) {
    auto inventory = SegmentMetaInventory::make();
    auto meta = IndexMeta::deserialize(c.json, *inventory);
    ASSERT_TRUE(meta.has_value()) << c.name << ": " << meta.error().message;
    EXPECT_EQ(meta->index_settings, c.settings) << c.name;
    EXPECT_EQ(meta->payload, c.payload) << c.name;
  }
}

// Required keys are reported in a fixed order: "{}" lacks three of them, and the error names
// `segments`.
TEST(IndexMetaJson, ReadingErrors) {
  const std::string schema = nlohmann::ordered_json(schema_to_json(docs_schema())).dump();
  // Leniency has limits: a repeated key is an error although an unknown one is not, compressor
  // names are case-sensitive, and null settings are refused while a null payload is accepted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", "missing field `segments`"},
      {"{\"segments\":[]}", "missing field `schema`"},
      {"{\"segments\":[],\"schema\":" + schema + "}", "missing field `opstamp`"},
      {"{\"segments\":[],\"segments\":[],\"schema\":" + schema + ",\"opstamp\":0}", "duplicate field `segments`"},
      {"{\"index_settings\":{\"docstore_compression\":\"zstd\"},\"segments\":[],\"schema\":" + schema + ",\"opstamp\":0}",
       "unsupported variant `zstd`, please enable Sevrik's `zstd-compression` feature"},
      {"{\"index_settings\":{\"docstore_compression\":\"Lz4\"},\"segments\":[],\"schema\":" + schema + ",\"opstamp\":0}",
       "unknown variant `Lz4`, expected `none` or `lz4`"},
      {"{\"segments\":[{\"segment_id\":\"5c1f0e2a-9b3d-4c8e-a1f2-0123456789ab\"}],\"schema\":" + schema + ",\"opstamp\":0}",
       "missing field `max_doc`"},
      {"{\"segments\":[{\"segment_id\":\"5c1f0e2a-9b3d-4c8e-a1f2-0123456789ab\",\"max_doc\":1,\"deletes\":"
       "{\"opstamp\":1}}],\"schema\":" + schema + ",\"opstamp\":0}",
       "missing field `num_deleted_docs`"},
      {"[[]]", "invalid length 1, expected struct UntrackedIndexMeta with 5 elements"},
      {"[[],null]", "invalid type: null, expected struct IndexSettings"},
  };
  for (const auto& [json, message] : cases) {
    auto inventory = SegmentMetaInventory::make();
    auto meta = IndexMeta::deserialize(json, *inventory);
    ASSERT_FALSE(meta.has_value()) << json;
    // Only the start of the message is compared, so text that follows the expected part is not
    // pinned.
    EXPECT_EQ(meta.error().message.substr(0, message.size()), message) << json;
  }
}

TEST(SegmentMeta, FileNamesAndTheTempStoreFlag) {
  RamDirectory dir;
  auto index = Index::open_or_create(dir, docs_schema());
  ASSERT_TRUE(index.has_value());
  auto segment = index->new_segment();
  const SegmentMeta& meta = segment.meta();
  const std::string uuid = meta.id().uuid_string();
  // The form used in file names has no hyphens: 32 hex digits.
  ASSERT_EQ(uuid.size(), 32u);
  // Without deletes, the opstamp in the delete file's name is 0.
  EXPECT_EQ(meta.relative_path(SegmentFileKind::DeleteFile), uuid + ".0.del");
  // The list is built from names, not from what is stored: it holds a delete file although the
  // segment has no deletes.
  EXPECT_EQ(meta.list_files(),
            (std::set<std::filesystem::path>{uuid + ".idx", uuid + ".pos", uuid + ".fast", uuid + ".fieldnorm",
                                             uuid + ".term", uuid + ".store", uuid + ".store.temp", uuid + ".0.del"}));

  // Two handles on one record share the flag.
  SegmentMeta copy = meta;
  // Clearing the flag through the copy takes ".store.temp" off the list of `meta` too, from 8
  // names to 7.
  copy.untrack_temp_docstore();
  EXPECT_EQ(meta.list_files().size(), 7u);

  // max_doc can be filled in once: a second call, on the filled record, fails. The result is a new
  // record with its own flag, so the temporary store is listed again although it was cleared on
  // `meta`.
  auto filled = meta.with_max_doc(10);
  ASSERT_TRUE(filled.has_value());
  EXPECT_TRUE(filled->include_temp_doc_store());
  EXPECT_FALSE(filled->with_max_doc(11).has_value());
  // The bound is inclusive: all 10 of 10 documents may be deleted, while 11 is refused.
  auto deleted = filled->with_delete_meta(10, 42);
  ASSERT_TRUE(deleted.has_value());
  // The delete opstamp is part of the file name, so deletes at a later opstamp go to another file.
  EXPECT_EQ(deleted->relative_path(SegmentFileKind::DeleteFile), uuid + ".42.del");
  EXPECT_TRUE(deleted->has_deletes());
  auto too_many = filled->with_delete_meta(11, 43);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().to_string(), "Internal error: 'There cannot be more deleted docs than there are docs.'");
}

TEST(SegmentMetaInventory, HoldsExactlyTheRecordsWithHandles) {
  auto inventory = SegmentMetaInventory::make();
  auto a = inventory->track(InnerSegmentMeta{SegmentId::generate_random(), 1, std::nullopt});
  // The optional lets the test drop this handle while `a` stays alive.
  std::optional<SegmentMeta> b = inventory->track(InnerSegmentMeta{SegmentId::generate_random(), 2, std::nullopt});
  // The returned list is a temporary that ends with this statement, so it cannot keep the second
  // record alive past the reset.
  EXPECT_EQ(inventory->all().size(), 2u);
  b.reset();
  auto all = inventory->all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], a);
}

// Upper case, missing hyphens and braces are accepted on input; output is in lower case.
TEST(SegmentId, TextForms) {
  auto id = SegmentId::from_uuid_string("5C1F0E2A-9B3D-4C8E-A1F2-0123456789AB");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->hyphenated(), "5c1f0e2a-9b3d-4c8e-a1f2-0123456789ab");
  EXPECT_EQ(id->uuid_string(), "5c1f0e2a9b3d4c8ea1f20123456789ab");
  EXPECT_EQ(id->short_uuid_string(), "5c1f0e2a");
  EXPECT_EQ(id->to_string(), "Seg(\"5c1f0e2a\")");
  EXPECT_EQ(SegmentId::from_uuid_string("5c1f0e2a9b3d4c8ea1f20123456789ab"), id);
  EXPECT_EQ(SegmentId::from_uuid_string("{5c1f0e2a-9b3d-4c8e-a1f2-0123456789ab}"), id);
  // One digit short: 31 hex digits instead of 32.
  EXPECT_FALSE(SegmentId::from_uuid_string("5c1f0e2a-9b3d-4c8e-a1f2-0123456789a").has_value());
  EXPECT_FALSE(SegmentId::from_uuid_string("zc1f0e2a9b3d4c8ea1f20123456789ab").has_value());
  const auto random = SegmentId::generate_random();
  // Index 14 opens the third group (8 digits, hyphen, 4 digits, hyphen), where a UUID carries its
  // version; 4 means random.
  EXPECT_EQ(random.hyphenated()[14], '4');
  EXPECT_NE(random, SegmentId::generate_random());
}

}  // namespace
}  // namespace sevrik
