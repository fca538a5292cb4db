/*
 * Pins the stored form of documents by comparing serialized bytes with literal ones, reading them
 * back, and matching the exact error text for damaged input. A document is a VInt count followed
 * by, for each stored value, a four-byte field id, a type code and the payload; a lone value is
 * the code and payload alone. Single values pass through value_bytes and read_typed_value, whole
 * documents through serialize_doc_to_vec and deserialize_doc. The last two tests leave the codec
 * and check the conversion from JSON and the sort of a document's values by field.
 */
#include "schema/doc_codec.h"

#include <gtest/gtest.h>

#include <bit>

#include "common/vint.h"

namespace sevrik {
namespace {

using B = std::vector<uint8_t>;

Schema stored_schema(size_t n) {
  SchemaBuilder b;
  for (size_t i = 0; i < n; ++i) EXPECT_TRUE(b.add_text_field("f" + std::to_string(i), STORED_FLAG));
  return std::move(b).build();
}

// An empty schema is enough here, because a lone value is written without a field id.
B value_bytes(const OwnedValue& v) {
  B out;
  const Schema schema;
  BinaryDocumentSerializer s(out, schema);
  EXPECT_TRUE(s.serialize_value(v));
  return out;
}

// Also demands that the reader ends empty, so a decoder that stops short fails even when the value
// compares equal. On a decode error it returns a default value after recording the failure, since
// gtest's ASSERT macros cannot be used in a function that returns a value.
OwnedValue round_trip(const OwnedValue& v) {
  const B bytes = value_bytes(v);
  ByteReader r(bytes);
  auto back = read_typed_value(r);
  EXPECT_TRUE(back) << (back ? "" : back.error().to_string());
  EXPECT_TRUE(r.empty());
  return back ? *back : OwnedValue();
}

TEST(DocCodecTest, DocumentVectors) {
  const Schema schema = stored_schema(2);
  SevrikDocument doc;
  doc.add_text(Field(0), "a");
  doc.add_text(Field(1), "b");
  auto bytes = serialize_doc_to_vec(doc, schema);
  ASSERT_TRUE(bytes);
  // The last byte of a VInt has its high bit set, so 0x82 is the count 2. Each value follows as a
  // little-endian field id, the text code 0, the length 0x81 (1) and the character.
  EXPECT_EQ(*bytes, (B{0x82, 0, 0, 0, 0, 0, 0x81, 'a', 1, 0, 0, 0, 0, 0x81, 'b'}));
  ByteReader r(*bytes);
  auto back = deserialize_doc(r);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, doc);

  SchemaBuilder unstored;
  ASSERT_TRUE(unstored.add_text_field("t", TOKENIZED_TEXT));
  const Schema none = std::move(unstored).build();
  SevrikDocument only_unstored;
  only_unstored.add_text(Field(0), "x");
  // The count covers stored values only: the single value is dropped, leaving 0x80, a count of
  // zero.
  EXPECT_EQ(*serialize_doc_to_vec(only_unstored, none), (B{0x80}));
}

TEST(DocCodecTest, UnstoredFieldsAreSkippedAndRepeatsKept) {
  SchemaBuilder b;
  ASSERT_TRUE(b.add_text_field("stored", STORED_FLAG));
  ASSERT_TRUE(b.add_text_field("indexed", TOKENIZED_TEXT));
  const Schema schema = std::move(b).build();
  SevrikDocument doc;
  doc.add_text(Field(0), "one");
  doc.add_text(Field(1), "skip");
  doc.add_text(Field(0), "two");
  EXPECT_EQ(*doc.get_first(Field(0))->as_str(), "one");
  EXPECT_EQ(doc.get_first(Field(5)), nullptr);
  auto bytes = serialize_doc_to_vec(doc, schema);
  ASSERT_TRUE(bytes);
  ByteReader r(*bytes);
  auto back = deserialize_doc(r);
  ASSERT_TRUE(back);
  // Two of the three values remain, so both values of field 0 survive and "two" moves up to index
  // 1.
  ASSERT_EQ(back->len(), 2u);
  EXPECT_EQ(*back->field_values()[1].value.as_str(), "two");
}

TEST(DocCodecTest, FirstValuesKeepOneValuePerAskedFieldAndStopOnceAllAreFound) {
  const Schema schema = stored_schema(3);
  // f0 "t", f1 "p", f0 "again", f2 "body": what a caller asking for f1 and f0 gets.
  SevrikDocument doc;
  doc.add_text(Field(0), "t");
  doc.add_text(Field(1), "p");
  doc.add_text(Field(0), "again");
  doc.add_text(Field(2), "body");
  auto bytes = serialize_doc_to_vec(doc, schema);
  ASSERT_TRUE(bytes);
  struct Case {
    std::vector<Field> fields;
    std::vector<std::pair<uint32_t, std::string>> kept;  // in stored order
  };
  // The result follows the stored order, not the order of the request: asking for f1 and f0 gives
  // f0 first. "again" is dropped because field 0 already has its value, and an empty request keeps
  // nothing.
  const Case cases[] = {
      {{Field(1), Field(0)}, {{0, "t"}, {1, "p"}}},
      {{Field(2)}, {{2, "body"}}},
      {{Field(0), Field(7)}, {{0, "t"}}},  // a field the document lacks: read to the end
      {{}, {}},
  };
  for (const Case& c : cases) {
    ByteReader r(*bytes);
    // The count is read separately because deserialize_first_values takes it as an argument and
    // expects the reader to stand just behind it.
    const auto count = VInt::deserialize(r);
    ASSERT_TRUE(count);
    auto back = deserialize_first_values(r, *count, c.fields);
    ASSERT_TRUE(back) << back.error().to_string();
    std::vector<std::pair<uint32_t, std::string>> kept;
    for (const auto& fv : back->field_values()) kept.emplace_back(fv.field.field_id(), *fv.value.as_str());
    EXPECT_EQ(kept, c.kept) << c.fields.size();
  }

  // Reading stops once the asked fields are found: a damaged value after them is not read,
  // one before them still fails the read.
  B damaged = *bytes;
  // The length prefix of the last value still says 4 while only "bo" is left, so reading that
  // value must fail.
  damaged.resize(damaged.size() - 2);  // "body" cut short
  ByteReader first(damaged);
  const auto count = VInt::deserialize(first);
  ASSERT_TRUE(count);
  const Field title_and_path[] = {Field(0), Field(1)};
  // Fields 0 and 1 are found in the first two values, before the damage, so this succeeds; asking
  // for field 2 below has to read the cut value.
  EXPECT_TRUE(deserialize_first_values(first, *count, title_and_path));
  ByteReader all(damaged);
  (void)VInt::deserialize(all);
  const Field body[] = {Field(2)};
  EXPECT_FALSE(deserialize_first_values(all, *count, body));
}

TEST(DocCodecTest, FieldOutsideTheSchemaIsRefused) {
  SevrikDocument doc;
  // The schema holds one field, id 0, so id 3 has no entry and the error comes from writing, not
  // from a later read.
  doc.add_text(Field(3), "x");
  auto bytes = serialize_doc_to_vec(doc, stored_schema(1));
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind(), IoErrorKind::InvalidInput);
}

TEST(DocCodecTest, ValueVectors) {
  auto ip = *Ipv6Addr::parse("::1");
  // The address is stored as a 128-bit little-endian number, which puts the final 1 of ::1 first.
  EXPECT_EQ(value_bytes(OwnedValue::ip_addr(ip)), (B{10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Doubles are stored in an order-preserving form: a positive one has its sign bit flipped, a
  // negative one has all bits inverted. 1.0 is 0x3FF0000000000000 and becomes 0xBFF0000000000000;
  // -1.0 becomes 0x400FFFFFFFFFFFFF. Both then appear low byte first.
  EXPECT_EQ(value_bytes(OwnedValue::f64(1.0)), (B{6, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF}));
  EXPECT_EQ(value_bytes(OwnedValue::f64(-1.0)), (B{6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x40}));
  EXPECT_EQ(value_bytes(OwnedValue::object({})), (B{0x0D, 0x80}));
  ObjectMap k;
  k.insert("k", OwnedValue::null());
  // Keys and values are counted separately, so one entry gives 0x82. The key is itself a typed
  // value: text code 0, length 1, 'k'.
  EXPECT_EQ(value_bytes(OwnedValue::object(k)), (B{0x0D, 0x82, 0x00, 0x81, 'k', 0x0B}));
  EXPECT_EQ(value_bytes(OwnedValue::boolean(true)), (B{9, 1}));
  EXPECT_EQ(value_bytes(OwnedValue::null()), (B{11}));
  EXPECT_EQ(value_bytes(OwnedValue::array({OwnedValue::u64(1)})), (B{12, 0x81, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  // Dates are stored in whole microseconds: 1500 ns becomes 1.
  EXPECT_EQ(value_bytes(OwnedValue::date(DateTime::from_timestamp_nanos(1500))), (B{5, 1, 0, 0, 0, 0, 0, 0, 0}));

  const std::string pre_json = R"({"text":"","tokens":[]})";
  // Code 7 announces a second, extended code, here 0, then a length and JSON text. Building the
  // length in one byte works only while the JSON is shorter than 128 bytes.
  B pre{7, 0, static_cast<uint8_t>(0x80 | pre_json.size())};
  pre.insert(pre.end(), pre_json.begin(), pre_json.end());
  EXPECT_EQ(value_bytes(OwnedValue::pre_tok_str({})), pre);
}

TEST(DocCodecTest, RoundTrips) {
  // Precision is lost toward zero on both sides of the epoch; rounding down would turn -1500 ns
  // into -2000.
  EXPECT_EQ(round_trip(OwnedValue::date(DateTime::from_timestamp_nanos(1500))),
            OwnedValue::date(DateTime::from_timestamp_nanos(1000)));
  EXPECT_EQ(round_trip(OwnedValue::date(DateTime::from_timestamp_nanos(-1500))),
            OwnedValue::date(DateTime::from_timestamp_nanos(-1000)));
  for (double f : {0.0, -0.0, 1.5, -2.25, std::numeric_limits<double>::infinity(),
                   std::bit_cast<double>(uint64_t{0x7FF8000000000123}), std::bit_cast<double>(uint64_t{0xFFF0000000000001})}) {
    const auto back = round_trip(OwnedValue::f64(f));
    // Bits are compared instead of doubles, because NaN is unequal to itself and 0.0 equals -0.0.
    // The NaN payloads and the sign of zero must survive.
    EXPECT_EQ(std::bit_cast<uint64_t>(*back.as_f64()), std::bit_cast<uint64_t>(f));
  }
  PreTokenizedString pre{"Hello", {Token{0, 5, 0, "hello", 1}}};
  EXPECT_EQ(round_trip(OwnedValue::pre_tok_str(pre)), OwnedValue::pre_tok_str(pre));
  ObjectMap nested;
  nested.insert("z", OwnedValue::array({OwnedValue::i64(-3), OwnedValue::bytes({1, 2}), OwnedValue::str("é")}));
  nested.insert("a", OwnedValue::facet(*Facet::from_text("/x/y")));
  const OwnedValue obj = OwnedValue::object(nested);
  EXPECT_EQ(round_trip(obj), obj);
  EXPECT_EQ(nested.entries()[0].first, "a");  // kept in key order
}

TEST(DocCodecTest, DecodeErrors) {
  struct Case {
    B bytes;
    const char* error;
  };
  // Several cases differ only in where the input ends: {12} lacks the array count, while {12,
  // 0x85, 11} promises five elements and holds one null. An object fails differently for a key
  // that is not text (a u64 under code 1) and for an odd count. Only failures of the read itself
  // carry the "could not be read" prefix.
  const Case cases[] = {
      {{}, "The value could not be read: failed to fill whole buffer"},
      {{14}, "The value could not be read: No field type is associated with code 14"},
      {{7, 1}, "The value could not be read: No extended field type is associated with code 1"},
      {{7}, "The value could not be read: failed to fill whole buffer"},
      {{9, 2}, "The value could not be read: invalid bool value on deserialization, data corrupted"},
      {{1, 1, 2, 3}, "The value could not be read: failed to fill whole buffer"},
      {{10, 1, 2}, "The value could not be read: failed to fill whole buffer"},
      {{12}, "The value could not be read: Reach end of buffer while reading VInt"},
      {{12, 0x85, 11}, "The value could not be read: failed to fill whole buffer"},
      {{13, 0x82, 1, 0, 0, 0, 0, 0, 0, 0, 0, 11}, "Type Mismatch: Expected String but found U64"},
      {{13, 0x81, 0, 0x81, 'k', 11}, "Object count 1 is odd: a key has no value"},
      {{0, 0x85, 'a'}, "The value could not be read: failed to fill whole buffer"},
      {{0, 0x82, 0xFF, 0xFE}, "The value could not be read: stream did not contain valid UTF-8"},
      {{4, 0x85, 'a'}, "The value could not be read: failed to fill whole buffer"},
      {{7, 0, 0x82, '{', '}'}, "The value could not be read: Failed to parse string data as PreTokenizedString."},
  };
  for (const auto& c : cases) {
    ByteReader r(c.bytes);
    auto v = read_typed_value(r);
    ASSERT_FALSE(v) << c.error;
    EXPECT_EQ(v.error().to_string(), c.error);
  }
  // A truncated field id ends the document read.
  const B truncated{0x81, 0, 0};
  // The count says one value, but just two of the four field id bytes follow.
  ByteReader r(truncated);
  auto doc = deserialize_doc(r);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().to_string(), "The value could not be read: failed to fill whole buffer");
}

TEST(DocCodecTest, HugeCountsDoNotAllocate) {
  B bytes{12};
  // The array claims 2^62 elements and holds one. The decoder must fail on missing input, not
  // reserve memory for the claimed count first.
  VInt::serialize_into_vec(uint64_t{1} << 62, bytes);
  bytes.push_back(11);
  ByteReader r(bytes);
  EXPECT_FALSE(read_typed_value(r));
  // Seven groups of seven set bits plus 0x0F in the closing byte make a document count of 2^53 -
  // 1, with nothing behind it.
  const B huge_count{0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x8F};
  ByteReader d(huge_count);
  EXPECT_FALSE(deserialize_doc(d));
}

TEST(DocCodecTest, ObjectKeysInAnyOrder) {
  // Keys out of order and repeated: sorted, the later value wins.
  const B bytes{13, 0x86, 0, 0x81, 'b', 11, 0, 0x81, 'a', 9, 0, 0, 0x81, 'b', 9, 1};
  ByteReader r(bytes);
  auto v = read_typed_value(r);
  ASSERT_TRUE(v) << v.error().to_string();
  const auto& entries = v->as_object()->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "a");
  EXPECT_EQ(entries[1].second, OwnedValue::boolean(true));
}

TEST(DocCodecTest, DeepNestingIsRefused) {
  B deep;
  // Each round opens an array of one element. A recursive decoder without a depth limit would
  // exhaust the stack here, so an ordinary error is required.
  for (int i = 0; i < 100000; ++i) {
    deep.push_back(12);
    deep.push_back(0x81);
  }
  deep.push_back(11);
  ByteReader r(deep);
  auto v = read_typed_value(r);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().to_string(), "value nested too deeply");
}

TEST(DocCodecTest, LegacyJsonObject) {
  const std::string json = R"({"b": [1, -2, 1.5], "a": "2024-01-02T03:04:05Z", "a": "x"})";
  // Code 8 is followed by bare JSON without a length, so the decoder has to find the closing brace
  // itself and leave the next byte alone.
  B bytes{8};
  bytes.insert(bytes.end(), json.begin(), json.end());
  bytes.push_back(11);  // a following value must stay unread
  ByteReader r(bytes);
  auto v = read_typed_value(r);
  ASSERT_TRUE(v) << v.error().to_string();
  const ObjectMap& map = *v->as_object();
  // The repeated key keeps its later value, the plain text, not the date.
  EXPECT_EQ(*map.find("a")->as_str(), "x");
  EXPECT_EQ(map.find("b")->as_array()->size(), 3u);
  EXPECT_EQ(r.remaining(), 1u);

  B bad{8, '{', '"', 'a'};
  ByteReader br(bad);
  EXPECT_FALSE(read_typed_value(br));
}

TEST(JsonConversionTest, Values) {
  // Dereferences the parse result unchecked, so it takes valid JSON only.
  auto conv = [](std::string_view json) { return OwnedValue::from_json(*parse_json(json)); };
  EXPECT_EQ(conv("5"), OwnedValue::i64(5));
  EXPECT_EQ(conv("-5"), OwnedValue::i64(-5));
  // Integers become i64 when they fit and u64 above that; 2^63 on the next line is the first value
  // past the i64 range.
  EXPECT_EQ(conv("18446744073709551615"), OwnedValue::u64(UINT64_MAX));
  EXPECT_EQ(conv("9223372036854775808"), OwnedValue::u64(uint64_t{1} << 63));
  EXPECT_EQ(conv("1.5"), OwnedValue::f64(1.5));
  EXPECT_EQ(conv("true"), OwnedValue::boolean(true));
  EXPECT_EQ(conv("null"), OwnedValue::null());
  EXPECT_EQ(conv(R"("2024-01-02T03:04:05Z")"), OwnedValue::date(*DateTime::from_utc(2024, 1, 2, 3, 4, 5)));
  // Text turns into a date only if it parses as one; a leading year is not enough.
  EXPECT_EQ(conv(R"("2024x")"), OwnedValue::str("2024x"));
  EXPECT_EQ(conv(R"("abc")"), OwnedValue::str("abc"));
  const auto obj = conv(R"({"k": 1, "a": {"x": [true]}, "k": 2})");
  ASSERT_NE(obj.as_object(), nullptr);
  EXPECT_EQ(obj.as_object()->size(), 2u);
  EXPECT_EQ(*obj.as_object()->find("k"), OwnedValue::i64(2));
}

TEST(DocumentTest, SortValuesByFieldIsStable) {
  SevrikDocument doc;
  const uint32_t fields[] = {3, 1, 3, 0, 1};
  // The value is the insertion index, so the output shows the order directly: field 0 has 3, field
  // 1 has 1 and 4, field 3 has 0 and 2.
  for (size_t i = 0; i < 5; ++i) doc.add_u64(Field(fields[i]), i);
  auto sorted = sort_values_by_field(doc);
  std::vector<uint64_t> order;
  for (const auto& [f, v] : sorted) order.push_back(*v->as_u64());
  EXPECT_EQ(order, (std::vector<uint64_t>{3, 1, 4, 0, 2}));
  SevrikDocument big;
  // Field ids run downwards and repeat modulo 7, so equal fields lie far apart. Values must still
  // rise strictly within each field.
  for (uint64_t i = 0; i < 50; ++i) big.add_u64(Field(static_cast<uint32_t>(49 - i) % 7), i);
  auto s = sort_values_by_field(big);
  for (size_t i = 1; i < s.size(); ++i) {
    ASSERT_LE(s[i - 1].first, s[i].first);
    if (s[i - 1].first == s[i].first) {
      ASSERT_LT(*s[i - 1].second->as_u64(), *s[i].second->as_u64());
    }
  }
}

}  // namespace
}  // namespace sevrik
