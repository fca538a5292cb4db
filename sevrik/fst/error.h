// The transducer's error kinds and their texts.
//
// raw::Error is what the format itself reports (opening bytes that are not a transducer,
// keys inserted out of order); Error adds the I/O failures of a builder's sink.
//
// Display texts ("{}" is the inserted value):
//   VersionMismatch  "Error opening FST: expected API version {}, got API version {}." and a
//                    four-line explanation after a line break
//   NotAnFst         "Error opening FST: An unknown error occurred. This usually means you're
//                    trying\nto read data that isn't actually an encoded FST."
//   DuplicateKey     "Error inserting duplicate key: {}."
//   OutOfOrder       "Error inserting out-of-order key: {}. (Previous key was {}.) Keys must
//                    be\ninserted in lexicographic order."
//   TypeMismatch     "Error opening FST: expected type {}, got type {}."
//   FromUtf8         "invalid utf-8 sequence of {} bytes from index {}" or
//                    "incomplete utf-8 byte sequence from index {}"
// Keys are shown with format_bytes. A raw error's debug form is its display text; the
// debug form of Error is `Fst(<raw debug>)` or `Io(<I/O error debug>)`.
//
// Thread safety: immutable values.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/io_error.h"

namespace sevrik::fst {

// The text error messages show for a key: the key itself when it is valid UTF-8, else its
// byte values in decimal ("[255, 0]").
std::string format_bytes(std::span<const uint8_t> bytes);

namespace raw {

class Error {
 public:
  enum class Kind : uint8_t { VersionMismatch, NotAnFst, DuplicateKey, OutOfOrder, TypeMismatch, FromUtf8 };

  static Error version_mismatch(uint64_t expected, uint64_t got);
  static Error not_an_fst();
  static Error duplicate_key(std::span<const uint8_t> key);
  static Error out_of_order(std::span<const uint8_t> previous, std::span<const uint8_t> got);
  static Error type_mismatch(uint64_t expected, uint64_t got);
  // A UTF-8 decoding failure of `bytes`: valid up to `valid_up_to`; `error_len` is the length
  // of the invalid sequence, none when the bytes end inside a sequence.
  static Error from_utf8(std::vector<uint8_t> bytes, size_t valid_up_to, std::optional<size_t> error_len);

  Kind kind() const { return kind_; }
  // VersionMismatch / TypeMismatch: the expected and the found value.
  uint64_t expected() const { return expected_; }
  uint64_t got() const { return got_; }
  // DuplicateKey: the key; OutOfOrder: the new key. previous(): OutOfOrder's previous key.
  const std::vector<uint8_t>& key() const { return key_; }
  const std::vector<uint8_t>& previous() const { return previous_; }

  std::string to_string() const;
  std::string debug() const { return to_string(); }

 private:
  explicit Error(Kind kind) : kind_(kind) {}
  Kind kind_;
  uint64_t expected_ = 0;
  uint64_t got_ = 0;
  std::vector<uint8_t> key_;
  std::vector<uint8_t> previous_;
  std::optional<size_t> error_len_;
};

}  // namespace raw

class Error {
 public:
  Error(raw::Error e) : v_(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  Error(IoError e) : v_(std::move(e)) {}     // NOLINT(google-explicit-constructor)

  // The wrapped format error, or nullptr for an I/O error.
  const raw::Error* fst() const { return std::get_if<raw::Error>(&v_); }
  // The wrapped I/O error, or nullptr for a format error.
  const IoError* io() const { return std::get_if<IoError>(&v_); }

  std::string to_string() const;
  std::string debug() const;

 private:
  std::variant<raw::Error, IoError> v_;
};

template <typename T>
using FstResult = std::expected<T, Error>;

}  // namespace sevrik::fst
