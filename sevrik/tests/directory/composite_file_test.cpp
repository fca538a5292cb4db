// Composite files: the table layout, lookups, and damaged tables.
#include "directory/composite_file.h"

#include <gtest/gtest.h>

#include "directory/footer.h"
#include "directory/managed_directory.h"
#include "directory/ram_directory.h"
#include "test_support.h"

namespace sevrik {
namespace {

using namespace std::string_literals;

// Writes the sections one after the other and returns the raw file, table included. The checks are
// EXPECT because ASSERT returns without a value, which does not compile in a function that returns
// a string.
std::string write_composite(const std::vector<std::tuple<uint32_t, uint64_t, std::string>>& sections) {
  RamDirectory ram;
  auto w = ram.open_write("c");
  EXPECT_TRUE(w.has_value());
  CompositeWrite composite(std::move(*w));
  for (const auto& [field, idx, bytes] : sections) {
    auto section = composite.section_writer(field, idx);
    EXPECT_TRUE(section.has_value());
    EXPECT_TRUE((*section)->write_all(bytes).has_value());
  }
  EXPECT_TRUE(composite.close().has_value());
  return testing::to_string(*ram.atomic_read("c"));
}

// The bytes go into a vector of their own, so the slice does not depend on the lifetime of the
// string passed in.
FileSlice slice_of(std::string_view bytes) {
  return FileSlice::from_bytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TEST(CompositeFile, EmptyFileIsCountZeroAndTableLengthOne) {
  const std::string bytes = write_composite({});
  // 0x80 is a count of zero as a VInt, whose last byte carries the high bit; 01 00 00 00 is the
  // table length, little-endian. The s suffix keeps the zero bytes, where a plain C string would
  // end at the first.
  EXPECT_EQ(bytes, "\x80\x01\x00\x00\x00"s);
  auto file = CompositeFile::open(slice_of(bytes));
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->addresses().empty());
  EXPECT_FALSE(file->open_read(0).has_value());
}

TEST(CompositeFile, SectionsOfOneFieldWithTwoIndexes) {
  const std::string bytes = write_composite({{3, 0, "ab"}, {3, 1, "c"}, {7, 0, ""}});
  // After the data "abc" comes the count, 0x83 for 3. An entry is the distance from the previous
  // section's start (VInt), the field (four bytes, little-endian) and the index (VInt). The
  // distances 0, 2 and 1 give starts 0, 2 and 3. The table takes 1 + 3 * 6 = 19 bytes, hence the
  // closing length 0x13.
  EXPECT_EQ(bytes, "ab" "c" "\x83" "\x80\x03\x00\x00\x00\x80" "\x82\x03\x00\x00\x00\x81" "\x81\x07\x00\x00\x00\x80"
                   "\x13\x00\x00\x00"s);
  auto file = CompositeFile::open(slice_of(bytes));
  ASSERT_TRUE(file.has_value());
  // The table stores no section lengths: a section ends where the next one starts, and the last
  // ends at the table. Here that gives 0 to 2, 2 to 3, and an empty 3 to 3.
  EXPECT_EQ(file->open_read_with_idx(3, 0)->read_bytes()->as_string_view(), "ab");
  EXPECT_EQ(file->open_read_with_idx(3, 1)->read_bytes()->as_string_view(), "c");
  // An empty section is found and has length 0, unlike an absent address, which gives no value.
  // The call without an index finds the entry with index 0.
  EXPECT_EQ(file->open_read(7)->len(), 0u);
  EXPECT_FALSE(file->open_read_with_idx(3, 2).has_value());
  EXPECT_FALSE(file->open_read(4).has_value());
}

TEST(CompositeFile, AnAddressOpensOnce) {
  RamDirectory ram;
  CompositeWrite composite(std::move(*ram.open_write("c")));
  // Asking for the writer already claims the address, though nothing is written to it. Leaving out
  // the index means index 0, so the explicit (1, 0) below collides with it.
  ASSERT_TRUE(composite.section_writer(1).has_value());
  auto again = composite.section_writer(1, 0);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "assertion failed: !self.offsets.iter().any(|el| el.0 == file_addr)");
  // The refused request leaves the composite usable, and the same field under another index is a
  // different address.
  EXPECT_TRUE(composite.section_writer(1, 1).has_value());
}

TEST(CompositeFile, RoundTripThroughTheManagedDirectory) {
  RamDirectory ram;
  auto managed = ManagedDirectory::wrap(ram.box_clone());
  ASSERT_TRUE(managed.has_value());
  {
    CompositeWrite composite(std::move(*managed->open_write("s.pos")));
    // With 10000 bytes here, the distance to the second section no longer fits in the seven bits
    // of a single VInt byte.
    ASSERT_TRUE((*composite.section_writer(0))->write_all(std::string(10000, 'p')).has_value());
    ASSERT_TRUE((*composite.section_writer(2))->write_all("second").has_value());
    ASSERT_TRUE(composite.close().has_value());
  }
  auto slice = managed->open_read("s.pos");
  ASSERT_TRUE(slice.has_value());
  // The table length is looked for at the very end of the slice, so this works because the managed
  // directory's open_read leaves out the footer that follows the composite data.
  auto file = CompositeFile::open(*slice);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->open_read(0)->len(), 10000u);
  EXPECT_EQ(file->open_read(2)->read_bytes()->as_string_view(), "second");
}

TEST(CompositeFile, DamagedTablesAreRefused) {
  struct Case {
    std::string name;
    std::string bytes;
    IoErrorKind kind;
    std::string message;
  };
  // The inputs fail at successive stages of parsing: the four-byte length, the room for the table,
  // the count, an entry, and the section bounds. In "section beyond the data" the entry starts at
  // 3 while the data "ab" ends at 2. In "huge count" the VInt is complete and runs into the
  // millions, but the table ends right after it, so reading the first entry fails.
  const std::vector<Case> cases = {
      {"shorter than the length", "\x01\x00\x00"s, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"table longer than the file", "ab\x05\x00\x00\x00"s, IoErrorKind::InvalidData, "Composite file is corrupted"},
      {"count without end byte", "\x01\x01\x00\x00\x00"s, IoErrorKind::InvalidData,
       "Reach end of buffer while reading VInt"},
      {"truncated field id", "\x81\x80\x03\x00\x04\x00\x00\x00"s, IoErrorKind::UnexpectedEof,
       "failed to fill whole buffer"},
      {"section beyond the data", "ab\x81\x83\x00\x00\x00\x00\x80\x07\x00\x00\x00"s, IoErrorKind::InvalidData,
       "Composite file is corrupted"},
      {"huge count", "\x7F\x7F\x7F\x81\x04\x00\x00\x00"s, IoErrorKind::InvalidData,
       "Reach end of buffer while reading VInt"},
  };
  for (const auto& c : cases) {
    auto r = CompositeFile::open(slice_of(c.bytes));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
    // Compared as a prefix, so a message may go on with further detail after the expected text.
    EXPECT_EQ(r.error().message().substr(0, c.message.size()), c.message) << c.name;
  }
}

// Every truncation and every single-bit flip of a footed composite file is either read or
// refused with an error; nothing is read outside the file (checked under AddressSanitizer).
TEST(CompositeFile, DamagedFilesNeverReadOutsideTheirBytes) {
  RamDirectory ram;
  auto managed = ManagedDirectory::wrap(ram.box_clone());
  ASSERT_TRUE(managed.has_value());
  {
    CompositeWrite composite(std::move(*managed->open_write("x.idx")));
    ASSERT_TRUE((*composite.section_writer(0))->write_all("first section").has_value());
    ASSERT_TRUE((*composite.section_writer(1, 3))->write_all("second").has_value());
    // Field 70000 fills three of its four bytes with non-zero values, and index 200 needs a
    // two-byte VInt, so truncations and flips also land inside multi-byte numbers.
    ASSERT_TRUE((*composite.section_writer(70000, 200))->write_all("third").has_value());
    ASSERT_TRUE(composite.close().has_value());
  }
  // Read from the RAM directory beneath the managed one, so the footer is still part of the bytes.
  const std::string good = testing::to_string(*ram.atomic_read("x.idx"));
  auto read_all = [](const std::string& bytes) {
    // A fresh heap copy of exactly these bytes, so that any overrun is caught.
    auto file = FileSlice::from_bytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    auto footed = Footer::extract_footer(file);
    // Refusal is a valid outcome here and at the next step. Once open succeeds, though, the
    // sections it lists must be readable, so bad bounds have to be caught in open and not later.
    if (!footed) return;
    auto composite = CompositeFile::open(footed->second);
    if (!composite) return;
    for (const auto& addr : composite->addresses()) {
      auto section = composite->open_read_with_idx(addr.field, addr.idx);
      ASSERT_TRUE(section.has_value());
      auto bytes_read = section->read_bytes();
      ASSERT_TRUE(bytes_read.has_value());
      ASSERT_LE(bytes_read->size(), bytes.size());
    }
  };
  // The upper bound is included, so the undamaged file goes through the same path as the truncated
  // ones.
  for (size_t len = 0; len <= good.size(); ++len) read_all(good.substr(0, len));
  for (size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = good;
      flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
      read_all(flipped);
    }
  }
}

}  // namespace
}  // namespace sevrik
