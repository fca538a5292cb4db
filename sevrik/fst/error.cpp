/*
 * Builds the format errors and renders both error layers as text. Each factory fills only the
 * fields its kind uses and leaves the others at their defaults. The raw to_string then picks the
 * fields to read by kind, so a factory and its switch case must agree on what each field holds.
 * The outer Error forwards to whichever alternative its variant holds.
 */
#include "fst/error.h"

#include <string_view>

#include "common/utf8.h"

namespace sevrik::fst {

std::string format_bytes(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (is_valid_utf8(text)) return std::string(text);
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    // std::to_string takes the byte as an integer, so 0x0A is shown as 10 and not as a raw line
    // break.
    out += std::to_string(bytes[i]);
  }
  out += "]";
  return out;
}

namespace raw {

Error Error::version_mismatch(uint64_t expected, uint64_t got) {
  Error e(Kind::VersionMismatch);
  e.expected_ = expected;
  e.got_ = got;
  return e;
}

Error Error::not_an_fst() { return Error(Kind::NotAnFst); }

Error Error::duplicate_key(std::span<const uint8_t> key) {
  Error e(Kind::DuplicateKey);
  // Copies the bytes, so the error does not depend on the caller's key buffer staying alive.
  e.key_.assign(key.begin(), key.end());
  return e;
}

Error Error::out_of_order(std::span<const uint8_t> previous, std::span<const uint8_t> got) {
  Error e(Kind::OutOfOrder);
  e.previous_.assign(previous.begin(), previous.end());
  e.key_.assign(got.begin(), got.end());
  return e;
}

Error Error::type_mismatch(uint64_t expected, uint64_t got) {
  Error e(Kind::TypeMismatch);
  e.expected_ = expected;
  e.got_ = got;
  return e;
}

Error Error::from_utf8(std::vector<uint8_t> bytes, size_t valid_up_to, std::optional<size_t> error_len) {
  Error e(Kind::FromUtf8);
  e.key_ = std::move(bytes);
  // This kind reuses got_ for an offset: got() then returns an index into the bytes, not a version
  // or type.
  e.got_ = valid_up_to;
  e.error_len_ = error_len;
  return e;
}

std::string Error::to_string() const {
  switch (kind_) {
    case Kind::VersionMismatch:
      return "Error opening FST: expected API version " + std::to_string(expected_) + ", got API version " +
             std::to_string(got_) +
             ".\n"
             "The bytes are either not a transducer at all or were written by a\n"
             "different version of the transducer format. Either read them with a\n"
             "matching version of this library, or build the transducer again\n"
             "from its keys.";
    case Kind::NotAnFst:
      return "Error opening FST: An unknown error occurred. This usually means you're trying\n"
             "to read data that isn't actually an encoded FST.";
    case Kind::DuplicateKey:
      return "Error inserting duplicate key: " + format_bytes(key_) + ".";
    case Kind::OutOfOrder:
      return "Error inserting out-of-order key: " + format_bytes(key_) + ". (Previous key was " +
             format_bytes(previous_) + ".) Keys must be\ninserted in lexicographic order.";
    case Kind::TypeMismatch:
      return "Error opening FST: expected type " + std::to_string(expected_) + ", got type " + std::to_string(got_) +
             ".";
    case Kind::FromUtf8:
      // With valid_up_to 3 and error_len 1 the text is "invalid utf-8 sequence of 1 bytes from
      // index 3"; without a length only the index is shown.
      if (error_len_) {
        return "invalid utf-8 sequence of " + std::to_string(*error_len_) + " bytes from index " + std::to_string(got_);
      }
      return "incomplete utf-8 byte sequence from index " + std::to_string(got_);
  }
  return {};
}

}  // namespace raw

std::string Error::to_string() const {
  if (const auto* e = fst()) return e->to_string();
  // The variant has just two alternatives, so a null fst() means that io() points to the I/O
  // error.
  return io()->to_string();
}

std::string Error::debug() const {
  if (const auto* e = fst()) return "Fst(" + e->debug() + ")";
  return "Io(" + io()->debug() + ")";
}

}  // namespace sevrik::fst
