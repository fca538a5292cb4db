/*
 * Pins down the byte form of terms and facets, and how a term key is taken apart again. A term is
 * a four-byte big-endian field ordinal, one type code byte and then the value, encoded so that
 * comparing bytes orders numbers correctly. Terms are made either by a factory call or by reusing
 * a buffer, where clear_with_field_and_type must come before the setter because it writes the
 * header. Changing an expected byte here means changing what serialized terms look like.
 */
#include "schema/term.h"

#include <gtest/gtest.h>

#include "schema/schema.h"

namespace sevrik {
namespace {

// Copying into a vector lets the result outlive a temporary term passed in.
std::vector<uint8_t> bytes(const Term& t) { return {t.serialized().begin(), t.serialized().end()}; }
std::vector<uint8_t> value(const Term& t) { return {t.value_bytes().begin(), t.value_bytes().end()}; }
using B = std::vector<uint8_t>;

TEST(TermTest, EncodingVectors) {
  // Field 3 fills the first four bytes, 0x75 is the code 'u', and the number follows in eight
  // bytes, highest first.
  EXPECT_EQ(bytes(Term::from_field_u64(Field(3), 1)), (B{0, 0, 0, 3, 0x75, 0, 0, 0, 0, 0, 0, 0, 1}));
  // Signed values have their sign bit flipped, so negatives sort below positives as unsigned
  // bytes: -1 goes from 0xFF... to 0x7F..., 0 becomes 0x80..., and the minimum becomes all zeros.
  EXPECT_EQ(value(Term::from_field_i64(Field(0), -1)), (B{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(value(Term::from_field_i64(Field(0), 0)), (B{0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(value(Term::from_field_i64(Field(0), INT64_MIN)), (B{0, 0, 0, 0, 0, 0, 0, 0}));
  // A positive double gets its sign bit set, 0x3FF0... becoming 0xBFF0.... A negative one has all
  // its bits inverted, 0xBFF0... becoming 0x400F..., so that larger magnitudes sort lower.
  EXPECT_EQ(value(Term::from_field_f64(Field(0), 1.0)), (B{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(value(Term::from_field_f64(Field(0), -1.0)), (B{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(value(Term::from_field_f64(Field(0), 0.0)), (B{0x80, 0, 0, 0, 0, 0, 0, 0}));
  // The two zeros are equal as numbers but give different terms, with -0.0 directly below 0.0.
  EXPECT_EQ(value(Term::from_field_f64(Field(0), -0.0)), (B{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(value(Term::from_field_bool(Field(0), true)), (B{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(bytes(Term::from_field_text(Field(0x01020304), "")), (B{1, 2, 3, 4, 's'}));
  EXPECT_EQ(bytes(Term::from_field_text(Field(1), "ab")), (B{0, 0, 0, 1, 's', 'a', 'b'}));
  const auto ip = Term::from_field_ip_addr(Field(0), *Ipv6Addr::parse("::1"));
  // Five bytes of header plus a 16-byte address.
  EXPECT_EQ(ip.len(), 21u);
  EXPECT_EQ(ip.value_bytes().back(), 1);
  EXPECT_EQ(Term::from_field_bytes(Field(0), B{9, 8}).typ(), Type::Bytes);
}

TEST(TermTest, DatesTruncateTowardZero) {
  auto date_value = [](int64_t nanos) { return value(Term::from_field_date(Field(0), DateTime::from_timestamp_nanos(nanos))); };
  EXPECT_EQ(date_value(1'500'000'000), value(Term::from_field_i64(Field(0), 1'000'000'000)));
  // Rounding down would give -2 seconds; dropping the fraction gives -1.
  EXPECT_EQ(date_value(-1'500'000'000), value(Term::from_field_i64(Field(0), -1'000'000'000)));
  EXPECT_EQ(date_value(999'999'999), value(Term::from_field_i64(Field(0), 0)));
  // For an instant that is not a whole second, this route and from_field_date produce different
  // terms.
  Term t = Term::with_capacity(8);
  t.clear_with_field_and_type(Type::Date, Field(0));
  t.set_date(DateTime::from_timestamp_nanos(1'500'000'000));  // not truncated
  EXPECT_EQ(value(t), value(Term::from_field_i64(Field(0), 1'500'000'000)));
}

TEST(TermTest, OrderPreserving) {
  const std::vector<int64_t> ints{INT64_MIN, -5, -1, 0, 1, 7, INT64_MAX};
  // The list ascends strictly, so comparing neighbours is enough to prove the order of the whole
  // list.
  for (size_t i = 1; i < ints.size(); ++i) {
    EXPECT_LT(value(Term::from_field_i64(Field(0), ints[i - 1])), value(Term::from_field_i64(Field(0), ints[i])));
  }
  const std::vector<double> floats{-1e300, -1.5, -0.0, 0.0, 1e-300, 2.5, 1e300};
  for (size_t i = 1; i < floats.size(); ++i) {
    EXPECT_LT(value(Term::from_field_f64(Field(0), floats[i - 1])), value(Term::from_field_f64(Field(0), floats[i])));
  }
  for (double f : floats) EXPECT_EQ(u64_to_f64(f64_to_u64(f)), f);
}

TEST(TermTest, ReuseBuffer) {
  Term t = Term::with_capacity(16);
  // The header is already present before a field or type has been chosen.
  EXPECT_EQ(t.len(), 5u);
  t.clear_with_field_and_type(Type::U64, Field(7));
  t.set_u64(5);
  EXPECT_EQ(t, Term::from_field_u64(Field(7), 5));
  // The new value is shorter than the eight bytes held before, so equality with a fresh term shows
  // that none of the old bytes remain.
  t.clear_with_field_and_type(Type::Str, Field(2));
  t.set_text("xyz");
  EXPECT_EQ(t, Term::from_field_text(Field(2), "xyz"));
  EXPECT_EQ(t.field().ordinal, 2u);
}

// Builds a JSON term's value by hand: path segments with separators between them, an end-of-path
// byte, the leaf's type code, then the leaf's bytes. Every dot in the path becomes a separator, so
// a key that itself contains a dot cannot be expressed here.
Term json_term(std::string_view path, Type leaf, std::span<const uint8_t> leaf_value) {
  Term t = Term::with_capacity(32);
  t.clear_with_field_and_type(Type::Json, Field(1));
  std::vector<uint8_t> v;
  for (char c : path) v.push_back(c == '.' ? kJsonPathSegmentSep : static_cast<uint8_t>(c));
  v.push_back(kJsonEndOfPath);
  v.push_back(type_code(leaf));
  v.insert(v.end(), leaf_value.begin(), leaf_value.end());
  t.set_bytes(v);
  return t;
}

TEST(TermTest, JsonPathType) {
  EXPECT_EQ(Term::from_field_u64(Field(0), 1).value().json_path_type(), std::nullopt);
  const auto i = Term::from_field_i64(Field(0), -1);
  const Term j = json_term("a.b", Type::I64, i.value_bytes());
  EXPECT_EQ(j.value().json_path_type(), Type::I64);
  // Without an end-of-path byte there is no place to look for the leaf type, and with the
  // terminator last there is no type byte after it; both give no type.
  Term no_end = Term::with_capacity(4);
  no_end.clear_with_field_and_type(Type::Json, Field(0));
  no_end.set_text("abc");
  EXPECT_EQ(no_end.value().json_path_type(), std::nullopt);
  no_end.set_bytes(B{'a', 0});  // terminator last
  EXPECT_EQ(no_end.value().json_path_type(), std::nullopt);
}

TEST(TermTest, DebugRendering) {
  EXPECT_EQ(Term::from_field_u64(Field(0), 7).debug(), "Term(field=0, type=U64, 7)");
  EXPECT_EQ(Term::from_field_i64(Field(1), -3).debug(), "Term(field=1, type=I64, -3)");
  EXPECT_EQ(Term::from_field_f64(Field(1), 1.5).debug(), "Term(field=1, type=F64, 1.5)");
  EXPECT_EQ(Term::from_field_text(Field(2), "a\"b").debug(), "Term(field=2, type=Str, \"a\\\"b\")");
  EXPECT_EQ(Term::from_field_bool(Field(0), true).debug(), "Term(field=0, type=Bool, true)");
  EXPECT_EQ(Term::from_field_bytes(Field(0), B{1, 2}).debug(), "Term(field=0, type=Bytes, [1, 2])");
  EXPECT_EQ(Term::from_field_date(Field(0), DateTime::from_timestamp_secs(86400)).debug(),
            "Term(field=0, type=Date, 1970-01-02T00:00:00Z)");
  EXPECT_EQ(Term::from_facet(Field(0), *Facet::from_text("/a/b")).debug(), "Term(field=0, type=Facet, Facet(/a/b))");
  // An IPv4 address is held in its IPv6-mapped form and is printed that way.
  EXPECT_EQ(Term::from_field_ip_addr(Field(0), *Ipv6Addr::parse("1.2.3.4")).debug(),
            "Term(field=0, type=IpAddr, ::ffff:1.2.3.4)");
  const auto u = Term::from_field_u64(Field(0), 9);
  EXPECT_EQ(json_term("a.b", Type::U64, u.value_bytes()).debug(), "Term(field=1, type=Json, path=a.b, type=U64, 9)");
  // A value whose length does not fit its type renders no value.
  Term short_u64 = Term::with_capacity(2);
  short_u64.clear_with_field_and_type(Type::U64, Field(0));
  short_u64.set_bytes(B{1});
  EXPECT_EQ(short_u64.debug(), "Term(field=0, type=U64, )");
  // The five header bytes are enough to be accepted; the unknown code 'x' comes to light when the
  // term is rendered. Three bytes cannot hold a header and are refused.
  auto bad = Term::from_serialized(B{0, 0, 0, 0, 'x', 1});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->debug(), "Term(field=0, The term has an invalid type code)");
  EXPECT_FALSE(Term::from_serialized(B{0, 0, 0}));
}

TEST(FacetTest, TextForm) {
  struct Case {
    const char* text;
    // A std::string, because encoded facets contain zero bytes between segments.
    std::string encoded;
    const char* display;
  };
  // Zero bytes need the explicit lengths, as a plain literal would stop at the first one. The root
  // encodes to nothing, an escaped slash stays inside its segment, a trailing slash adds an empty
  // segment, and a lone backslash at the end is dropped, so "/x\" displays as "/x".
  const Case cases[] = {
      {"/", "", "/"},
      {"/a/b", std::string("a\0b", 3), "/a/b"},
      {"/a\\/b", "a/b", "/a\\/b"},
      {"/a/", std::string("a\0", 2), "/a/"},
      {"/a\\\\b", "a\\b", "/a\\\\b"},
      {"/x\\", "x", "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto f = Facet::from_text(c.text);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->encoded(), c.encoded);
    EXPECT_EQ(f->to_string(), c.display);
    // The display reads back to the same facet, backslashes included.
    EXPECT_EQ(*Facet::from_text(f->to_string()), *f);
  }
  auto bad = Facet::from_text("a/b");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "Failed to parse the facet string: 'a/b'");
  EXPECT_FALSE(Facet::from_text(""));
  // Segments are given raw here, so the escapes appear on display.
  EXPECT_EQ(Facet::from_path({"a/b", "c\\d"}).to_string(), "/a\\/b/c\\\\d");
  EXPECT_EQ(Facet::from_text("/a")->debug(), "Facet(/a)");
}

TEST(SplitTermKeyTest, PlainAndJsonFields) {
  SchemaBuilder b;
  ASSERT_TRUE(b.add_text_field("t", TOKENIZED_TEXT));
  ASSERT_TRUE(b.add_field(FieldEntry("j", FieldType::json_object({}))));
  const Schema schema = std::move(b).build();
  // Maps the path number stored in a JSON key to its final ordinal: the key below holds 2, and
  // ordinals[2] is 1.
  const std::vector<uint32_t> ordinals{2, 0, 1};
  const B text_key{0, 0, 0, 0, 's', 'h', 'i'};
  auto s = split_term_key(text_key, 42, schema, ordinals);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->field.ordinal, 0u);
  EXPECT_EQ(s->json_path_ordinal, 0u);
  EXPECT_EQ(B(s->value_bytes.begin(), s->value_bytes.end()), (B{'h', 'i'}));
  EXPECT_EQ(s->recorder_addr, 42u);
  // After the header come four bytes of path number; the value that remains still starts with the
  // leaf's type code.
  const B json_key{0, 0, 0, 1, 'j', 0, 0, 0, 2, 'u', 1};
  auto js = split_term_key(json_key, 1, schema, ordinals);
  ASSERT_TRUE(js);
  EXPECT_EQ(js->json_path_ordinal, 1u);
  EXPECT_EQ(B(js->value_bytes.begin(), js->value_bytes.end()), (B{'u', 1}));
  // Refused in turn: a path number cut to two bytes, field 9 in a schema of two, and path number 7
  // with three ordinals.
  EXPECT_FALSE(split_term_key(B{0, 0, 0, 1, 'j', 0, 0}, 0, schema, ordinals));
  EXPECT_FALSE(split_term_key(B{0, 0, 0, 9, 's'}, 0, schema, ordinals));
  EXPECT_FALSE(split_term_key(B{0, 0, 0, 1, 'j', 0, 0, 0, 7}, 0, schema, ordinals));
}

}  // namespace
}  // namespace sevrik
