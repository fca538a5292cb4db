/*
 * Opens, creates and checks an index on a directory, and hands out segment handles tied to it.
 * Opening wraps the directory, parses meta.json into a fresh inventory and keeps only the schema
 * and settings; the segment list is read again from disk on request, so a handle sees later
 * commits. Creation runs through IndexBuilder, which writes meta.json first and then builds the
 * handle from the same values without reading the file back. A segment handle carries the Index it
 * came from and resolves its file names through that directory.
 */
#include "index/index.h"

#include <algorithm>
#include <thread>

#include "common/debug_format.h"
#include "common/utf8.h"
#include "directory/json_error.h"
#include "common/log.h"
#include "index/segment.h"

namespace sevrik {

namespace {
constexpr std::string_view kTarget = "sevrik::index::index";
}  // namespace

// Takes the thread count from the processors first, then lowers it if the shares are too small.
// With 100,000,000 bytes and 16 processors, 8 threads would get 12,500,000 each, so the count
// drops to 100,000,000 / 15,000,000 = 6 with 16,666,666 each. The clamp turns a processor count of
// 0 into 1, which keeps the division valid. A total of 10,000,000 still yields one thread, with a
// share below the minimum.
WriterBudget split_writer_budget(uint64_t memory_budget, size_t num_processors) {
  size_t threads = std::clamp<size_t>(num_processors, 1, 8);
  if (memory_budget / threads < kWriterArenaMinBytes) {
    threads = std::max<uint64_t>(1, memory_budget / kWriterArenaMinBytes);
  }
  return WriterBudget{threads, memory_budget / threads};
}

Result<IndexMeta> load_metas(const Directory& directory, SegmentMetaInventory& inventory) {
  auto bytes = directory.atomic_read(META_FILEPATH);
  if (!bytes) return fail(bytes.error());
  const std::string text(bytes->begin(), bytes->end());
  // Checked before parsing so that bad bytes get their own message, and the parse error below
  // quotes only valid text.
  if (!is_valid_utf8(text)) {
    if (log::enabled(log::Level::Error, kTarget)) log::write(log::Level::Error, kTarget, "Meta data is not valid utf8.");
    return fail(DataCorruption(META_FILEPATH, "Meta file does not contain valid utf8 file."));
  }
  auto meta = IndexMeta::deserialize(text, inventory);
  if (!meta) {
    return fail(DataCorruption(META_FILEPATH, "Meta file cannot be deserialized. " + json_error_debug(meta.error()) +
                                                  ". Content: " + debug_quote(text)));
  }
  return std::move(*meta);
}

Result<void> save_new_metas(const Schema& schema, const IndexSettings& settings, const Directory& directory) {
  IndexMeta meta;
  meta.index_settings = settings;
  meta.schema = schema;
  meta.opstamp = 0;
  // save_metas syncs the folder after the rename, which makes the new file durable.
  return save_metas(meta, directory);
}

// The segments in metas are not kept: their records stay registered only while some other handle
// on them lives. Both tokenizer managers start as the defaults, so callers set their own
// afterwards.
Index Index::open_from_metas(ManagedDirectory directory, const IndexMeta& metas,
                             std::shared_ptr<SegmentMetaInventory> inventory) {
  return Index(std::move(directory), metas.schema, metas.index_settings, std::move(inventory));
}

std::expected<bool, OpenReadError> Index::exists(const Directory& directory) { return directory.exists(META_FILEPATH); }

Result<Index> Index::open(const Directory& directory) {
  auto managed = ManagedDirectory::wrap(directory.box_clone());
  if (!managed) return fail(managed.error());
  auto inventory = SegmentMetaInventory::make();
  // The qualifier is needed because the member load_metas hides the free function here.
  auto metas = sevrik::load_metas(*managed, *inventory);
  if (!metas) return fail(metas.error());
  return open_from_metas(std::move(*managed), *metas, std::move(inventory));
}

Result<Index> Index::open_or_create(const Directory& directory, const Schema& schema) {
  return IndexBuilder().schema(schema).open_or_create(directory);
}

Result<IndexMeta> Index::load_metas() const { return sevrik::load_metas(directory_, *inventory_); }

Result<std::vector<SegmentMeta>> Index::searchable_segment_metas() const {
  auto metas = load_metas();
  if (!metas) return fail(metas.error());
  return std::move(metas->segments);
}

// A max_doc of 0 marks the record as not yet counted, which is what lets Segment::with_max_doc
// accept it once writing is done.
Segment Index::new_segment() const {
  InnerSegmentMeta record;
  record.segment_id = SegmentId::generate_random();
  record.max_doc = 0;
  record.include_temp_doc_store = std::make_shared<std::atomic<bool>>(true);
  return Segment(*this, inventory_->track(std::move(record)));
}

Segment Index::segment(const SegmentMeta& meta) const { return Segment(*this, meta); }

std::vector<Segment> Index::segments(const std::vector<SegmentMeta>& metas) const {
  std::vector<Segment> out;
  out.reserve(metas.size());
  for (const auto& meta : metas) out.push_back(segment(meta));
  return out;
}

Result<Schema> IndexBuilder::get_expect_schema() const {
  if (!schema_) return fail(SevrikError::index_builder_missing_argument("schema"));
  return *schema_;
}

// Without a sort field a schema is enough. With one, the name must resolve before its entry can be
// looked up.
Result<void> IndexBuilder::validate() const {
  if (!schema_) return fail(SevrikError::invalid_argument("no schema passed"));
  if (!settings_.sort_by_field) return {};
  const std::string& name = settings_.sort_by_field->field;
  auto field = schema_->get_field(name);
  if (!field) return fail(SevrikError::invalid_argument("Field to sort index " + name + " not found in schema"));
  const FieldEntry& entry = schema_->get_field_entry(*field);
  if (!entry.is_fast()) {
    return fail(SevrikError::invalid_argument(
        "Field " + name + " is no fast field. Field needs to be a single value fast field to be used to sort an index"));
  }
  return {};
}

Result<Index> IndexBuilder::create(const Directory& directory) const {
  auto exists = Index::exists(directory);
  if (!exists) return fail(exists.error());
  if (*exists) return fail(SevrikError::index_already_exists());
  // Validation precedes the write, so a rejected schema or sort field leaves no meta.json behind.
  if (auto r = validate(); !r) return fail(r.error());
  auto managed = ManagedDirectory::wrap(directory.box_clone());
  if (!managed) return fail(managed.error());
  if (auto r = save_new_metas(*schema_, settings_, *managed); !r) return fail(r.error());
  // open_from_metas reads only the settings and schema, so the other members can keep their
  // defaults.
  IndexMeta meta;
  meta.index_settings = settings_;
  meta.schema = *schema_;
  Index index = Index::open_from_metas(std::move(*managed), meta, SegmentMetaInventory::make());
  index.set_tokenizers(tokenizers_);
  index.set_fast_field_tokenizers(fast_field_tokenizers_);
  return index;
}

// For an existing index the stored settings win and the builder's are ignored. A builder without a
// schema accepts whatever schema is stored, but fails in validate when there is no index yet.
Result<Index> IndexBuilder::open_or_create(const Directory& directory) const {
  auto exists = Index::exists(directory);
  if (!exists) return fail(exists.error());
  if (!*exists) return create(directory);
  auto index = Index::open(directory);
  if (!index) return fail(index.error());
  index->set_tokenizers(tokenizers_);
  if (schema_ && !(index->schema() == *schema_)) {
    return fail(SevrikError::schema_error("An index exists but the schema does not match."));
  }
  return std::move(*index);
}

// Returns a new Segment on a new record; this one keeps its old record and count.
Result<Segment> Segment::with_max_doc(uint32_t max_doc) const {
  auto meta = meta_.with_max_doc(max_doc);
  if (!meta) return fail(meta.error());
  return Segment(index_, std::move(*meta));
}

std::expected<FileSlice, OpenReadError> Segment::open_read(SegmentFileKind kind) const {
  return index_.directory().open_read(relative_path(kind));
}

std::expected<WritePtr, OpenWriteError> Segment::open_write(SegmentFileKind kind) const {
  return index_.directory().open_write(relative_path(kind));
}

}  // namespace sevrik
