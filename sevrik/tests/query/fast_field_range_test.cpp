// Range queries on fast-field columns of a real segment, against a brute-force filter of
// the documents' values: u64, i64, f64, date and IP address columns, single- and
// multi-valued, with every bound kind; a multi-valued document matches once.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "columnar/column_values/monotonic_mapping.h"
#include "common/panic.h"
#include "directory/ram_directory.h"
#include "index/index.h"
#include "index/segment.h"
#include "index/segment_reader.h"
#include "indexer/segment_writer.h"
#include "query/enable_scoring.h"
#include "query/range_query/fast_field_range_weight.h"
#include "query/range_query/range_query.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

constexpr uint64_t kBudget = 15'000'000;

// Per document, the values of each field as small integers k.
struct Doc {
  // An empty vector means the document has no value in that column. Keeping k and not the typed
  // value lets one range check serve columns of different types through the functions below.
  std::vector<int> u, i, f, d, ip;
};

// For k from 0 to 999 the product stays below 2^20, so the OR acts as an addition and larger k
// give larger values. A negative k wraps: -50 gives 2^64 - 48850, above every stored value, so a
// range whose lower bound starts there matches nothing.
uint64_t u_of(int k) { return uint64_t{1} << 40 | static_cast<uint64_t>(k) * 977; }
// The values change sign inside the range of k: 477 gives -44,267 and 478 gives 60,462, so the
// order across zero is tested.
int64_t i_of(int k) { return int64_t{k} * 104'729 - 50'000'000; }
// Steps of 0.75 are exact in binary, so equal k give equal bounds and values. Zero falls at k =
// 400, with negative numbers below it.
double f_of(int k) { return k * 0.75 - 300.0; }
// One day per step, beginning before the epoch: k = 11 gives -49,600 seconds and k = 12 gives
// 36,800.
DateTime d_of(int k) { return DateTime::from_timestamp_secs(int64_t{k} * 86'400 - 1'000'000); }
// k sits in the upper 64 bits, so the order of addresses is decided by the half that a 64-bit
// comparison of the lower part would miss. The cast comes before the shift because an int cannot
// be shifted by 64. k must not be negative.
Ipv6Addr ip_of(int k) { return Ipv6Addr::from_u128((static_cast<unsigned __int128>(k) << 64) | 7); }

template <typename T>
Bound<T> random_bound(std::mt19937_64& rng, T value) {
  // Half of the draws are included bounds, a quarter excluded and a quarter unbounded; an
  // unbounded one ignores the value.
  switch (rng() % 4) {
    case 0: return Bound<T>::excluded(value);
    case 1: return Bound<T>::unbounded();
    default: return Bound<T>::included(value);
  }
}

template <typename T>
bool within(const Bound<T>& lower, const Bound<T>& upper, const T& v) {
  // Unbounded is tested first, so get() is read only when there is a value. The comparison uses
  // nothing but operator<: for a value equal to the bound, !(v < bound) is true and lets an
  // included bound pass, while bound < v is false and rejects it for an excluded one.
  const bool above = lower.is_unbounded() || (lower.kind() == BoundKind::Included ? !(v < *lower.get())
                                                                                    : *lower.get() < v);
  const bool below = upper.is_unbounded() || (upper.kind() == BoundKind::Included ? !(*upper.get() < v)
                                                                                    : v < *upper.get());
  return above && below;
}

// Keeps the order and any repeats as the scorer gives them, so comparing with an ascending list of
// distinct documents also catches a document that comes out twice or out of order.
std::vector<DocId> collect(Scorer& scorer) {
  std::vector<DocId> out;
  for (DocId d = scorer.doc(); d != TERMINATED; d = scorer.advance()) out.push_back(d);
  return out;
}

// The order of the members matters: index is created from dir in the constructor's initializer
// list, so dir must be declared before it. The reader is optional because it can be opened only
// after the segment is written.
struct Segment1 {
  RamDirectory dir;
  Index index;
  std::vector<Doc> docs;
  std::optional<SegmentReader> reader;

  static Schema schema() {
    SchemaBuilder b;
    (void)*b.add_field(FieldEntry("u", FieldType::u64({.fast = true})));
    (void)*b.add_field(FieldEntry("i", FieldType::i64({.fast = true})));
    (void)*b.add_field(FieldEntry("f", FieldType::f64({.fast = true})));
    (void)*b.add_field(FieldEntry("d", FieldType::date({.fast = true})));
    (void)*b.add_field(FieldEntry("ip", FieldType::ip_addr({.fast = true})));
    return std::move(b).build();
  }
  static Index create(RamDirectory& dir) {
    IndexSettings s;
    s.docstore_compress_dedicated_thread = false;
    auto index = IndexBuilder().schema(schema()).settings(s).create(dir);
    // Fails with a panic because gtest's ASSERT macros need a function returning void; the same
    // holds for the constructor below.
    if (!index) panic("test index: " + index.error().to_string());
    return std::move(*index);
  }

  // `max_values` 1: every field optional (0 or 1 value); more: multi-valued.
  Segment1(std::mt19937_64& rng, uint32_t num_docs, size_t max_values) : index(create(dir)) {
    const Schema s = index.schema();
    Segment segment = index.new_segment();
    auto w = SegmentWriter::for_segment(kBudget, segment);
    if (!w) panic(w.error().to_string());
    for (uint32_t n = 0; n < num_docs; ++n) {
      Doc d;
      SevrikDocument doc;
      auto some = [&](std::vector<int>& out) {
        // Draws 0 to max_values values, each from 0 to 999. A document may hold the same value
        // twice.
        for (size_t c = rng() % (max_values + 1); c > 0; --c) out.push_back(static_cast<int>(rng() % 1000));
      };
      some(d.u), some(d.i), some(d.f), some(d.d), some(d.ip);
      for (int k : d.u) doc.add_u64(*s.get_field("u"), u_of(k));
      for (int k : d.i) doc.add_i64(*s.get_field("i"), i_of(k));
      for (int k : d.f) doc.add_f64(*s.get_field("f"), f_of(k));
      for (int k : d.d) doc.add_date(*s.get_field("d"), d_of(k));
      for (int k : d.ip) doc.add_field_value(*s.get_field("ip"), OwnedValue::ip_addr(ip_of(k)));
      if (!w->add_document({n, doc})) panic("add_document");
      // Pushed once per added document and in the same order, so docs[n] describes document n; the
      // expected lists rely on this. The move comes last because d is read above.
      docs.push_back(std::move(d));
    }
    // The writer is consumed here, and the segment has to be finalized before a reader can open
    // it.
    if (!std::move(*w).finalize()) panic("finalize");
    auto r = SegmentReader::open_with_custom_alive_set(*segment.with_max_doc(num_docs), std::nullopt);
    if (!r) panic(r.error().to_string());
    reader.emplace(std::move(*r));
  }
};

// One random range per round on `field`, against the documents' values.
template <typename T, typename Of>
void check_u64_field(Segment1& seg, std::mt19937_64& rng, const char* field, std::vector<int> Doc::*values, Of of) {
  for (int round = 0; round < 40; ++round) {
    // Runs from -50 to 1049 while stored values use 0 to 999, so some bounds lie outside the data
    // on either side.
    int a = static_cast<int>(rng() % 1100) - 50, b = static_cast<int>(rng() % 1100) - 50;
    if (a > b) std::swap(a, b);
    const Bound<T> lower = random_bound<T>(rng, of(a));
    const Bound<T> upper = random_bound<T>(rng, of(b));
    std::vector<DocId> expected;
    for (DocId d = 0; d < seg.docs.size(); ++d) {
      for (int k : seg.docs[d].*values) {
        if (within(lower, upper, of(k))) {
          expected.push_back(d);
          // One matching value is enough; without the break a document with two values in the
          // range would be expected twice.
          break;
        }
      }
    }
    // The weight compares u64 images of the values, so both bounds are mapped the same way as the
    // column. The expected list is computed on the original type, so a mapping that broke the
    // order would show as a difference.
    const auto image = [](const T& v) { return columnar::to_u64(v); };
    const FastFieldRangeWeight weight(field, lower.map(image), upper.map(image));
    auto scorer = weight.scorer(*seg.reader, 1.0f);
    ASSERT_TRUE(scorer.has_value()) << scorer.error().to_string();
    EXPECT_EQ(collect(**scorer), expected) << field << " round " << round;
  }
}

void check_all(Segment1& seg, std::mt19937_64& rng) {
  check_u64_field<uint64_t>(seg, rng, "u", &Doc::u, u_of);
  check_u64_field<int64_t>(seg, rng, "i", &Doc::i, i_of);
  check_u64_field<double>(seg, rng, "f", &Doc::f, f_of);
  check_u64_field<DateTime>(seg, rng, "d", &Doc::d, d_of);
  // Addresses have 128 bits and no u64 image, so this loop repeats the check with a weight that
  // takes the bounds as they are.
  for (int round = 0; round < 40; ++round) {
    int a = static_cast<int>(rng() % 1100) - 50, b = static_cast<int>(rng() % 1100) - 50;
    if (a > b) std::swap(a, b);
    // Negative k are raised to 0, since ip_of would turn them into huge addresses; lower stays at
    // or below upper.
    const Bound<Ipv6Addr> lower = random_bound<Ipv6Addr>(rng, ip_of(std::max(a, 0)));
    const Bound<Ipv6Addr> upper = random_bound<Ipv6Addr>(rng, ip_of(std::max(b, 0)));
    std::vector<DocId> expected;
    for (DocId d = 0; d < seg.docs.size(); ++d) {
      for (int k : seg.docs[d].ip) {
        if (within(lower, upper, ip_of(k))) {
          expected.push_back(d);
          break;
        }
      }
    }
    const IPFastFieldRangeWeight weight("ip", lower, upper);
    auto scorer = weight.scorer(*seg.reader, 1.0f);
    ASSERT_TRUE(scorer.has_value()) << scorer.error().to_string();
    EXPECT_EQ(collect(**scorer), expected) << "ip round " << round;
  }
}

TEST(FastFieldRange, OptionalColumnsMatchTheBruteForceFilter) {
  std::mt19937_64 rng(sevrik::testing::test_seed());
  // The same generator fills the segment and then draws the ranges, so a change in the number of
  // draws here also changes the ranges tested.
  Segment1 seg(rng, 3000, 1);
  check_all(seg, rng);
}

TEST(FastFieldRange, MultivaluedColumnsGiveEveryMatchingDocumentOnce) {
  std::mt19937_64 rng(sevrik::testing::test_seed());
  // Up to three values per document, so one document can have several values inside a range.
  Segment1 seg(rng, 3000, 3);
  check_all(seg, rng);
}

// A bound too short for a number (the bytes of a word, say) is the caller's mistake: an
// InvalidArgument, whichever side it is on.
TEST(FastFieldRange, ABoundOfAnotherTypeIsAnInvalidArgument) {
  // No segment is built: the mistake has to be reported when the weight is made, before any column
  // is opened.
  const Schema schema = Segment1::schema();
  for (const auto& [lower, upper] : std::vector<std::pair<BytesBound, BytesBound>>{
           {BytesBound::included({'a', 'b'}), BytesBound::unbounded()},
           {BytesBound::unbounded(), BytesBound::excluded({1, 2, 3})}}) {
    const RangeQuery query("u", Type::U64, lower, upper, std::nullopt);
    auto weight = query.weight(EnableScoring::disabled_from_schema(schema));
    ASSERT_FALSE(weight.has_value());
    EXPECT_EQ(weight.error().kind(), SevrikError::Kind::InvalidArgument);
  }
}

}  // namespace
}  // namespace sevrik
