// The Index: creation and opening, schema checks, damaged meta.json, the writer's budget and
// lock, and new segments.
#include "index/index.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "directory/faulty_directory.h"
#include "directory/mmap_directory.h"
#include "directory/ram_directory.h"
#include "index/segment.h"
#include "common/debug_format.h"
#include "tests/docs_schema.h"
#include "tests/log_capture.h"
#include "tests/directory/test_support.h"

namespace sevrik {
namespace {

namespace fs = std::filesystem;

using sevrik::testing::TempDir;

using testing::docs_schema;

// Takes an Index from creation through reopening to saving its metadata, and pins error texts as
// well as results. The directory chosen decides what a test can show: open_dir works on real
// files, RamDirectory keeps them in memory, FaultyDirectory injects failures and crashes, and
// OrderRecorder notes the order of writes and syncs. Directories are handed over as handles on
// shared storage, so a test can go on using its own `dir` to read, damage or crash what the index
// wrote. The SaveMetas tests call save_metas directly, with or without an index around it.
MmapDirectory open_dir(const fs::path& p) { return *MmapDirectory::open(p); }

TEST(Index, CreateInAnEmptyFolderThenReopen) {
  TempDir tmp;
  {
    // The inner scope ends this index before the files are checked, so what follows rests on what
    // reached the disk.
    auto index = Index::open_or_create(open_dir(tmp.path()), docs_schema());
    ASSERT_TRUE(index.has_value()) << index.error().to_string();
    auto segments = index->searchable_segment_metas();
    ASSERT_TRUE(segments.has_value());
    EXPECT_TRUE(segments->empty());
    EXPECT_EQ(index->settings(), IndexSettings{});
  }
  EXPECT_TRUE(fs::exists(tmp.path() / "meta.json"));
  std::ifstream managed(tmp.path() / ".managed.json");
  // Stream buffer iterators keep whitespace, so the final line feed is compared too.
  std::string list((std::istreambuf_iterator<char>(managed)), std::istreambuf_iterator<char>());
  // The list names the files the index manages and leaves itself out.
  EXPECT_EQ(list, "[\"meta.json\"]\n");

  // A schema built separately but equal field by field opens the index.
  auto again = Index::open_or_create(open_dir(tmp.path()), docs_schema());
  ASSERT_TRUE(again.has_value()) << again.error().to_string();
  EXPECT_EQ(again->schema(), docs_schema());
  // Creating over it is refused.
  auto create = IndexBuilder().schema(docs_schema()).create(open_dir(tmp.path()));
  // Plain creation fails on any existing index, even with an equal schema; only open_or_create
  // falls back to opening.
  ASSERT_FALSE(create.has_value());
  EXPECT_EQ(create.error().to_string(), "Index already exists");
}

TEST(Index, TokenizerManagers) {
  RamDirectory dir;
  auto index = Index::open_or_create(dir, docs_schema());
  ASSERT_TRUE(index.has_value());
  for (const char* name : {"raw", "default", "en_stem", "whitespace"}) {
    EXPECT_TRUE(index->tokenizers().get(name).has_value()) << name;
  }
  // A builder's manager is the one the opened index uses.
  TokenizerManager custom;
  // A new manager does not come with "default", so its absence below shows that the builder's
  // manager replaced the standard one instead of adding to it.
  custom.register_analyzer("custom", *index->tokenizers().get("raw"));
  // The index already exists in `dir`, so this call opens it.
  auto opened = IndexBuilder().schema(docs_schema()).tokenizers(custom).open_or_create(dir);
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(opened->tokenizers().get("custom").has_value());
  EXPECT_FALSE(opened->tokenizers().get("default").has_value());
  // Fast fields have a manager of their own, which the builder call above leaves alone.
  EXPECT_TRUE(opened->fast_field_tokenizers().get("default").has_value());
}

// One differing option on one field is enough to refuse the index; the stored schema is not
// adapted to the new one.
TEST(Index, ChangedFieldOptionIsASchemaMismatch) {
  RamDirectory dir;
  ASSERT_TRUE(Index::open_or_create(dir, docs_schema()).has_value());
  auto changed = Index::open_or_create(dir, docs_schema(RAW_STRING));  // path no longer stored
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().kind(), SevrikError::Kind::SchemaError);
  EXPECT_EQ(changed.error().to_string(), "Schema error: 'An index exists but the schema does not match.'");
}

// A damaged meta.json must come back as an error. If open_or_create took it for a missing file, it
// would put an empty index over the existing one.
TEST(Index, DamagedMetaFileIsDataCorruption) {
  RamDirectory dir;
  // The byte 0xFF never occurs in UTF-8, so this fails before any JSON parsing. The length of 3
  // leaves out the literal's terminating zero.
  ASSERT_TRUE(dir.atomic_write("meta.json", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("{\xff}"), 3))
                  .has_value());
  auto r = Index::open_or_create(dir, docs_schema());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(),
            "Data corrupted: 'Data corruption (in file `\"meta.json\"`): Meta file does not contain valid utf8 file..'");

  // Valid UTF-8 and valid JSON this time, but without the required keys, so the error comes from
  // deserializing.
  ASSERT_TRUE(dir.atomic_write("meta.json", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("{}"), 2))
                  .has_value());
  r = Index::open_or_create(dir, docs_schema());
  ASSERT_FALSE(r.has_value());
  ASSERT_EQ(r.error().kind(), SevrikError::Kind::DataCorruption);
  // The comment is made of a fixed prefix, the parser's message and the quoted file content. They
  // are checked one by one, which leaves the rest of the parser's wording free.
  const std::string& comment = r.error().data_corruption()->comment();
  EXPECT_TRUE(comment.starts_with("Meta file cannot be deserialized. ")) << comment;
  EXPECT_NE(comment.find("missing field `segments`"), std::string::npos) << comment;
  EXPECT_TRUE(comment.ends_with(". Content: \"{}\"")) << comment;
  EXPECT_EQ(r.error().data_corruption()->filepath(), fs::path("meta.json"));
}

// Index::open never creates: without meta.json it fails, where open_or_create would start a new
// index.
TEST(Index, MissingMetaFileThroughOpenIsAReadError) {
  RamDirectory dir;
  auto r = Index::open(dir);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "Failed to open file for read: 'FileDoesNotExist(\"meta.json\")'");
}

// The rows agree with one rule: one thread per processor, at most 8, but no more than keep each
// share at 15,000,000 bytes, and at least one thread.
TEST(IndexWriterBudget, SplitTable) {
  struct Case {
    uint64_t budget;
    size_t processors;
    WriterBudget expected;
  };
  // For 52,428,800 on 8 processors, four threads would get 13,107,200 each, too little, so three
  // get 17,476,266 and the 2 bytes left over are dropped. With 1,000,000,000 on 32, the cap of 8
  // decides. A budget of 14,999,999 or a processor count of 0 still gives one thread.
  const std::vector<Case> cases = {
      {52'428'800, 8, {3, 17'476'266}}, {52'428'800, 3, {3, 17'476'266}}, {52'428'800, 2, {2, 26'214'400}},
      {52'428'800, 1, {1, 52'428'800}}, {30'000'000, 8, {2, 15'000'000}}, {14'999'999, 8, {1, 14'999'999}},
      {1'000'000'000, 32, {8, 125'000'000}}, {52'428'800, 0, {1, 52'428'800}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_writer_budget(c.budget, c.processors), c.expected) << c.budget << " on " << c.processors;
  }
}

TEST(IndexBuilder, Validation) {
  // validate and get_expect_schema report the same missing schema with different errors.
  EXPECT_EQ(IndexBuilder().validate().error().to_string(), "An invalid argument was passed: 'no schema passed'");
  EXPECT_EQ(IndexBuilder().get_expect_schema().error().to_string(),
            "Missing required index builder argument when open/create index: 'schema'");
  // The same settings are used twice: first with a field the schema lacks, then with one that
  // exists but is not fast.
  IndexSettings sorted;
  sorted.sort_by_field = IndexSortByField{"missing", Order::Asc};
  EXPECT_EQ(IndexBuilder().schema(docs_schema()).settings(sorted).validate().error().to_string(),
            "An invalid argument was passed: 'Field to sort index missing not found in schema'");
  sorted.sort_by_field->field = "title";
  EXPECT_EQ(IndexBuilder().schema(docs_schema()).settings(sorted).validate().error().to_string(),
            "An invalid argument was passed: 'Field title is no fast field. Field needs to be a single value fast "
            "field to be used to sort an index'");
  RamDirectory dir;
  EXPECT_FALSE(IndexBuilder().schema(docs_schema()).settings(sorted).create(dir).has_value());
  // Validation comes before writing: a refused create leaves no meta.json behind.
  EXPECT_FALSE(*dir.exists("meta.json"));
}

TEST(Index, NewSegmentsAreTrackedAndWriteManagedFiles) {
  RamDirectory dir;
  auto index = Index::open_or_create(dir, docs_schema());
  ASSERT_TRUE(index.has_value());
  {
    Segment segment = index->new_segment();
    // The inventory counts the segment as soon as it exists, before a file is written or a commit
    // names it.
    EXPECT_EQ(index->inventory()->all().size(), 1u);
    EXPECT_EQ(segment.meta().max_doc(), 0u);
    EXPECT_TRUE(segment.meta().include_temp_doc_store());
    auto w = segment.open_write(SegmentFileKind::StoreFile);
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(w->write_all("stored").has_value());
    // The writer is terminated before the file is opened for reading; the read must then return
    // just the bytes written.
    ASSERT_TRUE(w->terminate_ref().has_value());
    auto body = segment.open_read(SegmentFileKind::StoreFile);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->read_bytes()->as_string_view(), "stored");
    EXPECT_TRUE(index->directory().list_managed_files().contains(segment.relative_path(SegmentFileKind::StoreFile)));
  }
  // Dropping the segment at the end of the scope released the last handle, so its record has left
  // the inventory.
  EXPECT_TRUE(index->inventory()->all().empty());
}

// Records the order of the directory operations that commit a meta.json.
class OrderRecorder final : public Directory {
 public:
  // The caller keeps a pointer to the same list and can read it after the directory has been used.
  explicit OrderRecorder(std::shared_ptr<std::vector<std::string>> ops) : inner_(), ops_(std::move(ops)) {}
  // Copying shares `ops_`, so operations on a clone land in the same list, in order.
  std::unique_ptr<Directory> box_clone() const override { return std::make_unique<OrderRecorder>(*this); }
  std::string debug() const override { return "OrderRecorder"; }
  std::expected<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(const fs::path& p) const override {
    return inner_.get_file_handle(p);
  }
  std::expected<void, DeleteError> delete_file(const fs::path& p) const override { return inner_.delete_file(p); }
  std::expected<bool, OpenReadError> exists(const fs::path& p) const override { return inner_.exists(p); }
  std::expected<WritePtr, OpenWriteError> open_write(const fs::path& p) const override { return inner_.open_write(p); }
  std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const fs::path& p) const override {
    return inner_.atomic_read(p);
  }
  // The entry is added before the call, so it marks an attempt and not a success.
  IoResult<void> atomic_write(const fs::path& p, std::span<const uint8_t> d) const override {
    ops_->push_back("write " + p.string());
    return inner_.atomic_write(p, d);
  }
  // Only recorded and not passed on to `inner_`: this class shows when a sync is asked for, not
  // what it makes durable.
  IoResult<void> sync_directory() const override {
    ops_->push_back("sync");
    return {};
  }
  std::expected<DirectoryLock, LockError> acquire_lock(const LockDefinition& l) const override {
    return inner_.acquire_lock(l);
  }
  Result<WatchSubscription> watch(WatchCallback cb) const override { return inner_.watch(std::move(cb)); }

 private:
  RamDirectory inner_;
  std::shared_ptr<std::vector<std::string>> ops_;
};

TEST(SaveMetas, TheRenameIsSyncedBeforeItReturns) {
  auto ops = std::make_shared<std::vector<std::string>>();
  OrderRecorder dir(ops);
  IndexMeta meta;
  meta.schema = docs_schema();
  ASSERT_TRUE(save_metas(meta, dir).has_value());
  // The first sync makes files already in the directory durable before meta.json can name them;
  // the second makes the replaced meta.json itself durable. Without the second, a crash could
  // bring back the old commit after save_metas had reported success.
  EXPECT_EQ(*ops, (std::vector<std::string>{"sync", "write meta.json", "sync"}));
  auto text = dir.atomic_read("meta.json");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->back(), '\n');
}

TEST(SaveMetas, ACommitThatReturnedSurvivesACrash) {
  FaultyDirectory dir;
  auto index = Index::open_or_create(dir, docs_schema());
  ASSERT_TRUE(index.has_value());
  auto meta = index->load_metas();
  ASSERT_TRUE(meta.has_value());
  // Changing the loaded metas keeps the schema and settings that creation wrote.
  meta->opstamp = 7;
  meta->payload = "second commit";
  ASSERT_TRUE(save_metas(*meta, index->directory()).has_value());
  // The crash goes through the test's own handle and hits the storage the index wrote to.
  // Reopening must find opstamp 7, not the 0 from creation.
  dir.crash();
  auto reopened = Index::open(dir);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().to_string();
  auto after = reopened->load_metas();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->opstamp, 7u);
  EXPECT_EQ(after->payload, "second commit");
}

TEST(SaveMetas, FailuresAreIoErrors) {
  FaultyDirectory dir;
  auto index = Index::open_or_create(dir, docs_schema());
  ASSERT_TRUE(index.has_value());
  IndexMeta meta;
  meta.schema = docs_schema();
  // The count starts at this call, so syncs made while creating the index do not matter: number 1
  // comes before the write, number 2 after it.
  dir.fail_nth(FaultyDirectory::Op::SyncDirectory, 2);  // the sync after the rename
  auto r = save_metas(meta, index->directory());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), SevrikError::Kind::IoError);
  dir.fail_nth(FaultyDirectory::Op::AtomicWrite, 1);
  r = save_metas(meta, index->directory());
  ASSERT_FALSE(r.has_value());
  // The number in the message counts over the directory's whole life, unlike the argument of
  // fail_nth. The failed save above had already done its write, number 3, after two during
  // creation, so a change in how creation writes also changes this text.
  EXPECT_EQ(r.error().to_string(), "An IO error occurred: 'injected fault: atomic_write #4'");
}

TEST(SaveMetas, LogsTheSaveAndTheSavedJson) {
  constexpr std::string_view kTarget = "sevrik::indexer::segment_updater";
  // Capturing has to start before the save, or its records would be missed.
  testing::LogCapture log;
  FaultyDirectory dir;
  IndexMeta meta;
  meta.schema = docs_schema();
  meta.opstamp = 3;
  ASSERT_TRUE(save_metas(meta, dir).has_value());
  auto written = dir.atomic_read("meta.json");
  ASSERT_TRUE(written.has_value());
  // The log shows the JSON as serialized, while the file has one more byte at its end.
  const std::string json(written->begin(), written->end() - 1);  // without the final line feed
  std::vector<std::string> records;
  for (const auto& r : log.records()) {
    if (r.target == kTarget) records.push_back((r.level == log::Level::Info ? "info " : "debug ") + r.message);
  }
  // The order matters too: the info record comes before the work, the debug record after it.
  EXPECT_EQ(records, (std::vector<std::string>{"info save metas", "debug Saved metas Ok(" + debug_quote(json) + ")"}));

  // A write that fails is announced but never reported as saved.
  FaultyDirectory failing;
  failing.fail_nth(FaultyDirectory::Op::AtomicWrite, 1);
  // The capture still holds the records of the first save, so the debug count is compared with its
  // earlier value instead of zero.
  const size_t before = log.messages(log::Level::Debug, kTarget).size();
  ASSERT_FALSE(save_metas(meta, failing).has_value());
  EXPECT_EQ(log.messages(log::Level::Debug, kTarget).size(), before);
  // Two in total, one announcement for each save, including the one that failed.
  EXPECT_EQ(log.messages(log::Level::Info, kTarget).size(), 2u);
}

}  // namespace
}  // namespace sevrik
