/*
 * Checks a view type over shared bytes and the byte holder beneath it. The fixture stores value i
 * at offset i, and a helper turns what a view reads into digits, so an expected string shows which
 * positions the view covers. Offsets count from the start of the view and not of the buffer, and a
 * range that does not fit comes back as an error value whose text is compared. The last two tests
 * use the byte holder directly, where fixed-width reads consume from the front.
 */
#include "common/file_slice.h"

#include <gtest/gtest.h>

namespace sevrik {
namespace {

FileSlice ten_bytes() { return FileSlice::from_bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}); }

// Adding '0' gives a digit just for values 0 to 9, which is what ten_bytes holds: byte 7 becomes
// "7".
std::string content(const FileSlice& s) {
  auto bytes = s.read_bytes();
  EXPECT_TRUE(bytes.has_value());
  std::string out;
  for (uint8_t b : bytes->as_span()) out.push_back(static_cast<char>('0' + b));
  return out;
}

TEST(FileSliceTest, SliceTable) {
  // The view covers 2..10 of the buffer, so its length is 8 and slice_from(3) below begins at byte
  // 5.
  const FileSlice base = *ten_bytes().slice_from(2);  // "23456789"
  struct Case {
    const char* name;
    IoResult<FileSlice> got;
    const char* expect;  // content, or the error text
  };
  // An offset equal to the length (8) is valid and may give an empty view; 9 is refused. For
  // UINT64_MAX the expected text is the one for an end below the start: 2 + UINT64_MAX wraps round
  // to 1, which a check against the upper bound alone would let through.
  const Case cases[] = {
      {"slice_from 3", base.slice_from(3), "56789"},
      {"slice_from len", base.slice_from(8), ""},
      {"slice_from len+1", base.slice_from(9), "assertion failed: start <= orig_range.end"},
      {"slice_to 3", base.slice_to(3), "234"},
      {"slice_to len", base.slice_to(8), "23456789"},
      {"slice_to len+1", base.slice_to(9), "assertion failed: end <= orig_range.end"},
      {"slice_to overflow", base.slice_to(UINT64_MAX), "assertion failed: end >= start"},
      {"slice_from_end 2", base.slice_from_end(2), "89"},
      {"slice_from_end len", base.slice_from_end(8), "23456789"},
      {"slice_from_end len+1", base.slice_from_end(9), "assertion failed: end >= start"},
      {"slice 1..4", base.slice(1, 4), "345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The outcome picks what `expect` is compared with, so a slice that wrongly succeeds fails the
    // test too: its digits do not match the error text.
    if (c.got.has_value()) {
      EXPECT_EQ(content(*c.got), c.expect);
    } else {
      EXPECT_EQ(c.got.error().message(), c.expect);
      EXPECT_EQ(c.got.error().kind(), IoErrorKind::InvalidInput);
    }
  }
}

TEST(FileSliceTest, Split) {
  const FileSlice s = ten_bytes();
  auto zero = s.split(0);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->first.len(), 0u);
  EXPECT_EQ(content(zero->second), "0123456789");

  auto mid = s.split(4);
  ASSERT_TRUE(mid);
  EXPECT_EQ(content(mid->first), "0123");
  EXPECT_EQ(content(mid->second), "456789");

  // Counted from the end, 10 puts the cut at 10 - 10 = 0, and 3 below puts it at 7.
  auto whole_right = s.split_from_end(10);
  ASSERT_TRUE(whole_right);
  EXPECT_EQ(whole_right->first.len(), 0u);
  EXPECT_EQ(content(whole_right->second), "0123456789");
  EXPECT_EQ(whole_right->second.start(), 0u);

  auto right = s.split_from_end(3);
  ASSERT_TRUE(right);
  EXPECT_EQ(content(right->first), "0123456");
  EXPECT_EQ(content(right->second), "789");

  // 10 is the last valid cut for ten bytes, from either side.
  EXPECT_FALSE(s.split(11));
  EXPECT_EQ(s.split(11).error().message(), "assertion failed: end <= orig_range.end");
  EXPECT_FALSE(s.split(UINT64_MAX));
  EXPECT_FALSE(s.split_from_end(11));
}

TEST(FileSliceTest, ReadBytesSlice) {
  const FileSlice s = *ten_bytes().slice(2, 7);  // "23456"
  // The end is exclusive and may equal the length 5: view range 1..5 is bytes 3 to 6 of the
  // buffer, four in number.
  auto ok = s.read_bytes_slice(1, 5);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 4u);
  EXPECT_EQ((*ok)[0], 3);
  auto bad = s.read_bytes_slice(1, 6);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "end of requested range exceeds the fileslice length (6 > 5)");
  // Both ends lie within the view, but the range is reversed.
  EXPECT_FALSE(s.read_bytes_slice(4, 3));

  auto fut = s.read_bytes_slice_async(0, 5).get();
  ASSERT_TRUE(fut);
  EXPECT_EQ(fut->size(), 5u);
  // The async form words this failure differently from the synchronous one, so both texts are
  // pinned.
  auto bad_fut = s.read_bytes_slice_async(0, 6).get();
  ASSERT_FALSE(bad_fut);
  EXPECT_EQ(bad_fut.error().message(), "`to` exceeds the fileslice length");
}

TEST(FileSliceTest, ViewsShareTheBytes) {
  const FileSlice s = ten_bytes();
  auto whole = s.read_bytes();
  auto part = s.slice_from(3)->read_bytes();
  ASSERT_TRUE(whole && part);
  // Equal addresses prove that no copy was made: a copied part would have storage of its own.
  EXPECT_EQ(part->data(), whole->data() + 3);
}

TEST(FileSliceTest, EmptyAndDebug) {
  const FileSlice e = FileSlice::empty();
  EXPECT_TRUE(e.is_empty());
  EXPECT_EQ(e.read_bytes()->size(), 0u);
  // The length printed is that of the whole buffer, 10, while the range is the view's.
  EXPECT_EQ(ten_bytes().slice(2, 5)->debug(), "FileSlice(SharedBytes { len: 10 }, 2..5)");
}

TEST(SharedBytesTest, ReadBytesChecksRange) {
  const SharedBytes b(std::vector<uint8_t>{1, 2, 3});
  EXPECT_TRUE(b.read_bytes(0, 3));
  EXPECT_TRUE(b.read_bytes(3, 3));
  EXPECT_FALSE(b.read_bytes(0, 4));
  EXPECT_FALSE(b.read_bytes(2, 1));
  EXPECT_EQ(b.slice(1, 3).size(), 2u);
  // A slice reaching past the end is empty; it is not cut down to the one byte left. read_bytes
  // above reports such a range as an error instead.
  EXPECT_EQ(b.slice(2, 9).size(), 0u);
}

TEST(SharedBytesTest, AdvanceSplitOffLastAndFixedWidthReads) {
  // Fifteen bytes are 1 + 2 + 4 + 8, so one read of each width uses them up exactly.
  SharedBytes b(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  const auto [front, last] = b.split_off_last(4);
  EXPECT_EQ(front.to_vector(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(last.to_vector(), (std::vector<uint8_t>{12, 13, 14, 15}));
  // Asking for more than there is puts everything in the second part. Splitting leaves `b` itself
  // unmoved, as the reads below start at its first byte.
  EXPECT_EQ(b.split_off_last(99).second.size(), 15u);

  EXPECT_EQ(*b.read_u8(), 1u);
  // The low byte comes first: bytes 2, 3 read as 0x0302.
  EXPECT_EQ(*b.read_u16(), 0x0302u);
  EXPECT_EQ(*b.read_u32(), 0x07060504u);
  EXPECT_EQ(*b.read_u64(), 0x0F0E0D0C0B0A0908u);
  EXPECT_EQ(b.size(), 0u);
  auto eof = b.read_u16();
  ASSERT_FALSE(eof);
  EXPECT_EQ(eof.error().message(), "failed to fill whole buffer");

  SharedBytes c(std::vector<uint8_t>{1, 2, 3});
  c.advance(1);
  EXPECT_EQ(c.to_vector(), (std::vector<uint8_t>{2, 3}));
  auto short_read = c.read_u32();  // nothing is consumed by a failed read
  EXPECT_FALSE(short_read);
  EXPECT_EQ(c.size(), 2u);
  // Advancing past the end stops at the end.
  c.advance(9);
  EXPECT_EQ(c.size(), 0u);
}

}  // namespace
}  // namespace sevrik
