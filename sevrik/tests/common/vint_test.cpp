/*
 * Checks the variable-length integer codec and the binary serialization built on it. A VInt stores
 * seven bits per byte, low group first, and sets the high bit on its last byte. Values are
 * encoded, compared with exact bytes, then read back through a reader that must end up empty.
 * Damaged input must give an error value with a fixed text, and the 32-bit, 64-bit and 128-bit
 * forms have their own length limits.
 */
#include "common/vint.h"

#include <gtest/gtest.h>

#include "common/binary_serializable.h"

namespace sevrik {
namespace {

std::vector<uint8_t> encode(uint64_t v) {
  std::vector<uint8_t> out;
  VInt::serialize_into_vec(v, out);
  return out;
}

TEST(VIntTest, KnownEncodings) {
  EXPECT_EQ(encode(0), (std::vector<uint8_t>{0x80}));
  EXPECT_EQ(encode(127), (std::vector<uint8_t>{0xFF}));
  EXPECT_EQ(encode(128), (std::vector<uint8_t>{0x00, 0x81}));
  // 300 is 2 * 128 + 44: first 44 (0x2C), then 2 with the end bit (0x82).
  EXPECT_EQ(encode(300), (std::vector<uint8_t>{0x2C, 0x82}));
  // Nine bytes carry 63 bits, so the tenth holds just bit 63: 1 with the end bit, 0x81.
  EXPECT_EQ(encode(UINT64_MAX),
            (std::vector<uint8_t>{0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81}));
}

TEST(VIntTest, EverySizeBoundaryRoundTrips) {
  // k stops at 9 because 7 * 9 = 63 is the last multiple of 7 that is a valid shift for 64 bits.
  for (unsigned k = 1; k <= 9; ++k) {
    const uint64_t edge = uint64_t{1} << (7 * k);
    for (uint64_t v : {edge - 1, edge}) {
      SCOPED_TRACE(v);
      const auto bytes = encode(v);
      // For k = 1, 127 takes one byte and 128 takes two.
      EXPECT_EQ(bytes.size(), v == edge ? k + 1 : k);
      uint8_t buf[VInt::kMaxLen];
      // The fixed-buffer form and num_bytes must agree with the vector form on the length.
      EXPECT_EQ(VInt::serialize_into(v, buf), bytes.size());
      ByteReader reader(bytes);
      auto back = VInt::deserialize(reader);
      ASSERT_TRUE(back);
      EXPECT_EQ(*back, v);
      EXPECT_TRUE(reader.empty());
      EXPECT_EQ(num_bytes(VInt{v}), bytes.size());
    }
  }
  for (uint64_t v : {uint64_t{1} << 63, UINT64_MAX}) {
    const auto bytes = encode(v);
    EXPECT_EQ(bytes.size(), 10u);
    ByteReader reader(bytes);
    EXPECT_EQ(*VInt::deserialize(reader), v);
  }
}

TEST(VIntTest, MalformedInputs) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* error;
  };
  // Two failures are told apart: the input ending before an end byte, and a value that cannot fit
  // 64 bits. In the last case the tenth byte carries 2, which would land on bit 64.
  const Case cases[] = {
      {{}, "Reach end of buffer while reading VInt"},
      {{0x00, 0x00}, "Reach end of buffer while reading VInt"},
      {{0x7F, 0x7F, 0x7F}, "Reach end of buffer while reading VInt"},
      // Eleven bytes without an end byte: must not shift past 64 bits.
      {std::vector<uint8_t>(11, 0x00), "Corrupted data. Invalid VInt"},
      {std::vector<uint8_t>(10, 0x7F), "Corrupted data. Invalid VInt"},
      // A tenth byte carrying more than bit 63.
      {{0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x82}, "Corrupted data. Invalid VInt"},
  };
  for (const auto& c : cases) {
    ByteReader reader(c.bytes);
    auto v = VInt::deserialize(reader);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message(), c.error);
    EXPECT_EQ(v.error().kind(), IoErrorKind::InvalidData);
  }
}

TEST(VIntTest, EndOfBufferLeavesReaderAtEnd) {
  const std::vector<uint8_t> bytes{0x01, 0x02};
  ByteReader reader(bytes);
  EXPECT_FALSE(VInt::deserialize(reader));
  // A failed VInt read has consumed its input, unlike read_u32_vint below, which leaves the span
  // as it was.
  EXPECT_TRUE(reader.empty());
}

TEST(VIntTest, ReadU32VInt) {
  {
    // 0xFF holds 127 and the end bit, so 0x05 belongs to whatever follows and must stay in the
    // span.
    const std::vector<uint8_t> bytes{0xFF, 0x05};
    std::span<const uint8_t> data(bytes);
    EXPECT_EQ(*read_u32_vint(data), 127u);
    EXPECT_EQ(data.size(), 1u);
  }
  {
    // Five bytes: the fifth contributes bits 28..31.
    const std::vector<uint8_t> bytes{0x7F, 0x7F, 0x7F, 0x7F, 0x8F};
    std::span<const uint8_t> data(bytes);
    // 0x8F without its end bit is 0x0F, shifted by 28: the top four bits of the 32.
    EXPECT_EQ(*read_u32_vint(data), UINT32_MAX);
    EXPECT_TRUE(data.empty());
  }
  // Five bytes are the limit: the second input does have an end byte, but as its sixth. The other
  // inputs have none at all.
  for (const auto& bad : {std::vector<uint8_t>{0, 0, 0, 0, 0}, std::vector<uint8_t>{0, 0, 0, 0, 0, 0x81},
                          std::vector<uint8_t>{0x01}, std::vector<uint8_t>{}}) {
    std::span<const uint8_t> data(bad);
    auto v = read_u32_vint(data);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message(), "Corrupted data. Invalid VInt 32");
    // The caller's span moves just on success.
    EXPECT_EQ(data.size(), bad.size());
  }
}

TEST(VIntTest, U128) {
  const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
  // UINT64_MAX + 1 is the first value that needs more than 64 bits; losing the upper half would
  // read it back as 0.
  for (unsigned __int128 v : {static_cast<unsigned __int128>(0), static_cast<unsigned __int128>(300),
                              static_cast<unsigned __int128>(UINT64_MAX) + 1, max}) {
    std::vector<uint8_t> bytes;
    serialize_vint_u128(v, bytes);
    ByteReader reader(bytes);
    auto back = VIntU128::deserialize(reader);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == v);
  }
  std::vector<uint8_t> bytes;
  serialize_vint_u128(max, bytes);
  // Eighteen groups of seven give 126 bits, so 128 bits need a nineteenth byte.
  EXPECT_EQ(bytes.size(), 19u);
  // Through any writer, as through the vector form.
  for (unsigned __int128 v : {static_cast<unsigned __int128>(127), static_cast<unsigned __int128>(128), max}) {
    std::vector<uint8_t> expect;
    serialize_vint_u128(v, expect);
    VecWriter w;
    ASSERT_TRUE(serialize(VIntU128{v}, w));
    EXPECT_EQ(w.bytes(), expect);
  }
  // One byte more than the longest valid encoding, with no end byte.
  std::vector<uint8_t> overlong(20, 0x00);
  ByteReader reader(overlong);
  EXPECT_FALSE(VIntU128::deserialize(reader));
}

TEST(BinarySerializableTest, FixedAndLengthPrefixed) {
  VecWriter w;
  ASSERT_TRUE(serialize(uint8_t{7}, w));
  ASSERT_TRUE(serialize(true, w));
  ASSERT_TRUE(serialize(uint16_t{0x0102}, w));
  ASSERT_TRUE(serialize(uint32_t{0x01020304}, w));
  ASSERT_TRUE(serialize(uint64_t{0x0102030405060708}, w));
  // The length prefix counts bytes, not characters: "é" takes two in UTF-8, so the prefix is 3,
  // written 0x83.
  ASSERT_TRUE(serialize(std::string("hé"), w));
  ASSERT_TRUE(serialize(std::vector<VInt>{{1}, {300}}, w));
  // Fixed-width integers are written low byte first. The vector is its element count, 0x82,
  // followed by the elements in their own encoding: 0x81, then 0x2C 0x82.
  const std::vector<uint8_t> expect{7, 1, 2, 1, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1,
                                    0x83, 'h', 0xC3, 0xA9, 0x82, 0x81, 0x2C, 0x82};
  EXPECT_EQ(w.bytes(), expect);

  ByteReader r(w.bytes());
  // The bytes carry no type marks, so the reads must repeat the order and types of the writes.
  EXPECT_EQ(*deserialize<uint8_t>(r), 7);
  EXPECT_EQ(*deserialize<bool>(r), true);
  EXPECT_EQ(*deserialize<uint16_t>(r), 0x0102u);
  EXPECT_EQ(*deserialize<uint32_t>(r), 0x01020304u);
  EXPECT_EQ(*deserialize<uint64_t>(r), 0x0102030405060708u);
  EXPECT_EQ(*deserialize<std::string>(r), "hé");
  auto vints = deserialize<std::vector<VInt>>(r);
  ASSERT_TRUE(vints);
  EXPECT_EQ(vints->size(), 2u);
  EXPECT_EQ((*vints)[1].value, 300u);
  EXPECT_TRUE(r.empty());
}

TEST(BinarySerializableTest, DecodeErrors) {
  {
    // Just 0 and 1 are valid for a bool; other values are not taken as true.
    const std::vector<uint8_t> b{2};
    ByteReader r(b);
    EXPECT_EQ(deserialize<bool>(r).error().message(), "invalid bool value on deserialization, data corrupted");
  }
  {
    // The length, 2, is right and both bytes are present; it is their content that fails.
    const std::vector<uint8_t> b{0x82, 0xFF, 0xFE};
    ByteReader r(b);
    auto t = deserialize<std::string>(r);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message(), "stream did not contain valid UTF-8");
  }
  {
    // Texts and byte strings need all their bytes.
    const std::vector<uint8_t> b{0x85, 'a', 'b'};
    ByteReader r(b);
    EXPECT_EQ(deserialize<std::string>(r).error().message(), "failed to fill whole buffer");
  }
  {
    const std::vector<uint8_t> b{1};
    ByteReader r(b);
    EXPECT_EQ(deserialize<uint16_t>(r).error().message(), "failed to fill whole buffer");
  }
  {
    // The prefix announces five bytes and two follow. The error kind is UnexpectedEof here,
    // whereas a VInt that is itself cut short gives InvalidData.
    const std::vector<uint8_t> b{0x85, 1, 2};
    ByteReader r(b);
    auto v = deserialize<std::vector<uint8_t>>(r);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message(), "failed to fill whole buffer");
    EXPECT_EQ(v.error().kind(), IoErrorKind::UnexpectedEof);
  }
  {
    // A huge element count does not reserve memory for it.
    std::vector<uint8_t> b;
    VInt::serialize_into_vec(uint64_t{1} << 60, b);
    // One byte is too few for even the first eight-byte element, so decoding must stop there, long
    // before the announced count.
    b.push_back(0x81);
    ByteReader r(b);
    EXPECT_FALSE(deserialize<std::vector<uint64_t>>(r));
  }
  {
    const std::vector<uint8_t> b{1, 2, 3};
    ByteReader r(b);
    EXPECT_EQ(deserialize<uint32_t>(r).error().message(), "failed to fill whole buffer");
  }
}

}  // namespace
}  // namespace sevrik
