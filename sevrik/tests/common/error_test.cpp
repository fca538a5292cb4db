/*
 * Pins the exact wording of errors, in both a display form for users and a debug form that shows
 * structure. Specific errors are built by their own factories and converted to the general error,
 * which reports a kind and wraps or forwards the inner text. Further tests follow an
 * incompatibility through that conversion, check operating system errors and the sharing of an I/O
 * error between copies, and cover the byte-size text that memory-limit messages use.
 */
#include "common/error.h"

#include <gtest/gtest.h>

#include "common/byte_count.h"

namespace sevrik {
namespace {

TEST(SevrikErrorTest, DisplayTextOfEveryKind) {
  // The fourth number is the index format version, which is what the mismatch message compares (6
  // against 5). The first two numbers of the older version supply its 0.21.x hint.
  const Version lib{0, 22, 0, 6};
  const Version old{0, 21, 0, 5};
  // The factories return different types, and storing them in a SevrikError member makes the table
  // exercise the implicit conversions along with the text.
  struct Case {
    SevrikError error;
    SevrikError::Kind kind;
    std::string display;
  };
  // Quoting differs by case. Open errors embed the debug form of their cause, so paths appear in
  // escaped double quotes inside single quotes, while field names and plain messages are inserted
  // as they are. An absent lock detail prints None and a present one prints Some("...").
  const std::vector<Case> cases = {
      {AggregationError::bucket_limit_exceeded(10, 11), SevrikError::Kind::AggregationError,
       "Aborting aggregation because bucket limit was exceeded. Limit: 10, Current: 11"},
      {AggregationError::memory_exceeded(1500, 2'500'000'000), SevrikError::Kind::AggregationError,
       "Aborting aggregation because memory limit was exceeded. Limit: 1.50 KB, Current: 2.50 GB"},
      {AggregationError::internal_error("x"), SevrikError::Kind::AggregationError, "InternalError: \"x\""},
      {OpenDirectoryError::does_not_exist("/no/dir"), SevrikError::Kind::OpenDirectoryError,
       "Failed to open the directory: 'DoesNotExist(\"/no/dir\")'"},
      {OpenReadError::file_does_not_exist("a.idx"), SevrikError::Kind::OpenReadError,
       "Failed to open file for read: 'FileDoesNotExist(\"a.idx\")'"},
      {OpenWriteError::file_already_exists("meta.json"), SevrikError::Kind::OpenWriteError,
       "Failed to open file for write: 'FileAlreadyExists(\"meta.json\")'"},
      {SevrikError::index_already_exists(), SevrikError::Kind::IndexAlreadyExists, "Index already exists"},
      {SevrikError::lock_failure(LockError::lock_busy(), std::nullopt), SevrikError::Kind::LockFailure,
       "Failed to acquire Lockfile: LockBusy. None"},
      {SevrikError::lock_failure(LockError::lock_busy(), "held by a writer"), SevrikError::Kind::LockFailure,
       "Failed to acquire Lockfile: LockBusy. Some(\"held by a writer\")"},
      {IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"), SevrikError::Kind::IoError,
       "An IO error occurred: 'failed to fill whole buffer'"},
      {DataCorruption::comment_only("bad checksum"), SevrikError::Kind::DataCorruption,
       "Data corrupted: 'Data corruption: bad checksum.'"},
      {DataCorruption("seg.store", "bad block"), SevrikError::Kind::DataCorruption,
       "Data corrupted: 'Data corruption (in file `\"seg.store\"`): bad block.'"},
      {SevrikError::poisoned(), SevrikError::Kind::Poisoned, "A thread holding the locked panicked and poisoned the lock"},
      {SevrikError::field_not_found("title"), SevrikError::Kind::FieldNotFound, "The field does not exist: 'title'"},
      {SevrikError::invalid_argument("x"), SevrikError::Kind::InvalidArgument, "An invalid argument was passed: 'x'"},
      {SevrikError::error_in_thread("x"), SevrikError::Kind::ErrorInThread, "An error occurred in a thread: 'x'"},
      {SevrikError::index_builder_missing_argument("schema"), SevrikError::Kind::IndexBuilderMissingArgument,
       "Missing required index builder argument when open/create index: 'schema'"},
      {SevrikError::schema_error("x"), SevrikError::Kind::SchemaError, "Schema error: 'x'"},
      {SevrikError::system_error("x"), SevrikError::Kind::SystemError, "System error.'x'"},
      {Incompatibility::index_format_mismatch(lib, old), SevrikError::Kind::IncompatibleIndex,
       "Library version: 6, index version: 5. Change sevrik to a version compatible with index format 5 "
       "(e.g. 0.21.x) and rebuild your project."},
      {Incompatibility::compression_mismatch("lz4", "zstd"), SevrikError::Kind::IncompatibleIndex,
       "Library was compiled with \"lz4\" compression, index was compressed with \"zstd\". Change the feature "
       "flag to \"zstd\" and rebuild the library"},
      {SevrikError::internal_error("x"), SevrikError::Kind::InternalError, "Internal error: 'x'"},
      {DeserializeError::type_mismatch(ValueType::U64, ValueType::String), SevrikError::Kind::DeserializeError,
       "Deserialize error: Type Mismatch: Expected U64 but found String"},
  };
  for (const auto& c : cases) {
    // The expected text is streamed to identify the row, since a kind mismatch by itself would not
    // show which entry failed.
    EXPECT_EQ(c.error.kind(), c.kind) << c.display;
    EXPECT_EQ(c.error.to_string(), c.display);
  }
}

TEST(SevrikErrorTest, DebugForms) {
  // A quote inside the path must come out escaped, or the debug text would appear to end early.
  EXPECT_EQ(SevrikError(OpenReadError::file_does_not_exist("a\"b")).debug(),
            "OpenReadError(FileDoesNotExist(\"a\\\"b\"))");
  // Errors without a payload print their bare name; the others put the payload in parentheses, and
  // an absent lock detail still takes its place as None.
  EXPECT_EQ(SevrikError::lock_failure(LockError::lock_busy(), std::nullopt).debug(), "LockFailure(LockBusy, None)");
  EXPECT_EQ(SevrikError::index_already_exists().debug(), "IndexAlreadyExists");
  EXPECT_EQ(SevrikError::poisoned().debug(), "Poisoned");
  EXPECT_EQ(SevrikError::field_not_found("f").debug(), "FieldNotFound(\"f\")");
  // Unlike the other text payloads here, the corruption message appears without quotes, in the
  // same wording as its display form.
  EXPECT_EQ(SevrikError(DataCorruption::comment_only("c")).debug(), "DataCorruption(Data corruption: c.)");
  EXPECT_EQ(SevrikError(IoError(IoErrorKind::InvalidData, "m")).debug(),
            "IoError(Custom { kind: InvalidData, error: \"m\" })");
  // An error made from an errno prints as Os with code, kind and message, whereas one made from a
  // kind and a message prints as Custom. Calling debug() on the specific error, before conversion,
  // leaves out the outer OpenReadError(...) wrapper.
  EXPECT_EQ(OpenReadError::io_error(IoError::from_errno(2), "x.pos").debug(),
            "IoError { io_error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }, "
            "filepath: \"x.pos\" }");
  EXPECT_EQ(OpenDirectoryError::io_error(IoError(IoErrorKind::Other, "e"), "/d").debug(),
            "IoError { io_error: Custom { kind: Other, error: \"e\" }, directory_path: \"/d\" }");
}

TEST(SevrikErrorTest, OpenReadIncompatibleBecomesIncompatibleIndex) {
  const auto inc = Incompatibility::index_format_mismatch({0, 22, 0, 6}, {0, 21, 0, 5});
  // This one case does not keep the OpenReadError kind: the conversion lifts the incompatibility
  // out and makes it the top-level error. Its text therefore equals the incompatibility's own,
  // with no "Failed to open file" prefix around it.
  SevrikError e = OpenReadError::incompatible_index(inc);
  EXPECT_EQ(e.kind(), SevrikError::Kind::IncompatibleIndex);
  ASSERT_NE(e.incompatibility(), nullptr);
  EXPECT_EQ(e.to_string(), inc.to_string());
}

TEST(SevrikErrorTest, DirectoryErrorDisplay) {
  EXPECT_EQ(OpenDirectoryError::does_not_exist("/a b").to_string(), "Directory does not exist: '/a b'.");
  EXPECT_EQ(OpenDirectoryError::not_a_directory("/f").to_string(), "Path exists but is not a directory: '/f'.");
  // The I/O variant prints its path in debug form, with double quotes inside the single ones,
  // while the two variants above insert the path bare.
  EXPECT_EQ(OpenDirectoryError::io_error(IoError(IoErrorKind::Other, "e"), "/d").to_string(),
            "IoError 'Custom { kind: Other, error: \"e\" }' while create directory in: '\"/d\"'.");
}

TEST(SevrikErrorTest, OsErrorDisplay) {
  // Errno 2 is ENOENT. The error keeps the raw code besides the mapped kind, and the display text
  // appends that code after the system message.
  const IoError e = IoError::from_errno(2);
  EXPECT_EQ(e.kind(), IoErrorKind::NotFound);
  EXPECT_EQ(e.raw_os_error(), 2);
  EXPECT_EQ(e.to_string(), "No such file or directory (os error 2)");
}

TEST(SevrikErrorTest, CopiesShareTheIoError) {
  SevrikError a = IoError(IoErrorKind::InvalidData, "x");
  SevrikError b = a;
  // Compares addresses, not text. A deep copy would hold an equal message at a different address,
  // so matching pointers show that both errors refer to one stored I/O error. It also requires
  // message() to expose the stored text instead of building a new string.
  EXPECT_EQ(a.io_error()->message().data(), b.io_error()->message().data());
}

TEST(ByteCountTest, Display) {
  // Units step by 1000, and counts below 1000 print as whole bytes without decimals. The unit is
  // picked before rounding, so 999'999 stays in KB: 999.999 rounds to 1000.00 KB rather than
  // moving up to 1.00 MB.
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0 B"},          {999, "999 B"},          {1000, "1.00 KB"},     {1500, "1.50 KB"},
      {999'999, "1000.00 KB"}, {2'500'000'000, "2.50 GB"}, {1'000'000'000'000'000ULL, "1.00 PB"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(ByteCount{n}.to_string(), text);
}

}  // namespace
}  // namespace sevrik
