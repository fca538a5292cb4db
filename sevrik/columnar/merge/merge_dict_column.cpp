/*
 * Merges the Str or Bytes columns of several segments into one dictionary-encoded column. The
 * first step merges the sorted dictionaries, writes the result and records for each segment which
 * new ordinal an old one became. The second writes the column index and then the ordinals,
 * translated through that mapping as the serializer pulls them. Segments are known by their
 * position, so columns, streams, bitsets and mapping all keep a place for a segment that lacks the
 * column.
 */
#include "columnar/merge/merge_dict_column.h"

#include <array>
#include <string>

#include "columnar/column_values/u64_based/u64_based.h"
#include "columnar/merge/term_merger.h"
#include "common/bit_set.h"
#include "common/bytes.h"
#include "common/counting_writer.h"
#include "common/panic.h"
#include "sstable/writer.h"

namespace sevrik::columnar {

namespace {

// Bitpacked stands first and so wins when both estimates are equal. Linear is not offered here, so
// these ordinals carry codec byte 0 or 2.
constexpr std::array<CodecType, 2> kCodecs = {CodecType::Bitpacked, CodecType::BlockwiseLinear};

IoError ordinal_past_dictionary(uint64_t ord, uint64_t num_terms) {
  return IoError(IoErrorKind::InvalidData, "column term ordinal " + std::to_string(ord) + " is not below the " +
                                               std::to_string(num_terms) + " terms of its dictionary");
}

IoResult<void> write_u32(uint32_t v, Write& sink) {
  uint8_t buf[4];
  store_le(buf, v, 4);
  return sink.write_all(std::span<const uint8_t>(buf, 4));
}

// Bit t set: old ordinal t is used by an alive document of the segment.
IoResult<BitSet> compute_term_bitset(const BytesColumn& column, const ReadOnlyBitSet& alive) {
  const uint64_t num_terms = column.num_terms();
  // The bit set is addressed by u32, so a larger dictionary is refused before the casts below
  // could cut an ordinal short.
  if (num_terms > UINT32_MAX) return std::unexpected(ordinal_past_dictionary(num_terms, UINT32_MAX));
  BitSet terms = BitSet::with_max_value(static_cast<uint32_t>(num_terms));
  const ColumnIndex& index = column.term_ord_column.index;
  const ColumnValues<uint64_t>& ords = *column.term_ord_column.values;
  for (const uint32_t doc : alive.iter()) {
    // A document may own no row, one or several; an empty range marks nothing.
    const RowRange rows = index.value_row_ids(doc);
    for (uint32_t row = rows.start; row < rows.end; ++row) {
      const uint64_t ord = ords.get_val(row);
      if (ord >= num_terms) return std::unexpected(ordinal_past_dictionary(ord, num_terms));
      terms.insert(static_cast<uint32_t>(ord));
    }
  }
  return terms;
}

// Whether an alive document uses the merger's current term.
bool is_term_present(const std::vector<std::optional<BitSet>>& term_bitsets, const TermMerger& merger) {
  for (const auto& [seg, ord] : merger.matching_segments()) {
    const auto& bits = term_bitsets[seg];
    // A segment without a bitset had no alive set to check against, so its terms count as used.
    // One segment using the term is enough to keep it.
    if (!bits || bits->contains(static_cast<uint32_t>(ord))) return true;
  }
  return false;
}

// Ordinals are positions in the sorted dictionary. With terms a, c in segment 0 and b, c in
// segment 1 the merged terms are a, b, c, and the mappings become [0, 2] and [1, 2]. If a shuffled
// merge finds a unused, b and c move down to 0 and 1.
IoResult<TermOrdinalMapping> write_merged_dictionary(std::span<const std::optional<BytesColumn>> columns,
                                                     const MergeRowOrder& order, Write& sink) {
  TermOrdinalMapping mapping;
  std::vector<std::optional<TermMerger::Stream>> streams;
  streams.reserve(columns.size());
  for (const auto& column : columns) {
    if (!column) {
      // The empty entries keep later segments at their own index in the mapping and the streams.
      mapping.add_segment(0);
      streams.emplace_back();
      continue;
    }
    mapping.add_segment(column->num_terms());
    auto stream = column->dictionary->stream().into_stream();
    if (!stream) return std::unexpected(stream.error());
    streams.emplace_back(std::move(*stream));
  }

  std::vector<std::optional<BitSet>> term_bitsets(columns.size());
  if (const ShuffledMergeOrder* shuffled = order.shuffled()) {
    if (shuffled->alive_bitsets.size() != columns.size()) {
      panic("internal error: one alive bitset per merged segment is required");
    }
    for (size_t seg = 0; seg < columns.size(); ++seg) {
      if (!columns[seg] || !shuffled->alive_bitsets[seg]) continue;
      auto bits = compute_term_bitset(*columns[seg], *shuffled->alive_bitsets[seg]);
      if (!bits) return std::unexpected(bits.error());
      term_bitsets[seg] = std::move(*bits);
    }
  }
  const bool drop_unused = order.shuffled() != nullptr;

  TermMerger merger(std::move(streams));
  sstable::Writer<sstable::VoidSSTable> writer(sink);
  uint64_t next_ord = 0;
  while (true) {
    auto more = merger.advance();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    // A dropped term takes no new ordinal and registers no mapping. That is sound because no alive
    // document refers to it.
    if (drop_unused && !is_term_present(term_bitsets, merger)) continue;
    if (auto r = writer.insert(merger.key(), sstable::VoidValue{}); !r) return std::unexpected(r.error());
    for (const auto& [seg, ord] : merger.matching_segments()) mapping.register_from_to(seg, ord, next_ord);
    // Counts inserted terms only, so next_ord stays equal to the position of the next term in the
    // written dictionary.
    ++next_ord;
  }
  if (auto r = writer.finish(); !r) return std::unexpected(r.error());
  return mapping;
}

// The merged ordinal column: every source ordinal translated through the mapping, in the
// merge row order. An ordinal past its dictionary (a damaged file) reads as 0 and is
// remembered, so that the caller can fail the merge once the serializer returns.
class RemappedTermOrdinalsValues final : public Iterable<uint64_t> {
 public:
  RemappedTermOrdinalsValues(std::span<const std::optional<BytesColumn>> columns, const TermOrdinalMapping& mapping,
                             const MergeRowOrder& order)
      : columns_(columns), mapping_(mapping), order_(order) {}

  // The serializer walks the values twice, once to estimate and once to write. Each call starts a
  // fresh iterator with its own position, so both passes see the same sequence.
  BoxedValueIter<uint64_t> boxed_iter() const override { return std::make_unique<Iter>(*this); }
  const std::optional<IoError>& corrupt() const { return corrupt_; }

 private:
  class Iter final : public ValueIter<uint64_t> {
   public:
    explicit Iter(const RemappedTermOrdinalsValues& r) : r_(r) {}
    std::optional<uint64_t> next() override {
      // An order that is not stacked must be shuffled, as next_shuffled dereferences that pointer
      // unchecked.
      if (r_.order_.stack()) return next_stacked();
      return next_shuffled();
    }

   private:
    uint64_t translate(uint64_t ord) const {
      // With the map [0, 2], ordinal 1 becomes 2, while ordinal 2 is out of range and yields 0.
      // Only the first such error is kept.
      if (ord < map_.size()) return map_[ord];
      if (!r_.corrupt_) r_.corrupt_ = ordinal_past_dictionary(ord, map_.size());
      return 0;
    }
    std::optional<uint64_t> next_stacked() {
      while (true) {
        if (inner_) {
          if (auto ord = inner_->next()) return translate(*ord);
          inner_.reset();
        }
        if (seg_ >= r_.columns_.size()) return std::nullopt;
        const auto seg = static_cast<uint32_t>(seg_++);
        if (!r_.columns_[seg]) continue;
        // The map has to change together with the values, since translate looks up whatever
        // segment was set last.
        map_ = r_.mapping_.get_segment(seg);
        inner_ = r_.columns_[seg]->term_ord_column.values->iter();
      }
    }
    std::optional<uint64_t> next_shuffled() {
      const auto& addrs = r_.order_.shuffled()->new_row_id_to_old_row_id;
      // Loops past documents without a value and segments without the column. A document with rows
      // [4, 6) is served over two calls, row 4 and then row 5, before the next address is taken.
      while (rows_.empty()) {
        if (pos_ >= addrs.size()) return std::nullopt;
        const SegmentDocAddress a = addrs[pos_++];
        const auto& column = r_.columns_[a.segment_ord];
        if (!column) continue;
        // Borrowed from the column, which must outlive the iterator.
        values_ = column->term_ord_column.values.get();
        map_ = r_.mapping_.get_segment(a.segment_ord);
        rows_ = column->term_ord_column.index.value_row_ids(a.doc_id);
      }
      return translate(values_->get_val(rows_.start++));
    }

    const RemappedTermOrdinalsValues& r_;
    size_t seg_ = 0;
    BoxedValueIter<uint64_t> inner_;
    size_t pos_ = 0;
    const ColumnValues<uint64_t>* values_ = nullptr;
    RowRange rows_;
    std::span<const uint64_t> map_;
  };

  std::span<const std::optional<BytesColumn>> columns_;
  const TermOrdinalMapping& mapping_;
  const MergeRowOrder& order_;
  mutable std::optional<IoError> corrupt_;  // set by a pass that met a bad ordinal
};

}  // namespace

void TermOrdinalMapping::register_from_to(uint32_t segment_ord, uint64_t from, uint64_t to) {
  // Checks both indexes before the write; a miss means the caller sized the mapping wrongly, so it
  // panics instead of returning an error.
  if (segment_ord >= per_segment_.size() || from >= per_segment_[segment_ord].size()) {
    panic("internal error: term ordinal mapping index out of range");
  }
  per_segment_[segment_ord][from] = to;
}

std::span<const uint64_t> TermOrdinalMapping::get_segment(uint32_t segment_ord) const {
  if (segment_ord >= per_segment_.size()) panic("internal error: term ordinal mapping segment out of range");
  return per_segment_[segment_ord];
}

IoResult<void> merge_bytes_or_str_column(const MergedColumnIndex& merged_index,
                                         std::span<const std::optional<BytesColumn>> columns,
                                         const MergeRowOrder& order, Write& output) {
  // Counts the dictionary's bytes alone; the parts after it go to output directly.
  CountingWriter dict_sink(output);
  auto mapping = write_merged_dictionary(columns, order, dict_sink);
  if (!mapping) return std::unexpected(mapping.error());
  const auto dict_len = static_cast<uint32_t>(dict_sink.written_bytes());

  auto index_len = serialize_column_index(merged_index.serializable(), output);
  if (!index_len) return std::unexpected(index_len.error());
  // Holds references to the mapping and the order, so both must stay in place until the values are
  // written.
  const RemappedTermOrdinalsValues ordinals(columns, *mapping, order);
  if (auto r = serialize_u64_based_column_values<uint64_t>(ordinals, kCodecs, output); !r) return r;
  // Known only after the values were pulled. By then the output already holds bytes of the column,
  // which the caller must discard on this error.
  if (ordinals.corrupt()) return std::unexpected(*ordinals.corrupt());
  // The values store no length of their own. With both lengths at the very end, the values are
  // what remains between the index and these 8 bytes.
  if (auto r = write_u32(*index_len, output); !r) return r;
  return write_u32(dict_len, output);
}

}  // namespace sevrik::columnar
