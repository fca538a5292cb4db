/*
 * Provides byte views that pair a pointer and length with a shared owner, so narrowing a view
 * adjusts numbers and leaves the bytes in place. Slices and splits yield new views over the same
 * owner, while the fixed-width reads consume from the front by moving the view itself.
 * Out-of-range requests are clamped, answered with empty bytes or returned as errors, depending on
 * the method.
 */
#include "common/shared_bytes.h"

#include <algorithm>

#include "common/bytes.h"

namespace sevrik {

std::future<IoResult<SharedBytes>> FileHandle::read_bytes_async(uint64_t from, uint64_t to) const {
  std::promise<IoResult<SharedBytes>> promise;
  // The read runs on the calling thread, so the future is already ready when it is returned.
  promise.set_value(read_bytes(from, to));
  return promise.get_future();
}

namespace {
// One empty vector serves every default-constructed value, so only the first use allocates.
const std::shared_ptr<const std::vector<uint8_t>>& empty_owner() {
  static const auto owner = std::make_shared<const std::vector<uint8_t>>();
  return owner;
}
}  // namespace

SharedBytes::SharedBytes() : owner_(empty_owner()), data_(empty_owner()->data()), len_(0) {}

SharedBytes::SharedBytes(std::vector<uint8_t> bytes) {
  auto owner = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  // Pointer and length are taken from the vector in its final place, before the local owner is
  // moved away.
  data_ = owner->data();
  len_ = owner->size();
  owner_ = std::move(owner);
}

SharedBytes::SharedBytes(std::shared_ptr<const void> owner, const uint8_t* data, size_t len)
    : owner_(std::move(owner)), data_(data), len_(len) {}

SharedBytes SharedBytes::copy_from(std::span<const uint8_t> bytes) {
  return SharedBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

SharedBytes SharedBytes::copy_from(std::string_view bytes) {
  return SharedBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

SharedBytes SharedBytes::slice(size_t from, size_t to) const {
  // Testing the order first keeps to - from from wrapping below zero.
  if (from > to || to > len_) return SharedBytes();
  return SharedBytes(owner_, data_ + from, to - from);
}

std::pair<SharedBytes, SharedBytes> SharedBytes::split(size_t n) const {
  n = std::min(n, len_);
  return {slice(0, n), slice(n, len_)};
}

std::pair<SharedBytes, SharedBytes> SharedBytes::split_off_last(size_t n) const {
  // Without the clamp len_ - n could wrap. With 10 bytes and n = 3 this splits at 7.
  n = std::min(n, len_);
  return split(len_ - n);
}

// Only this view shrinks; the owner still holds the whole buffer, however few bytes remain.
void SharedBytes::advance(size_t n) {
  n = std::min(n, len_);
  data_ += n;
  len_ -= n;
}

namespace {
template <typename T>
IoResult<T> read_front(SharedBytes& bytes) {
  if (bytes.size() < sizeof(T)) return std::unexpected(unexpected_eof_error());
  // The lowest byte comes first: 34 12 reads as 0x1234 for a uint16_t.
  const T v = static_cast<T>(get_le(bytes.data(), sizeof(T)));
  bytes.advance(sizeof(T));
  return v;
}
}  // namespace

IoResult<uint8_t> SharedBytes::read_u8() { return read_front<uint8_t>(*this); }
IoResult<uint16_t> SharedBytes::read_u16() { return read_front<uint16_t>(*this); }
IoResult<uint32_t> SharedBytes::read_u32() { return read_front<uint32_t>(*this); }
IoResult<uint64_t> SharedBytes::read_u64() { return read_front<uint64_t>(*this); }

std::string SharedBytes::debug() const { return "SharedBytes { len: " + std::to_string(len_) + " }"; }

IoResult<SharedBytes> SharedBytes::read_bytes(uint64_t from, uint64_t to) const {
  if (from > to || to > len_) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "range " + std::to_string(from) + ".." +
                                                                  std::to_string(to) + " out of bounds of " +
                                                                  std::to_string(len_) + " bytes"));
  }
  // The bounds were checked at 64 bits, so the narrowing cast cannot lose anything.
  return SharedBytes(owner_, data_ + from, static_cast<size_t>(to - from));
}

}  // namespace sevrik
