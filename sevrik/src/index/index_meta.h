// Index metadata: what `meta.json` records (IndexMeta, IndexSettings, SegmentMeta), the
// names of a segment's files, and the inventory of segment descriptions still in use.
//
// `meta.json` is pretty-printed JSON (two spaces per level, ": " after keys) followed by
// one line feed. Keys in this order, some left out at their default:
//
//   index_settings: { sort_by_field?: {field, order: "Asc"|"Desc"},   only when set
//                     docstore_compression: "none"|"lz4",
//                     docstore_compress_dedicated_thread: false,     only when false
//                       (absent reads as true: files written while the dedicated
//                       compressor thread was the default leave it out)
//                     docstore_blocksize: n }
//   segments:       [ { segment_id: "<hyphenated uuid>", max_doc: n,
//                       deletes: null | {num_deleted_docs: n, opstamp: n} } ... ]
//   schema:         [ field entries, see schema/schema_json.h ]
//   opstamp:        n
//   payload?:       "text"                                           only when present
//
// A new index with one raw text field:
//   {
//     "index_settings": {
//       "docstore_compression": "lz4",
//       "docstore_blocksize": 16384
//     },
//     "segments": [],
//     "schema": [
//       { ... }
//     ],
//     "opstamp": 0
//   }
//
// Reading: "segments", "schema" and "opstamp" are required (reported missing in that
// order); "index_settings" and its keys default as in IndexSettings; "payload" absent or
// null is none; "deletes" absent or null is none; unknown keys are skipped, repeated keys
// refused; each record may also be an array of its values in declaration order
// (UntrackedIndexMeta: segments, index_settings, schema, opstamp, payload).
//
// Segment files, named after the segment's 32-digit uuid string:
//   {uuid}.idx .pos .fast .fieldnorm .term .store, {uuid}.store.temp while the segment is
//   written, and {uuid}.{opstamp}.del (opstamp 0 when the segment has no deletes).
//
// Thread safety: SegmentMeta handles and the inventory may be shared between threads; the
// records are immutable except the temp-store flag, which is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/concurrency/inventory.h"
#include "common/error.h"
#include "common/json_reader.h"
#include "directory/directory.h"
#include "index/compressor_json.h"
#include "index/segment_id.h"
#include "schema/schema.h"

namespace sevrik {

enum class Order : uint8_t { Asc, Desc };

struct IndexSortByField {
  std::string field;
  Order order = Order::Asc;
  bool operator==(const IndexSortByField&) const = default;
};

// How meta.json reads an absent docstore_compress_dedicated_thread (see the grammar above).
inline constexpr bool kDedicatedThreadWhenAbsent = true;

struct IndexSettings {
  std::optional<IndexSortByField> sort_by_field;
  Compressor docstore_compression = Compressor::Lz4;
  // Inline by default: measured on an otherwise idle multi-core machine, compressing on a
  // thread of its own wrote the store at about half the speed of compressing in the
  // writer's thread (handing each block over costs more than the work it moves).
  bool docstore_compress_dedicated_thread = false;
  uint64_t docstore_blocksize = 16384;
  bool operator==(const IndexSettings&) const = default;
};

struct DeleteMeta {
  uint32_t num_deleted_docs = 0;
  uint64_t opstamp = 0;
  bool operator==(const DeleteMeta&) const = default;
};

// One segment's record. `include_temp_doc_store` is shared by every copy of the record.
struct InnerSegmentMeta {
  SegmentId segment_id;
  uint32_t max_doc = 0;
  std::optional<DeleteMeta> deletes;
  std::shared_ptr<std::atomic<bool>> include_temp_doc_store = std::make_shared<std::atomic<bool>>(false);

  // InnerSegmentMeta { segment_id: ..., max_doc: n, deletes: None, include_temp_doc_store: false }
  std::string debug() const;
};

enum class SegmentFileKind : uint8_t {
  PostingsFile,
  PositionsFile,
  FastFieldsFile,
  FieldNormsFile,
  TermsFile,
  StoreFile,
  TempStoreFile,
  DeleteFile,
};

class SegmentMetaInventory;

// A shared handle on one registered segment record. The record stays in its inventory
// while a handle exists.
class SegmentMeta {
 public:
  const SegmentId& id() const { return inner_->segment_id; }
  uint32_t max_doc() const { return inner_->max_doc; }
  uint32_t num_deleted_docs() const { return inner_->deletes ? inner_->deletes->num_deleted_docs : 0; }
  bool has_deletes() const { return num_deleted_docs() > 0; }
  // The alive count: max_doc minus the deleted documents.
  uint32_t num_docs() const { return max_doc() - num_deleted_docs(); }
  std::optional<uint64_t> delete_opstamp() const {
    return inner_->deletes ? std::optional<uint64_t>(inner_->deletes->opstamp) : std::nullopt;
  }
  const std::optional<DeleteMeta>& deletes() const { return inner_->deletes; }
  bool include_temp_doc_store() const { return inner_->include_temp_doc_store->load(std::memory_order_acquire); }
  const InnerSegmentMeta& inner() const { return *inner_; }

  // The file name of `kind` for this segment.
  std::string relative_path(SegmentFileKind kind) const;
  // Every file name of the segment (the delete file always, the temp store while
  // included).
  std::set<std::filesystem::path> list_files() const;
  // Clears the temp-store flag, for every handle on the record.
  void untrack_temp_docstore() const;

  // A new record with the same id, `max_doc`, no deletes and the temp store included.
  // Fails with InternalError when this record already has documents or deletes.
  Result<SegmentMeta> with_max_doc(uint32_t max_doc) const;
  // A new record with the same id and max_doc and these deletes, temp store included.
  // Fails with InternalError "There cannot be more deleted docs than there are docs." when
  // num_deleted_docs > max_doc.
  Result<SegmentMeta> with_delete_meta(uint32_t num_deleted_docs, uint64_t opstamp) const;

  bool operator==(const SegmentMeta& other) const { return inner_ == other.inner_; }

 private:
  friend class SegmentMetaInventory;
  SegmentMeta(std::shared_ptr<const InnerSegmentMeta> inner, std::shared_ptr<SegmentMetaInventory> inventory)
      : inner_(std::move(inner)), inventory_(std::move(inventory)) {}

  std::shared_ptr<const InnerSegmentMeta> inner_;
  std::shared_ptr<SegmentMetaInventory> inventory_;
};

// Every segment record that still has a handle. Create it with `make`; it is shared by an
// Index, its copies and every handle.
class SegmentMetaInventory : public std::enable_shared_from_this<SegmentMetaInventory> {
 public:
  static std::shared_ptr<SegmentMetaInventory> make() { return std::shared_ptr<SegmentMetaInventory>(new SegmentMetaInventory()); }

  // Registers `record` and returns its first handle.
  SegmentMeta track(InnerSegmentMeta record);
  // Handles on every record still registered, in no particular order.
  std::vector<SegmentMeta> all() const;

 private:
  SegmentMetaInventory() = default;
  Inventory<InnerSegmentMeta> records_;
};

struct IndexMeta {
  IndexSettings index_settings;
  std::vector<SegmentMeta> segments;
  Schema schema;
  uint64_t opstamp = 0;
  std::optional<std::string> payload;

  // Reads `meta.json` text and registers its segments, in file order, in `inventory`.
  // Fails with the JSON reader's error (see the file comment).
  static JsonResult<IndexMeta> deserialize(std::string_view text, SegmentMetaInventory& inventory);
};

// The pretty JSON of `meta`, without the trailing line feed.
std::string serialize_index_meta_pretty(const IndexMeta& meta);

// Commits `meta` as "meta.json": syncs the folder, writes the JSON and a line feed with the
// directory's atomic write, then syncs the folder again so that the rename is durable
// before anything (garbage collection) deletes files the previous commit named. An I/O
// failure of any step is returned as IoError. Logs under "sevrik::indexer::segment_updater"
// "save metas" (info) first and, once written, "Saved metas Ok(<the JSON, quoted>)" (debug).
Result<void> save_metas(const IndexMeta& meta, const Directory& directory);

}  // namespace sevrik
