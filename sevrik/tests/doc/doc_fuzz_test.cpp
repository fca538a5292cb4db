// Randomised checks of the document codec: random documents round-trip, and random or
// mutated buffers decode to a value or an error, never a crash (run under the sanitizers).
#include <gtest/gtest.h>

#include <random>

#include "schema/doc_codec.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

// Draws document values of each kind from one seeded generator. All choices go through the same
// rng_, so adding or removing a draw changes everything produced after it for a given seed.
class RandomValues {
 public:
  explicit RandomValues(uint64_t seed) : rng_(seed) {}

  std::string text() {
    // Quotes, backslashes, newlines and multi-byte characters stress the escaping in the JSON form
    // of pre-tokenized text. The pick(10) below must match the number of pieces; zero pieces give
    // an empty string.
    static const char* const kPieces[] = {"a", "Z", "0", " ", "é", "日本", "\"", "\\", "\n", "x"};
    std::string s;
    for (size_t n = pick(8); n > 0; --n) s += kPieces[pick(10)];
    return s;
  }

  // Below depth 3 all thirteen kinds are possible; from there on pick(10) leaves only cases 0 to
  // 9, which hold no nested values. This ends the recursion, so new container cases belong at 10
  // or above.
  OwnedValue value(int depth) {
    switch (pick(depth < 3 ? 13 : 10)) {
      case 0: return OwnedValue::null();
      case 1: return OwnedValue::str(text());
      case 2: return OwnedValue::u64(rng_());
      case 3: return OwnedValue::i64(static_cast<int64_t>(rng_()));
      // Takes any bit pattern, including infinities and NaNs.
      case 4: return OwnedValue::f64(std::bit_cast<double>(rng_()));
      case 5: return OwnedValue::boolean(pick(2) == 1);
      // Whole microseconds survive the codec's precision unchanged. The shift leaves 52 bits, so
      // the time in nanoseconds, below about 4.51e18, still fits an int64_t.
      case 6: return OwnedValue::date(DateTime::from_timestamp_micros(static_cast<int64_t>(rng_() >> 12)));
      case 7: return OwnedValue::facet(Facet::from_path({text(), text()}));
      case 8: {
        std::vector<uint8_t> b(pick(6));
        for (auto& x : b) x = static_cast<uint8_t>(rng_());
        return OwnedValue::bytes(std::move(b));
      }
      case 9: return OwnedValue::ip_addr(Ipv6Addr::from_u128((static_cast<unsigned __int128>(rng_()) << 64) | rng_()));
      case 10: {
        std::vector<OwnedValue> items;
        for (size_t n = pick(4); n > 0; --n) items.push_back(value(depth + 1));
        return OwnedValue::array(std::move(items));
      }
      case 11: {
        ObjectMap map;
        for (size_t n = pick(4); n > 0; --n) map.insert(text(), value(depth + 1));
        return OwnedValue::object(std::move(map));
      }
      default: {
        PreTokenizedString p{text(), {}};
        for (size_t n = pick(3); n > 0; --n) p.tokens.push_back(Token{pick(9), pick(9), pick(9), text(), 1});
        return OwnedValue::pre_tok_str(std::move(p));
      }
    }
  }

  // Returns 0 to n - 1; n must not be zero, as the remainder would be undefined.
  size_t pick(size_t n) { return static_cast<size_t>(rng_() % n); }
  std::mt19937_64& rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

// The four ids match the pick(4) used for fields below. All are stored, because an unstored value
// would be dropped and break the round trip.
Schema stored_schema() {
  SchemaBuilder b;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(b.add_text_field("f" + std::to_string(i), STORED_FLAG));
  return std::move(b).build();
}

TEST(DocCodecFuzzTest, RandomDocumentsRoundTrip) {
  const uint64_t seed = testing::test_seed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  RandomValues gen(seed);
  const Schema schema = stored_schema();
  for (int i = 0; i < 2000; ++i) {
    SevrikDocument doc;
    // Zero to five values, so empty documents and repeated fields occur too.
    for (size_t n = gen.pick(6); n > 0; --n) doc.add_field_value(Field(static_cast<uint32_t>(gen.pick(4))), gen.value(0));
    auto bytes = serialize_doc_to_vec(doc, schema);
    ASSERT_TRUE(bytes);
    ByteReader r(*bytes);
    auto back = deserialize_doc(r);
    ASSERT_TRUE(back) << back.error().to_string();
    ASSERT_EQ(*back, doc);
    ASSERT_TRUE(r.empty());
  }
}

TEST(DocCodecFuzzTest, RandomBuffersNeverCrash) {
  const uint64_t seed = testing::test_seed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  RandomValues gen(seed);
  const Schema schema = stored_schema();
  // Valid documents to mutate, so that decoding gets past the first bytes.
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 0; i < 64; ++i) {
    SevrikDocument doc;
    // At least one value, so that mutations have more than a bare count to work on.
    for (size_t n = gen.pick(5) + 1; n > 0; --n) doc.add_field_value(Field(static_cast<uint32_t>(gen.pick(4))), gen.value(0));
    seeds.push_back(*serialize_doc_to_vec(doc, schema));
  }
  size_t decoded = 0;
  for (int i = 0; i < 100000; ++i) {
    std::vector<uint8_t> buf;
    if (i % 2 == 0) {
      buf.resize(gen.pick(64));
      // Bias towards small bytes: type codes, VInt ends and counts.
      for (auto& b : buf) b = static_cast<uint8_t>(gen.pick(4) == 0 ? gen.rng()() : gen.pick(16) | (gen.pick(2) << 7));
    } else {
      buf = seeds[gen.pick(seeds.size())];
      // Applies one to four changes: overwrite, truncate or insert. Truncation can empty the
      // buffer, and the loop must then stop because pick(0) is not allowed.
      for (size_t n = gen.pick(4) + 1; n > 0 && !buf.empty(); --n) {
        switch (gen.pick(3)) {
          case 0: buf[gen.pick(buf.size())] = static_cast<uint8_t>(gen.rng()()); break;
          case 1: buf.resize(gen.pick(buf.size() + 1)); break;
          default: buf.insert(buf.begin() + static_cast<long>(gen.pick(buf.size())), static_cast<uint8_t>(gen.rng()()));
        }
      }
    }
    ByteReader r(buf);
    auto doc = deserialize_doc(r);
    if (doc) ++decoded;
    // Whether decoding succeeds or fails, the reader must not move past the end.
    ASSERT_LE(r.position(), buf.size());
  }
  // Guards against a test that only exercises rejection.
  EXPECT_GT(decoded, 0u);
}

}  // namespace
}  // namespace sevrik
