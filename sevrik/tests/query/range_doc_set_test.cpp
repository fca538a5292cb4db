// Range document sets over fast-field columns written by the columnar writer: every
// cardinality against brute force (advancing and seeking), documents with several values
// in range, the scan window, the value ranges of the fast-field weights and their scorers.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "../columnar/columnar_test_util.h"
#include "../test_seed.h"
#include "query/range_query/fast_field_range_weight.h"
#include "query/range_query/range_doc_set.h"

namespace sevrik {
namespace {

using columnar::Column;
using columnar::ColumnarWriter;
using columnar::ColumnType;
using columnar::NumericalValue;
using columnar::testing::only_handle;
using columnar::testing::open_file;
using columnar::testing::per_doc;
using columnar::testing::write_file;

using PerDoc = std::vector<std::vector<uint64_t>>;
// No u64 lies above this, so excluding it as a lower bound must give an empty range; ValueRanges
// uses it for that.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// A U64 column where document d holds values[d], in that order.
Column<uint64_t> u64_column(const PerDoc& values) {
  ColumnarWriter w;
  EXPECT_TRUE(w.record_column_type("n", ColumnType::U64, false));
  // A document with an empty list records nothing but still counts, because write_file is given
  // values.size(). For {{10}, {}, {20}} that makes three documents and two values.
  for (uint32_t d = 0; d < values.size(); ++d) {
    for (uint64_t v : values[d]) EXPECT_TRUE(w.record_number(d, "n", NumericalValue::u64(v)));
  }
  const auto reader = open_file(write_file(w, static_cast<uint32_t>(values.size())));
  auto column = only_handle(reader, "n").open_u64_lenient();
  EXPECT_TRUE(column.has_value() && column->has_value());
  // The local reader is destroyed on return while tests go on using the column, so the column must
  // not depend on the reader staying alive.
  return **column;
}

Column<Ipv6Addr> ip_column(const std::vector<std::vector<Ipv6Addr>>& values) {
  ColumnarWriter w;
  for (uint32_t d = 0; d < values.size(); ++d) {
    for (const Ipv6Addr& v : values[d]) EXPECT_TRUE(w.record_ip_addr(d, "ip", v));
  }
  const auto reader = open_file(write_file(w, static_cast<uint32_t>(values.size())));
  auto column = only_handle(reader, "ip").open();
  EXPECT_TRUE(column.has_value());
  auto ip = column->into_ip_addr_column();
  EXPECT_TRUE(ip.has_value());
  return *ip;
}

// Reference answer for RangeDocSet: both ends are inclusive, the break lists a document once
// however many of its values match, and ids ascend because documents are visited in order. {{5,
// 9}, {}, {7}} with [5, 9] gives {0, 2}.
template <class T>
std::vector<DocId> brute_force(const std::vector<std::vector<T>>& values, T low, T high) {
  std::vector<DocId> out;
  for (uint32_t d = 0; d < values.size(); ++d) {
    for (const T& v : values[d]) {
      if (low <= v && v <= high) {
        out.push_back(d);
        break;
      }
    }
  }
  return out;
}

// Drains `set`, alternating advances and seeks of random lengths, and checks every step
// against the sorted answer `want`.
template <class S>
void walk(S& set, const std::vector<DocId>& want, std::mt19937_64& rng, const std::string& what) {
  // At the top of each pass want[i] is the document the set stands on. Both branches move i first,
  // then check the set against it; i == want.size() stands for TERMINATED.
  size_t i = 0;
  ASSERT_EQ(set.doc(), want.empty() ? TERMINATED : want[0]) << what;
  while (set.doc() != TERMINATED) {
    if (rng() % 4 == 0) {
      // The target lies 1 to 100 or 1 to 3000 documents ahead, so seeks land near the current
      // document, far past it, or beyond the last one.
      const DocId target = set.doc() + 1 + static_cast<DocId>(rng() % (rng() % 2 ? 100 : 3000));
      while (i < want.size() && want[i] < target) ++i;
      ASSERT_EQ(set.seek(target), i < want.size() ? want[i] : TERMINATED) << what << " seek " << target;
    } else {
      ++i;
      ASSERT_EQ(set.advance(), i < want.size() ? want[i] : TERMINATED) << what;
    }
  }
  EXPECT_EQ(set.advance(), TERMINATED);
}

TEST(RangeDocSet, MatchesBruteForceOnEveryCardinality) {
  std::mt19937_64 rng(testing::test_seed());
  for (int round = 0; round < 24; ++round) {
    // Rounds 0, 3, 6 and so on build full columns of at most 300 documents; the other two shapes
    // go up to 6000.
    const uint32_t num_docs = 1 + static_cast<uint32_t>(rng() % (round % 3 == 0 ? 300 : 6000));
    const int shape = round % 3;  // 0 full, 1 optional, 2 multi-valued
    PerDoc values(num_docs);
    for (auto& doc : values) {
      const size_t n = shape == 0 ? 1 : shape == 1 ? rng() % 2 : rng() % 5;
      // Values stay below 1000 while the query bounds go up to 1099, so a range such as [1000,
      // 1099] matches nothing.
      for (size_t k = 0; k < n; ++k) doc.push_back(rng() % 1000);
    }
    if (shape != 0) values[rng() % num_docs] = {rng() % 1000};  // at least one value in the column
    const Column<uint64_t> column = u64_column(values);
    EXPECT_EQ(column.num_docs(), num_docs);
    // Checks that the column reads back as written before any query, so a later mismatch points at
    // the doc set and not at the writer.
    ASSERT_EQ(per_doc(column, num_docs), values);
    for (int q = 0; q < 10; ++q) {
      uint64_t low = rng() % 1100, high = rng() % 1100;
      if (low > high) std::swap(low, high);
      RangeDocSet<uint64_t> set(low, high, column);
      walk(set, brute_force(values, low, high), rng,
           "shape " + std::to_string(shape) + " [" + std::to_string(low) + ", " + std::to_string(high) + "]");
    }
  }
}

TEST(RangeDocSet, ADocumentWithSeveralValuesInRangeComesOnce) {
  PerDoc values(1000);
  // d % 7 is at most 6, so all four values of a document fall in [0, 10]. Listing values instead
  // of documents would give 4000 entries.
  for (uint32_t d = 0; d < values.size(); ++d) values[d] = {5, d % 7, 6, 5};
  RangeDocSet<uint64_t> set(0, 10, u64_column(values));
  std::vector<DocId> got;
  for (DocId d = set.doc(); d != TERMINATED; d = set.advance()) got.push_back(d);
  std::vector<DocId> want(1000);
  for (DocId d = 0; d < want.size(); ++d) want[d] = d;
  EXPECT_EQ(got, want);
  EXPECT_EQ(RangeDocSet<uint64_t>(0, 10, u64_column(values)).count_including_deleted(), 1000u);
}

TEST(RangeDocSet, ScanWindowGrowsAndSeeksResetIt) {
  // Every document matches, so advancing passes through each scan in turn. The scans of 128 to
  // 32768 documents cover 65408; the next one, of 65536, brings the window to its cap, with enough
  // documents left to see it stay there.
  PerDoc values(300'000, std::vector<uint64_t>{1});
  const Column<uint64_t> column = u64_column(values);
  {
    RangeDocSet<uint64_t> set(1, 1, column);
    std::vector<uint32_t> windows = {set.scan_window()};
    for (DocId d = set.doc(); d != TERMINATED; d = set.advance()) {
      if (set.scan_window() != windows.back()) windows.push_back(set.scan_window());
    }
    // Starts at 256 because construction has already scanned 128 documents and doubled the window.
    // Doubling 65536 would give 131072, which the cap cuts to 100000.
    EXPECT_EQ(windows, (std::vector<uint32_t>{256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 100000}));
  }
  RangeDocSet<uint64_t> set(1, 1, column);  // scanned [0, 128); the window is now 256
  EXPECT_EQ(set.seek(120), 120u);           // the first seek resets it
  EXPECT_EQ(set.scan_window(), 128u);
  for (int i = 0; i < 7; ++i) set.advance();  // to 127, the last buffered
  EXPECT_EQ(set.advance(), 128u);           // scanned [128, 256)
  EXPECT_EQ(set.scan_window(), 256u);
  // 220 is already buffered from the scan of [128, 256), so this seek needs no new scan.
  EXPECT_EQ(set.seek(220), 220u);           // 100 past the last target: the window stays
  EXPECT_EQ(set.scan_window(), 256u);
  EXPECT_EQ(set.seek(400), 400u);           // 180 past it: reset, [256, 400) skipped, [400, 528) scanned
  EXPECT_EQ(set.next_doc_to_scan(), 528u);
  EXPECT_EQ(set.scan_window(), 256u);
  EXPECT_EQ(set.seek(TERMINATED), TERMINATED);
  EXPECT_EQ(set.advance(), TERMINATED);
}

TEST(RangeDocSet, EmptyAndSparseColumns) {
  PerDoc values(5000);
  // The only value sits far beyond the first scan of 128 documents, so construction has to go on
  // past empty stretches until it finds document 4321.
  values[4321] = {7};
  RangeDocSet<uint64_t> one(7, 7, u64_column(values));
  EXPECT_EQ(one.doc(), 4321u);
  EXPECT_EQ(one.advance(), TERMINATED);
  RangeDocSet<uint64_t> none(8, 9, u64_column(values));
  EXPECT_EQ(none.doc(), TERMINATED);
  EXPECT_EQ(none.size_hint(), 0u);
}

TEST(RangeDocSet, IpAddressesMatchBruteForce) {
  std::mt19937_64 rng(testing::test_seed());
  // One of three high parts, set from bit 100 up, plus a low part below 500. Ranges can thus span
  // wide gaps, and an order that ignored the upper bits would fail.
  auto addr = [&] { return Ipv6Addr::from_u128((static_cast<unsigned __int128>(rng() % 3) << 100) | (rng() % 500)); };
  std::vector<std::vector<Ipv6Addr>> values(3000);
  for (auto& doc : values) {
    for (size_t k = rng() % 3; k > 0; --k) doc.push_back(addr());
  }
  const Column<Ipv6Addr> column = ip_column(values);
  for (int q = 0; q < 30; ++q) {
    Ipv6Addr low = addr(), high = addr();
    if (high < low) std::swap(low, high);
    RangeDocSet<Ipv6Addr> set(low, high, column);
    walk(set, brute_force(values, low, high), rng, low.to_string() + " .. " + high.to_string());
  }
}

TEST(FastFieldRangeWeight, ValueRanges) {
  using B = Bound<uint64_t>;
  using R = std::optional<std::pair<uint64_t, uint64_t>>;
  // Column values span [10, 50].
  EXPECT_EQ(u64_value_range(B::included(3), B::included(20), 10, 50), R({10, 20}));  // clamped to min
  // The upper end is not clamped to the largest value: 80 stays, which changes no result since no
  // column value exceeds 50.
  EXPECT_EQ(u64_value_range(B::included(12), B::included(80), 10, 50), R({12, 80}));
  // Excluded ends become inclusive ones by stepping inwards by one: 12 to 13 and 20 to 19.
  EXPECT_EQ(u64_value_range(B::excluded(12), B::excluded(20), 10, 50), R({13, 19}));
  EXPECT_EQ(u64_value_range(B::unbounded(), B::unbounded(), 10, 50), R({10, 50}));
  // Stepping up from the maximum would wrap to 0 and select the whole column, so the result must
  // be empty; the next case is the same for stepping down from 0.
  EXPECT_EQ(u64_value_range(B::excluded(kMax), B::unbounded(), 10, 50), std::nullopt);
  EXPECT_EQ(u64_value_range(B::unbounded(), B::excluded(0), 10, 50), std::nullopt);
  EXPECT_EQ(u64_value_range(B::included(60), B::unbounded(), 10, 50), std::nullopt);  // above the largest
  // The inclusive form would be 20 to 19, an inverted range, reported as no range at all.
  EXPECT_EQ(u64_value_range(B::included(20), B::excluded(20), 10, 50), std::nullopt);
  EXPECT_EQ(u64_value_range(B::included(20), B::included(20), 10, 50), R({20, 20}));

  using IB = Bound<Ipv6Addr>;
  const Ipv6Addr zero = Ipv6Addr::from_u128(0), ones = Ipv6Addr::from_u128(~static_cast<unsigned __int128>(0));
  const Ipv6Addr a = Ipv6Addr::from_u128(5), b = Ipv6Addr::from_u128(9);
  // The same two wrap-around cases at the ends of the 128-bit address space.
  EXPECT_EQ(ip_value_range(IB::excluded(ones), IB::unbounded(), a, b), std::nullopt);
  EXPECT_EQ(ip_value_range(IB::unbounded(), IB::excluded(zero), a, b), std::nullopt);
  EXPECT_EQ(ip_value_range(IB::excluded(a), IB::excluded(b), a, b),
            (std::optional<std::pair<Ipv6Addr, Ipv6Addr>>({Ipv6Addr::from_u128(6), Ipv6Addr::from_u128(8)})));
  EXPECT_EQ(ip_value_range(IB::unbounded(), IB::unbounded(), a, b), (std::optional<std::pair<Ipv6Addr, Ipv6Addr>>({a, b})));
  EXPECT_EQ(ip_value_range(IB::included(b), IB::included(a), a, b), std::nullopt);
}

TEST(FastFieldRangeWeight, ScorerOverAColumn) {
  // With (10, 30], document 0 sits on the excluded end, 1 has no value, 2 matches twice but is
  // listed once, and 3 lies above.
  PerDoc values = {{10}, {}, {20, 30}, {50}, {15}};
  const Column<uint64_t> column = u64_column(values);
  const FastFieldRangeWeight weight("n", Bound<uint64_t>::excluded(10), Bound<uint64_t>::included(30));
  ScorerPtr scorer = weight.scorer_for_column(column, 3.0f);
  std::vector<DocId> got;
  for (DocId d = scorer->doc(); d != TERMINATED; d = scorer->advance()) {
    EXPECT_EQ(scorer->score(), 3.0f);
    got.push_back(d);
  }
  EXPECT_EQ(got, (std::vector<DocId>{2, 4}));
  // Without a column to read, the weight still returns a scorer, one that is already exhausted.
  EXPECT_EQ(weight.scorer_for_column(std::nullopt, 1.0f)->doc(), TERMINATED);
  const FastFieldRangeWeight above("n", Bound<uint64_t>::included(51), Bound<uint64_t>::unbounded());
  EXPECT_EQ(above.scorer_for_column(column, 1.0f)->doc(), TERMINATED);

  // The open lower end becomes the column's smallest address, 7, so the range is [7, 7] and only
  // document 1 matches.
  const IPFastFieldRangeWeight ip("ip", Bound<Ipv6Addr>::unbounded(), Bound<Ipv6Addr>::included(Ipv6Addr::from_u128(7)));
  ScorerPtr ips = ip.scorer_for_column(ip_column({{Ipv6Addr::from_u128(9)}, {Ipv6Addr::from_u128(7)}}), 1.0f);
  EXPECT_EQ(ips->doc(), 1u);
  EXPECT_EQ(ips->advance(), TERMINATED);
}

}  // namespace
}  // namespace sevrik
