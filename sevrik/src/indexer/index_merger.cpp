/*
 * Merges several segments into one new segment, leaving deleted documents out. Opening makes a
 * reader for each segment that still has documents and, for a sorted index, orders the readers by
 * smallest sort value. Writing picks one SegmentDocIdMapping and passes it to each step, so that
 * field norms, postings, stored documents and fast fields agree on the new ids. The mapping names
 * a document by its reader's position in readers_ and its old id, so that order must stay fixed.
 * Field norms come first because the postings step reads them back.
 */
#include "indexer/index_merger.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <queue>
#include <string>
#include <string_view>
#include <utility>

#include "columnar/merge_columnar.h"
#include "common/debug_format.h"
#include "common/log.h"
#include "fastfield/fast_field_not_available_error.h"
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
  // The step must return a value; a failed Result is timed and handed back like a successful one.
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
  // The count stops at 7, so a store of 100 blocks costs seven steps and passes, while one of 5
  // blocks ends at 5 and is refused.
  size_t count = 0;
  while (count <= kMinStackedStoreBlocks && cursor.next()) ++count;
  return count >= kMinStackedStoreBlocks;
}

// The end of the store's last block in documents (0 for a store without blocks), or none
// when its checkpoints cannot be walked (stacking or reading the store reports that itself).
std::optional<uint32_t> stored_doc_end(const StoreReader& store) {
  LayerCursor cursor = store.block_checkpoints();
  uint32_t end = 0;
  while (std::optional<Checkpoint> checkpoint = cursor.next()) end = checkpoint->doc_end;
  // The loop above ends on a failed walk as well as at the last checkpoint, so only this test
  // tells a complete end from a partial one.
  if (cursor.error()) return std::nullopt;
  return end;
}

// Fails when `reader`'s store holds another number of documents than its segment. Every
// merge path copies documents by their place in the store: a longer one would survive
// each (ids past max_doc read as deleted, so even its alive count can match) and give its
// documents to the segment's ids, a shorter one would shift every later document.
Result<void> check_store_length(const SegmentReader& reader, const StoreReader& store) {
  const std::optional<uint32_t> end = stored_doc_end(store);
  if (!end || *end == reader.max_doc()) return {};
  return fail(DataCorruption(reader.segment_id().uuid_string() + ".store",
                             "the docstore holds " + std::to_string(*end) + " documents on merge, the segment has " +
                                 std::to_string(reader.max_doc())));
}

// Gives the column type under which a fast field is merged. Facets share the string type, and a
// JSON field gives none, so write_fast_fields leaves it out of its required columns.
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

// The smallest and largest sort value of the reader's alive documents, a document without
// a value counting as 0 (as it does in the merged order); (0, 0) for no alive document.
// The column's own minimum and maximum leave those documents out, which would let a
// segment holding them look disjunct from the one before it.
std::pair<uint64_t, uint64_t> alive_sort_value_range(const SegmentReader& reader,
                                                      const columnar::FirstValueWithDefault& accessor) {
  // Starting without a range, rather than from (0, 0), keeps a false 0 out of the minimum. Alive
  // documents with the values 7, none and 12 give (0, 12), since the missing value reads as 0; the
  // values 7 and 12 alone give (7, 12).
  std::optional<std::pair<uint64_t, uint64_t>> range;
  for (const DocId doc : reader.doc_ids_alive()) {
    const uint64_t v = accessor.get_val(doc);
    if (!range) {
      range.emplace(v, v);
    } else {
      range->first = std::min(range->first, v);
      range->second = std::max(range->second, v);
    }
  }
  return range.value_or(std::pair<uint64_t, uint64_t>{0, 0});
}

}  // namespace

// Passes one absent alive set per segment, which satisfies the length check and leaves each
// segment with just its own deletes.
Result<IndexMerger> IndexMerger::open(Schema schema, IndexSettings settings, const std::vector<Segment>& segments) {
  return open_with_custom_alive_set(std::move(schema), std::move(settings), segments,
                                    std::vector<std::optional<AliveBitSet>>(segments.size()));
}

// Opens the readers, puts them in merge order and checks the size of the result. The alive sets
// are matched to the segments by index.
Result<IndexMerger> IndexMerger::open_with_custom_alive_set(Schema schema, IndexSettings settings,
                                                            const std::vector<Segment>& segments,
                                                            std::vector<std::optional<AliveBitSet>> alive_bitsets) {
  if (alive_bitsets.size() != segments.size()) {
    return fail(SevrikError::invalid_argument("one alive set per merged segment is required"));
  }
  std::vector<SegmentReader> readers;
  uint64_t max_doc = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    // A segment without alive documents gets no reader, so reader ordinals can differ from segment
    // indexes: if the second of three segments is empty, the third one becomes ordinal 1.
    if (segments[i].meta().num_docs() == 0) continue;
    auto reader = SegmentReader::open_with_custom_alive_set(segments[i], std::move(alive_bitsets[i]));
    if (!reader) return fail(reader.error());
    // Only alive documents count towards the merged size. The 64-bit sum cannot wrap around before
    // the limit is checked.
    max_doc += reader->num_docs();
    readers.push_back(std::move(*reader));
  }
  // Ordering the readers by smallest value lets segments with separate value ranges be
  // concatenated later instead of interleaved. With ascending order and minimums 20 and 5, the
  // second reader moves to the front.
  if (settings.sort_by_field) {
    std::vector<uint64_t> min_values;
    for (const SegmentReader& reader : readers) {
      auto accessor = get_sort_field_accessor(reader, *settings.sort_by_field);
      if (!accessor) return fail(accessor.error());
      min_values.push_back(alive_sort_value_range(reader, *accessor).first);
    }
    std::vector<size_t> order(readers.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const bool desc = settings.sort_by_field->order == Order::Desc;
    // The sort is stable, so readers with equal minimums keep the order in which their segments
    // were given.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return desc ? min_values[a] > min_values[b] : min_values[a] < min_values[b];
    });
    std::vector<SegmentReader> sorted;
    sorted.reserve(readers.size());
    // The order list is a permutation, so each reader is moved out exactly once.
    for (size_t i : order) sorted.push_back(std::move(readers[i]));
    readers = std::move(sorted);
  }
  // A total equal to the limit is refused too. The check comes before the narrowing to 32 bits
  // below.
  if (max_doc >= kMaxMergedDocs) {
    return fail(SevrikError::invalid_argument("The segment resulting from this merge would have " +
                                              std::to_string(max_doc) + " docs,which exceeds the limit " +
                                              std::to_string(kMaxMergedDocs) + "."));
  }
  return IndexMerger(std::move(schema), std::move(settings), std::move(readers), static_cast<uint32_t>(max_doc));
}

// Gives access to one sort value per document, with 0 standing in for a missing value. It fails
// when the field is not in the schema, is not a fast field or has no column in this segment.
Result<columnar::FirstValueWithDefault> IndexMerger::get_sort_field_accessor(const SegmentReader& reader,
                                                                           const IndexSortByField& sort_by_field) {
  auto field = reader.schema().get_field(sort_by_field.field);
  if (!field) return fail(field.error());
  const FastFieldNotAvailableError not_available{sort_by_field.field};
  if (!reader.schema().get_field_entry(*field).is_fast()) return fail(SevrikError::schema_error(not_available.to_string()));
  auto column = reader.fast_fields().u64_lenient_for_type(std::nullopt, sort_by_field.field);
  // Two separate outcomes are checked: the lookup itself failing, and a successful lookup that
  // finds no column.
  if (!column) return fail(column.error());
  if (!*column) return fail(SevrikError::schema_error(not_available.to_string()));
  return columnar::FirstValueWithDefault((*column)->first.index, (*column)->first.values, 0);
}

// Tells whether concatenating the readers already yields the sort order. Only neighbours are
// compared, which is enough because each range must end before the next begins. The order inside a
// reader is not examined: its documents are expected to be sorted already.
Result<bool> IndexMerger::is_disjunct_and_sorted_on_sort_property(const IndexSortByField& sort_by_field) const {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (const SegmentReader& reader : readers_) {
    auto accessor = get_sort_field_accessor(reader, sort_by_field);
    if (!accessor) return fail(accessor.error());
    ranges.push_back(alive_sort_value_range(reader, *accessor));
  }
  const bool desc = sort_by_field.order == Order::Desc;
  // Writing the bound as i + 1 avoids the wrap that size() - 1 would give without readers.
  for (size_t i = 0; i + 1 < ranges.size(); ++i) {
    const auto& [first_min, first_max] = ranges[i];
    const auto& [second_min, second_max] = ranges[i + 1];
    // Touching ranges are accepted, because equal values may stand in either order. Ascending, (1,
    // 5) then (5, 9) passes and (1, 5) then (4, 9) does not; descending, (6, 9) then (2, 6)
    // passes.
    if (desc ? first_min < second_max : first_max > second_min) return false;
  }
  return true;
}

// Interleaves the readers with a k-way merge. The heap holds at most one entry per reader, the
// value of its next alive document, so the result is sorted only if each reader's documents are.
// With ascending values [1, 4] in reader 0 and [2, 3] in reader 1, the new order is (0, 0), (1,
// 0), (1, 1), (0, 1).
Result<SegmentDocIdMapping> IndexMerger::generate_doc_id_mapping_with_sort_by_field(
    const IndexSortByField& sort_by_field) const {
  std::vector<columnar::FirstValueWithDefault> accessors;
  for (const SegmentReader& reader : readers_) {
    auto accessor = get_sort_field_accessor(reader, sort_by_field);
    if (!accessor) return fail(accessor.error());
    accessors.push_back(std::move(*accessor));
  }
  // One cursor per reader over its alive documents; a heap picks the next value.
  struct Cursor {
    std::vector<uint32_t> docs;
    size_t pos = 0;
  };
  std::vector<Cursor> cursors(readers_.size());
  for (size_t ord = 0; ord < readers_.size(); ++ord) {
    for (const DocId doc : readers_[ord].doc_ids_alive()) cursors[ord].docs.push_back(doc);
  }
  const bool desc = sort_by_field.order == Order::Desc;
  using Head = std::pair<uint64_t, uint32_t>;  // (value, reader ordinal)
  // The heap's top is the next document: smallest value (largest when descending), then
  // the lowest reader ordinal.
  auto later = [desc](const Head& a, const Head& b) {
    if (a.first != b.first) return desc ? a.first < b.first : a.first > b.first;
    return a.second > b.second;
  };
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heap(later);
  for (uint32_t ord = 0; ord < cursors.size(); ++ord) {
    // A reader whose documents were all removed by a custom alive set has no first document to
    // read and stays out of the heap.
    if (!cursors[ord].docs.empty()) heap.emplace(accessors[ord].get_val(cursors[ord].docs[0]), ord);
  }
  SegmentDocIdMapping mapping;
  mapping.new_to_old.reserve(max_doc_);
  while (!heap.empty()) {
    // The ordinal is copied before pop, which destroys the top entry.
    const uint32_t ord = heap.top().second;
    heap.pop();
    Cursor& c = cursors[ord];
    mapping.new_to_old.push_back({ord, c.docs[c.pos]});
    // The reader goes back into the heap only while it has documents left, so the loop ends once
    // all cursors are used up.
    if (++c.pos < c.docs.size()) heap.emplace(accessors[ord].get_val(c.docs[c.pos]), ord);
  }
  // The alive sets are stored by reader ordinal, the same index that new_to_old uses.
  for (const SegmentReader& reader : readers_) mapping.alive_bitsets.push_back(reader.alive_bitset());
  mapping.kind = MappingKind::Shuffled;
  return mapping;
}

// Lists the alive documents reader by reader. With readers of 3 documents each, where the second
// lost its document 1, the list is (0, 0), (0, 1), (0, 2), (1, 0), (1, 2).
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
  // The two kinds must be kept apart: write_fast_fields stacks whole columns for Stacked, which
  // would bring back the rows of deleted documents.
  mapping.kind = has_deletes ? MappingKind::StackedWithDeletes : MappingKind::Stacked;
  return mapping;
}

// Writes one norm byte per merged document for each field that has norms, copying the stored ids
// without decoding them. A reader without norms for such a field fails the merge. The serializer
// is closed here so that write can open the finished file.
Result<void> IndexMerger::write_fieldnorms(FieldNormsSerializer serializer, const SegmentDocIdMapping& mapping) const {
  std::vector<uint8_t> buffer;
  buffer.reserve(max_doc_);
  for (const auto& [field, entry] : schema_.fields()) {
    if (!entry->has_fieldnorms()) continue;
    // Filled in readers_ order, because segment_ord indexes it below.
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

// Copies the stored documents in the mapping's order. A non-trivial mapping draws from all stores
// in turn; a trivial one finishes one store before the next and can take over large stores whole.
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
      if (auto r = check_store_length(reader, *store); !r) return r;
      stores.push_back(std::move(*store));
    }
    // Iterators are made in a second loop, once all stores are in place, so no store is moved
    // after an iterator was made from it.
    for (size_t ord = 0; ord < readers_.size(); ++ord) {
      const auto& alive = readers_[ord].alive_bitset();
      iters.push_back(stores[ord].iter_raw(alive ? &*alive : nullptr));
    }
    // The iterator is not told the document id; it just yields its store's next alive document.
    // This works because the mapping lists each reader's alive documents in increasing order,
    // however the readers are interleaved. A mapping that broke this rule would pair documents
    // with wrong ids without any error.
    for (const DocAddress& addr : mapping.new_to_old) {
      std::optional<Result<SharedBytes>> doc = iters[addr.segment_ord].next();
      // There are two layers here: no value means the store ran out before the mapping did, and a
      // value may still hold a read error.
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
    if (auto r = check_store_length(reader, *store); !r) return r;
    // Stacking takes the store as a whole, so it must contain no deleted document, have enough
    // blocks and use the decompressor that matches the new store's compressor. A store that misses
    // one of these is copied document by document below.
    const bool stackable = !reader.alive_bitset() && reader.num_docs() == reader.max_doc() &&
                           has_enough_blocks_to_stack(*store) &&
                           store->decompressor() == Decompressor::of(store_writer.compressor());
    if (stackable) {
      if (auto r = store_writer.stack(std::move(*store)); !r) return fail(r.error());
      continue;
    }
    const auto& alive = reader.alive_bitset();
    RawDocIterator docs = store->iter_raw(alive ? &*alive : nullptr);
    uint32_t num_stored = 0;
    while (std::optional<Result<SharedBytes>> doc = docs.next()) {
      if (!*doc) return fail(doc->error());
      if (auto r = store_writer.store_bytes((*doc)->as_span()); !r) return fail(r.error());
      ++num_stored;
    }
    // Blocks that hold fewer documents than their checkpoints say would shift every later one.
    if (num_stored != reader.num_docs()) {
      return fail(SevrikError::data_corruption("the docstore " + reader.segment_id().uuid_string() + ".store gave " +
                                               std::to_string(num_stored) + " alive documents on merge, the segment has " +
                                               std::to_string(reader.num_docs())));
    }
  }
  return {};
}

// Merges the columns of all readers into the output, either stacked or row by row according to the
// mapping.
Result<void> IndexMerger::write_fast_fields(Write& output, const SegmentDocIdMapping& mapping) const {
  std::vector<std::pair<std::string, columnar::ColumnType>> required;
  for (const auto& [field, entry] : schema_.fields()) {
    if (!entry->is_fast()) continue;
    if (auto type = column_type_of(entry->field_type().tag())) required.emplace_back(entry->name(), *type);
  }
  std::vector<const columnar::ColumnarReader*> columnars;
  columnars.reserve(readers_.size());
  // The pointers refer into readers_ and follow its order, so that the segment ordinals in the
  // merge order select the right column set.
  for (const SegmentReader& reader : readers_) columnars.push_back(&reader.fast_fields().columnar());

  std::optional<columnar::MergeRowOrder> order;
  // Only a mapping without deletes can be stacked. A concatenation with deletes also takes the
  // row-by-row branch, since its new ids close the gaps that deleted rows leave.
  if (mapping.kind == MappingKind::Stacked) {
    order.emplace(columnar::StackMergeOrder::stack(columnars));
  } else {
    columnar::ShuffledMergeOrder shuffled;
    shuffled.new_row_id_to_old_row_id.reserve(mapping.new_to_old.size());
    for (const DocAddress& addr : mapping.new_to_old) {
      shuffled.new_row_id_to_old_row_id.push_back({addr.segment_ord, addr.doc_id});
    }
    for (const auto& alive : mapping.alive_bitsets) {
      // An absent alive set stays absent, meaning that all rows of that reader are alive, and
      // keeps the list aligned with the ordinals.
      shuffled.alive_bitsets.push_back(alive ? std::optional<ReadOnlyBitSet>(alive->bit_set()) : std::nullopt);
    }
    order.emplace(std::move(shuffled));
  }
  if (auto r = columnar::merge_columnar(columnars, required, std::move(*order), output); !r) return fail(r.error());
  return {};
}

// Runs the whole merge, using up the merger and the serializer, and returns the number of
// documents in the new segment. The first error stops it, with the later parts unwritten.
Result<uint32_t> IndexMerger::write(SegmentSerializer serializer) && {
  SegmentDocIdMapping mapping;
  if (const auto& sort_by_field = settings_.sort_by_field) {
    auto disjunct = is_disjunct_and_sorted_on_sort_property(*sort_by_field);
    if (!disjunct) return fail(disjunct.error());
    // Readers with separate ranges are already in the right order, so concatenation gives a sorted
    // result and may let columns and stores be stacked.
    if (*disjunct) {
      mapping = get_doc_id_from_concatenated_data();
    } else {
      auto sorted = generate_doc_id_mapping_with_sort_by_field(*sort_by_field);
      if (!sorted) return fail(sorted.error());
      mapping = std::move(*sorted);
    }
  } else {
    mapping = get_doc_id_from_concatenated_data();
  }

  log_debug("write-fieldnorms");
  if (auto fieldnorms = serializer.extract_fieldnorms_serializer()) {
    if (auto r = write_fieldnorms(std::move(*fieldnorms), mapping); !r) return fail(r.error());
  }

  log_debug("write-postings");
  // Opened from the segment being written, not from a source: these norms are indexed by the new
  // document ids. write_fieldnorms must have closed the file by now.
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
  // Closing comes after all parts are written, and its failure fails the merge like that of any
  // other step.
  if (auto r = std::move(serializer).close(); !r) return fail(r.error());
  return max_doc_;
}

}  // namespace sevrik
