// Index: the handle through which everything reaches one index — its managed directory,
// schema, settings, tokenizer managers and the inventory of segment records in use.
// Copies are cheap and share everything but the settings, which are copied.
//
//   auto dir = MmapDirectory::open(path);
//   auto index = Index::open_or_create(*dir, schema);   // creates meta.json when missing
//   auto writer = index->writer(52'428'800);            // takes INDEX_WRITER_LOCK
//
// Errors (SevrikError):
//   meta.json exists with another schema   SchemaError "An index exists but the schema does not match."
//   meta.json unreadable                   OpenReadError
//   meta.json not UTF-8                    DataCorruption on "meta.json": "Meta file does not contain valid utf8 file."
//   meta.json not valid metadata           DataCorruption on "meta.json": "Meta file cannot be deserialized. <error>. Content: <text>"
//   writer lock held                       LockFailure with the text of kIndexWriterLockHeld
//
// Thread safety: an Index and its copies may be used from any number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/error.h"
#include "core/executor.h"
#include "directory/directory.h"
#include "directory/managed_directory.h"
#include "index/index_meta.h"
#include "schema/schema.h"
#include "tokenizer/tokenizer_manager.h"

namespace sevrik {

class Segment;
class IndexWriter;         // indexer/index_writer.h; callers of `writer` include it
class IndexReader;         // reader/index_reader.h; callers of `reader` include it
class IndexReaderBuilder;  // likewise

// The bounds of a writer's per-worker memory budget, in bytes.
inline constexpr uint64_t kWriterArenaMinBytes = 15'000'000;
inline constexpr uint64_t kWriterArenaMaxBytes = 4'293'967'295;

// How a writer's memory budget is split across its worker threads.
struct WriterBudget {
  size_t num_threads = 1;
  uint64_t memory_budget_per_thread = 0;
  bool operator==(const WriterBudget&) const = default;
};

// At most 8 threads, one per processor; fewer when each would get less than 15,000,000
// bytes (but at least one); each gets budget / threads bytes.
WriterBudget split_writer_budget(uint64_t memory_budget, size_t num_processors);

class Index {
 public:
  inline static const std::string kIndexWriterLockHeld =
      "Failed to acquire index lock. If you are using a regular directory, this means there is already an "
      "`IndexWriter` working on this `Directory`, in this process or in a different process.";

  // Opens the index in `directory` when it has a meta.json (checking that its schema equals
  // `schema`), else creates an empty one with default settings.
  static Result<Index> open_or_create(const Directory& directory, const Schema& schema);
  // Opens the existing index in `directory` with the schema stored there.
  static Result<Index> open(const Directory& directory);
  // Whether `directory` holds a meta.json.
  static std::expected<bool, OpenReadError> exists(const Directory& directory);
  // An Index over the given parts; it cannot fail.
  static Index open_from_metas(ManagedDirectory directory, const IndexMeta& metas,
                               std::shared_ptr<SegmentMetaInventory> inventory);

  // The metadata of the last commit, its segments registered in this index's inventory.
  Result<IndexMeta> load_metas() const;
  // The segments of the last commit, in their stored order.
  Result<std::vector<SegmentMeta>> searchable_segment_metas() const;

  // A writer with the budget split by split_writer_budget over this machine's processors.
  // Both are defined with the writer (indexer/index_writer.cpp).
  Result<IndexWriter> writer(uint64_t memory_budget) const;
  // The same with the split given.
  Result<IndexWriter> writer_with_budget(WriterBudget budget) const;

  // A reader builder with the defaults (reload on commit, 100 cached store blocks), and a
  // reader built from it. Both are defined with the reader (reader/index_reader.cpp).
  IndexReaderBuilder reader_builder() const;
  Result<IndexReader> reader() const;

  // A new segment record (random id, no documents, temp store included) in the inventory.
  Segment new_segment() const;
  Segment segment(const SegmentMeta& meta) const;
  std::vector<Segment> segments(const std::vector<SegmentMeta>& metas) const;

  const Schema& schema() const { return schema_; }
  const IndexSettings& settings() const { return settings_; }
  const ManagedDirectory& directory() const { return directory_; }
  const std::shared_ptr<SegmentMetaInventory>& inventory() const { return inventory_; }

  // Tokenizer chains by name, for indexing and query parsing; copies of a manager share its
  // chains.
  const TokenizerManager& tokenizers() const { return tokenizers_; }
  // Tokenizer chains for text fast fields.
  const TokenizerManager& fast_field_tokenizers() const { return fast_field_tokenizers_; }
  // Replace the respective manager for this copy of the index.
  void set_tokenizers(TokenizerManager manager) { tokenizers_ = std::move(manager); }
  void set_fast_field_tokenizers(TokenizerManager manager) { fast_field_tokenizers_ = std::move(manager); }
  // Runs per-segment search work; the single-thread form.
  const std::shared_ptr<const Executor>& executor() const { return executor_; }

 private:
  Index(ManagedDirectory directory, Schema schema, IndexSettings settings,
        std::shared_ptr<SegmentMetaInventory> inventory)
      : directory_(std::move(directory)),
        schema_(std::move(schema)),
        settings_(std::move(settings)),
        inventory_(std::move(inventory)) {}

  ManagedDirectory directory_;
  Schema schema_;
  IndexSettings settings_;
  std::shared_ptr<SegmentMetaInventory> inventory_;
  TokenizerManager tokenizers_ = TokenizerManager::create_default();
  TokenizerManager fast_field_tokenizers_ = TokenizerManager::create_default();
  std::shared_ptr<const Executor> executor_ = Executor::single_thread();
};

class IndexBuilder {
 public:
  IndexBuilder() = default;

  IndexBuilder& schema(Schema schema) {
    schema_ = std::move(schema);
    return *this;
  }
  IndexBuilder& settings(IndexSettings settings) {
    settings_ = std::move(settings);
    return *this;
  }
  IndexBuilder& tokenizers(TokenizerManager manager) {
    tokenizers_ = std::move(manager);
    return *this;
  }
  IndexBuilder& fast_field_tokenizers(TokenizerManager manager) {
    fast_field_tokenizers_ = std::move(manager);
    return *this;
  }

  // The schema, or IndexBuilderMissingArgument "schema".
  Result<Schema> get_expect_schema() const;
  // InvalidArgument "no schema passed"; "Field to sort index {} not found in schema";
  // "Field {} is no fast field. Field needs to be a single value fast field to be used to sort an index".
  Result<void> validate() const;

  // Creates a new index in `directory`: validates, writes meta.json and syncs. Fails with
  // IndexAlreadyExists when the directory already holds one.
  Result<Index> create(const Directory& directory) const;
  // open_or_create with this builder's schema, settings (for a new index) and tokenizers.
  Result<Index> open_or_create(const Directory& directory) const;

 private:
  std::optional<Schema> schema_;
  IndexSettings settings_;
  TokenizerManager tokenizers_ = TokenizerManager::create_default();
  TokenizerManager fast_field_tokenizers_ = TokenizerManager::create_default();
};

// Reads meta.json from `directory`, registering its segments in `inventory`. Takes no lock:
// callers that need a consistent view hold META_LOCK.
Result<IndexMeta> load_metas(const Directory& directory, SegmentMetaInventory& inventory);

// Writes the meta.json of an empty index (no segments, opstamp 0) and syncs the folder.
Result<void> save_new_metas(const Schema& schema, const IndexSettings& settings, const Directory& directory);

}  // namespace sevrik
