/*
 * Makes time-ordered UUIDs from one process-wide generator and writes them as hexadecimal text.
 * Each request takes the generator's lock, settles the timestamp and counter, adds random bits
 * from a pooled kernel source and packs 16 bytes. Because the digits ascend in ASCII, comparing
 * the texts gives the same order as comparing the bytes.
 */
#include "base/uuid_v7.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

namespace tovrin_zaza_lib::project_files_indexing {

namespace {

constexpr std::uint64_t kCounterBits = 42;
constexpr std::uint64_t kCounterLimit = std::uint64_t{1} << kCounterBits;

class Generator {
 public:
  // The lock also covers the random pool, so random64() and refill() must be called only from
  // here.
  void next(std::uint8_t out[16]) {
    std::lock_guard lock(mu_);
    const std::uint64_t now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count());
    if (now > last_ms_) {
      last_ms_ = now;
      // The mask clears the counter's top bit, which leaves at least 2^41 increments before the
      // limit.
      counter_ = random64() & (kCounterLimit / 2 - 1);
    } else if (++counter_ >= kCounterLimit) {
      // The stored time may now be ahead of the clock; later calls keep counting on it until the
      // clock passes it.
      ++last_ms_;
      counter_ = random64() & (kCounterLimit / 2 - 1);
    }
    const std::uint64_t ms = last_ms_ & 0xFFFF'FFFF'FFFFull;
    const std::uint64_t c = counter_;
    const std::uint64_t tail = random64();
    for (int i = 0; i < 6; ++i) out[i] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
    // The counter's 42 bits are spread as 4, 8, 6, 8, 8 and 8 over bytes 6 to 11, highest first,
    // to keep byte order equal to counter order.
    out[6] = static_cast<std::uint8_t>(0x70 | ((c >> 38) & 0x0F));
    out[7] = static_cast<std::uint8_t>(c >> 30);
    out[8] = static_cast<std::uint8_t>(0x80 | ((c >> 24) & 0x3F));
    out[9] = static_cast<std::uint8_t>(c >> 16);
    out[10] = static_cast<std::uint8_t>(c >> 8);
    out[11] = static_cast<std::uint8_t>(c);
    for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<std::uint8_t>(tail >> (8 * i));
  }

 private:
  // Random bits from the kernel, fetched in blocks to spare a system call per UUID.
  std::uint64_t random64() {
    // Equality is enough, since pos_ moves by 8 and kBlock is a multiple of 8.
    if (pos_ == kBlock) refill();
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | pool_[pos_ + i];
    pos_ += 8;
    return v;
  }

  void refill() {
    size_t got = 0;
    while (got < kBlock) {
      // A call may deliver fewer bytes than asked or be interrupted by a signal; the loop then
      // asks for the rest.
      const ssize_t n = getrandom(pool_ + got, kBlock - got, 0);
      if (n > 0) {
        got += static_cast<size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        // No getrandom (a very old kernel): the C++ library's device source.
        std::random_device device;
        for (; got < kBlock; ++got) pool_[got] = static_cast<std::uint8_t>(device());
      }
    }
    pos_ = 0;
  }

  static constexpr size_t kBlock = 4096;  // a multiple of 8
  std::mutex mu_;
  std::uint64_t last_ms_ = 0;
  std::uint64_t counter_ = 0;
  std::uint8_t pool_[kBlock];
  // Starting at the end makes the first request fill the pool.
  size_t pos_ = kBlock;
};

Generator& generator() {
  static Generator g;
  return g;
}

}  // namespace

void write_new_uuid_v7(char* out) {
  std::uint8_t b[16];
  generator().next(b);
  static constexpr char kHex[] = "0123456789abcdef";
  char* p = out;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
    *p++ = kHex[b[i] >> 4];
    *p++ = kHex[b[i] & 0x0F];
  }
}

std::string new_uuid_v7() {
  std::string text(kUuidTextLength, '\0');
  write_new_uuid_v7(text.data());
  return text;
}

}  // namespace tovrin_zaza_lib::project_files_indexing
