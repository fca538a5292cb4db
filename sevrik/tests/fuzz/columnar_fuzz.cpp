// libFuzzer target: a columnar file (column bodies, column directory, trailer), a segment's
// `.fast` file body. Every column is opened (typed and as u64) and the values of its first
// documents read, with the terms of dictionary columns.
#include <algorithm>
#include <vector>

#include "columnar/columnar_reader.h"
#include "columnar/dynamic_column.h"
#include "fuzz_input.h"

using namespace sevrik;
using namespace sevrik::columnar;

namespace {

uint64_t read_column(const Column<uint64_t>& column, uint32_t row_count) {
  uint64_t sum = 0;
  const uint32_t docs = std::min<uint32_t>(std::min(column.num_docs(), row_count), fuzzing::kMaxSteps);
  for (uint32_t doc = 0, steps = 0; doc < docs && steps < fuzzing::kMaxSteps; ++doc) {
    const RowRange rows = column.index.value_row_ids(doc);
    for (uint32_t row = rows.start; row < rows.end && steps < fuzzing::kMaxSteps; ++row, ++steps) {
      sum += column.values->get_val(row);
    }
    sum += column.index.has_value(doc);
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  auto reader = ColumnarReader::open_inner(in.rest_slice());
  if (!reader) return 0;
  auto columns = reader->list_all_columns();
  if (!columns) return 0;
  uint64_t sum = 0;
  for (const auto& [name, handle] : *columns) {
    if (auto typed = handle.open(); typed) {
      const BytesColumn* bytes = typed->as_str() ? typed->as_str() : typed->as_bytes();
      if (bytes) {
        std::vector<uint8_t> term;
        for (uint64_t ord = 0; ord < std::min<uint64_t>(bytes->num_terms(), 1000); ++ord) {
          auto found = bytes->ord_to_bytes(ord, term);
          if (!found || !*found) break;
        }
      }
    }
    auto column = handle.open_u64_lenient();
    if (column && *column) sum += read_column(**column, reader->row_count());
  }
  return sum == 1 ? 1 : 0;
}
