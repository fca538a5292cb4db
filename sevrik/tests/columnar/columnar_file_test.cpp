// The columnar file without columns: its exact bytes, reopening it, the trailer checks and
// the merge of such files.
#include <gtest/gtest.h>

#include <vector>

#include "columnar/columnar_reader.h"
#include "columnar/columnar_serializer.h"
#include "columnar/merge_columnar.h"
#include "columnar/merge_row_order.h"
#include "common/file_slice.h"
#include "common/write.h"
#include "sstable/writer.h"

namespace sevrik::columnar {
namespace {

// Finalizes a serializer without ever beginning a column, so the bytes are just an empty directory
// and the trailer. `rows` is stored in the trailer alone, and files of different row counts differ
// in nothing else.
std::vector<uint8_t> zero_column_file(uint32_t rows) {
  VecWriter out;
  ColumnarSerializer serializer(out);
  EXPECT_TRUE(serializer.finalize(rows).has_value());
  return out.take();
}

ColumnarReader open_bytes(std::vector<uint8_t> bytes) {
  auto reader = ColumnarReader::open_inner(FileSlice::from_bytes(std::move(bytes)));
  EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error().to_string());
  return std::move(*reader);
}

TEST(ColumnarZeroColumns, SevenRowsGiveTheExactBytesAndReopen) {
  // An empty range table, written by the table writer on its own.
  VecWriter table;
  sstable::Writer<sstable::RangeSSTable> w(table);
  ASSERT_TRUE(w.finish().has_value());
  std::vector<uint8_t> expected = table.take();
  const uint64_t dir_len = expected.size();
  // The directory length goes in as eight little-endian bytes, lowest first: i = 0 pushes the low
  // byte and i = 7 the top one.
  for (int i = 0; i < 8; ++i) expected.push_back(static_cast<uint8_t>(dir_len >> (8 * i)));
  // The remaining twelve trailer bytes are the row count 7 and the version 1, each a little-endian
  // 32-bit word, and then the four magic bytes. With the length in front this makes a trailer of
  // 20 bytes.
  for (uint8_t b : {0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x71, 0x77, 0x42}) expected.push_back(b);

  const auto bytes = zero_column_file(7);
  EXPECT_EQ(bytes, expected);

  const ColumnarReader reader = open_bytes(bytes);
  EXPECT_EQ(reader.row_count(), 7u);
  // A name without a column gives an empty list, not an error, and the empty name is no exception.
  for (std::string_view name : {"x", "", "body"}) {
    auto columns = reader.read_columns(name);
    ASSERT_TRUE(columns.has_value());
    EXPECT_TRUE(columns->empty()) << name;
  }
  auto all = reader.list_all_columns();
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(all->empty());
}

TEST(ColumnarZeroColumns, ChangedTrailerIsInvalidData) {
  const auto good = zero_column_file(3);
  const size_t n = good.size();
  // The version word set to 2, then each magic byte changed in turn.
  std::vector<size_t> positions = {n - 8, n - 4, n - 3, n - 2, n - 1};
  for (size_t pos : positions) {
    auto bad = good;
    // Position n - 8 is the low byte of the version word, which turns 1 into 2. The XOR flips one
    // bit of a magic byte, so the byte is sure to differ whatever its value. Starting from a fresh
    // copy keeps the damage to one byte per pass.
    bad[pos] = pos == n - 8 ? 0x02 : static_cast<uint8_t>(bad[pos] ^ 0x01);
    auto reader = ColumnarReader::open_inner(FileSlice::from_bytes(bad));
    ASSERT_FALSE(reader.has_value()) << pos;
    EXPECT_EQ(reader.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(reader.error().to_string(), "Invalid data");
  }
}

TEST(ColumnarZeroColumns, DamagedLengthsAreErrorsNotReads) {
  const auto good = zero_column_file(3);
  // Shorter than the trailer.
  for (size_t len : {0, 1, 19}) {
    // Keeps the last `len` bytes instead of the first. At 19 the magic, version and row count are
    // still intact and just one byte of the directory length is gone, so the size itself has to be
    // checked.
    std::vector<uint8_t> cut(good.end() - static_cast<long>(std::min(len, good.size())), good.end());
    EXPECT_FALSE(ColumnarReader::open_inner(FileSlice::from_bytes(cut)).has_value()) << len;
  }
  // A directory length past the bytes in front of the trailer.
  auto bad = good;
  // These are the lowest and highest bytes of the directory length. With 0x7F on top the length is
  // near 2^63, far beyond the file, while the magic and version still pass.
  bad[bad.size() - 20] = 0xFF;
  bad[bad.size() - 13] = 0x7F;
  auto reader = ColumnarReader::open_inner(FileSlice::from_bytes(bad));
  ASSERT_FALSE(reader.has_value());
  EXPECT_EQ(reader.error().kind(), IoErrorKind::InvalidData);
}

TEST(ColumnarZeroColumns, MergeCarriesTheMergedDocumentCount) {
  const ColumnarReader a = open_bytes(zero_column_file(3));
  const ColumnarReader b = open_bytes(zero_column_file(4));
  const std::vector<const ColumnarReader*> readers = {&a, &b};

  const StackMergeOrder stack = StackMergeOrder::stack(readers);
  // Each entry is the end of one reader's rows in the merged file: 3, then 3 + 4 = 7. Reader 1
  // therefore covers rows 3 up to but not including 7.
  EXPECT_EQ(stack.cumulative_row_ids, (std::vector<uint32_t>{3, 7}));
  EXPECT_EQ(stack.range(1), (std::pair<uint32_t, uint32_t>{3, 7}));
  {
    VecWriter out;
    ASSERT_TRUE(merge_columnar(readers, {}, stack, out).has_value());
    EXPECT_EQ(out.bytes(), zero_column_file(7));
    EXPECT_EQ(open_bytes(out.take()).row_count(), 7u);
  }
  {
    ShuffledMergeOrder shuffled;
    // Each pair is a reader and a row in it, so {1, 3} is the last row of `b`. Five of the seven
    // rows are listed, and the merged count follows this list, not the sum of the sources.
    shuffled.new_row_id_to_old_row_id = {{1, 3}, {0, 0}, {1, 0}, {0, 2}, {1, 1}};
    shuffled.alive_bitsets.resize(2);
    VecWriter out;
    ASSERT_TRUE(merge_columnar(readers, {}, shuffled, out).has_value());
    EXPECT_EQ(open_bytes(out.take()).row_count(), 5u);
  }
  {
    VecWriter out;
    ASSERT_TRUE(merge_columnar({}, {}, StackMergeOrder::stack({}), out).has_value());
    EXPECT_EQ(open_bytes(out.take()).row_count(), 0u);
  }
}

TEST(ColumnarFile, ColumnKeysAndLookupByName) {
  // Two hand-framed bodies: "a" as U64 and "ab" as Str; the lookup of "a" must not find "ab".
  VecWriter out;
  ColumnarSerializer serializer(out);
  const std::vector<uint8_t> a = {'a'}, ab = {'a', 'b'};
  {
    auto col = serializer.begin_column(a, ColumnType::U64);
    ASSERT_TRUE(col.write_all(std::vector<uint8_t>{1, 2, 3}).has_value());
    ASSERT_TRUE(col.finalize().has_value());
  }
  {
    auto col = serializer.begin_column(ab, ColumnType::Str);
    ASSERT_TRUE(col.write_all(std::vector<uint8_t>{4, 5}).has_value());
    ASSERT_TRUE(col.finalize().has_value());
  }
  ASSERT_TRUE(serializer.finalize(2).has_value());
  const ColumnarReader reader = open_bytes(out.take());
  auto found = reader.read_columns("a");
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].column_type(), ColumnType::U64);
  // The slice covers just the three body bytes 1, 2, 3, without the key or any bytes of the next
  // column.
  EXPECT_EQ((*found)[0].file_slice().len(), 3u);
  auto all = reader.list_all_columns();
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1].first, "ab");
  EXPECT_EQ((*all)[1].second.column_type(), ColumnType::Str);

  std::vector<uint8_t> key;
  prepare_key(std::vector<uint8_t>{0x61, 0x00, 0x62}, ColumnType::Str, key);
  // The key is the name, a zero byte and the type code, here 0x04 for Str. A zero byte inside the
  // name becomes 0x30, so the first zero in a key marks the end of the name. That is how "a" is
  // told apart from "ab".
  EXPECT_EQ(key, (std::vector<uint8_t>{0x61, 0x30, 0x62, 0x00, 0x04}));

  // A file with columns is not merged by this build: refused, nothing claimed.
  const std::vector<const ColumnarReader*> readers = {&reader};
  VecWriter merged;
  EXPECT_FALSE(merge_columnar(readers, {}, StackMergeOrder::stack(readers), merged).has_value());
}

}  // namespace
}  // namespace sevrik::columnar
