// Helpers of the columnar file tests: writing a ColumnarWriter to bytes, opening bytes as
// a reader, and reading a column back document by document.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "columnar/columnar_reader.h"
#include "columnar/writer/columnar_writer.h"
#include "common/file_slice.h"
#include "common/write.h"

namespace sevrik::columnar::testing {

inline std::vector<uint8_t> write_file(ColumnarWriter& w, uint32_t num_rows,
                                       std::optional<std::vector<uint32_t>> mapping = std::nullopt) {
  VecWriter out;
  std::optional<std::span<const uint32_t>> m;
  if (mapping) m = std::span<const uint32_t>(*mapping);
  auto r = w.serialize(num_rows, m, out);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  return out.take();
}

inline ColumnarReader open_file(std::vector<uint8_t> bytes) {
  auto reader = ColumnarReader::open_inner(FileSlice::from_bytes(std::move(bytes)));
  EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error().to_string());
  return std::move(*reader);
}

// The one handle stored under `name`.
inline DynamicColumnHandle only_handle(const ColumnarReader& reader, std::string_view name) {
  auto handles = reader.read_columns(name);
  EXPECT_TRUE(handles.has_value());
  EXPECT_EQ(handles->size(), 1u) << name;
  return handles->front();
}

// The values of every document, through the column index.
template <typename T>
std::vector<std::vector<T>> per_doc(const Column<T>& column, uint32_t num_docs) {
  std::vector<std::vector<T>> out(num_docs);
  for (uint32_t doc = 0; doc < num_docs; ++doc) {
    const RowRange rows = column.index.value_row_ids(doc);
    for (uint32_t row = rows.start; row < rows.end; ++row) out[doc].push_back(column.values->get_val(row));
  }
  return out;
}

// The texts of every document of a Str or Bytes column.
inline std::vector<std::vector<std::string>> per_doc_text(const BytesColumn& column, uint32_t num_docs) {
  std::vector<std::vector<std::string>> out;
  std::vector<uint8_t> key;
  for (const auto& ords : per_doc(column.term_ord_column, num_docs)) {
    out.emplace_back();
    for (uint64_t ord : ords) {
      auto found = column.ord_to_bytes(ord, key);
      EXPECT_TRUE(found.has_value() && *found);
      out.back().emplace_back(key.begin(), key.end());
    }
  }
  return out;
}

}  // namespace sevrik::columnar::testing
