#include "indexer/index_merger.h"

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "columnar/merge_columnar.h"
#include "common/debug_format.h"
#include "common/log.h"
#include "indexer/postings_merge.h"
#include "store/store_reader.h"

namespace sevrik {

namespace {

constexpr std::string_view kLogTarget = "sevrik::indexer::merger";
// A store is stacked only from this many blocks on; smaller ones are re-added so that the
// merged store does not keep many small blocks.
constexpr size_t kMinStackedStoreBlocks = 6;
constexpr size_t kShuffledStoreCacheBlocks = 50;
constexpr size_t kStackedStoreCacheBlocks = 1;

void log_debug(std::string_view message) {
  if (log::enabled(log::Level::Debug, kLogTarget)) log::write(log::Level::Debug, kLogTarget, message);
}

// Runs `step` and logs its time under `label` when debug logging is on.
template <typename F>
auto timed(std::string_view label, F&& step) {
  const auto start = std::chrono::steady_clock::now();
  auto result = step();
  if (log::enabled(log::Level::Debug, kLogTarget)) {
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    log::write(log::Level::Debug, kLogTarget, std::string(label) + ": " + std::to_string(elapsed) + "s");
  }
  return result;
}

// Whether the store has at least kMinStackedStoreBlocks blocks, walking no further.
bool has_enough_blocks_to_stack(const StoreReader& store) {
  LayerCursor cursor = store.block_checkpoints();
  size_t count = 0;
  while (count <= kMinStackedStoreBlocks && cursor.next()) ++count;
  return count >= kMinStackedStoreBlocks;
}

std::optional<columnar::ColumnType> column_type_of(FieldType::Tag tag) {
  using T = FieldType::Tag;
  using C = columnar::ColumnType;
  switch (tag) {
    case T::Str: return C::Str;
    case T::U64: return C::U64;
    case T::I64: return C::I64;
    case T::F64: return C::F64;
    case T::Bool: return C::Bool;
    case T::Date: return C::DateTime;
    case T::Facet: return C::Str;
    case T::Bytes: return C::Bytes;
    case T::IpAddr: return C::IpAddr;
    case T::JsonObject: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Result<IndexMerger> IndexMerger::open(Schema schema, IndexSettings settings, const std::vector<Segment>& segments) {
  return open_with_custom_alive_set(std::move(schema), std::move(settings), segments,
                                    std::vector<std::optional<AliveBitSet>>(segments.size()));
}

Result<IndexMerger> IndexMerger::open_with_custom_alive_set(Schema schema, IndexSettings settings,
                                                            const std::vector<Segment>& segments,
                                                            std::vector<std::optional<AliveBitSet>> alive_bitsets) {
  if (alive_bitsets.size() != segments.size()) {
    return fail(SevrikError::invalid_argument("one alive set per merged segment is required"));
  }
  std::vector<SegmentReader> readers;
  uint64_t max_doc = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].meta().num_docs() == 0) continue;
    auto reader = SegmentReader::open_with_custom_alive_set(segments[i], std::move(alive_bitsets[i]));
    if (!reader) return fail(reader.error());
    max_doc += reader->num_docs();
    readers.push_back(std::move(*reader));
  }
  if (settings.sort_by_field) {
    // Sorted merges need per-document values of the sort column, which this build's
    // columnar files do not hold yet: refuse before anything is written.
    const std::string& name = settings.sort_by_field->field;
    if (auto field = schema.get_field(name); !field) return fail(field.error());
    return fail(SevrikError::schema_error("Fast field not available: '" + debug_quote(name) + "'"));
  }
  if (max_doc >= kMaxMergedDocs) {
    return fail(SevrikError::invalid_argument("The segment resulting from this merge would have " +
                                              std::to_string(max_doc) + " docs,which exceeds the limit " +
                                              std::to_string(kMaxMergedDocs) + "."));
  }
  return IndexMerger(std::move(schema), std::move(settings), std::move(readers), static_cast<uint32_t>(max_doc));
}

SegmentDocIdMapping IndexMerger::get_doc_id_from_concatenated_data() const {
  SegmentDocIdMapping mapping;
  mapping.new_to_old.reserve(max_doc_);
  mapping.alive_bitsets.reserve(readers_.size());
  bool has_deletes = false;
  for (uint32_t ord = 0; ord < readers_.size(); ++ord) {
    const SegmentReader& reader = readers_[ord];
    for (const DocId doc : reader.doc_ids_alive()) mapping.new_to_old.push_back({ord, doc});
    mapping.alive_bitsets.push_back(reader.alive_bitset());
    has_deletes = has_deletes || reader.num_docs() != reader.max_doc();
  }
  mapping.kind = has_deletes ? MappingKind::StackedWithDeletes : MappingKind::Stacked;
  return mapping;
}

Result<void> IndexMerger::write_fieldnorms(FieldNormsSerializer serializer, const SegmentDocIdMapping& mapping) const {
  std::vector<uint8_t> buffer;
  buffer.reserve(max_doc_);
  for (const auto& [field, entry] : schema_.fields()) {
    if (!entry->has_fieldnorms()) continue;
    std::vector<FieldNormReader> norms;
    norms.reserve(readers_.size());
    for (const SegmentReader& reader : readers_) {
      auto r = reader.get_fieldnorms_reader(field);
      if (!r) return fail(r.error());
      norms.push_back(std::move(*r));
    }
    buffer.clear();
    for (const DocAddress& addr : mapping.new_to_old) buffer.push_back(norms[addr.segment_ord].fieldnorm_id(addr.doc_id));
    if (auto r = serializer.serialize_field(field, buffer); !r) return fail(r.error());
  }
  if (auto r = serializer.close(); !r) return fail(r.error());
  return {};
}

Result<void> IndexMerger::write_storable_fields(StoreWriter& store_writer, const SegmentDocIdMapping& mapping) const {
  log_debug("write-storable-field");
  if (!mapping.is_trivial()) {
    log_debug("non-trivial-doc-id-mapping");
    std::vector<StoreReader> stores;
    std::vector<RawDocIterator> iters;
    stores.reserve(readers_.size());
    iters.reserve(readers_.size());
    for (const SegmentReader& reader : readers_) {
      auto store = StoreReader::open(reader.store_file(), kShuffledStoreCacheBlocks);
      if (!store) return fail(store.error());
      stores.push_back(std::move(*store));
    }
    for (size_t ord = 0; ord < readers_.size(); ++ord) {
      const auto& alive = readers_[ord].alive_bitset();
      iters.push_back(stores[ord].iter_raw(alive ? &*alive : nullptr));
    }
    for (const DocAddress& addr : mapping.new_to_old) {
      std::optional<Result<SharedBytes>> doc = iters[addr.segment_ord].next();
      if (!doc) {
        return fail(SevrikError::data_corruption("unexpected missing document in docstore on merge, doc address " +
                                                 addr.debug()));
      }
      if (!*doc) return fail(doc->error());
      if (auto r = store_writer.store_bytes((*doc)->as_span()); !r) return fail(r.error());
    }
    return {};
  }

  log_debug("trivial-doc-id-mapping");
  for (const SegmentReader& reader : readers_) {
    auto store = StoreReader::open(reader.store_file(), kStackedStoreCacheBlocks);
    if (!store) return fail(store.error());
    const bool stackable = !reader.alive_bitset() && reader.num_docs() == reader.max_doc() &&
                           has_enough_blocks_to_stack(*store) &&
                           store->decompressor() == Decompressor::of(store_writer.compressor());
    if (stackable) {
      if (auto r = store_writer.stack(std::move(*store)); !r) return fail(r.error());
      continue;
    }
    const auto& alive = reader.alive_bitset();
    RawDocIterator docs = store->iter_raw(alive ? &*alive : nullptr);
    while (std::optional<Result<SharedBytes>> doc = docs.next()) {
      if (!*doc) return fail(doc->error());
      if (auto r = store_writer.store_bytes((*doc)->as_span()); !r) return fail(r.error());
    }
  }
  return {};
}

Result<void> IndexMerger::write_fast_fields(Write& output, const SegmentDocIdMapping& mapping) const {
  std::vector<std::pair<std::string, columnar::ColumnType>> required;
  for (const auto& [field, entry] : schema_.fields()) {
    if (!entry->is_fast()) continue;
    if (auto type = column_type_of(entry->field_type().tag())) required.emplace_back(entry->name(), *type);
  }
  std::vector<const columnar::ColumnarReader*> columnars;
  columnars.reserve(readers_.size());
  for (const SegmentReader& reader : readers_) columnars.push_back(&reader.fast_fields().columnar());

  std::optional<columnar::MergeRowOrder> order;
  if (mapping.kind == MappingKind::Stacked) {
    order.emplace(columnar::StackMergeOrder::stack(columnars));
  } else {
    columnar::ShuffledMergeOrder shuffled;
    shuffled.new_row_id_to_old_row_id.reserve(mapping.new_to_old.size());
    for (const DocAddress& addr : mapping.new_to_old) {
      shuffled.new_row_id_to_old_row_id.push_back({addr.segment_ord, addr.doc_id});
    }
    for (const auto& alive : mapping.alive_bitsets) {
      shuffled.alive_bitsets.push_back(alive ? std::optional<ReadOnlyBitSet>(alive->bit_set()) : std::nullopt);
    }
    order.emplace(std::move(shuffled));
  }
  if (auto r = columnar::merge_columnar(columnars, required, std::move(*order), output); !r) return fail(r.error());
  return {};
}

Result<uint32_t> IndexMerger::write(SegmentSerializer serializer) && {
  const SegmentDocIdMapping mapping = get_doc_id_from_concatenated_data();

  log_debug("write-fieldnorms");
  if (auto fieldnorms = serializer.extract_fieldnorms_serializer()) {
    if (auto r = write_fieldnorms(std::move(*fieldnorms), mapping); !r) return fail(r.error());
  }

  log_debug("write-postings");
  auto fieldnorms_file = serializer.segment().open_read(SegmentFileKind::FieldNormsFile);
  if (!fieldnorms_file) return fail(fieldnorms_file.error());
  auto new_fieldnorms = FieldNormReaders::open(*fieldnorms_file);
  if (!new_fieldnorms) return fail(new_fieldnorms.error());
  if (auto r = write_merged_postings(schema_, readers_, mapping, *new_fieldnorms, serializer.postings_serializer()); !r) {
    return fail(r.error());
  }

  log_debug("write-storagefields");
  if (auto r = timed("write-storable-fields", [&] { return write_storable_fields(serializer.store_writer(), mapping); });
      !r) {
    return fail(r.error());
  }

  log_debug("write-fastfields");
  if (auto r = timed("write-fast-fields", [&] { return write_fast_fields(serializer.fast_field_write(), mapping); });
      !r) {
    return fail(r.error());
  }

  log_debug("close-serializer");
  if (auto r = std::move(serializer).close(); !r) return fail(r.error());
  return max_doc_;
}

}  // namespace sevrik
