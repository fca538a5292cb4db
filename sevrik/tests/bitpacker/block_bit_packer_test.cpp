#include "bitpacker/block_bit_packer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace sevrik {
namespace {

using Isa = BlockBitPacker::Isa;
using Values = std::array<uint32_t, 128>;

std::vector<Isa> supported_isas() {
  std::vector<Isa> isas;
  for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2}) {
    if (BlockBitPacker::is_supported(isa)) isas.push_back(isa);
  }
  return isas;
}

uint32_t mask_of(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// Random values of at most `bits` bits, the largest possible one included (so the block
// needs exactly `bits`).
Values random_deltas(std::mt19937& rng, int bits) {
  Values v;
  for (auto& x : v) x = static_cast<uint32_t>(rng()) & mask_of(bits);
  v[rng() % 128] = mask_of(bits);
  return v;
}

enum class Mode { Plain, StrictlySorted, StrictlySortedNoInitial, Sorted };
const Mode kModes[] = {Mode::Plain, Mode::StrictlySorted, Mode::StrictlySortedNoInitial, Mode::Sorted};

std::string mode_name(Mode m) {
  switch (m) {
    case Mode::Plain:
      return "plain";
    case Mode::StrictlySorted:
      return "strictly sorted";
    case Mode::StrictlySortedNoInitial:
      return "strictly sorted, no initial value";
    case Mode::Sorted:
      return "sorted";
  }
  return "";
}

// The values whose packed form under `mode` are `deltas`.
Values values_from_deltas(const Values& deltas, Mode mode, uint32_t initial) {
  Values v;
  uint32_t prev = initial;
  for (size_t i = 0; i < 128; ++i) {
    switch (mode) {
      case Mode::Plain:
        v[i] = deltas[i];
        break;
      case Mode::StrictlySorted:
        v[i] = prev + deltas[i] + 1;
        break;
      case Mode::StrictlySortedNoInitial:
        v[i] = i == 0 ? deltas[0] : prev + deltas[i] + 1;
        break;
      case Mode::Sorted:
        v[i] = prev + deltas[i];
        break;
    }
    prev = v[i];
  }
  return v;
}

uint8_t num_bits(const BlockBitPacker& p, Mode mode, uint32_t initial, const Values& v) {
  switch (mode) {
    case Mode::Plain:
      return p.num_bits(v);
    case Mode::StrictlySorted:
      return p.num_bits_strictly_sorted(initial, v);
    case Mode::StrictlySortedNoInitial:
      return p.num_bits_strictly_sorted(std::nullopt, v);
    case Mode::Sorted:
      return p.num_bits_sorted(initial, v);
  }
  return 0;
}

std::vector<uint8_t> pack(const BlockBitPacker& p, Mode mode, uint32_t initial, const Values& v, uint8_t bits) {
  std::vector<uint8_t> out(16 * 32 + 16, 0xEE);
  size_t n = 0;
  switch (mode) {
    case Mode::Plain:
      n = p.compress(v, out, bits);
      break;
    case Mode::StrictlySorted:
      n = p.compress_strictly_sorted(initial, v, out, bits);
      break;
    case Mode::StrictlySortedNoInitial:
      n = p.compress_strictly_sorted(std::nullopt, v, out, bits);
      break;
    case Mode::Sorted:
      n = p.compress_sorted(initial, v, out, bits);
      break;
  }
  EXPECT_EQ(n, 16u * bits);
  for (size_t i = n; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "wrote past the block at " << i;
  out.resize(n);
  return out;
}

Values unpack(const BlockBitPacker& p, Mode mode, uint32_t initial, const std::vector<uint8_t>& in, uint8_t bits) {
  Values out;
  out.fill(0xDEADBEEF);
  size_t n = 0;
  switch (mode) {
    case Mode::Plain:
      n = p.decompress(in, out, bits);
      break;
    case Mode::StrictlySorted:
      n = p.decompress_strictly_sorted(initial, in, out, bits);
      break;
    case Mode::StrictlySortedNoInitial:
      n = p.decompress_strictly_sorted(std::nullopt, in, out, bits);
      break;
    case Mode::Sorted:
      n = p.decompress_sorted(initial, in, out, bits);
      break;
  }
  EXPECT_EQ(n, 16u * bits);
  return out;
}

TEST(BlockBitPackerTest, EveryWidthAndModeRoundTrips) {
  std::mt19937 rng(1);
  for (Isa isa : supported_isas()) {
    const BlockBitPacker packer(isa);
    ASSERT_EQ(packer.isa(), isa);
    for (Mode mode : kModes) {
      for (int bits = 0; bits <= 32; ++bits) {
        SCOPED_TRACE(std::string(BlockBitPacker::isa_name(isa)) + ", " + mode_name(mode) + ", width " +
                     std::to_string(bits));
        const uint32_t initial = static_cast<uint32_t>(rng()) >> (rng() % 32);
        const Values values = values_from_deltas(random_deltas(rng, bits), mode, initial);
        ASSERT_EQ(num_bits(packer, mode, initial, values), bits);
        const auto packed = pack(packer, mode, initial, values, static_cast<uint8_t>(bits));
        EXPECT_EQ(unpack(packer, mode, initial, packed, static_cast<uint8_t>(bits)), values);
      }
    }
  }
}

TEST(BlockBitPackerTest, WidthZeroStoresNothingAndDecodesFromTheInitialValue) {
  for (Isa isa : supported_isas()) {
    const BlockBitPacker packer(isa);
    Values consecutive;
    for (uint32_t i = 0; i < 128; ++i) consecutive[i] = 1000 + i;
    // 1000, 1001, ... are strictly increasing with gaps of zero after the initial value 999.
    EXPECT_EQ(packer.num_bits_strictly_sorted(999u, consecutive), 0);
    // Doc ids 0..127 of a term's first block (no initial value) also need no bits.
    Values first_docs;
    for (uint32_t i = 0; i < 128; ++i) first_docs[i] = i;
    EXPECT_EQ(packer.num_bits_strictly_sorted(std::nullopt, first_docs), 0);
    std::vector<uint8_t> out(16, 0xAB);
    EXPECT_EQ(packer.compress_strictly_sorted(999u, consecutive, out, 0), 0u);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0xAB));
    Values decoded;
    EXPECT_EQ(packer.decompress_strictly_sorted(999u, {}, decoded, 0), 0u);
    EXPECT_EQ(decoded, consecutive);
    EXPECT_EQ(packer.decompress_strictly_sorted(std::nullopt, {}, decoded, 0), 0u);
    EXPECT_EQ(decoded, first_docs);
    EXPECT_EQ(packer.decompress_sorted(7, {}, decoded, 0), 0u);
    for (uint32_t v : decoded) EXPECT_EQ(v, 7u);
  }
}

// Hex of a byte string, for readable failures.
std::string hex(const std::vector<uint8_t>& bytes) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

TEST(BlockBitPackerTest, GoldenBytesOfTheLaneLayout) {
  for (Isa isa : supported_isas()) {
    SCOPED_TRACE(BlockBitPacker::isa_name(isa));
    const BlockBitPacker packer(isa);

    // Width 4, v[i] = i mod 16: lane L holds L, L+4, L+8, L+12, L, ... so each of its words
    // is the nibbles L, L+4, L+8, L+12 twice (least significant first).
    Values nibbles;
    for (uint32_t i = 0; i < 128; ++i) nibbles[i] = i % 16;
    EXPECT_EQ(hex(pack(packer, Mode::Plain, 0, nibbles, 4)),
              "40C840C851D951D962EA62EA73FB73FB40C840C851D951D962EA62EA73FB73FB"
              "40C840C851D951D962EA62EA73FB73FB40C840C851D951D962EA62EA73FB73FB");

    // Width 3, v[40] = 7: value 10 of lane 0 takes bits 30..32 of that lane, across words 0
    // and 1 (bytes 0..3 and 16..19).
    Values one{};
    one[40] = 7;
    auto expected = std::vector<uint8_t>(48, 0);
    expected[3] = 0xC0;
    expected[16] = 0x01;
    EXPECT_EQ(hex(pack(packer, Mode::Plain, 0, one, 3)), hex(expected));

    // Width 1, v[5] = 1: value 1 of lane 1 is bit 1 of lane 1's word 0 (byte 4).
    Values bit{};
    bit[5] = 1;
    expected.assign(16, 0);
    expected[4] = 0x02;
    EXPECT_EQ(hex(pack(packer, Mode::Plain, 0, bit, 1)), hex(expected));

    // Width 32: word w of lane L is v[4w + L] at byte 16w + 4L, i.e. the values in order.
    Values plain;
    for (uint32_t i = 0; i < 128; ++i) plain[i] = 0x01020304u * i + 0x11;
    std::vector<uint8_t> le(512);
    std::memcpy(le.data(), plain.data(), 512);
    EXPECT_EQ(pack(packer, Mode::Plain, 0, plain, 32), le);

    // Width 5 over v[i] = i mod 32 (lane 0: 0, 4, 8, ..., 28, 0, 4, ...): checked against the
    // per-lane bit stream built here bit by bit.
    Values fives;
    for (uint32_t i = 0; i < 128; ++i) fives[i] = i % 32;
    std::vector<uint8_t> stream(80, 0);
    for (uint32_t i = 0; i < 128; ++i) {
      for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t lane_bit = (i / 4) * 5 + k;
        const uint32_t byte = 16 * (lane_bit / 32) + 4 * (i % 4) + (lane_bit % 32) / 8;
        if ((fives[i] >> k) & 1) stream[byte] |= static_cast<uint8_t>(1u << (lane_bit % 8));
      }
    }
    EXPECT_EQ(hex(pack(packer, Mode::Plain, 0, fives, 5)), hex(stream));

    // Strictly sorted postings: docs 10, 12, 13, ... after a previous block ending at 9 pack
    // the gaps minus one (0, 1, 0, 1, ...) at width 1.
    Values docs;
    uint32_t doc = 9;
    for (uint32_t i = 0; i < 128; ++i) docs[i] = doc += (i % 2 == 0 ? 1 : 2);
    EXPECT_EQ(packer.num_bits_strictly_sorted(9u, docs), 1);
    // Lane L holds gaps of index L, L+4, ...: lanes 0 and 2 all 0, lanes 1 and 3 all 1.
    EXPECT_EQ(hex(pack(packer, Mode::StrictlySorted, 9, docs, 1)), "00000000FFFFFFFF00000000FFFFFFFF");
  }
}

TEST(BlockBitPackerTest, SimdMatchesScalarOnRandomBlocks) {
  const BlockBitPacker scalar(Isa::Scalar);
  std::mt19937 rng(77);
  for (Isa isa : supported_isas()) {
    if (isa == Isa::Scalar) continue;
    SCOPED_TRACE(BlockBitPacker::isa_name(isa));
    const BlockBitPacker simd(isa);
    for (int round = 0; round < 3000; ++round) {
      const Mode mode = kModes[rng() % 4];
      const auto bits = static_cast<uint8_t>(rng() % 33);
      const uint32_t initial = static_cast<uint32_t>(rng());
      // Arbitrary values: unsorted, wider than the width, wrapping deltas. Both sides must
      // still agree on every byte and every value.
      Values values;
      const int spread = static_cast<int>(rng() % 33);
      for (auto& v : values) v = static_cast<uint32_t>(rng()) & mask_of(spread);
      if (rng() % 2) values = values_from_deltas(values, mode, initial);
      ASSERT_EQ(num_bits(simd, mode, initial, values), num_bits(scalar, mode, initial, values));
      const auto packed = pack(scalar, mode, initial, values, bits);
      ASSERT_EQ(hex(pack(simd, mode, initial, values, bits)), hex(packed)) << mode_name(mode) << int(bits);
      std::vector<uint8_t> noise(16 * bits);
      for (auto& b : noise) b = static_cast<uint8_t>(rng());
      ASSERT_EQ(unpack(simd, mode, initial, noise, bits), unpack(scalar, mode, initial, noise, bits))
          << mode_name(mode) << int(bits);
    }
  }
}

TEST(BlockBitPackerTest, DefaultPicksTheBestSupportedImplementation) {
  const BlockBitPacker packer;
  EXPECT_EQ(packer.isa(), BlockBitPacker::best_isa());
  EXPECT_TRUE(BlockBitPacker::is_supported(packer.isa()));
#if defined(__x86_64__)
  EXPECT_NE(packer.isa(), Isa::Scalar);
#endif
}

TEST(BlockBitPackerDeathTest, WidthsAbove32AndShortBuffersStopTheProcess) {
  const BlockBitPacker packer;
  Values v{};
  std::vector<uint8_t> out(16 * 33);
  EXPECT_DEATH(packer.compress(v, out, 33), "bit width above 32");
  std::vector<uint8_t> short_in(16 * 5 - 1);
  EXPECT_DEATH(packer.decompress(short_in, v, 5), "buffer shorter than the block");
}

}  // namespace
}  // namespace sevrik
