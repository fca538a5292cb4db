/*
 * Merges the sources one (name, category) group at a time, after checking the row order against
 * the readers' document counts. Handles are first collected in an ordered map; each group is then
 * opened, given one type, coerced to it and written as one column. The per-source vectors are
 * indexed by segment ordinal from grouping down to the value streams, so a source without a column
 * keeps an absent slot and is never squeezed out. Fixed-width types go through write_indexed_body,
 * Str and Bytes through the dictionary merge.
 */
#include "columnar/merge_columnar.h"

#include <array>
#include <limits>
#include <map>
#include <set>

#include "columnar/column_index/merge.h"
#include "columnar/column_values/u128_based/u128_based.h"
#include "columnar/column_values/u64_based/u64_based.h"
#include "columnar/columnar_serializer.h"
#include "columnar/merge/merge_dict_column.h"
#include "columnar/merge/merged_column_values.h"
#include "common/bytes.h"
#include "common/panic.h"
#include "fst/bound.h"

namespace sevrik::columnar {

namespace {

// The codecs offered to the u64 serializer; IpAddr values take the u128 serializer and do not use
// them.
constexpr std::array<CodecType, 2> kCodecs = {CodecType::Bitpacked, CodecType::BlockwiseLinear};

IoError invalid_input(std::string text) { return IoError(IoErrorKind::InvalidInput, std::move(text)); }
IoError invalid_data(std::string text) { return IoError(IoErrorKind::InvalidData, std::move(text)); }

// One group before opening: the required type and one handle slot per source.
struct GroupedColumnsHandle {
  // Set only from the caller's required columns; a group known only from the readers leaves it
  // empty.
  std::optional<ColumnType> required_type;
  std::vector<std::optional<DynamicColumnHandle>> columns;
};

// One group after opening; a slot is absent when the source has no column of the group or
// the column was set aside.
struct GroupedColumns {
  std::optional<ColumnType> required_type;
  std::vector<std::optional<DynamicColumn>> columns;

  // A required type alone makes a group count as non-empty, so a required column that no source
  // holds is still written, with all its slots absent.
  bool is_empty() const {
    if (required_type) return false;
    for (const auto& c : columns) {
      if (c) return false;
    }
    return true;
  }
};

// Name bytes first (std::string compares as unsigned bytes, a prefix first), then category.
using GroupKey = std::pair<std::string, ColumnTypeCategory>;
using GroupMap = std::map<GroupKey, GroupedColumnsHandle>;

// The key holds the category, not the type, so an I64 and a U64 column of one name land in the
// same group. The slots are sized only on insertion; a later call finds the group with its filled
// slots untouched. The reference stays valid while other groups are added, because std::map does
// not move its nodes.
GroupedColumnsHandle& group_of(GroupMap& groups, const std::string& name, ColumnType type, size_t num_sources) {
  auto [it, inserted] = groups.try_emplace(GroupKey{name, category_of(type)});
  if (inserted) it->second.columns.resize(num_sources);
  return it->second;
}

IoResult<GroupMap> group_columns_for_merge(const std::vector<const ColumnarReader*>& readers,
                                           const std::vector<std::pair<std::string, ColumnType>>& required_columns) {
  GroupMap groups;
  for (const auto& [name, type] : required_columns) {
    if (name.find('\0') != std::string::npos) {
      return std::unexpected(invalid_input("Required column name may not contain the 0 byte"));
    }
    GroupedColumnsHandle& group = group_of(groups, name, type, readers.size());
    // Naming the same column twice with one type is accepted. I64 and then U64 under one name is a
    // conflict, while Str and U64 differ in category and make two groups.
    if (!group.required_type) {
      group.required_type = type;
    } else if (*group.required_type != type) {
      return std::unexpected(
          invalid_input("Required column conflicts with another required column of the same type category."));
    }
  }
  for (size_t seg = 0; seg < readers.size(); ++seg) {
    auto columns = readers[seg]->list_all_columns();
    if (!columns) return std::unexpected(columns.error());
    for (auto& [name, handle] : *columns) {
      GroupedColumnsHandle& group = group_of(groups, name, handle.column_type(), readers.size());
      if (group.columns[seg]) {
        // Only a numerical category holds several types; the writer never stores two.
        return std::unexpected(invalid_data("Two numerical columns named " + name + " in the columnar file of segment " +
                                            std::to_string(seg)));
      }
      group.columns[seg] = std::move(handle);
    }
  }
  return groups;
}

// The number of values of the column (term ordinals for Str and Bytes).
uint32_t num_vals(const DynamicColumn& column) {
  // The two branches need if constexpr: a BytesColumn keeps its values one level down, in
  // term_ord_column, and the branch not taken must not be compiled for it. The count is of value
  // rows, so a term used by three rows counts three times.
  return std::visit(
      [](const auto& c) -> uint32_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, BytesColumn>) {
          return c.term_ord_column.values->num_vals();
        } else {
          return c.values->num_vals();
        }
      },
      column.variant());
}

// The reference points into `column` and lives no longer than it. The lambda's explicit return
// type matters: with a deduced one it would return a copy of the index and the reference would
// dangle.
const ColumnIndex& index_of(const DynamicColumn& column) {
  return std::visit(
      [](const auto& c) -> const ColumnIndex& {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, BytesColumn>) {
          return c.term_ord_column.index;
        } else {
          return c.index;
        }
      },
      column.variant());
}

// Whether an alive document of the segment holds a value in `index`.
bool has_alive_value(const ColumnIndex& index, const ReadOnlyBitSet& alive) {
  if (index.as_empty()) return false;
  // In a full index each document has a value, so one alive document is enough and the loop body
  // runs at most once.
  if (index.is_full()) {
    for (const uint32_t doc : alive.iter()) {
      (void)doc;
      return true;
    }
    return false;
  }
  // Walks the documents that have a value, not the alive ones, and stops at the first hit. With
  // values in documents 2 and 5 and only 5 alive, rank 0 selects 2 (not alive) and rank 1 selects
  // 5, giving true.
  if (const OptionalIndex* optional = index.as_optional()) {
    OptionalIndexSelectCursor cursor = optional->select_cursor();
    for (uint32_t rank = 0; rank < optional->num_non_null_rows(); ++rank) {
      if (alive.contains(cursor.select(rank))) return true;
    }
    return false;
  }
  // Multivalued is the one kind left after the tests above, so the pointer is used unchecked; a
  // new kind of index must be handled before this line.
  const MultivaluedIndex& multi = *index.as_multivalued();
  for (const uint32_t doc : alive.iter()) {
    // A document's values lie between its start and the next one's. With starts 0, 2, 2, document
    // 0 has two values and document 1 has none. The num_docs test comes first because start(doc +
    // 1) is read as well.
    if (doc < multi.num_docs() && multi.start(doc) != multi.start(doc + 1)) return true;
  }
  return false;
}

// Whether the column brings a document into the merged file.
bool keep_column(const DynamicColumn& column, size_t seg, const MergeRowOrder& order) {
  // Must precede type selection: a column without values would otherwise still add its type to the
  // group and could widen the merged type.
  if (num_vals(column) == 0) return false;
  const ShuffledMergeOrder* shuffled = order.shuffled();
  // In stack order, or for a segment without an alive set, no document is filtered out, so having
  // any value is enough.
  if (!shuffled || !shuffled->alive_bitsets[seg]) return true;
  return has_alive_value(index_of(column), *shuffled->alive_bitsets[seg]);
}

IoResult<GroupedColumns> open_group(const GroupedColumnsHandle& handle, const MergeRowOrder& order) {
  GroupedColumns group;
  group.required_type = handle.required_type;
  group.columns.resize(handle.columns.size());
  for (size_t seg = 0; seg < handle.columns.size(); ++seg) {
    if (!handle.columns[seg]) continue;
    // The column has to be opened before it can be judged, since its value count and index decide.
    // One that is set aside leaves its slot absent, like a source that never had it.
    auto column = handle.columns[seg]->open();
    if (!column) return std::unexpected(column.error());
    if (keep_column(*column, seg, order)) group.columns[seg] = std::move(*column);
  }
  return group;
}

// Both flags start true and never come back.
struct NumericalCompatibility {
  bool i64_ok = true;
  bool u64_ok = true;
  void see_i64(int64_t v) {
    if (v < 0) u64_ok = false;
  }
  void see_u64(uint64_t v) {
    if (v >= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) i64_ok = false;
  }
  // One F64 column settles the type as F64, even if its values are all whole numbers.
  void see_f64() { i64_ok = u64_ok = false; }
};

ColumnType column_type_after_merge(const GroupedColumns& group) {
  // Returned without looking at the values; whether they fit is found out later, in
  // coerce_columns.
  if (group.required_type) return *group.required_type;
  std::set<ColumnType> types;
  for (const auto& c : group.columns) {
    if (c) types.insert(c->column_type());
  }
  // A single type is kept as it is, without trying a narrower or preferred one: two U64 columns
  // holding 0..5 stay U64. The set cannot be empty here, because merge_columnar skips empty groups
  // first.
  if (types.size() == 1) return *types.begin();
  NumericalCompatibility compat;
  for (const auto& c : group.columns) {
    if (!c) continue;
    // The two ends are enough: a negative value shows in the minimum and a too large one in the
    // maximum. They are the bounds of the whole source column; nothing here narrows them to alive
    // documents.
    if (const auto* i = c->as_i64()) {
      compat.see_i64(i->values->min_value());
      compat.see_i64(i->values->max_value());
    } else if (const auto* u = c->as_u64()) {
      compat.see_u64(u->values->min_value());
      compat.see_u64(u->values->max_value());
    } else if (c->as_f64()) {
      compat.see_f64();
    } else {
      // Reached only if a group of several types holds a non-numerical one, which the grouping by
      // category rules out.
      panic("All columns re required to be numerical");
    }
  }
  // I64 is tested first, so it wins when both integer types would do.
  if (compat.i64_ok) return ColumnType::I64;
  if (compat.u64_ok) return ColumnType::U64;
  return ColumnType::F64;
}

IoError cannot_coerce(ColumnType from, ColumnType to) {
  return invalid_input("Cannot coerce column of type `" + std::string(column_type_name(from)) + "` to `" +
                       std::string(column_type_name(to)) + "`");
}

// Replaces the columns in place, so that write_column_body finds a single type in all present
// slots. On failure the columns before the failing one are already converted, and the caller gives
// up the merge.
IoResult<void> coerce_columns(ColumnType type, std::vector<std::optional<DynamicColumn>>& columns) {
  const bool numerical = category_of(type) == ColumnTypeCategory::Numerical;
  for (auto& c : columns) {
    if (!c) continue;
    // Outside the numerical category there is no conversion: the type either matches or the merge
    // fails.
    if (!numerical) {
      if (c->column_type() != type) return std::unexpected(cannot_coerce(c->column_type(), type));
      continue;
    }
    // The cast goes through the type's code, so it needs NumericalType and ColumnType to use equal
    // codes for the numerical types.
    auto coerced = c->coerce_numerical(static_cast<NumericalType>(to_code(type)));
    if (!coerced) return std::unexpected(cannot_coerce(c->column_type(), type));
    c = std::move(*coerced);
  }
  return {};
}

// The column through its type's order-preserving map to u64; none for IpAddr, Bytes, Str.
std::optional<Column<uint64_t>> dynamic_column_to_u64_monotonic(const DynamicColumn& column) {
  // Since the map keeps the order of values, five column types can share one u64 body writer.
  return std::visit(
      [](const auto& c) -> std::optional<Column<uint64_t>> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, BytesColumn> || std::is_same_v<C, Column<Ipv6Addr>>) {
          return std::nullopt;
        } else {
          return c.to_u64_monotonic();
        }
      },
      column.variant());
}

IoResult<void> write_u32(uint32_t v, Write& sink) {
  uint8_t buf[4];
  store_le(buf, v, 4);
  return sink.write_all(std::span<const uint8_t>(buf, 4));
}

// Index, values through `write_values`, index length.
template <typename T, typename WriteValues>
IoResult<void> write_indexed_body(const std::vector<std::optional<Column<T>>>& columns,
                                  const std::vector<uint32_t>& num_docs, const MergeRowOrder& order, Write& sink,
                                  WriteValues write_values) {
  std::vector<ColumnIndex> indexes;
  std::vector<std::shared_ptr<const ColumnValues<T>>> values;
  indexes.reserve(columns.size());
  values.reserve(columns.size());
  for (size_t seg = 0; seg < columns.size(); ++seg) {
    // An absent column still stands for num_docs[seg] documents without a value. Leaving its slot
    // out would shift the later segments away from the ordinals the row order uses. Its null
    // values entry is skipped by the value stream.
    indexes.push_back(columns[seg] ? columns[seg]->index : ColumnIndex::empty(num_docs[seg]));
    values.push_back(columns[seg] ? columns[seg]->values : nullptr);
  }
  const MergedColumnIndex merged = merge_column_index(indexes, order);
  // The length is known only once the index is written, so it is kept and goes out last, after the
  // values.
  auto index_len = serialize_column_index(merged.serializable(), sink);
  if (!index_len) return std::unexpected(index_len.error());
  // Only borrows the two vectors and the order, so they must stay alive and unchanged until
  // write_values returns.
  const MergedColumnValues<T> merged_values(indexes, values, order);
  if (auto r = write_values(merged_values); !r) return r;
  return write_u32(*index_len, sink);
}

IoResult<void> write_column_body(ColumnType type, const GroupedColumns& group, const std::vector<uint32_t>& num_docs,
                                 const MergeRowOrder& order, Write& sink) {
  switch (type) {
    case ColumnType::I64:
    case ColumnType::U64:
    case ColumnType::F64:
    case ColumnType::Bool:
    case ColumnType::DateTime: {
      std::vector<std::optional<Column<uint64_t>>> columns;
      for (const auto& c : group.columns) columns.push_back(c ? dynamic_column_to_u64_monotonic(*c) : std::nullopt);
      return write_indexed_body(columns, num_docs, order, sink, [&](const Iterable<uint64_t>& values) {
        return serialize_u64_based_column_values<uint64_t>(values, kCodecs, sink);
      });
    }
    case ColumnType::IpAddr: {
      std::vector<std::optional<Column<Ipv6Addr>>> columns;
      for (const auto& c : group.columns) columns.push_back(c ? c->into_ip_addr_column() : std::nullopt);
      return write_indexed_body(columns, num_docs, order, sink, [&](const Iterable<Ipv6Addr>& values) {
        return serialize_column_values_u128<Ipv6Addr>(values, sink);
      });
    }
    case ColumnType::Str:
    // Leaves the switch instead of returning, which leads to the dictionary path below.
    case ColumnType::Bytes: break;
  }
  // The dictionary path does not use write_indexed_body, because ordinals must be remapped before
  // they are written. merge_bytes_or_str_column writes the whole body with its closing lengths, so
  // no index length is added here.
  std::vector<std::optional<BytesColumn>> columns;
  std::vector<ColumnIndex> indexes;
  for (size_t seg = 0; seg < group.columns.size(); ++seg) {
    const auto& c = group.columns[seg];
    // Picks the accessor by the merged type, as Str and Bytes share the BytesColumn
    // representation.
    const BytesColumn* bytes = c ? (type == ColumnType::Str ? c->as_str() : c->as_bytes()) : nullptr;
    columns.push_back(bytes ? std::optional<BytesColumn>(*bytes) : std::nullopt);
    indexes.push_back(bytes ? bytes->term_ord_column.index : ColumnIndex::empty(num_docs[seg]));
  }
  const MergedColumnIndex merged = merge_column_index(indexes, order);
  return merge_bytes_or_str_column(merged, columns, order, sink);
}

// The merge row order must fit the readers before any view walks it.
IoResult<void> check_row_order(const std::vector<uint32_t>& num_docs, const MergeRowOrder& order) {
  if (const StackMergeOrder* stack = order.stack()) {
    if (stack->cumulative_row_ids.size() != num_docs.size()) {
      return std::unexpected(invalid_input("merge row order covers " + std::to_string(stack->cumulative_row_ids.size()) +
                                           " segments, the merge has " + std::to_string(num_docs.size())));
    }
    // Each entry is the running total including its own segment: document counts 3 and 2 need 3,
    // 5. The sum is 64 bits wide so that adding 32-bit counts does not wrap.
    uint64_t sum = 0;
    for (size_t seg = 0; seg < num_docs.size(); ++seg) {
      sum += num_docs[seg];
      if (stack->cumulative_row_ids[seg] != sum) {
        return std::unexpected(invalid_input("merge row order does not stack the documents of segment " +
                                             std::to_string(seg)));
      }
    }
    return {};
  }
  // An order that is not a stack is taken as shuffled, without a further test.
  const ShuffledMergeOrder& shuffled = *order.shuffled();
  if (shuffled.alive_bitsets.size() != num_docs.size()) {
    return std::unexpected(invalid_input("merge row order has " + std::to_string(shuffled.alive_bitsets.size()) +
                                         " alive sets, the merge has " + std::to_string(num_docs.size()) +
                                         " segments"));
  }
  for (size_t seg = 0; seg < num_docs.size(); ++seg) {
    const auto& alive = shuffled.alive_bitsets[seg];
    // has_alive_value matches the segment's document numbers against this set, so both must cover
    // the same range. A segment without a set is not checked.
    if (alive && alive->max_value() != num_docs[seg]) {
      return std::unexpected(invalid_data("alive set of segment " + std::to_string(seg) + " covers " +
                                          std::to_string(alive->max_value()) + " documents, the segment has " +
                                          std::to_string(num_docs[seg])));
    }
  }
  for (const SegmentDocAddress& a : shuffled.new_row_id_to_old_row_id) {
    // The value stream uses these addresses as indexes without checking them. The segment is
    // tested first because it is itself used to look up num_docs. With counts 3 and 2, (1, 1)
    // passes, while (1, 2) and (2, 0) are refused.
    if (a.segment_ord >= num_docs.size() || a.doc_id >= num_docs[a.segment_ord]) {
      return std::unexpected(invalid_input("merge row order names document " + std::to_string(a.doc_id) +
                                           " of segment " + std::to_string(a.segment_ord) + ", which does not exist"));
    }
  }
  return {};
}

}  // namespace

IoResult<void> merge_columnar(const std::vector<const ColumnarReader*>& readers,
                              const std::vector<std::pair<std::string, ColumnType>>& required_columns,
                              MergeRowOrder merge_row_order, Write& output) {
  ColumnarSerializer serializer(output);
  std::vector<uint32_t> num_docs;
  num_docs.reserve(readers.size());
  for (const ColumnarReader* reader : readers) num_docs.push_back(reader->row_count());
  if (auto r = check_row_order(num_docs, merge_row_order); !r) return r;

  auto groups = group_columns_for_merge(readers, required_columns);
  if (!groups) return std::unexpected(groups.error());
  for (auto& [key, handle] : *groups) {
    auto group = open_group(handle, merge_row_order);
    if (!group) return std::unexpected(group.error());
    // Has to come before the type is chosen, since a group with neither columns nor a required
    // type has none to choose.
    if (group->is_empty()) continue;
    const ColumnType type = column_type_after_merge(*group);
    if (auto r = coerce_columns(type, group->columns); !r) return r;
    // The column sink writes through the shared serializer and is finalized before the next group
    // begins its own.
    ColumnSerializer sink = serializer.begin_column(fst::as_key(key.first), type);
    if (auto r = write_column_body(type, *group, num_docs, merge_row_order, sink); !r) return r;
    if (auto r = sink.finalize(); !r) return r;
    handle.columns.clear();  // this group's handles are no longer needed
  }
  // The row count comes from the order and not from the columns, so it holds even when no column
  // was written.
  return serializer.finalize(merge_row_order.num_rows());
}

}  // namespace sevrik::columnar
