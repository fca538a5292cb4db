// Damaged tables: every read path must fail or find nothing, never read outside the bytes
// or allocate from a damaged length (run under AddressSanitizer in CI).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <gtest/gtest.h>

#include <random>

#include <sys/resource.h>

#include "sstable_test_util.h"

namespace sevrik::sstable {
namespace {

using testing::b;
using testing::numbered_keys;

template <typename S>
void exercise(const std::vector<uint8_t>& bytes, const std::vector<std::string>& keys) {
  auto dict = Dictionary<S>::from_bytes(SharedBytes::copy_from(std::span<const uint8_t>(bytes)));
  if (!dict) return;
  for (size_t i = 0; i < keys.size(); i += 101) {
    (void)dict->get(keys[i]);
    (void)dict->term_ord(keys[i]);
    std::vector<uint8_t> k;
    (void)dict->ord_to_term(i, k);
  }
  auto s = dict->range().into_stream();
  if (s) {
    for (int n = 0; n < 5000 && s->advance(); ++n) {
    }
  }
  auto r = dict->range().ge(keys[keys.size() / 3]).lt(keys[keys.size() / 2]).limit(50).into_stream();
  if (r) {
    for (int n = 0; n < 5000 && r->advance(); ++n) {
    }
  }
}

TEST(SSTableCorruptTest, FlippedBytes) {
  const auto keys = numbered_keys(1500);
  std::vector<std::pair<std::string, Range>> entries;
  uint64_t off = 0;
  for (const auto& k : keys) {
    entries.emplace_back(k, Range{off, off + k.size()});
    off += k.size();
  }
  // Long shared suffixes make blocks compressible, so zstd frames are damaged too.
  std::vector<std::string> long_keys;
  for (const auto& k : keys) long_keys.push_back(k + std::string(300, 'q'));
  const auto range_bytes = testing::range_table(entries);
  const auto void_bytes = testing::void_table(long_keys);
  std::mt19937_64 rng(21);
  for (int round = 0; round < 600; ++round) {
    auto bad = range_bytes;
    for (int f = 0; f < 1 + int(rng() % 3); ++f) bad[rng() % bad.size()] ^= uint8_t(1 + rng() % 255);
    exercise<RangeSSTable>(bad, keys);
    auto bad2 = void_bytes;
    for (int f = 0; f < 1 + int(rng() % 3); ++f) bad2[rng() % bad2.size()] ^= uint8_t(1 + rng() % 255);
    exercise<VoidSSTable>(bad2, long_keys);
  }
  // Truncations at every tenth byte of the tail, where the index lives.
  for (size_t cut = range_bytes.size() > 2000 ? range_bytes.size() - 2000 : 0; cut < range_bytes.size(); cut += 10) {
    exercise<RangeSSTable>(std::vector<uint8_t>(range_bytes.begin(), range_bytes.begin() + cut), keys);
  }
}

// A one-block table whose block is the zstd `frame`.
std::vector<uint8_t> table_with_frame(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> t;
  const uint32_t len = uint32_t(frame.size() + 1);
  for (int i = 0; i < 4; ++i) t.push_back(uint8_t(len >> (8 * i)));
  t.push_back(1);
  t.insert(t.end(), frame.begin(), frame.end());
  for (int i = 0; i < 4; ++i) t.push_back(0);
  const uint64_t index_offset = t.size();
  for (int i = 0; i < 8; ++i) t.push_back(0);
  for (uint64_t v : {index_offset, uint64_t{1}})
    for (int i = 0; i < 8; ++i) t.push_back(uint8_t(v >> (8 * i)));
  for (int i = 0; i < 4; ++i) t.push_back(i == 0 ? 3 : 0);
  return t;
}

// A zstd frame of one key of `len` bytes, as another writer may produce for a long key.
std::vector<uint8_t> frame_of_one_key(size_t len) {
  std::vector<uint8_t> content = {0x01, 0x00};
  vint::serialize_into_vec(len, content);
  content.resize(content.size() + len, 'k');
  std::vector<uint8_t> frame(ZSTD_compressBound(content.size()));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), content.data(), content.size(), 3));
  return frame;
}

// A frame with an 8-byte content size field claiming `claim` bytes and one raw block of
// `raw` bytes (at most 128 KiB).
std::vector<uint8_t> frame_claiming(uint64_t claim, uint32_t raw = 10) {
  std::vector<uint8_t> lying = {0x28, 0xB5, 0x2F, 0xFD, 0xE0 /* single segment, 8-byte size */};
  for (int i = 0; i < 8; ++i) lying.push_back(uint8_t(claim >> (8 * i)));
  const uint32_t bh = 1 | (raw << 3);  // last(1) | raw(0 << 1) | size << 3
  lying.push_back(uint8_t(bh));
  lying.push_back(uint8_t(bh >> 8));
  lying.push_back(uint8_t(bh >> 16));
  lying.insert(lying.end(), raw, 'x');
  return lying;
}

TEST(SSTableCorruptTest, CompressedBlocksOverAMebibyteAreRead) {
  // The format allows any block the u32 length field can hold; this one decompresses to 3 MiB.
  const size_t len = size_t{3} << 20;
  auto dict = Dictionary<VoidSSTable>::from_bytes(SharedBytes(table_with_frame(frame_of_one_key(len))));
  ASSERT_TRUE(dict);
  auto s = dict->range().into_stream();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->advance()) << (s->error() ? s->error()->to_string() : "");
  EXPECT_EQ(s->key().size(), len);
  EXPECT_EQ(s->key()[len - 1], 'k');
  EXPECT_FALSE(s->advance());
  EXPECT_FALSE(s->error());
}

TEST(SSTableCorruptTest, FrameClaimingMoreThanItHoldsIsCorruption) {
  // 3 GiB fits the block limit, but 26 bytes of frame cannot expand to it: refused before
  // anything is allocated.
  auto dict = Dictionary<VoidSSTable>::from_bytes(SharedBytes(table_with_frame(frame_claiming(uint64_t{3} << 30))));
  ASSERT_TRUE(dict);
  auto s = dict->range().into_stream();
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->advance());
  ASSERT_TRUE(s->error());
  EXPECT_EQ(s->error()->kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(s->error()->message(), "SSTable corruption: compressed block claims more than its frames hold");
}

TEST(SSTableCorruptTest, FrameClaimingAHugeSizeIsCorruption) {
  // A valid frame of 3,000 bytes.
  const auto frame = frame_of_one_key(2996);
  auto ok = Dictionary<VoidSSTable>::from_bytes(SharedBytes(table_with_frame(frame)));
  ASSERT_TRUE(ok);
  auto s = ok->range().into_stream();
  ASSERT_TRUE(s->advance());
  EXPECT_EQ(s->key().size(), 2996u);

  // A hand-made frame claiming 2^40 bytes, beyond the block limit.
  const auto lying = frame_claiming(uint64_t{1} << 40);
  ASSERT_GT(ZSTD_decompressBound(lying.data(), lying.size()), uint64_t{1} << 39);
  auto dict = Dictionary<VoidSSTable>::from_bytes(SharedBytes(table_with_frame(lying)));
  ASSERT_TRUE(dict);
  auto t = dict->range().into_stream();
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->advance());
  ASSERT_TRUE(t->error());
  EXPECT_EQ(t->error()->kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(t->error()->message(), "SSTable corruption: compressed block claims more than the block limit");

  // A damaged frame is zstd's error, handed to the caller.
  auto broken = frame;
  broken[broken.size() / 2] ^= 0xFF;
  broken.resize(broken.size() - 2);
  auto d2 = Dictionary<VoidSSTable>::from_bytes(SharedBytes(table_with_frame(broken)));
  auto u = d2->range().into_stream();
  EXPECT_FALSE(u->advance());
  EXPECT_TRUE(u->error());
}

// The most memory this process has held so far, in bytes.
uint64_t peak_memory() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return uint64_t(usage.ru_maxrss) * 1024;
}

TEST(SSTableCorruptTest, DamagedFramesFailWithoutReservingWhatTheyClaim) {
  std::mt19937_64 rng(5);
  std::vector<uint8_t> garbage(64 << 10);
  for (uint8_t& byte : garbage) byte = uint8_t(rng());
  const struct {
    std::string name;
    std::vector<uint8_t> frame;
  } cases[] = {
      // 40,000 bytes of frame could expand to 1 GiB, which the header claims; the one block
      // holds far less.
      {"a header claiming 1 GiB", frame_claiming(uint64_t{1} << 30, 40'000)},
      // zstd finds no size bound in it, so the reader falls back on its own room.
      {"no frame at all", garbage},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const uint64_t before = peak_memory();
    auto dict = Dictionary<VoidSSTable>::from_bytes(SharedBytes(table_with_frame(tc.frame)));
    ASSERT_TRUE(dict);
    auto s = dict->range().into_stream();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->advance());
    ASSERT_TRUE(s->error());
    EXPECT_EQ(s->error()->kind(), IoErrorKind::Other) << s->error()->to_string();
    EXPECT_LT(peak_memory() - before, uint64_t{128} << 20);
  }
}

TEST(SSTableCorruptTest, BlockLengthsAreChecked) {
  struct Case {
    std::vector<uint8_t> blocks;
    const char* error;  // nullptr: the stream just ends
  };
  const std::vector<Case> cases = {
      {b({5, 0}), "failed to read block_len"},
      {b({5, 0, 0, 0}), "failed to read block content"},
      {b({5, 0, 0, 0, 0, 0x10}), "failed to read block content"},
      {b({0xFF, 0xFF, 0xFF, 0xFF, 0, 0x10, 'a'}), "failed to read block content"},
      {b({3, 0, 0, 0, 0, 0xF0, 'a'}), "SSTable corruption: key suffix runs past the block"},
      {b({5, 0, 0, 0, 0, 0x01, 0x00, 0x85, 0x01}), "SSTable corruption: key suffix runs past the block"},
      {b({4, 0, 0, 0, 0, 0x10, 'a', 0x25}), "SSTable corruption: key suffix runs past the block"},
      {b({5, 0, 0, 0, 0, 0x10, 'a', 0x15, 'b'}), "SSTable corruption: key prefix longer than the previous key"},
      // A vint cut off by the end of the block reads as what it holds so far.
      {b({4, 0, 0, 0, 0, 0x01, 0x80, 0x80}), nullptr},
  };
  for (const auto& c : cases) {
    DeltaReader<VoidValueReader> r(SharedBytes(c.blocks));
    std::vector<uint8_t> key;
    IoResult<bool> more = true;
    while ((more = r.advance()) && *more) {
      if (auto applied = apply_delta(key, r.common_prefix_len(), r.suffix()); !applied) {
        more = std::unexpected(applied.error());
        break;
      }
    }
    if (c.error) {
      ASSERT_FALSE(more) << c.error;
      EXPECT_EQ(more.error().message(), c.error);
    } else {
      EXPECT_TRUE(more);
    }
  }
  // A range values section claiming more offsets than the block holds.
  DeltaReader<RangeValueReader> r(SharedBytes(b({6, 0, 0, 0, 0, 0xFF, 0x7F, 0, 0x10, 'a'})));
  auto more = r.advance();
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().kind(), IoErrorKind::InvalidData);
}

}  // namespace
}  // namespace sevrik::sstable
