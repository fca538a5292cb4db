/*
 * Turns the bytes of one column into a `Column` or `BytesColumn`, refusing a body whose parts do
 * not agree. A body is taken apart from its end: the last 4 bytes give the length of the first
 * part, and what lies between is the second. `open_indexed` opens the index from the first, hands
 * the second to the given value loader, and compares the two with `check_counts` before building
 * the column. The bytes opener splits off the dictionary the same way and passes the remainder to
 * `open_column_u64`, so its body holds two trailing lengths, one inside the other.
 */
#include "columnar/column.h"

#include <string>
#include <utility>

#include "columnar/column_values/u128_based/u128_based.h"
#include "columnar/column_values/u64_based/u64_based.h"
#include "common/bytes.h"

namespace sevrik::columnar {

namespace {

IoError invalid(std::string text) { return IoError(IoErrorKind::InvalidData, std::move(text)); }

// Splits a body at the u32 length in its last 4 bytes: (the first `length` bytes, the rest
// before the length word).
IoResult<std::pair<SharedBytes, SharedBytes>> split_at_trailing_len(const SharedBytes& body, const char* what) {
  // The length word must exist before it is read, and `size() - 4` below would wrap on a shorter
  // body.
  if (body.size() < 4) {
    return std::unexpected(invalid("column body of " + std::to_string(body.size()) +
                                   " bytes is shorter than its 4-byte " + what + " length"));
  }
  const size_t rest = body.size() - 4;
  const uint64_t len = get_le(body.data() + rest, 4);
  if (len > rest) {
    return std::unexpected(invalid(std::string("column body gives its ") + what + " " + std::to_string(len) +
                                   " bytes, but only " + std::to_string(rest) + " lie in front of the length"));
  }
  // For a 20-byte body with length 6 the parts are bytes 0..6 and 6..16; with length 16 the second
  // part is empty.
  return std::pair{body.slice(0, len), body.slice(len, rest)};
}

// The values must be exactly those the index addresses, and the index must cover the
// file's rows.
IoResult<void> check_counts(const ColumnIndex& index, uint32_t num_values, std::optional<uint32_t> num_docs) {
  auto mismatch = [](std::string what, uint64_t expected, uint64_t found) {
    return std::unexpected(invalid("column " + what + ": expected " + std::to_string(expected) + ", found " +
                                   std::to_string(found)));
  };
  if (index.is_full()) {
    // Without `num_docs` a full index has nothing to compare with, and the number of values alone
    // sets the column's document count.
    if (num_docs && num_values != *num_docs) return mismatch("values of a full index", *num_docs, num_values);
  } else if (const OptionalIndex* opt = index.as_optional()) {
    if (num_values != opt->num_non_null_rows()) {
      return mismatch("values of an optional index", opt->num_non_null_rows(), num_values);
    }
    // Its row count was held to the file's when it was opened.
  } else if (const MultivaluedIndex* multi = index.as_multivalued()) {
    // The start one past the last document is where that document's values end, which makes it the
    // total.
    const uint32_t total = multi->start(multi->num_docs());
    // Its document count was held to the file's when it was opened.
    if (num_values != total) return mismatch("values of a multivalued index", total, num_values);
  } else {
    // Reached for the in-memory `Empty` shape, which `open_column_index` does not produce.
    return std::unexpected(invalid("column index of no stored kind"));
  }
  return {};
}

// Opens the index part and the values part of a u64- or u128-backed body with `load`.
template <typename T, typename Load>
IoResult<Column<T>> open_indexed(const SharedBytes& body, std::optional<uint32_t> num_docs, Load load) {
  auto parts = split_at_trailing_len(body, "column index");
  if (!parts) return std::unexpected(parts.error());
  auto index = open_column_index(parts->first, num_docs);
  if (!index) return std::unexpected(index.error());
  auto values = load(parts->second);
  if (!values) return std::unexpected(values.error());
  if (auto r = check_counts(*index, (*values)->num_vals(), num_docs); !r) return std::unexpected(r.error());
  return Column<T>{std::move(*index), std::move(*values)};
}

}  // namespace

template <typename T>
IoResult<Column<T>> open_column_u64(SharedBytes body, std::optional<uint32_t> num_docs) {
  return open_indexed<T>(body, num_docs, [](SharedBytes bytes) { return load_u64_based_column_values<T>(bytes); });
}

// The template is defined in this file, so other files can link only to the types instantiated
// here; the list has to match the `extern template` lines of the header.
template IoResult<Column<int64_t>> open_column_u64<int64_t>(SharedBytes, std::optional<uint32_t>);
template IoResult<Column<uint64_t>> open_column_u64<uint64_t>(SharedBytes, std::optional<uint32_t>);
template IoResult<Column<double>> open_column_u64<double>(SharedBytes, std::optional<uint32_t>);
template IoResult<Column<bool>> open_column_u64<bool>(SharedBytes, std::optional<uint32_t>);
template IoResult<Column<DateTime>> open_column_u64<DateTime>(SharedBytes, std::optional<uint32_t>);

IoResult<Column<Ipv6Addr>> open_column_u128(SharedBytes body, std::optional<uint32_t> num_docs) {
  return open_indexed<Ipv6Addr>(body, num_docs, [](SharedBytes bytes) { return open_u128_mapped<Ipv6Addr>(bytes); });
}

IoResult<Column<uint64_t>> open_column_u128_as_compact_u64(SharedBytes body, std::optional<uint32_t> num_docs) {
  return open_indexed<uint64_t>(body, num_docs, [](SharedBytes bytes) { return open_u128_as_compact_u64(bytes); });
}

IoResult<BytesColumn> open_column_bytes(SharedBytes body, std::optional<uint32_t> num_docs) {
  auto parts = split_at_trailing_len(body, "dictionary");
  if (!parts) return std::unexpected(parts.error());
  auto dictionary = sstable::Dictionary<sstable::VoidSSTable>::from_bytes(parts->first);
  if (!dictionary) return std::unexpected(dictionary.error());
  auto ordinals = open_column_u64<uint64_t>(parts->second, num_docs);
  if (!ordinals) return std::unexpected(ordinals.error());
  const ColumnValues<uint64_t>& values = *ordinals->values;
  // Ordinals count from 0, so 3 terms allow at most ordinal 2, and one comparison with the maximum
  // covers all rows. A column without values skips the test, as it has no maximum to judge.
  if (values.num_vals() > 0 && values.max_value() >= dictionary->num_terms()) {
    return std::unexpected(invalid("column term ordinal " + std::to_string(values.max_value()) +
                                   " is not below the " + std::to_string(dictionary->num_terms()) +
                                   " terms of its dictionary"));
  }
  // The dictionary and the ordinals are moved out only here, after the check that reads both.
  return BytesColumn{std::make_shared<const sstable::Dictionary<sstable::VoidSSTable>>(std::move(*dictionary)),
                     std::move(*ordinals)};
}

}  // namespace sevrik::columnar
