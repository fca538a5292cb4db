// File footers: the bytes written, the checks made when reading, and the accepted formats.
#include "directory/footer.h"

#include <gtest/gtest.h>

#include "directory/managed_directory.h"
#include "directory/ram_directory.h"
#include "test_support.h"

using namespace std::string_literals;

namespace sevrik {
namespace {

using testing::as_bytes;

// Emits the lowest byte first, whatever the byte order of the machine. For 1337 (0x539) the bytes
// are 39 05 00 00, the same four that WrittenBytes expects at the very end of a file.
std::string u32le(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// A footed file made by hand: body, JSON, its length, magic.
std::string footed(std::string_view body, std::string_view json, uint32_t magic = 1337) {
  // The length field counts only the JSON, neither the body nor the eight bytes that follow it. A
  // test can pass another magic to get a file that is well formed in every other way.
  return std::string(body) + std::string(json) + u32le(static_cast<uint32_t>(json.size())) + u32le(magic);
}

std::string version_json(uint32_t format, uint32_t crc = 0) {
  return "{\"version\":{\"major\":0,\"minor\":21,\"patch\":3,\"index_format_version\":" + std::to_string(format) +
         "},\"crc\":" + std::to_string(crc) + "}";
}

// The view carries its own length, so zero bytes inside a footer survive the copy. The slice gets
// its own vector and does not depend on the caller's string.
FileSlice slice_of(std::string_view bytes) {
  return FileSlice::from_bytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Writes through a ManagedDirectory over a RamDirectory and returns the raw file.
std::string write_managed(std::string_view body) {
  // The clone and `ram` share their files, so what the managed directory writes can be read here
  // from below. Reading through `managed` would strip the footer that the callers want to inspect.
  RamDirectory ram;
  auto managed = ManagedDirectory::wrap(ram.box_clone());
  EXPECT_TRUE(managed.has_value());
  testing::write_through(*managed, "f.idx", body);
  return testing::to_string(*ram.atomic_read("f.idx"));
}

// Pins the exact layout on disk: body, JSON without spaces and in this key order, JSON length,
// magic. A change in any of them makes files that differ from those written before.
TEST(Footer, WrittenBytes) {
  const std::string file = write_managed("hello");
  const std::string json = "{\"version\":{\"major\":0,\"minor\":22,\"patch\":0,\"index_format_version\":6},\"crc\":907060870}";
  // The `s` suffix keeps the two zero bytes of the magic. As a plain C string the literal would
  // end after \x05 and the expected file would be two bytes short.
  EXPECT_EQ(file, "hello" + json + u32le(static_cast<uint32_t>(json.size())) + "\x39\x05\x00\x00"s);
  // Everything in the JSON except the CRC digits takes 76 characters, and 907060870 adds nine,
  // giving 85.
  EXPECT_EQ(json.size(), 76u + 9u);

  // No body at all: only the footer, whose CRC is 0.
  const std::string empty = write_managed("");
  // The CRC 0 has one digit, so the JSON is 76 + 1 = 77 characters. The length and the magic add
  // four bytes each, which makes 85 in all.
  EXPECT_EQ(empty.size(), 77u + 8u);
  auto parsed = Footer::extract_footer(slice_of(empty));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->first, Footer::with_crc(0));
  EXPECT_EQ(parsed->second.len(), 0u);
}

// The CRC has to be carried from one flush to the next. A checksum restarted at each flush, or one
// that missed the tail, would give another value than the one expected for all 30000 bytes.
TEST(Footer, CrcCoversBodiesLargerThanTheBuffer) {
  std::string body;
  for (int i = 0; i < 30000; ++i) body.push_back(static_cast<char>('a' + i % 26));
  const std::string file = write_managed(body);
  auto parsed = Footer::extract_footer(slice_of(file));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->second.read_bytes()->as_string_view(), body);
  // The CRC-32 (IEEE) of the whole body, written through several buffer flushes.
  EXPECT_EQ(parsed->first.crc, 236894972u);
}

TEST(Footer, ExtractChecksInOrder) {
  struct Case {
    std::string name;
    std::string bytes;
    IoErrorKind kind;
    std::string message;  // prefix of the error message
  };
  // The rows follow the order of the checks. Three bytes cannot hold the magic, and seven cannot
  // hold magic and length. The bad magic row has a valid length and JSON, so only the magic can
  // fail. The row with 50001 is only eight bytes long, yet it reports the bound and not the
  // missing bytes, so the bound is tested first. With 50000 the bound passes and the size check
  // fails, naming 50000 + 8 = 50008. The last rows get as far as the JSON parser.
  const std::vector<Case> cases = {
      {"three bytes", "abc", IoErrorKind::UnexpectedEof, "File corrupted. The file is smaller than 4 bytes (len=3)"},
      {"seven bytes", "abcdefg", IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"bad magic", footed("body", version_json(6), 1336), IoErrorKind::InvalidData,
       "Footer magic byte mismatch. File corrupted or index was created using old an sevrik version which is not "
       "supported anymore. Please use sevrik 0.15 or above to recreate the index."},
      {"length 50001", u32le(50001) + u32le(1337), IoErrorKind::InvalidData,
       "Footer seems invalid as it suggests a footer len of 50001. File is corrupted, or the index was created with a "
       "different & old version of sevrik."},
      {"length 50000 passes the bound", u32le(50000) + u32le(1337), IoErrorKind::UnexpectedEof,
       "File corrupted. The file is smaller than it's footer bytes (len=50008)."},
      {"empty JSON", u32le(0) + u32le(1337), IoErrorKind::UnexpectedEof, "parse error at line 1, column 1"},
      {"missing crc", footed("", "{\"version\":[0,22,0,6]}"), IoErrorKind::InvalidData, "missing field `crc`"},
      {"repeated key", footed("", "{\"crc\":1,\"crc\":2,\"version\":[0,22,0,6]}"), IoErrorKind::InvalidData,
       "duplicate field `crc`"},
      {"short version array", footed("", "[[0,22,0],1]"), IoErrorKind::InvalidData,
       "invalid length 3, expected struct Version with 4 elements"},
  };
  for (const auto& c : cases) {
    auto r = Footer::extract_footer(slice_of(c.bytes));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
    // Only the start is compared, so the parser may append further text such as a position. A
    // message shorter than the expected prefix still fails, as `substr` then returns all of it.
    EXPECT_EQ(r.error().message().substr(0, c.message.size()), c.message) << c.name;
  }
}

TEST(Footer, LenientForms) {
  // The first form has its keys in another order and an unknown nested key, which is skipped. The
  // other two give the footer as an array, where position decides: version first, then CRC. The
  // version itself may be an array or an object inside that array.
  for (std::string json : {"{\"crc\":5,\"extra\":[1,{\"x\":2}],\"version\":{\"index_format_version\":6,\"patch\":0,"
                           "\"minor\":22,\"major\":0}}",
                           "[[0,22,0,6],5]", "[{\"major\":0,\"minor\":22,\"patch\":0,\"index_format_version\":6},5]"}) {
    auto r = Footer::extract_footer(slice_of(footed("xy", json)));
    ASSERT_TRUE(r.has_value()) << json << ": " << r.error().to_string();
    EXPECT_EQ(r->first, (Footer{Version{0, 22, 0, 6}, 5}));
    EXPECT_EQ(r->second.read_bytes()->as_string_view(), "xy");
  }
}

TEST(Footer, ManagedReadsAcceptFormatsFourToSixWhateverTheCrc) {
  RamDirectory ram;
  auto managed = ManagedDirectory::wrap(ram.box_clone());
  ASSERT_TRUE(managed.has_value());
  // 3 and 7 lie just outside the accepted range, so both of its ends are tested.
  for (uint32_t format : {3u, 4u, 5u, 6u, 7u}) {
    const std::string name = "f" + std::to_string(format);
    // Written straight to `ram`, so the handmade footer is the only one in the file. 12345 is just
    // a number chosen for the test, and the reads below succeed with it: opening a file does not
    // compare the body with its CRC.
    ASSERT_TRUE(ram.atomic_write(name, as_bytes(footed("body", version_json(format, 12345)))).has_value());
    auto r = managed->open_read(name);
    if (format >= 4 && format <= 6) {
      ASSERT_TRUE(r.has_value()) << format;
      EXPECT_EQ(r->read_bytes()->as_string_view(), "body");
    } else {
      ASSERT_FALSE(r.has_value()) << format;
      EXPECT_EQ(r.error().kind(), OpenReadError::Kind::IncompatibleIndex);
      EXPECT_EQ(SevrikError(r.error()).to_string(),
                "Library version: 6, index version: " + std::to_string(format) +
                    ". Change sevrik to a version compatible with index format " + std::to_string(format) +
                    " (e.g. 0.21.x) and rebuild your project.");
      // The wrapped directory returns the whole file, footer included.
      auto raw = ram.open_read(name);
      ASSERT_TRUE(raw.has_value());
      // Four bytes of "body", the JSON, then eight bytes for length and magic.
      EXPECT_EQ(raw->len(), 4 + version_json(format, 12345).size() + 8);
    }
  }
}

TEST(Footer, DamagedFooterThroughTheManagedDirectoryNamesTheFile) {
  RamDirectory ram;
  auto managed = ManagedDirectory::wrap(ram.box_clone());
  ASSERT_TRUE(managed.has_value());
  // Ten bytes are enough for the length and magic fields, so the size checks pass and the zero
  // magic is what fails. The `s` suffix is needed to keep the zeros.
  ASSERT_TRUE(ram.atomic_write("a.term", as_bytes("\0\0\0\0\0\0\0\0\0\0"s)).has_value());
  auto r = managed->open_read("a.term");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), OpenReadError::Kind::IoError);
  // The managed directory reports the name it was asked for, which tells the user which file is
  // damaged.
  EXPECT_EQ(r.error().path(), std::filesystem::path("a.term"));
}

}  // namespace
}  // namespace sevrik
