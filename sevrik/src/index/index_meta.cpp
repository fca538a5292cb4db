/*
 * Translates between the text of meta.json and IndexMeta, and manages the segment records that
 * both sides refer to. Reading goes top down: deserialize opens the root record, the read helpers
 * turn each nested record into a plain struct, and the first error ends the whole read. Writing
 * builds an ordered JSON tree, and save_metas puts it on disk between two folder syncs. A
 * segment's count and deletes are not edited in place: a change registers a new record with the
 * same id in the shared inventory, while older handles keep the old one.
 */
#include "index/index_meta.h"

#include <nlohmann/json.hpp>

#include "common/debug_format.h"
#include "common/log.h"
#include "schema/schema_json.h"

namespace sevrik {

namespace {

using ojson = nlohmann::ordered_json;

// Carries an error from a result of one type into a function returning another. The result must
// hold an error, since r.error() is read unchecked.
template <typename T>
std::unexpected<JsonError> err(const JsonResult<T>& r) {
  return std::unexpected(r.error());
}

// The positions in these arrays are the indices passed to required and optional below, and the
// value order when a record is written as an array. In kMetaFields, index 3 is "opstamp";
// inserting a name before it means renumbering the calls.
constexpr std::string_view kMetaFields[] = {"segments", "index_settings", "schema", "opstamp", "payload"};
constexpr std::string_view kSettingsFields[] = {"sort_by_field", "docstore_compression",
                                                "docstore_compress_dedicated_thread", "docstore_blocksize"};
constexpr std::string_view kSortFields[] = {"field", "order"};
constexpr std::string_view kSegmentFields[] = {"segment_id", "max_doc", "deletes"};
constexpr std::string_view kDeleteFields[] = {"num_deleted_docs", "opstamp"};
// json_variant yields an index into this array, and read_sort_by_field maps 0 to Asc and anything
// else to Desc, so the order of the words matters.
constexpr std::string_view kOrderWords[] = {"Asc", "Desc"};

JsonResult<IndexSortByField> read_sort_by_field(const JsonValue& value) {
  auto rec = RecordReader::open(value, "struct IndexSortByField", kSortFields);
  if (!rec) return err(rec);
  auto field_value = rec->required(0);
  if (!field_value) return err(field_value);
  auto field = json_string(**field_value);
  if (!field) return err(field);
  auto order_value = rec->required(1);
  if (!order_value) return err(order_value);
  auto order = json_variant(**order_value, kOrderWords);
  if (!order) return err(order);
  return IndexSortByField{std::move(*field), *order == 0 ? Order::Asc : Order::Desc};
}

JsonResult<IndexSettings> read_settings(const JsonValue& value) {
  auto rec = RecordReader::open(value, "struct IndexSettings", kSettingsFields);
  if (!rec) return err(rec);
  IndexSettings settings;
  // The struct's own default is false, but an absent key means true, so the value is replaced
  // before the keys are read. A file without the key gives true; one that says false gives false.
  settings.docstore_compress_dedicated_thread = kDedicatedThreadWhenAbsent;
  // A null means no sorting. The keys below have no such test, so a null there goes to the value
  // reader.
  if (const JsonValue* v = rec->optional(0); v && !v->is_null()) {
    auto sort = read_sort_by_field(*v);
    if (!sort) return err(sort);
    settings.sort_by_field = std::move(*sort);
  }
  if (const JsonValue* v = rec->optional(1)) {
    auto c = compressor_from_json(*v);
    if (!c) return err(c);
    settings.docstore_compression = *c;
  }
  if (const JsonValue* v = rec->optional(2)) {
    auto b = json_bool(*v);
    if (!b) return err(b);
    settings.docstore_compress_dedicated_thread = *b;
  }
  if (const JsonValue* v = rec->optional(3)) {
    auto n = json_u64(*v);
    if (!n) return err(n);
    settings.docstore_blocksize = *n;
  }
  return settings;
}

JsonResult<DeleteMeta> read_delete_meta(const JsonValue& value) {
  auto rec = RecordReader::open(value, "struct DeleteMeta", kDeleteFields);
  if (!rec) return err(rec);
  auto count_value = rec->required(0);
  if (!count_value) return err(count_value);
  auto count = json_u32(**count_value);
  if (!count) return err(count);
  auto opstamp_value = rec->required(1);
  if (!opstamp_value) return err(opstamp_value);
  auto opstamp = json_u64(**opstamp_value);
  if (!opstamp) return err(opstamp);
  return DeleteMeta{*count, *opstamp};
}

// Returns a plain record rather than a handle; deserialize registers it once the rest of the file
// has been read.
JsonResult<InnerSegmentMeta> read_segment(const JsonValue& value) {
  auto rec = RecordReader::open(value, "struct InnerSegmentMeta", kSegmentFields);
  if (!rec) return err(rec);
  auto id_value = rec->required(0);
  if (!id_value) return err(id_value);
  auto id_text = json_string(**id_value);
  if (!id_text) return err(id_text);
  auto id = SegmentId::from_uuid_string(*id_text);
  // Wrapped as a JSON error so that callers deal with a single error type.
  if (!id) return std::unexpected(json_custom(id.error()));
  auto max_doc_value = rec->required(1);
  if (!max_doc_value) return err(max_doc_value);
  auto max_doc = json_u32(**max_doc_value);
  if (!max_doc) return err(max_doc);
  InnerSegmentMeta inner;
  inner.segment_id = *id;
  inner.max_doc = *max_doc;
  if (const JsonValue* v = rec->optional(2); v && !v->is_null()) {
    auto deletes = read_delete_meta(*v);
    if (!deletes) return err(deletes);
    inner.deletes = *deletes;
  }
  // Segments read from a commit never include the temporary store.
  inner.include_temp_doc_store = std::make_shared<std::atomic<bool>>(false);
  return inner;
}

}  // namespace

// Dereferences the temp-store flag unchecked, so a record must always hold a non-null flag
// pointer.
std::string InnerSegmentMeta::debug() const {
  std::string deletes_text = "None";
  if (deletes) {
    deletes_text = "Some(DeleteMeta { num_deleted_docs: " + std::to_string(deletes->num_deleted_docs) +
                   ", opstamp: " + std::to_string(deletes->opstamp) + " })";
  }
  return "InnerSegmentMeta { segment_id: " + segment_id.to_string() + ", max_doc: " + std::to_string(max_doc) +
         ", deletes: " + deletes_text + ", include_temp_doc_store: " +
         (include_temp_doc_store->load() ? "true" : "false") + " }";
}

std::string SegmentMeta::relative_path(SegmentFileKind kind) const {
  std::string path = id().uuid_string();
  switch (kind) {
    case SegmentFileKind::PostingsFile: return path + ".idx";
    case SegmentFileKind::PositionsFile: return path + ".pos";
    case SegmentFileKind::FastFieldsFile: return path + ".fast";
    case SegmentFileKind::FieldNormsFile: return path + ".fieldnorm";
    case SegmentFileKind::TermsFile: return path + ".term";
    case SegmentFileKind::StoreFile: return path + ".store";
    case SegmentFileKind::TempStoreFile: return path + ".store.temp";
    case SegmentFileKind::DeleteFile: return path + "." + std::to_string(delete_opstamp().value_or(0)) + ".del";
  }
  return path;
}

// Names are built without looking at the disk, so the set may include files that do not exist,
// such as {uuid}.0.del for a segment without deletes.
std::set<std::filesystem::path> SegmentMeta::list_files() const {
  std::set<std::filesystem::path> files;
  for (SegmentFileKind kind : {SegmentFileKind::PostingsFile, SegmentFileKind::PositionsFile,
                               SegmentFileKind::FastFieldsFile, SegmentFileKind::FieldNormsFile,
                               SegmentFileKind::TermsFile, SegmentFileKind::StoreFile, SegmentFileKind::DeleteFile}) {
    files.insert(relative_path(kind));
  }
  if (include_temp_doc_store()) files.insert(relative_path(SegmentFileKind::TempStoreFile));
  return files;
}

// Can be const because the flag sits behind a pointer in the record. The release store pairs with
// the acquire load in include_temp_doc_store. Records derived through with_max_doc or
// with_delete_meta have their own flag and are unaffected.
void SegmentMeta::untrack_temp_docstore() const {
  inner_->include_temp_doc_store->store(false, std::memory_order_release);
}

Result<SegmentMeta> SegmentMeta::with_max_doc(uint32_t max_doc) const {
  if (inner_->max_doc != 0 || inner_->deletes) {
    return fail(SevrikError::internal_error("A segment receives its document count only once."));
  }
  InnerSegmentMeta next;
  next.segment_id = inner_->segment_id;
  next.max_doc = max_doc;
  next.include_temp_doc_store = std::make_shared<std::atomic<bool>>(true);
  return inventory_->track(std::move(next));
}

// The count is the new total, not an increment: deletes already on this record are replaced, not
// added. The bound keeps the unsigned subtraction in num_docs from wrapping. Deleting 10 of 10
// documents is allowed and leaves 0 alive, while 11 of 10 would wrap to 4,294,967,295.
Result<SegmentMeta> SegmentMeta::with_delete_meta(uint32_t num_deleted_docs, uint64_t opstamp) const {
  if (num_deleted_docs > inner_->max_doc) {
    return fail(SevrikError::internal_error("There cannot be more deleted docs than there are docs."));
  }
  InnerSegmentMeta next;
  next.segment_id = inner_->segment_id;
  next.max_doc = inner_->max_doc;
  next.deletes = DeleteMeta{num_deleted_docs, opstamp};
  // A fresh flag, so clearing it on the older record leaves this one listing the temp store until
  // it is cleared here too.
  next.include_temp_doc_store = std::make_shared<std::atomic<bool>>(true);
  return inventory_->track(std::move(next));
}

// Each handle also owns a reference to the inventory, which therefore outlives its handles.
// shared_from_this needs an object already held by a shared_ptr, hence the private constructor and
// make. Records are not merged by id, so an old and a derived record of one segment can be
// registered together.
SegmentMeta SegmentMetaInventory::track(InnerSegmentMeta record) {
  return SegmentMeta(records_.track(std::move(record)), shared_from_this());
}

std::vector<SegmentMeta> SegmentMetaInventory::all() const {
  std::vector<std::shared_ptr<const InnerSegmentMeta>> live = records_.list();
  // In a const method shared_from_this gives a pointer to const, but handles need a mutable
  // inventory to register derived records. The cast is valid because make creates the object
  // non-const.
  auto self = std::const_pointer_cast<SegmentMetaInventory>(shared_from_this());
  std::vector<SegmentMeta> out;
  out.reserve(live.size());
  for (auto& record : live) out.push_back(SegmentMeta(std::move(record), self));
  return out;
}

JsonResult<IndexMeta> IndexMeta::deserialize(std::string_view text, SegmentMetaInventory& inventory) {
  auto doc = parse_json(text);
  if (!doc) return err(doc);
  auto rec = RecordReader::open(*doc, "struct UntrackedIndexMeta", kMetaFields);
  if (!rec) return err(rec);

  auto segments_value = rec->required(0);
  if (!segments_value) return err(segments_value);
  if (!(*segments_value)->is_array()) return std::unexpected(json_invalid_type(**segments_value, "a sequence"));
  // Collected as plain records first, so an error further down leaves the inventory untouched.
  std::vector<InnerSegmentMeta> segments;
  for (const auto& item : (*segments_value)->items()) {
    auto segment = read_segment(item);
    if (!segment) return err(segment);
    segments.push_back(std::move(*segment));
  }

  IndexSettings settings;
  // Covers a file with no index_settings at all; read_settings applies the same rule when the
  // object exists but lacks the key.
  settings.docstore_compress_dedicated_thread = kDedicatedThreadWhenAbsent;
  if (const JsonValue* v = rec->optional(1)) {
    auto read = read_settings(*v);
    if (!read) return err(read);
    settings = std::move(*read);
  }

  auto schema_value = rec->required(2);
  if (!schema_value) return err(schema_value);
  auto schema = schema_from_json(**schema_value);
  if (!schema) return err(schema);

  auto opstamp_value = rec->required(3);
  if (!opstamp_value) return err(opstamp_value);
  auto opstamp = json_u64(**opstamp_value);
  if (!opstamp) return err(opstamp);

  std::optional<std::string> payload;
  if (const JsonValue* v = rec->optional(4); v && !v->is_null()) {
    auto text_value = json_string(*v);
    if (!text_value) return err(text_value);
    payload = std::move(*text_value);
  }

  IndexMeta meta;
  meta.index_settings = std::move(settings);
  meta.schema = std::move(*schema);
  meta.opstamp = *opstamp;
  meta.payload = std::move(payload);
  // Nothing can be rejected from here on, so registration starts only now, in file order.
  for (auto& segment : segments) meta.segments.push_back(inventory.track(std::move(segment)));
  return meta;
}

// The ordered JSON type keeps keys in insertion order, so the order of the assignments here is the
// order in the file.
std::string serialize_index_meta_pretty(const IndexMeta& meta) {
  ojson settings = ojson::object();
  const IndexSettings& s = meta.index_settings;
  if (s.sort_by_field) {
    ojson sort = ojson::object();
    sort["field"] = s.sort_by_field->field;
    sort["order"] = s.sort_by_field->order == Order::Asc ? "Asc" : "Desc";
    settings["sort_by_field"] = std::move(sort);
  }
  settings["docstore_compression"] = std::string(compressor_name(s.docstore_compression));
  // Left out exactly when reading would restore it: true is omitted and comes back as true, false
  // has to be written.
  if (s.docstore_compress_dedicated_thread != kDedicatedThreadWhenAbsent) {
    settings["docstore_compress_dedicated_thread"] = s.docstore_compress_dedicated_thread;
  }
  settings["docstore_blocksize"] = s.docstore_blocksize;

  ojson segments = ojson::array();
  for (const auto& segment : meta.segments) {
    ojson entry = ojson::object();
    // The hyphenated form is for the JSON only; file names use uuid_string.
    entry["segment_id"] = segment.id().hyphenated();
    entry["max_doc"] = segment.max_doc();
    if (segment.deletes()) {
      ojson deletes = ojson::object();
      deletes["num_deleted_docs"] = segment.deletes()->num_deleted_docs;
      deletes["opstamp"] = segment.deletes()->opstamp;
      entry["deletes"] = std::move(deletes);
    } else {
      entry["deletes"] = nullptr;
    }
    segments.push_back(std::move(entry));
  }

  ojson root = ojson::object();
  root["index_settings"] = std::move(settings);
  root["segments"] = std::move(segments);
  root["schema"] = schema_to_json(meta.schema);
  root["opstamp"] = meta.opstamp;
  if (meta.payload) root["payload"] = *meta.payload;
  // Texts that are not UTF-8 (a payload given by a caller) are written with replacement
  // characters rather than failing the commit.
  return root.dump(2, ' ', false, ojson::error_handler_t::replace);
}

Result<void> save_metas(const IndexMeta& meta, const Directory& directory) {
  constexpr std::string_view kTarget = "sevrik::indexer::segment_updater";
  if (log::enabled(log::Level::Info, kTarget)) log::write(log::Level::Info, kTarget, "save metas");
  std::string text = serialize_index_meta_pretty(meta);
  text.push_back('\n');
  // Makes the folder entries of newly written segment files durable before a meta.json that names
  // them can appear.
  if (auto r = directory.sync_directory(); !r) return fail(r.error());
  auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (auto r = directory.atomic_write(META_FILEPATH, bytes); !r) return fail(r.error());
  // A failure here is reported although the new meta.json is already in place, so an error does
  // not prove that the previous commit is still the current one.
  if (auto r = directory.sync_directory(); !r) return fail(r.error());
  // The guard avoids serialising the metadata a second time when debug logging is off.
  if (log::enabled(log::Level::Debug, kTarget)) {
    // Serialising cannot fail, so the record always shows the success form.
    log::write(log::Level::Debug, kTarget, "Saved metas Ok(" + debug_quote(serialize_index_meta_pretty(meta)) + ")");
  }
  return {};
}

}  // namespace sevrik
