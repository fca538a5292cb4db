// SevrikError: the one error type of every fallible engine operation, and Result<T>.
//
// The alternatives and their display texts ("{}" is the inserted value):
//    0 AggregationError             the aggregation error's own text
//    1 OpenDirectoryError           "Failed to open the directory: '{}'"        (payload debug form)
//    2 OpenReadError                "Failed to open file for read: '{}'"        (payload debug form)
//    3 OpenWriteError               "Failed to open file for write: '{}'"       (payload debug form)
//    4 IndexAlreadyExists           "Index already exists"
//    5 LockFailure                  "Failed to acquire Lockfile: {}. {}"        (LockError debug, optional text debug)
//    6 IoError                      "An IO error occurred: '{}'"                (I/O error display)
//    7 DataCorruption               "Data corrupted: '{}'"
//    8 Poisoned                     "A thread holding the locked panicked and poisoned the lock"
//    9 FieldNotFound                "The field does not exist: '{}'"
//   10 InvalidArgument              "An invalid argument was passed: '{}'"
//   11 ErrorInThread                "An error occurred in a thread: '{}'"
//   12 IndexBuilderMissingArgument  "Missing required index builder argument when open/create index: '{}'"
//   13 SchemaError                  "Schema error: '{}'"
//   14 SystemError                  "System error.'{}'"
//   15 IncompatibleIndex            the Incompatibility text alone
//   16 InternalError                "Internal error: '{}'"
//   17 DeserializeError             "Deserialize error: {}"
//
// Debug form: the alternative's name with the payloads' debug forms in parentheses
// (`OpenReadError(FileDoesNotExist("a.idx"))`, `LockFailure(LockBusy, None)`), bare names
// for unit alternatives.
//
// Values are cheap to copy (I/O errors are shared). Thread safety: immutable values.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/deserialize_error.h"
#include "common/directory_error.h"
#include "common/io_error.h"
#include "common/version.h"

namespace sevrik {

// A file (or data without a file) found corrupt. Text:
//   "Data corruption: <comment>."  or  "Data corruption (in file `\"<path>\"`): <comment>."
class DataCorruption {
 public:
  DataCorruption(std::filesystem::path filepath, std::string comment)
      : filepath_(std::move(filepath)), comment_(std::move(comment)) {}
  static DataCorruption comment_only(std::string_view comment);

  const std::optional<std::filesystem::path>& filepath() const { return filepath_; }
  const std::string& comment() const { return comment_; }
  // The text above; also the debug form.
  std::string to_string() const;

 private:
  DataCorruption() = default;
  std::optional<std::filesystem::path> filepath_;
  std::string comment_;
};

// Aggregation errors. The aggregation feature is not part of this engine, but the error
// kind is: it keeps the tag order of SevrikError.
class AggregationError {
 public:
  enum class Kind : uint8_t { InternalError, InvalidRequest, DateHistogramParseError, MemoryExceeded, BucketLimitExceeded };

  static AggregationError internal_error(std::string text);
  static AggregationError invalid_request(std::string text);
  // `debug_form` is the parse error's debug form.
  static AggregationError date_histogram_parse_error(std::string debug_form);
  static AggregationError memory_exceeded(uint64_t limit, uint64_t current);
  static AggregationError bucket_limit_exceeded(uint32_t limit, uint32_t current);

  Kind kind() const { return kind_; }
  std::string to_string() const;
  std::string debug() const;

 private:
  Kind kind_ = Kind::InternalError;
  std::string text_;
  uint64_t limit_ = 0;
  uint64_t current_ = 0;
};

class SevrikError {
 public:
  enum class Kind : uint8_t {
    AggregationError,
    OpenDirectoryError,
    OpenReadError,
    OpenWriteError,
    IndexAlreadyExists,
    LockFailure,
    IoError,
    DataCorruption,
    Poisoned,
    FieldNotFound,
    InvalidArgument,
    ErrorInThread,
    IndexBuilderMissingArgument,
    SchemaError,
    SystemError,
    IncompatibleIndex,
    InternalError,
    DeserializeError,
  };

  // Conversions: each wraps its payload in the alternative of the same name, except that an
  // OpenReadError of the IncompatibleIndex kind becomes IncompatibleIndex.
  SevrikError(AggregationError e);    // NOLINT(google-explicit-constructor)
  SevrikError(OpenDirectoryError e);  // NOLINT
  SevrikError(OpenReadError e);       // NOLINT
  SevrikError(OpenWriteError e);      // NOLINT
  SevrikError(IoError e);             // NOLINT
  SevrikError(DataCorruption e);      // NOLINT
  SevrikError(Incompatibility e);     // NOLINT
  SevrikError(DeserializeError e);    // NOLINT

  static SevrikError index_already_exists();
  static SevrikError lock_failure(LockError error, std::optional<std::string> explanation);
  static SevrikError poisoned();
  static SevrikError field_not_found(std::string field_name);
  static SevrikError invalid_argument(std::string text);
  static SevrikError error_in_thread(std::string text);
  static SevrikError index_builder_missing_argument(std::string argument);
  static SevrikError schema_error(std::string text);
  static SevrikError system_error(std::string text);
  static SevrikError internal_error(std::string text);
  // A corruption without a file: DataCorruption::comment_only(comment).
  static SevrikError data_corruption(std::string_view comment);

  Kind kind() const { return static_cast<Kind>(v_.index()); }

  // Payload access; each returns nullptr when the error is of another kind.
  const AggregationError* aggregation_error() const { return get_if<0>(); }
  const OpenDirectoryError* open_directory_error() const { return get_if<1>(); }
  const OpenReadError* open_read_error() const { return get_if<2>(); }
  const OpenWriteError* open_write_error() const { return get_if<3>(); }
  const LockError* lock_error() const;
  const IoError* io_error() const { return get_if<6>(); }
  const DataCorruption* data_corruption() const { return get_if<7>(); }
  const Incompatibility* incompatibility() const { return get_if<15>(); }
  const DeserializeError* deserialize_error() const { return get_if<17>(); }
  // The text payload of FieldNotFound, InvalidArgument, ErrorInThread,
  // IndexBuilderMissingArgument, SchemaError, SystemError and InternalError, or the
  // explanation of LockFailure; empty for other kinds.
  std::string_view text() const;

  std::string to_string() const;  // display text
  std::string debug() const;      // structural form

 private:
  struct LockFailurePayload {
    LockError error;
    std::optional<std::string> explanation;
  };
  using Variant = std::variant<AggregationError, OpenDirectoryError, OpenReadError, OpenWriteError, std::monostate,
                               LockFailurePayload, IoError, DataCorruption, std::monostate, std::string, std::string,
                               std::string, std::string, std::string, std::string, Incompatibility, std::string,
                               DeserializeError>;

  template <std::size_t I, typename... Args>
  static SevrikError make(Args&&... args) {
    return SevrikError(Variant(std::in_place_index<I>, std::forward<Args>(args)...));
  }
  explicit SevrikError(Variant v) : v_(std::move(v)) {}
  template <std::size_t I>
  const std::variant_alternative_t<I, Variant>* get_if() const {
    return std::get_if<I>(&v_);
  }

  Variant v_;
};

template <typename T>
using Result = std::expected<T, SevrikError>;

// Shorthand for `std::unexpected(SevrikError(...))` in return statements.
inline std::unexpected<SevrikError> fail(SevrikError error) { return std::unexpected(std::move(error)); }

}  // namespace sevrik
