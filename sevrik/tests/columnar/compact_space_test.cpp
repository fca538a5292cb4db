// The u128 compact-space codec: the exact bytes of an empty column, the blanks chosen for
// small value sets, the domain's ends, address sets with range queries against a plain
// filter (as values, as codes), the open errors, and damaged bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "columnar/column_values/u128_based/u128_based.h"
#include "tests/test_seed.h"

namespace sevrik::columnar {
namespace {

using Bytes = std::vector<uint8_t>;

// Goes through the same entry point for all plain u128 tests. The error text is only built when
// the check fails, so r.error() is not touched after a success.
Bytes write_u128(const std::vector<u128>& values) {
  VecWriter out;
  const SpanIterable<u128> source(values);
  auto r = serialize_column_values_u128<u128>(source, out);
  EXPECT_TRUE(r) << r.error().to_string();
  return out.take();
}

// For bytes that are expected to open. Tests of refused bytes call open_u128_decompressor
// themselves to look at the error.
CompactSpaceDecompressor open_u128(const Bytes& bytes) {
  auto d = open_u128_decompressor(SharedBytes(bytes));
  if (!d) ADD_FAILURE() << d.error().to_string();
  return std::move(d).value();
}

// Repeats the whole list, so row i holds values[i % values.size()]. More rows leave the set of
// distinct values alone but raise what a narrower code saves, which decides whether a blank is
// cut.
std::vector<u128> repeat(std::vector<u128> values, int times) {
  std::vector<u128> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), values.begin(), values.end());
  return out;
}

std::vector<uint32_t> codes_of(const CompactSpaceDecompressor& d) {
  std::vector<uint32_t> codes;
  for (uint32_t i = 0; i < d.num_vals(); ++i) codes.push_back(d.get_code(i));
  return codes;
}

TEST(CompactSpaceTest, EmptyColumnIsTwentyOneBytes) {
  // The count 0 is the single byte 0x80, since the last byte of a VInt has its high bit set. After
  // the flags come the two value bounds, the row count, the code width 1, the number of ranges 1
  // and that range as 0 to 0. The footer length 0x0F is 15: 8 bytes of flags and 7 of the rest.
  // With 2 header bytes and the 4 of the length that makes 21.
  const Bytes bytes = write_u128({});
  const Bytes expected = {0x80, 0x01,                                      // header
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // flags
                          0x80, 0x80, 0x80, 0x01, 0x81, 0x80, 0x80,        // footer rest
                          0x0F, 0x00, 0x00, 0x00};                         // footer length
  EXPECT_EQ(bytes, expected);
  const auto d = open_u128(bytes);
  EXPECT_EQ(d.num_vals(), 0u);
  EXPECT_EQ(d.min_value(), 0u);
  EXPECT_EQ(d.max_value(), 0u);
  EXPECT_EQ(d.compact_space().ranges().size(), 1u);
  // The 7 is there to be removed: a query replaces the contents of the output vector. Both the
  // value range and the row window are wider than the column, and neither may produce a row.
  std::vector<uint32_t> rows{7};
  d.get_row_ids_for_value_range(0, kU128Max, 0, 10, rows);
  EXPECT_TRUE(rows.empty());
}

TEST(CompactSpaceTest, BlanksAreCutWhenTheyPay) {
  const u128 big = u128{1} << 100;
  // Codes start at 1 and run on without holes through the ranges. One range from 10 to 1000 gives
  // 1000 the code 991, which takes 10 bits; three ranges of one value need 2. Over 3 rows that
  // saves 24 bits against 72 for two blanks, over 300 rows 2400, so only the repeated case cuts
  // them.
  const struct {
    const char* name;
    std::vector<u128> values;
    std::vector<U128Range> ranges;
    std::vector<uint32_t> codes;  // of the first rows
    uint8_t num_bits;
  } cases[] = {
      // The inner gaps are staged but never worth their 36 bits each over 3 values.
      {"10 20 1000 once", {10, 20, 1000}, {{10, 1000}}, {1, 11, 991}, 10},
      {"10 20 1000 x100", repeat({10, 20, 1000}, 100), {{10, 10}, {20, 20}, {1000, 1000}}, {1, 2, 3}, 2},
      {"one value", repeat({big}, 5), {{big, big}}, {1, 1, 1, 1, 1}, 1},
      {"zero only", {0, 0}, {{0, 0}}, {1, 1}, 1},
      {"max only", {kU128Max}, {{kU128Max, kU128Max}}, {1}, 1},
      // A gap of two missing values is never a candidate; one of three is.
      {"5 8", repeat({5, 8}, 1000), {{5, 8}}, {1, 4}, 3},
      {"5 9", repeat({5, 9}, 1000), {{5, 5}, {9, 9}}, {1, 2}, 2},
      // Both ends of the domain: no leading or trailing blank, and the width starts at 128.
      {"0 and max", {0, kU128Max, 0}, {{0, 0}, {kU128Max, kU128Max}}, {1, 2, 1}, 2},
      {"0 1 2 and max", {2, 1, kU128Max, 0}, {{0, 2}, {kU128Max, kU128Max}}, {3, 2, 4, 1}, 3},
  };
  for (const auto& c : cases) {
    const Bytes bytes = write_u128(c.values);
    const auto d = open_u128(bytes);
    std::vector<U128Range> ranges;
    uint32_t code = 1;
    // The first code of a range must follow the last code of the range before it. Both ends belong
    // to a range, hence the + 1: [0, 2] takes the codes 1 to 3, and the next range starts at 4.
    for (const CoveredRange& r : d.compact_space().ranges()) {
      ranges.push_back({r.start, r.end});
      EXPECT_EQ(r.first_code, code) << c.name;
      code += static_cast<uint32_t>(r.end - r.start + 1);
    }
    EXPECT_EQ(ranges, c.ranges) << c.name;
    // The codes of the rows the case lists (repeated cases list one round).
    auto codes = codes_of(d);
    // Shortens the codes to the rows the case spells out; a case repeated 1000 times lists two.
    codes.resize(std::min(codes.size(), c.codes.size()));
    EXPECT_EQ(codes, c.codes) << c.name;
    EXPECT_EQ(d.num_bits(), c.num_bits) << c.name;
    EXPECT_EQ(d.min_value(), *std::min_element(c.values.begin(), c.values.end())) << c.name;
    EXPECT_EQ(d.max_value(), *std::max_element(c.values.begin(), c.values.end())) << c.name;
    // This has to stop the test on a mismatch, because the loop below reads as many rows as the
    // case has values.
    ASSERT_EQ(d.num_vals(), c.values.size()) << c.name;
    for (uint32_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(d.get_val(i), c.values[i]) << c.name << " row " << i;
  }
}

TEST(CompactSpaceTest, CodesAndValuesMapBothWays) {
  // Each entry is first value, last value and first code. The middle range holds ten values with
  // the codes 2 to 11, so the third starts at 12. A value inside is its range's first code plus
  // its offset: 25 becomes 2 + 5 = 7.
  const CompactSpace space({{10, 10, 1}, {20, 29, 2}, {100, 100, 12}});
  EXPECT_EQ(space.u128_to_compact(10).value(), 1u);
  EXPECT_EQ(space.u128_to_compact(25).value(), 7u);
  EXPECT_EQ(space.u128_to_compact(100).value(), 12u);
  // For a value in a blank the error is the index of the next range above it. Above the last range
  // that is the number of ranges, here 3, so the index must be checked before it is used to look
  // up a range.
  EXPECT_EQ(space.u128_to_compact(0).error(), 0u);   // before the first range
  EXPECT_EQ(space.u128_to_compact(15).error(), 1u);  // in the blank before range 1
  EXPECT_EQ(space.u128_to_compact(50).error(), 2u);
  EXPECT_EQ(space.u128_to_compact(kU128Max).error(), 3u);
  EXPECT_EQ(space.u128_from_compact(1), 10u);
  EXPECT_EQ(space.u128_from_compact(2), 20u);
  EXPECT_EQ(space.u128_from_compact(11), 29u);
  EXPECT_EQ(space.u128_from_compact(12), 100u);
  // With ranges this is the largest code. A space without ranges still answers 1, not 0.
  EXPECT_EQ(space.amplitude_compact_space(), 12u);
  EXPECT_EQ(CompactSpace({}).amplitude_compact_space(), 1u);
}

TEST(CompactSpaceTest, AddressesMapInOrder) {
  using M = MonotonicallyMappableToU128<Ipv6Addr>;
  EXPECT_EQ(M::to_u128(*Ipv6Addr::parse("::1")), 1u);
  // The first octet is the most significant, so 8000:: is the top bit alone. Comparing the
  // integers then orders addresses as comparing their octets would, which range queries rely on.
  EXPECT_EQ(M::to_u128(*Ipv6Addr::parse("8000::")), u128{1} << 127);
  EXPECT_EQ(M::from_u128(u128{1} << 127), *Ipv6Addr::parse("8000::"));
  EXPECT_LT(M::to_u128(*Ipv6Addr::parse("10.0.0.1")), M::to_u128(*Ipv6Addr::parse("10.0.0.2")));
  EXPECT_LT(M::to_u128(*Ipv6Addr::parse("255.255.255.255")), M::to_u128(*Ipv6Addr::parse("2001:db8::")));
}

// Addresses in a few clusters, so that the compact space keeps several ranges.
std::vector<Ipv6Addr> address_set(std::mt19937_64& rng, bool v4, uint32_t n) {
  // The caller must ask for at least one address, since the test takes a minimum and picks random
  // rows from the result.
  std::vector<Ipv6Addr> out;
  const uint32_t clusters = 1 + static_cast<uint32_t>(rng() % 6);
  std::vector<u128> bases;
  for (uint32_t i = 0; i < clusters; ++i) {
    u128 base;
    if (v4) {
      // This is the IPv4-mapped form, ::ffff:a.b.c.d. The mask clears the low 16 bits, so the
      // offsets below 300 added later cannot carry into the cluster's base.
      base = (u128{0xFFFF} << 32) | (rng() & 0xFFFF0000u);
    } else {
      base = (u128{0x2001'0db8} << 96) | (u128{rng()} << 40);
    }
    bases.push_back(base);
  }
  for (uint32_t i = 0; i < n; ++i) {
    const u128 base = bases[rng() % bases.size()];
    // About a third of the addresses fall on the first four of their cluster and repeat often; the
    // others spread over 300. That gives dense runs as well as small gaps inside a cluster.
    const uint32_t spread = rng() % 3 == 0 ? 4 : 300;
    out.push_back(Ipv6Addr::from_u128(base + rng() % spread));
  }
  return out;
}

TEST(CompactSpaceTest, AddressRangeQueriesMatchAPlainFilter) {
  std::mt19937_64 rng(sevrik::testing::test_seed());
  for (int round = 0; round < 40; ++round) {
    const bool v4 = round % 2 == 0;
    const auto addresses = address_set(rng, v4, 1 + static_cast<uint32_t>(rng() % 2000));
    VecWriter out;
    const SpanIterable<Ipv6Addr> source(addresses);
    ASSERT_TRUE(serialize_column_values_u128<Ipv6Addr>(source, out));
    const Bytes bytes = out.take();
    // The same bytes are opened in two ways, as addresses and as their codes in u64. The queries
    // below must find the same rows through both.
    auto column = open_u128_mapped<Ipv6Addr>(SharedBytes(bytes));
    ASSERT_TRUE(column) << column.error().to_string();
    auto codes = open_u128_as_compact_u64(SharedBytes(bytes));
    ASSERT_TRUE(codes) << codes.error().to_string();
    const auto n = static_cast<uint32_t>(addresses.size());
    ASSERT_EQ((*column)->num_vals(), n);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ((*column)->get_val(i), addresses[i]);
    EXPECT_EQ((*column)->min_value(), *std::min_element(addresses.begin(), addresses.end()));
    EXPECT_EQ((*column)->max_value(), *std::max_element(addresses.begin(), addresses.end()));

    // Bounds at stored values, next to them (often in blanks), and far outside.
    auto bound = [&]() -> u128 {
      const u128 v = addresses[rng() % n].to_u128();
      switch (rng() % 5) {
        case 0:
          return v;
        case 1:
          return v + 1 + rng() % 1000;
        case 2:
          return v - 1 - rng() % 1000;
        case 3:
          return u128{rng()} << (rng() % 64);
        default:
          return v ^ (u128{1} << (rng() % 128));
      }
    };
    for (int q = 0; q < 60; ++q) {
      u128 lo = bound();
      // Every tenth query uses one value for both bounds, where an off-by-one at either inclusive
      // end would show.
      u128 hi = q % 10 == 0 ? lo : bound();
      if (q % 7 != 0 && lo > hi) std::swap(lo, hi);  // sometimes a reversed range: no row
      // The window may start at n, which is empty, and may end past the last row. The column has
      // to cut it to n, as the plain filter does with std::min.
      const uint32_t start = static_cast<uint32_t>(rng() % (n + 1));
      const uint32_t end = start + static_cast<uint32_t>(rng() % (n + 5));
      std::vector<uint32_t> expected;
      for (uint32_t i = start; i < std::min(end, n); ++i) {
        const u128 v = addresses[i].to_u128();
        if (lo <= v && v <= hi) expected.push_back(i);
      }
      std::vector<uint32_t> got;
      (*column)->get_row_ids_for_value_range(Ipv6Addr::from_u128(lo), Ipv6Addr::from_u128(hi), start, end, got);
      ASSERT_EQ(got, expected) << "round " << round << " query " << q;

      // The same rows by code range on the u64 view.
      const auto& accessor = dynamic_cast<const CompactSpaceU64Accessor&>(**codes);
      const auto lo_code = accessor.u128_to_compact(lo);
      const auto hi_code = accessor.u128_to_compact(hi);
      // A bound in a blank has no code, so those queries are checked by value only. Where both
      // bounds have one, the code range must select the same rows because codes keep the order of
      // the values.
      if (lo_code && hi_code) {
        std::vector<uint32_t> by_code;
        accessor.get_row_ids_for_value_range(*lo_code, *hi_code, start, end, by_code);
        ASSERT_EQ(by_code, expected) << "round " << round << " query " << q;
      }
    }
    // Codes as u64 values: 1 up to the largest code, in value order.
    const auto& accessor = **codes;
    // Code 0 stands for no value, so the smallest address has code 1 even if all addresses are
    // equal.
    EXPECT_EQ(accessor.min_value(), 1u);
    for (uint32_t i = 1; i < n; ++i) {
      ASSERT_EQ(addresses[i - 1] < addresses[i], accessor.get_val(i - 1) < accessor.get_val(i));
    }
  }
}

TEST(CompactSpaceTest, CodeRangesOfTheU64View) {
  // Ranges [10, 10], [20, 20], [1000, 1000]: codes 1, 2, 3.
  const Bytes bytes = write_u128(repeat({20, 10, 1000}, 100));
  auto codes = open_u128_as_compact_u64(SharedBytes(bytes));
  ASSERT_TRUE(codes);
  EXPECT_EQ((*codes)->min_value(), 1u);
  EXPECT_EQ((*codes)->max_value(), 3u);
  // Only rows 0 to 5 of the 300 are searched. They hold 20, 10, 1000, 20, 10, 1000, that is the
  // codes 2, 1, 3, 2, 1, 3.
  auto rows = [&](uint64_t lo, uint64_t hi) {
    std::vector<uint32_t> out;
    (*codes)->get_row_ids_for_value_range(lo, hi, 0, 6, out);
    return out;
  };
  EXPECT_EQ(rows(0, 1), (std::vector<uint32_t>{1, 4}));  // 0 is no code: counts as 1
  // Raising a low bound of 0 to 1 must not raise the high bound with it: 0 to 0 holds no code and
  // finds nothing. In the next query 99 is above the largest code and acts as 3.
  EXPECT_EQ(rows(0, 0), (std::vector<uint32_t>{}));
  EXPECT_EQ(rows(2, 99), (std::vector<uint32_t>{0, 2, 3, 5}));
  EXPECT_EQ(rows(3, 2), (std::vector<uint32_t>{}));
  EXPECT_EQ(rows(4, 10), (std::vector<uint32_t>{}));
}

TEST(CompactSpaceTest, ValueRangesWithBoundsInBlanks) {
  const Bytes bytes = write_u128(repeat({20, 10, 1000}, 100));
  const auto d = open_u128(bytes);
  // A bound that no row stores must still cut correctly. The low one acts as the start of the next
  // range, the high one as the end of the range before. For 11 to 19 these would be 20 and 10,
  // which have crossed, so nothing matches.
  auto rows = [&](u128 lo, u128 hi) {
    std::vector<uint32_t> out;
    d.get_row_ids_for_value_range(lo, hi, 0, 6, out);
    return out;
  };
  EXPECT_EQ(rows(11, 19), (std::vector<uint32_t>{}));          // one blank
  EXPECT_EQ(rows(11, 20), (std::vector<uint32_t>{0, 3}));      // low bound in a blank: starts at 20
  EXPECT_EQ(rows(0, 15), (std::vector<uint32_t>{1, 4}));       // high bound in a blank: ends at 10
  EXPECT_EQ(rows(1001, kU128Max), (std::vector<uint32_t>{}));  // above every range
  EXPECT_EQ(rows(0, 9), (std::vector<uint32_t>{}));            // below every range
  EXPECT_EQ(rows(0, kU128Max), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(rows(20, 10), (std::vector<uint32_t>{}));
}

TEST(CompactSpaceTest, ValueTrainingDidNotSeeIsRefused) {
  const std::vector<u128> trained = {1, 2, 3};
  SpanValueIter<u128> first(trained);
  // Training and compressing each read the values through an iterator of their own, so the two
  // passes must see the same values. Here the second gets 1,000,000, which lies outside the
  // trained 1 to 3. It has no code, and the call must fail rather than write one.
  auto compressor = CompactSpaceCompressor::train_from(first);
  ASSERT_TRUE(compressor);
  const std::vector<u128> other = {1, 1'000'000};
  SpanValueIter<u128> second(other);
  VecWriter out;
  auto r = compressor->compress_into(second, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(r.error().message(), "Could not convert value to compact_space. This is a bug.");
}

TEST(CompactSpaceTest, OpenErrors) {
  const Bytes good = write_u128({10, 20});
  // The last four bytes are the footer length with the low byte first. Setting the lowest to 0xFF
  // claims at least 255 bytes of footer, more than this two-row column has in total.
  const Bytes footer_len_too_big = [&] {
    Bytes b = good;
    b[b.size() - 4] = 0xFF;
    return b;
  }();
  // The footers are built by hand, and the four bytes at the end must match their length for the
  // intended check to be reached. After the flags come the two value bounds, row count, code
  // width, range count and ranges. So 0x85 as the third field claims 5 rows of 1 bit with no data,
  // 0x21 is a width of 33, and two leading 0x85 put the bounds at 5 while the only range is 0 to
  // 0.
  const struct {
    const char* name;
    Bytes bytes;
    IoErrorKind kind;
    const char* message;  // empty: any text
  } cases[] = {
      {"no count", {}, IoErrorKind::InvalidData, "Reach end of buffer while reading VInt"},
      {"no codec byte", {0x80}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"unknown codec", {0x80, 0x02}, IoErrorKind::InvalidData, "Unknown code `2.`"},
      {"no footer length", {0x80, 0x01, 0x00, 0x00, 0x00}, IoErrorKind::InvalidData, ""},
      {"footer length too big", footer_len_too_big, IoErrorKind::InvalidData, ""},
      {"footer shorter than its flags",
       {0x80, 0x01, 0, 0, 0, 3, 0, 0, 0},
       IoErrorKind::UnexpectedEof,
       "failed to fill whole buffer"},
      {"cut VIntU128",
       {0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x05, 9, 0, 0, 0},
       IoErrorKind::InvalidData,
       "Reach end of buffer while reading VInt"},
      {"no num_bits",
       {0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0x80, 11, 0, 0, 0},
       IoErrorKind::UnexpectedEof,
       "failed to fill whole buffer"},
      {"no range",
       {0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0x80, 0x01, 0x80, 13, 0, 0, 0},
       IoErrorKind::InvalidData,
       ""},
      {"codes longer than the data",
       {0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0x85, 0x01, 0x81, 0x80, 0x80, 15, 0, 0, 0},
       IoErrorKind::InvalidData,
       ""},
      {"code width above 32",
       {0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0x80, 0x21, 0x81, 0x80, 0x80, 15, 0, 0, 0},
       IoErrorKind::InvalidData,
       ""},
      {"smallest value in a blank",
       {0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x85, 0x85, 0x80, 0x01, 0x81, 0x80, 0x80, 15, 0, 0, 0},
       IoErrorKind::InvalidData,
       ""},
  };
  for (const auto& c : cases) {
    auto r = open_u128_decompressor(SharedBytes(c.bytes));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name << ": " << r.error().to_string();
    // Where the message is left empty, the kind alone is fixed and the wording is free to change.
    if (*c.message != '\0') {
      EXPECT_EQ(r.error().message(), c.message) << c.name;
    }
  }
}

// Reads everything an opened column offers, so that the sanitizers see any stray read.
// (A damaged count can claim billions of rows of 0 bits: only the first ones are read.)
void touch(const ColumnValues<u128>& column, const ColumnValues<uint64_t>& codes) {
  const uint32_t n = std::min<uint32_t>(column.num_vals(), 200'000);
  u128 sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += column.get_val(i) + codes.get_val(i);
  std::vector<uint32_t> rows;
  // The window ends 3 rows past n, so for a column below the cap the query has to cut it at the
  // row count.
  column.get_row_ids_for_value_range(column.min_value(), column.max_value(), 0, n + 3, rows);
  // Covers code 0 and codes far above the largest, neither of which belongs to a row.
  codes.get_row_ids_for_value_range(0, ~uint64_t{0}, 0, n + 3, rows);
  codes.get_row_ids_for_value_range(codes.min_value(), codes.max_value(), 0, n, rows);
  // An unsigned sum is never below 0, so this holds for all input. The reads above are what is
  // being exercised, and the check puts their results to use.
  EXPECT_GE(sum + rows.size(), 0u);
}

TEST(CompactSpaceTest, DamagedBytesGiveErrorsOrSafeReads) {
  std::mt19937_64 rng(sevrik::testing::test_seed());
  for (int shape = 0; shape < 4; ++shape) {
    std::vector<u128> values;
    for (int i = 0; i < 300; ++i) {
      // The shape sets the distance between the clusters: 1, 2^30, 2^60 or 2^90. Shape 0 gives
      // only the values 0 to 4, the others up to four groups of 50 with wide blanks between them,
      // so the footers differ in the ranges they carry.
      const u128 cluster = u128{rng() % 4} << (shape * 30);
      values.push_back(cluster + rng() % (shape == 0 ? 2 : 50));
    }
    const Bytes good = write_u128(values);
    auto check = [&](const Bytes& bytes) {
      auto d = open_u128_decompressor(SharedBytes(bytes));
      // An error is a good answer to damaged bytes. Only a column that opens goes on, and then
      // whatever it claims about itself must be readable.
      if (!d) return;
      const CompactSpaceU64Accessor codes(*d);
      touch(*d, codes);
    };
    // Tries each proper prefix, starting with no bytes at all. The footer length sits at the end,
    // so a cut makes other bytes take its place.
    for (size_t len = 0; len < good.size(); ++len) check(Bytes(good.begin(), good.begin() + len));
    for (int trial = 0; trial < 400; ++trial) {
      Bytes bad = good;
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits; ++e) {
        // Mostly in the footer and its length, where the structure lives.
        const size_t at =
            trial % 4 == 0 ? rng() % bad.size() : bad.size() - 1 - rng() % std::min<size_t>(bad.size(), 40);
        // A third of the trials overwrite the byte with a random one, the others flip a single
        // bit. One flipped bit can turn a VInt's last byte into one that continues, which shifts
        // all fields after it.
        bad[at] = trial % 3 == 0 ? static_cast<uint8_t>(rng()) : bad[at] ^ static_cast<uint8_t>(1u << (rng() % 8));
      }
      check(bad);
    }
  }
}

}  // namespace
}  // namespace sevrik::columnar
