// The column index: the exact bytes of the small cases, the sparse/dense threshold, rank,
// membership and select against a plain sorted list on random sets, the multivalued
// lookups and batch select, the first-value view, the open errors, the write-time limits
// and damaged bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>

#include "columnar/column_index/first_value_with_default.h"
#include "columnar/column_index/serialize.h"
#include "tests/test_seed.h"

namespace sevrik::columnar {
namespace {

using Bytes = std::vector<uint8_t>;

}  // namespace

// googletest finds PrintTo by argument-dependent lookup, which does not look inside an unnamed
// namespace, so this overload stands between the two unnamed blocks. Without it a failed range
// comparison would not print as "2..5".
void PrintTo(const RowRange& r, std::ostream* os) { *os << r.start << ".." << r.end; }

namespace {

// Gives the optional index body alone, without the kind byte that write_index puts in front. Tests
// that compute offsets into these bytes depend on that: the row count's VInt starts at byte 0. A
// failed write is recorded, and whatever was written so far is still returned.
Bytes write_optional(const std::vector<uint32_t>& rows, uint32_t num_rows) {
  VecWriter out;
  const SpanIterable<uint32_t> source(rows);
  auto r = serialize_optional_index(source, num_rows, out);
  EXPECT_TRUE(r) << r.error().to_string();
  return out.take();
}

// The counterpart of write_optional: it takes a body without a kind byte. The error text is
// recorded before value() is reached, because a failed result holds no index to return.
OptionalIndex open_optional(const Bytes& bytes) {
  auto index = open_optional_index(SharedBytes(bytes));
  if (!index) ADD_FAILURE() << index.error().to_string();
  return std::move(index).value();
}

// Writes the kind byte followed by the body of that kind, and holds the serializer to its return
// value, which must equal the number of bytes that reached the writer.
Bytes write_index(const SerializableColumnIndex& index) {
  VecWriter out;
  auto n = serialize_column_index(index, out);
  EXPECT_TRUE(n) << n.error().to_string();
  // The count exists only on success, so it is read behind this test; the failure itself was
  // recorded just above.
  if (n) {
    EXPECT_EQ(*n, out.size());
  }
  return out.take();
}

// Opens bytes that start with a kind byte, with no document count to compare them to. The tests of
// that comparison call open_column_index with its second argument instead.
ColumnIndex open_index(const Bytes& bytes) {
  auto index = open_column_index(SharedBytes(bytes));
  if (!index) ADD_FAILURE() << index.error().to_string();
  return std::move(index).value();
}

// Spreads `count` rows evenly over one block, in increasing order. The stride is a whole-number
// division: 6,000 rows give 65,536 / 6,000 = 10, so the last row is 59,990, and 65,536 rows give
// stride 1, a full block. A count above 65,536 would make the stride 0 and repeat the same row.
std::vector<uint32_t> block_rows(uint32_t block, uint32_t count) {
  std::vector<uint32_t> rows;
  for (uint32_t i = 0; i < count; ++i) rows.push_back(block * kOptionalBlockRows + i * (kOptionalBlockRows / count));
  return rows;
}

// Compares every lookup of `index` (Optional) with the sorted list `rows`.
void expect_matches(const ColumnIndex& column_index, const std::vector<uint32_t>& rows, uint32_t num_rows,
                    std::mt19937_64& rng, const std::string& what) {
  // The caller must pass an index of the optional kind: as_optional() is dereferenced unchecked
  // here, while touch() tests the same pointer to tell the kinds apart.
  const OptionalIndex& index = *column_index.as_optional();
  ASSERT_EQ(index.num_rows(), num_rows) << what;
  ASSERT_EQ(index.num_non_null_rows(), rows.size()) << what;
  // `pos` plays two parts: the number of rows before `doc`, which is the expected rank, and the
  // position in `rows` of the next document with a value. It moves on after the checks, since rank
  // does not count the document itself. With rows 1 and 7, document 7 has rank 1 and document 8
  // rank 2.
  size_t pos = 0;
  for (uint32_t doc = 0; doc < num_rows; ++doc) {
    const bool present = pos < rows.size() && rows[pos] == doc;
    ASSERT_EQ(index.rank(doc), pos) << what << " doc " << doc;
    ASSERT_EQ(column_index.has_value(doc), present) << what << " doc " << doc;
    // A present document owns exactly one row, numbered by its rank. An absent one answers the
    // default RowRange, not an empty range placed at its rank; the multivalued index differs here.
    const RowRange expected =
        present ? RowRange{static_cast<uint32_t>(pos), static_cast<uint32_t>(pos + 1)} : RowRange{};
    ASSERT_EQ(column_index.value_row_ids(doc), expected) << what << " doc " << doc;
    if (present) ++pos;
  }
  // Rank is defined past the last document too: from num_rows up to the largest u32 it stays at
  // the total.
  EXPECT_EQ(index.rank(num_rows), rows.size()) << what;
  EXPECT_EQ(index.rank(~uint32_t{0}), rows.size()) << what;

  // Every rank through one cursor, then a sparse increasing selection on a fresh one.
  auto cursor = index.select_cursor();
  for (uint32_t r = 0; r < rows.size(); ++r) ASSERT_EQ(cursor.select(r), rows[r]) << what << " rank " << r;
  // Roughly one rank in fifty is kept, so consecutive picks lie far apart and the selection has to
  // skip rows and sometimes whole blocks.
  std::vector<uint32_t> ranks;
  for (uint32_t r = 0; r < rows.size(); ++r) {
    if (rng() % 50 == 0) ranks.push_back(r);
  }
  std::vector<uint32_t> expected_docs;
  for (uint32_t r : ranks) expected_docs.push_back(rows[r]);
  // The batch goes in as ranks and comes out as document ids in the same vector. For an optional
  // index the length does not change, because each row belongs to a different document.
  column_index.select_batch_in_place(0, ranks);
  ASSERT_EQ(ranks, expected_docs) << what;

  // The iterations of a stacked merge.
  const uint32_t offset = static_cast<uint32_t>(rng() % 1000);
  auto docs = index.iter_docs(offset);
  // The offset is added to the documents, not to the ranks: with offset 100, rows 1 and 7 come out
  // as 101 and 107, and then the iterator ends.
  for (uint32_t row : rows) ASSERT_EQ(docs->next(), std::optional<uint32_t>(row + offset)) << what;
  ASSERT_FALSE(docs->next()) << what;
  auto starts = index.iter_start_offsets();
  // The loop includes num_rows, as there is one more start offset than documents and the last is
  // the total. Rows 1 and 7 of 10 documents give 0, 0, then 1 six times, then 2 three times:
  // eleven offsets in the form a multivalued index uses.
  for (uint32_t doc = 0; doc <= num_rows; ++doc) ASSERT_EQ(starts->next(), std::optional<uint32_t>(index.rank(doc)));
  ASSERT_FALSE(starts->next()) << what;

  // Windows of documents to rows and back.
  for (int w = 0; w < 20; ++w) {
    // The start can be as large as num_rows + 1, so some windows lie wholly past the documents.
    // The sum is taken in 64 bits, and the + 2 keeps the divisor above zero when there are no
    // rows. Lengths go up to 69,999, more than one block, so windows may be empty, cross a block
    // border or run past the end.
    const uint32_t a = static_cast<uint32_t>(rng() % (uint64_t{num_rows} + 2));
    const uint32_t b = a + static_cast<uint32_t>(rng() % 70'000);
    const RowRange got = column_index.docid_range_to_rowids({a, b});
    // The number of rows below `a` and below `b` are the expected ends, so the window is
    // half-open: with rows 1 and 7, window 1..7 gives rows 0..1, which leaves document 7 out. The
    // multivalued index includes its end document instead.
    const auto lo = static_cast<uint32_t>(std::lower_bound(rows.begin(), rows.end(), a) - rows.begin());
    const auto hi = static_cast<uint32_t>(std::lower_bound(rows.begin(), rows.end(), b) - rows.begin());
    ASSERT_EQ(got, (RowRange{lo, hi})) << what << " window " << a << ".." << b;
    std::vector<uint32_t> batch;
    for (uint32_t r = got.start; r < got.end; ++r) batch.push_back(r);
    // The first argument is a document at or before the owner of the first row in the batch. The
    // window's start qualifies, since the rows were taken from that window.
    column_index.select_batch_in_place(a, batch);
    ASSERT_EQ(batch, std::vector<uint32_t>(rows.begin() + lo, rows.begin() + hi)) << what;
  }
}

TEST(ColumnIndexTest, SmallIndexesHaveTheirExactBytes) {
  EXPECT_EQ(write_index({SerializableColumnIndex::Full{}}), (Bytes{0x00}));
  EXPECT_TRUE(open_index({0x00}).is_full());

  const std::vector<uint32_t> none;
  const SpanIterable<uint32_t> no_rows(none);
  // After the kind byte 0x01 come the row count 0 as a one-byte VInt, whose last byte carries the
  // high bit (0x80), and a two-byte count of 0 stored blocks.
  EXPECT_EQ(write_index({SerializableColumnIndex::Optional{&no_rows, 0}}), (Bytes{0x01, 0x80, 0x00, 0x00}));
  EXPECT_EQ(write_optional({}, 0), (Bytes{0x80, 0x00, 0x00}));
  const OptionalIndex empty = open_optional({0x80, 0x00, 0x00});
  EXPECT_TRUE(empty.block_metas().empty());
  EXPECT_EQ(empty.num_non_null_rows(), 0u);
  // With no block at all, each lookup has to be answered without block data, including documents
  // of a second block and the largest u32.
  for (uint32_t doc : {0u, 1u, 70'000u, ~0u}) {
    EXPECT_EQ(empty.rank(doc), 0u);
    EXPECT_FALSE(empty.contains(doc));
  }

  // 100,000 rows without a value: two empty block entries, rank 0 everywhere.
  EXPECT_EQ(write_optional({}, 100'000), (Bytes{0x20, 0x0D, 0x86, 0x00, 0x00}));
  const OptionalIndex no_value = open_optional(write_optional({}, 100'000));
  EXPECT_EQ(no_value.block_metas().size(), 2u);
  // These take both sides of the block border, the last document and the first one past the end.
  for (uint32_t doc : {0u, 65'535u, 65'536u, 99'999u, 100'000u}) {
    EXPECT_EQ(no_value.rank(doc), 0u);
    EXPECT_FALSE(no_value.contains(doc));
  }

  // 0x8A is the row count 10. Rows 1 and 7 follow as little-endian u16, then the block's entry,
  // which is block id 0 and row count less one (1), and last the number of stored blocks, 1.
  EXPECT_EQ(write_optional({1, 7}, 10), (Bytes{0x8A, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00}));
}

TEST(ColumnIndexTest, BlocksAreSparseBelowFiveThousandOneHundredAndTwentyRows) {
  std::mt19937_64 rng(7);
  // A sparse block costs two bytes a row, a dense one 10,240 bytes whatever its rows. At 5,119
  // rows sparse takes 10,238 bytes and is smaller; at 5,120 the two are equal and the block is
  // dense.
  const struct {
    uint32_t rows;
    OptionalBlockKind kind;
    size_t body;
  } cases[] = {
      {1, OptionalBlockKind::Sparse, 2},          {5'119, OptionalBlockKind::Sparse, 10'238},
      {5'120, OptionalBlockKind::Dense, 10'240},  {5'121, OptionalBlockKind::Dense, 10'240},
      {65'536, OptionalBlockKind::Dense, 10'240},
  };
  for (const auto& c : cases) {
    const uint32_t num_rows = 2 * kOptionalBlockRows;
    // The rows go into block 1, so block 0 stays empty and the stored entry must carry a block id
    // other than zero.
    const auto rows = block_rows(1, c.rows);
    const Bytes bytes = write_optional(rows, num_rows);
    // VInt of 131,072 (3 bytes), the body, one entry and the count.
    ASSERT_EQ(bytes.size(), 3 + c.body + 4 + 2) << c.rows;
    // The file ends with the four-byte entry and the two-byte block count, hence 6 bytes from the
    // end. The entry holds the block id in its low half and the row count less one in its high
    // half: 5,120 rows in block 1 give 0x13FF0001.
    const uint32_t entry = static_cast<uint32_t>(get_le(bytes.data() + bytes.size() - 6, 4));
    EXPECT_EQ(entry, ((c.rows - 1) << 16) | 1) << c.rows;
    const OptionalIndex index = open_optional(bytes);
    // One entry was stored, yet two blocks are seen: opening fills in the empty one.
    ASSERT_EQ(index.block_metas().size(), 2u);
    EXPECT_EQ(index.block_metas()[1].kind, c.kind) << c.rows;
    expect_matches(ColumnIndex(index), rows, num_rows, rng, std::to_string(c.rows) + " rows");
  }
  // A full block: the entry's high 16 bits are 0xFFFF.
  const Bytes full = write_optional(block_rows(0, 65'536), 65'536);
  EXPECT_EQ(get_le(full.data() + full.size() - 6, 4), 0xFFFF'0000u);
}

TEST(ColumnIndexTest, BlocksBeforeTheFirstStoredOneAreEmpty) {
  // Both rows lie in the last of four blocks, so a single entry is stored and the three blocks
  // before it have to be supplied on opening.
  const std::vector<uint32_t> rows = {3 * kOptionalBlockRows + 5, 3 * kOptionalBlockRows + 9};
  const OptionalIndex index = open_optional(write_optional(rows, 4 * kOptionalBlockRows));
  ASSERT_EQ(index.block_metas().size(), 4u);
  for (uint32_t b = 0; b < 3; ++b) {
    EXPECT_EQ(index.block_metas()[b], (OptionalBlockMeta{OptionalBlockKind::Sparse, 0, 0, 0})) << b;
  }
  EXPECT_EQ(index.block_metas()[3], (OptionalBlockMeta{OptionalBlockKind::Sparse, 2, 0, 0}));
  EXPECT_EQ(index.rank(0), 0u);
  // Row 5 of block 3 lies before this document and row 9 after it, so the rank is 1.
  EXPECT_EQ(index.rank(3 * kOptionalBlockRows + 6), 1u);
  // To find rank 0 the cursor has to pass over three blocks without rows before it reaches the
  // fourth.
  auto cursor = index.select_cursor();
  EXPECT_EQ(cursor.select(0), rows[0]);
  EXPECT_EQ(cursor.select(1), rows[1]);
}

TEST(ColumnIndexTest, DenseBodyCarriesRanksToItsEnd) {
  VecWriter out;
  // A mini-block covers 64 rows. Row 0 sets bit 0 of the first; rows 65 and 66 set bits 1 and 2 of
  // the second, giving the bit vector 6. The rank stored beside each vector counts the rows before
  // that mini-block: 0, then 1, then 3 from there on.
  const std::vector<uint16_t> rows = {0, 65, 66};
  ASSERT_TRUE(serialize_dense_codec(rows, out));
  const Bytes& body = out.bytes();
  ASSERT_EQ(body.size(), kDenseBlockBytes);
  EXPECT_EQ(DenseMiniBlock::from_bytes(body.data()).bitvec, 1u);
  EXPECT_EQ(DenseMiniBlock::from_bytes(body.data()).rank, 0u);
  EXPECT_EQ(DenseMiniBlock::from_bytes(body.data() + 10).bitvec, 6u);
  EXPECT_EQ(DenseMiniBlock::from_bytes(body.data() + 10).rank, 1u);
  // Mini-blocks after the last row still carry the total, so a rank that falls there can be
  // answered from that mini-block alone, with no search backwards.
  for (uint32_t m = 2; m < kMiniBlocksPerBlock; ++m) {
    const DenseMiniBlock block = DenseMiniBlock::from_bytes(body.data() + m * kMiniBlockBytes);
    ASSERT_EQ(block.bitvec, 0u);
    ASSERT_EQ(block.rank, 3u);
  }
  const DenseBlock dense(body);
  // The second mini-block starts at rank 1, and one of its set bits (row 65) lies below row 66, so
  // the rank is 2.
  EXPECT_EQ(dense.rank(66), 2u);
  EXPECT_EQ(dense.rank(65'535), 3u);
  EXPECT_EQ(dense.rank_if_exists(66), std::optional<uint32_t>(2));
  // Row 64 falls in a mini-block that has rows, but its own bit is clear, so no rank is given even
  // though rank(64) would be defined.
  EXPECT_EQ(dense.rank_if_exists(64), std::nullopt);
  DenseBlockSelectCursor cursor(dense);
  EXPECT_EQ(cursor.select(0), 0u);
  EXPECT_EQ(cursor.select(1), 65u);
  EXPECT_EQ(cursor.select(2), 66u);
}

// Random row sets whose blocks are empty, sparse, around the dense threshold, dense or full.
std::vector<uint32_t> random_rows(std::mt19937_64& rng, uint32_t num_rows) {
  std::vector<uint32_t> rows;
  // Rounded up, so a last partial block counts; zero rows give no block and an empty list.
  const uint32_t blocks = (num_rows + kOptionalBlockRows - 1) / kOptionalBlockRows;
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t first = b * kOptionalBlockRows;
    const uint32_t len = std::min(kOptionalBlockRows, num_rows - first);
    // Each block draws its own density, so one index mixes kinds. The probabilities 5,119 and
    // 5,121 in 65,536 put the expected count of a whole block next to the dense threshold, and the
    // actual count falls on either side of it. Probability 1 fills the block.
    double p = 0;
    switch (rng() % 6) {
      case 0:
        p = 0;
        break;
      case 1:
        p = 0.001;
        break;
      case 2:
        p = 5'119.0 / 65'536;
        break;
      case 3:
        p = 5'121.0 / 65'536;
        break;
      case 4:
        p = 0.6;
        break;
      default:
        p = 1;
        break;
    }
    std::bernoulli_distribution has(p);
    for (uint32_t i = 0; i < len; ++i) {
      if (has(rng)) rows.push_back(first + i);
    }
  }
  return rows;
}

TEST(ColumnIndexTest, OptionalLookupsMatchASortedList) {
  std::mt19937_64 rng(sevrik::testing::test_seed());
  for (int round = 0; round < 12; ++round) {
    // Between 0 and 327,679 rows: up to five blocks, the last usually cut short, and no rows at
    // all is a possible draw.
    const uint32_t num_rows = static_cast<uint32_t>(rng() % (5 * kOptionalBlockRows));
    const auto rows = random_rows(rng, num_rows);
    const SpanIterable<uint32_t> source(rows);
    const ColumnIndex index = open_index(write_index({SerializableColumnIndex::Optional{&source, num_rows}}));
    expect_matches(index, rows, num_rows, rng, "round " + std::to_string(round));
  }
}

TEST(ColumnIndexTest, MultivaluedLookups) {
  // Documents holding 2, 0, 1 and 3 values.
  const std::vector<uint32_t> starts = {0, 2, 2, 3, 6};
  const SpanIterable<uint32_t> source(starts);
  const ColumnIndex index = open_index(write_index({SerializableColumnIndex::Multivalued{&source}}));
  ASSERT_NE(index.as_multivalued(), nullptr);
  EXPECT_EQ(index.as_multivalued()->num_docs(), 4u);
  const bool has[] = {true, false, true, true};
  // Document 1 has no value and answers 2..2, the empty range at its place among the rows, where
  // an optional index would answer the default range.
  const RowRange rows[] = {{0, 2}, {2, 2}, {2, 3}, {3, 6}};
  for (uint32_t d = 0; d < 4; ++d) {
    EXPECT_EQ(index.has_value(d), has[d]) << d;
    EXPECT_EQ(index.value_row_ids(d), rows[d]) << d;
  }
  // A window a..b covers documents a to b, document b included while it exists (a..a is
  // document a); a window reaching past the last document ends at the total.
  const struct {
    RowRange docs;
    RowRange rows;
  } windows[] = {
      {{0, 1}, {0, 2}}, {{0, 2}, {0, 3}}, {{1, 3}, {2, 6}}, {{2, 2}, {2, 3}}, {{1, 1}, {2, 2}},
      {{3, 4}, {3, 6}}, {{0, 9}, {0, 6}}, {{5, 9}, {6, 6}}, {{0, 0}, {0, 2}}, {{4, 4}, {6, 6}},
  };
  for (const auto& w : windows) {
    EXPECT_EQ(index.docid_range_to_rowids(w.docs), w.rows) << w.docs.start << ".." << w.docs.end;
  }
  // An index of no document answers every window with the empty range.
  const std::vector<uint32_t> no_starts = {0};
  const SpanIterable<uint32_t> no_source(no_starts);
  const ColumnIndex no_docs = open_index(write_index({SerializableColumnIndex::Multivalued{&no_source}}));
  ASSERT_NE(no_docs.as_multivalued(), nullptr);
  EXPECT_EQ(no_docs.docid_range_to_rowids({0, 5}), (RowRange{0, 0}));
  EXPECT_EQ(no_docs.docid_range_to_rowids({0, 0}), (RowRange{0, 0}));
  // Two rows of one document give it once; documents without values never appear.
  std::vector<uint32_t> batch = {0, 1, 2, 4, 5};
  index.select_batch_in_place(0, batch);
  EXPECT_EQ(batch, (std::vector<uint32_t>{0, 2, 3}));
  // The search starts at document 2 this time; both rows belong to document 3, which comes out
  // once.
  batch = {3, 5};
  index.select_batch_in_place(2, batch);
  EXPECT_EQ(batch, (std::vector<uint32_t>{3}));
  batch.clear();
  index.select_batch_in_place(1, batch);
  EXPECT_TRUE(batch.empty());
}

TEST(ColumnIndexTest, MultivaluedBatchSelectMatchesOwners) {
  std::mt19937_64 rng(sevrik::testing::test_seed());
  for (int round = 0; round < 20; ++round) {
    const uint32_t docs = 1 + static_cast<uint32_t>(rng() % 3000);
    std::vector<uint32_t> starts = {0};
    // owner[r] is the document that holds row r, the plain reverse of `starts` that the batch
    // select is compared with.
    std::vector<uint32_t> owner;
    for (uint32_t d = 0; d < docs; ++d) {
      // About half the documents end up with no value: a third by the first draw and a quarter of
      // the rest by the second. That produces runs of equal offsets the select has to step over.
      const uint32_t count = rng() % 3 == 0 ? 0 : static_cast<uint32_t>(rng() % 4);
      for (uint32_t i = 0; i < count; ++i) owner.push_back(d);
      starts.push_back(starts.back() + count);
    }
    const SpanIterable<uint32_t> source(starts);
    const ColumnIndex index = open_index(write_index({SerializableColumnIndex::Multivalued{&source}}));
    for (int q = 0; q < 30; ++q) {
      const uint32_t a = static_cast<uint32_t>(rng() % (docs + 1));
      const uint32_t b = a + static_cast<uint32_t>(rng() % 200);
      const RowRange rows = index.docid_range_to_rowids({a, b});
      // `e` is one past the last document covered: `b` itself is included, cut to the last
      // document. When `a` equals `docs` it lies past the end, `e` is `docs` too, and both ends
      // become the total.
      const uint32_t e = std::min(b, docs - 1) + 1;
      ASSERT_EQ(rows, (RowRange{starts[std::min(a, e)], starts[e]}));
      std::vector<uint32_t> batch;
      std::vector<uint32_t> expected;
      for (uint32_t r = rows.start; r < rows.end; ++r) {
        // Half the rows are left out, so a document may lose some of its rows or drop out
        // entirely. Rows come in increasing order, so comparing with the last owner is enough to
        // avoid repeats.
        if (rng() % 2 == 0) continue;
        batch.push_back(r);
        if (expected.empty() || expected.back() != owner[r]) expected.push_back(owner[r]);
      }
      index.select_batch_in_place(a, batch);
      ASSERT_EQ(batch, expected) << "round " << round << " window " << a << ".." << b;
    }
  }
}

TEST(ColumnIndexTest, EmptyAndFullLookups) {
  const ColumnIndex empty = ColumnIndex::empty(10);
  EXPECT_FALSE(empty.has_value(3));
  EXPECT_EQ(empty.value_row_ids(3), RowRange{});
  EXPECT_EQ(empty.docid_range_to_rowids({2, 5}), RowRange{});
  // No row exists in an empty index, so a batch select leaves the vector without entries, whatever
  // it held.
  std::vector<uint32_t> ranks = {1, 2};
  empty.select_batch_in_place(0, ranks);
  EXPECT_TRUE(ranks.empty());

  // Each document has exactly one value here, so row and document numbers coincide and both
  // conversions give back their input; the window is half-open as in the optional index.
  const ColumnIndex full = ColumnIndex::full();
  EXPECT_TRUE(full.has_value(3));
  EXPECT_EQ(full.value_row_ids(3), (RowRange{3, 4}));
  EXPECT_EQ(full.docid_range_to_rowids({2, 5}), (RowRange{2, 5}));
  ranks = {1, 4};
  full.select_batch_in_place(0, ranks);
  EXPECT_EQ(ranks, (std::vector<uint32_t>{1, 4}));
}

TEST(ColumnIndexTest, FirstValueWithDefault) {
  const auto values = std::make_shared<VecColumn>(std::vector<uint64_t>{7, 5, 9, 8});
  // Optional: docs 1 and 3 of 5 have values 7 and 5.
  const std::vector<uint32_t> rows = {1, 3};
  const SpanIterable<uint32_t> present(rows);
  const FirstValueWithDefault optional(open_index(write_index({SerializableColumnIndex::Optional{&present, 5}})),
                                       std::make_shared<VecColumn>(std::vector<uint64_t>{7, 5}), 0);
  // Documents are counted, not values: five, although two values are stored.
  EXPECT_EQ(optional.num_vals(), 5u);
  EXPECT_EQ(optional.min_value(), 5u);  // the default does not count
  const uint64_t expected[] = {0, 7, 0, 5, 0};
  for (uint32_t d = 0; d < 5; ++d) EXPECT_EQ(optional.get_val(d), expected[d]) << d;
  std::vector<std::optional<uint64_t>> opt(2);
  const uint32_t docs[] = {0, 1};
  optional.get_vals_opt(docs, opt);
  EXPECT_EQ(opt[0], std::optional<uint64_t>(0));  // present, holding the default
  EXPECT_EQ(opt[1], std::optional<uint64_t>(7));

  // Multivalued: the first value in row order; documents without values read the default.
  const std::vector<uint32_t> starts = {0, 2, 2, 4};
  const SpanIterable<uint32_t> offsets(starts);
  const FirstValueWithDefault multi(open_index(write_index({SerializableColumnIndex::Multivalued{&offsets}})), values,
                                    42);
  EXPECT_EQ(multi.num_vals(), 3u);
  EXPECT_EQ(multi.get_val(0), 7u);
  EXPECT_EQ(multi.get_val(1), 42u);
  EXPECT_EQ(multi.get_val(2), 9u);

  // A full index stores no document count of its own, so the count of 4 comes from the values, and
  // document 3 reads values[3].
  const FirstValueWithDefault full(ColumnIndex::full(), values, 0);
  EXPECT_EQ(full.num_vals(), 4u);
  EXPECT_EQ(full.get_val(3), 8u);

  // Empty: no document counted, none iterated, yet every document answers the default.
  const FirstValueWithDefault empty(ColumnIndex::empty(100), values, 0);
  EXPECT_EQ(empty.num_vals(), 0u);
  EXPECT_FALSE(empty.iter()->next());
  EXPECT_EQ(empty.get_val(50), 0u);
}

// A sink that accepts `budget` bytes and then fails.
class FailingWriter final : public Write {
 public:
  explicit FailingWriter(size_t budget) : budget_(budget) {}
  // A buffer larger than what is left is refused whole: no part of it is taken and the budget
  // stays as it was.
  IoResult<size_t> write(std::span<const uint8_t> buf) override {
    if (buf.size() > budget_) return std::unexpected(IoError(IoErrorKind::StorageFull, "disk full"));
    budget_ -= buf.size();
    return buf.size();
  }
  IoResult<void> flush() override { return {}; }

 private:
  size_t budget_;
};

TEST(ColumnIndexTest, WriteLimitsAndWriterErrors) {
  const std::vector<uint32_t> none;
  const SpanIterable<uint32_t> no_rows(none);
  // One writer serves the refusals below. Its size is still 0 after the first two, which shows
  // that the row count is checked before any byte goes out, the kind byte included.
  VecWriter out;
  auto too_many = serialize_optional_index(no_rows, kMaxOptionalIndexRows + 1, out);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(out.size(), 0u);
  auto through_column_index = serialize_column_index({SerializableColumnIndex::Optional{&no_rows, ~0u}}, out);
  ASSERT_FALSE(through_column_index);
  EXPECT_EQ(out.size(), 0u);
  // The largest row count makes 65,535 blocks, the most a two-byte block count can express: 65,535
  // times 65,536 is 4,294,901,760 rows.
  const OptionalIndex largest = open_optional(write_optional({}, kMaxOptionalIndexRows));
  EXPECT_EQ(largest.block_metas().size(), 65'535u);

  // Rows out of order or past the row count are refused rather than written.
  const std::vector<uint32_t> unsorted = {5, 3};
  const SpanIterable<uint32_t> bad_order(unsorted);
  EXPECT_EQ(serialize_optional_index(bad_order, 10, out).error().kind(), IoErrorKind::InvalidInput);
  // Valid rows for a count of 10 are 0 to 9, so 10 is the first one refused.
  const std::vector<uint32_t> past = {10};
  const SpanIterable<uint32_t> bad_row(past);
  EXPECT_EQ(serialize_optional_index(bad_row, 10, out).error().kind(), IoErrorKind::InvalidInput);

  // The sink's error comes back unchanged, at whatever byte it strikes.
  const auto rows = block_rows(0, 6000);
  const SpanIterable<uint32_t> source(rows);
  const Bytes good = write_index({SerializableColumnIndex::Optional{&source, 70'000}});
  for (size_t budget : {size_t{0}, size_t{1}, size_t{3}, size_t{500}, good.size() - 3, good.size() - 1}) {
    FailingWriter sink(budget);
    auto r = serialize_column_index({SerializableColumnIndex::Optional{&source, 70'000}}, sink);
    ASSERT_FALSE(r) << budget;
    EXPECT_EQ(r.error().message(), "disk full");
  }
}

TEST(ColumnIndexTest, OpenErrors) {
  // Appends the two-byte block count that ends an optional index. The bytes are taken by value, so
  // the caller's list is not changed.
  auto with_count = [](Bytes bytes, uint16_t count) {
    put_le(bytes, count, 2);
    return bytes;
  };
  // Each case breaks one rule, and the message shows which check caught it. In "body beyond the
  // data" the entry claims two sparse rows, four bytes, where two are present; in "block beyond
  // the rows" block 1 is named though 10 rows fit in block 0; in "optional row count cut short"
  // 0x05 lacks the end bit and the zeros after it are the block count, so the number never ends.
  const struct {
    const char* name;
    Bytes bytes;
    IoErrorKind kind;
    const char* message;  // empty: any text
  } cases[] = {
      {"empty", {}, IoErrorKind::UnexpectedEof, "Failed to deserialize column index. Empty buffer."},
      {"kind 3", {0x03}, IoErrorKind::InvalidData, "Invalid data"},
      {"kind 255", {0xFF, 0x00}, IoErrorKind::InvalidData, "Invalid data"},
      {"optional without count",
       {0x01, 0x80},
       IoErrorKind::InvalidData,
       "Corrupt optional index: too short for its block count"},
      {"optional row count cut short",
       {0x01, 0x05, 0x00, 0x00},
       IoErrorKind::InvalidData,
       "Reach end of buffer while reading VInt"},
      {"optional entries missing",
       {0x01, 0x8A, 0x01, 0x00},
       IoErrorKind::InvalidData,
       "Corrupt optional index: too short for its block entries"},
      {"body beyond the data", with_count({0x01, 0x8A, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}, 1),
       IoErrorKind::InvalidData, "Corrupt optional index: block body beyond the data"},
      {"entries out of order",
       // 200,000 rows; one row in block 1, then one in block 0.
       with_count({0x01, 0x40, 0x1A, 0x8C, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 2),
       IoErrorKind::InvalidData, "Corrupt optional index: block entries out of order"},
      {"block beyond the rows", with_count({0x01, 0x8A, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}, 1),
       IoErrorKind::InvalidData, "Corrupt optional index: block id beyond the row count"},
      {"sparse rows unsorted", with_count({0x01, 0x8A, 0x07, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}, 1),
       IoErrorKind::InvalidData, "Corrupt optional index: rows of block 0 out of order or past the row count"},
      {"sparse row past the row count", with_count({0x01, 0x8A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}, 1),
       IoErrorKind::InvalidData, "Corrupt optional index: rows of block 0 out of order or past the row count"},
      // Start offsets 3, 1 (bitpacked: min 1, gcd 1, amplitude 2, 2 rows, then 2 and 0 at width 2).
      {"offsets decrease",
       {0x02, 0x00, 0x81, 0x81, 0x82, 0x82, 0x02},
       IoErrorKind::InvalidData,
       "Corrupt multivalued index: start offsets decrease or exceed u32"},
      {"no offset",
       {0x02, 0x00, 0x80, 0x81, 0x80, 0x80},
       IoErrorKind::InvalidData,
       "Corrupt multivalued index: no start offset"},
      {"offsets above u32",
       {0x02, 0x00, 0x80, 0x81, 0x00, 0x00, 0x00, 0x00, 0x90, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       IoErrorKind::InvalidData,
       "Corrupt multivalued index: start offsets decrease or exceed u32"},
      {"offsets codec unknown", {0x02, 0x07}, IoErrorKind::InvalidData, "Failed to read codec type"},
  };
  for (const auto& c : cases) {
    auto r = open_column_index(SharedBytes(c.bytes));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name << ": " << r.error().to_string();
    if (*c.message != '\0') {
      EXPECT_EQ(r.error().message(), c.message) << c.name;
    }
  }
}

// An index opened with a document count its header disagrees with: refused as invalid data.
struct CountRefusal {
  const char* name;
  // A reference, not a copy: the bytes must outlive the case, so the tests declare them before the
  // table.
  const Bytes& bytes;
  uint32_t num_docs;
  const char* message;
};

void expect_count_refusals(std::span<const CountRefusal> cases) {
  for (const auto& c : cases) {
    auto r = open_column_index(SharedBytes(c.bytes), c.num_docs);
    if (r) {
      // There is no error to inspect once the open succeeded, so the case is recorded as failed
      // and the remaining ones still run.
      ADD_FAILURE() << c.name << " opened";
      continue;
    }
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
}

TEST(ColumnIndexTest, MultivaluedOffsetsAreHeldToTheColumnsDocumentCount) {
  std::vector<uint32_t> starts = {0, 2, 2, 5};
  const SpanIterable<uint32_t> source(starts);
  const Bytes good = write_index({SerializableColumnIndex::Multivalued{&source}});
  // The matching count opens, so the refusals below are due to the count and not to the bytes.
  ASSERT_TRUE(open_column_index(SharedBytes(good), 3));
  // A damaged header: 4,000,000,000 offsets of width 0 (no bytes needed), all 0, which
  // would read as that many documents without values.
  const Bytes damaged = {0x02, 0x00, 0x80, 0x81, 0x80, 0x00, 0x50, 0x2C, 0x73, 0x8E};
  // n documents need n + 1 offsets, so four offsets fit three documents and neither two nor four.
  const CountRefusal cases[] = {
      {"one document short", good, 2, "Corrupt multivalued index: 4 start offsets for 2 documents"},
      {"one document over", good, 4, "Corrupt multivalued index: 4 start offsets for 4 documents"},
      {"a count claiming billions", damaged, 3, "Corrupt multivalued index: 4000000000 start offsets for 3 documents"},
  };
  expect_count_refusals(cases);
}

TEST(ColumnIndexTest, OptionalRowCountIsHeldToTheColumnsDocumentCount) {
  const auto rows = block_rows(0, 10);
  Bytes good = write_optional(rows, 70'000);
  good.insert(good.begin(), 0x01);  // the optional kind byte
  ASSERT_TRUE(open_column_index(SharedBytes(good), 70'000));
  // A damaged header: 4,294,901,760 rows (the most its block ids address) and no block,
  // which would open as that many documents without values.
  const Bytes damaged = {0x01, 0x00, 0x00, 0x7C, 0x7F, 0x8F, 0x00, 0x00};
  ASSERT_TRUE(open_column_index(SharedBytes(damaged))) << "a valid index on its own";
  // An optional index records its row count directly, so it must equal the document count, with no
  // extra one as for start offsets.
  const CountRefusal cases[] = {
      {"one document short", good, 69'999, "Corrupt optional index: 70000 rows for 69999 documents"},
      {"one document over", good, 70'001, "Corrupt optional index: 70000 rows for 70001 documents"},
      {"a count claiming billions", damaged, 3, "Corrupt optional index: 4294901760 rows for 3 documents"},
  };
  expect_count_refusals(cases);
}

TEST(ColumnIndexTest, DenseRanksThatDisagreeWithTheirBitsAreRefused) {
  // 6,000 rows are above the dense threshold; a sparse block has no mini-block ranks to damage.
  const auto rows = block_rows(0, 6000);
  Bytes bytes = write_optional(rows, 70'000);
  ASSERT_TRUE(open_optional_index(SharedBytes(bytes)));
  // The rank follows the 8 bytes of the bit vector. Flipping its lowest bit changes it by one
  // while the row bits stay intact, so the two disagree.
  bytes[3 + 5 * kMiniBlockBytes + 8] ^= 1;  // the rank of mini-block 5 (after the 3-byte VInt)
  EXPECT_FALSE(open_optional_index(SharedBytes(bytes)));
}

// Runs every lookup an opened index offers over the first and the last docs and rows (a
// damaged row count can claim billions of docs without the bytes to hold them).
constexpr uint64_t kTouchLimit = 200'000;

// The ids 0 .. limit and the last few below `n` (and a few past it when `past`).
std::vector<uint32_t> ids_to_touch(uint64_t n, uint64_t past) {
  std::vector<uint32_t> ids;
  for (uint64_t i = 0; i < std::min(n, kTouchLimit); ++i) ids.push_back(static_cast<uint32_t>(i));
  // Starts where the first loop stopped or 16 below `n`, whichever is later, so no id appears
  // twice and the order stays increasing. For n = 10 and past = 2 it adds 10 and 11. The 64-bit
  // counter lets n + past exceed the u32 range without wrapping, and ids beyond that range are
  // left out.
  for (uint64_t i = std::max(std::min(n, kTouchLimit), n > 16 ? n - 16 : 0); i < n + past && i <= ~uint32_t{0}; ++i) {
    ids.push_back(static_cast<uint32_t>(i));
  }
  return ids;
}

void touch(const ColumnIndex& index) {
  // Results are added up so that they are used. What matters is that the lookups run to the end;
  // the value itself is not judged.
  uint64_t sum = 0;
  if (const auto* optional = index.as_optional()) {
    // Two documents past the row count are asked for as well, since an optional index answers
    // those too; the multivalued lookups below stay within the existing documents.
    for (uint32_t d : ids_to_touch(optional->num_rows(), 2)) {
      sum += optional->rank(d) + index.has_value(d) + index.value_row_ids(d).end;
    }
    std::vector<uint32_t> ranks = ids_to_touch(optional->num_non_null_rows(), 0);
    index.select_batch_in_place(0, ranks);
    sum += ranks.size();
  }
  if (const auto* multi = index.as_multivalued()) {
    const uint32_t n = multi->num_docs();
    for (uint32_t d : ids_to_touch(n, 0)) sum += index.has_value(d) + index.value_row_ids(d).end;
    // The end n is one past the last document, so the window is cut there and covers the whole
    // index.
    const RowRange all = index.docid_range_to_rowids({0, n});
    std::vector<uint32_t> ranks;
    // The counter is 64 bits wide, so adding the limit to a start near the top of the u32 range
    // does not wrap. The limit keeps a damaged total from filling memory.
    for (uint64_t r = all.start; r < all.end && r < all.start + kTouchLimit; ++r)
      ranks.push_back(static_cast<uint32_t>(r));
    index.select_batch_in_place(0, ranks);
    sum += ranks.size();
  }
  EXPECT_GE(sum, 0u);
}

TEST(ColumnIndexTest, DamagedBytesGiveErrorsOrSafeReads) {
  std::mt19937_64 rng(sevrik::testing::test_seed());
  std::vector<Bytes> goods;
  // The first two sizes fit in one block; 140,000 rows take three, the last of them partial.
  for (uint32_t num_rows : {9u, 3'000u, 140'000u}) {
    const auto rows = random_rows(rng, num_rows);
    const SpanIterable<uint32_t> source(rows);
    goods.push_back(write_index({SerializableColumnIndex::Optional{&source, num_rows}}));
  }
  {
    std::vector<uint32_t> starts = {0};
    for (int d = 0; d < 700; ++d) starts.push_back(starts.back() + static_cast<uint32_t>(rng() % 3));
    const SpanIterable<uint32_t> source(starts);
    goods.push_back(write_index({SerializableColumnIndex::Multivalued{&source}}));
  }
  for (const Bytes& good : goods) {
    // Either outcome is accepted: an error from the open, or an index whose lookups all complete.
    // Damage can still leave a valid index, so an error is not demanded.
    auto check = [&](const Bytes& bytes) {
      auto index = open_column_index(SharedBytes(bytes));
      if (index) touch(*index);
    };
    // Truncations near both ends (the structure lives there; the middle is block data).
    for (size_t len = 0; len < good.size(); len += (len < 64 || good.size() - len < 64) ? 1 : 997) {
      check(Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(len)));
    }
    for (int trial = 0; trial < 150; ++trial) {
      Bytes bad = good;
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits; ++e) {
        // The trial number picks the place: anywhere, the first 16 bytes with the header, or the
        // last 24 with the entries and counts. Both limits are cut to the size, for the shortest
        // inputs.
        const size_t at = trial % 3 == 0   ? rng() % bad.size()
                          : trial % 3 == 1 ? rng() % std::min<size_t>(bad.size(), 16)
                                           : bad.size() - 1 - rng() % std::min<size_t>(bad.size(), 24);
        // Even trials write a random byte, odd ones flip a single bit. Together with the three
        // places this makes six combinations, 25 trials each.
        bad[at] = trial % 2 == 0 ? static_cast<uint8_t>(rng()) : bad[at] ^ static_cast<uint8_t>(1u << (rng() % 8));
      }
      check(bad);
    }
  }
}

}  // namespace
}  // namespace sevrik::columnar
