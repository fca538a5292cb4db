/*
 * Writes and reads the trailer that closes a file. FooterProxy sits over an inner writer, adds
 * each accepted byte to a running CRC and, on terminate_ref, appends the JSON, its length and the
 * magic number. Footer::extract_footer works backwards from the end of the file: the last 8 bytes
 * give the length of the JSON, and the JSON's start marks the end of the body. Version
 * compatibility is left to the caller, through is_compatible.
 */
#include "directory/footer.h"

#include <zlib.h>

#include "common/byte_reader.h"
#include "common/bytes.h"
#include "directory/footer_json.h"

namespace sevrik {

std::string Footer::to_json() const {
  // Only numbers are inserted, so the text needs no escaping.
  return "{\"version\":{\"major\":" + std::to_string(version.major) + ",\"minor\":" + std::to_string(version.minor) +
         ",\"patch\":" + std::to_string(version.patch) +
         ",\"index_format_version\":" + std::to_string(version.index_format_version) +
         "},\"crc\":" + std::to_string(crc) + "}";
}

IoResult<Footer> Footer::from_json(std::string_view json) { return parse_footer_json(json); }

bool Footer::is_compatible() const {
  return version.index_format_version >= 4 && version.index_format_version <= 6;
}

IoResult<std::pair<Footer, FileSlice>> Footer::extract_footer(const FileSlice& file) {
  const uint64_t len = file.len();
  if (len < 4) {
    return std::unexpected(IoError(IoErrorKind::UnexpectedEof,
                                   "File corrupted. The file is smaller than 4 bytes (len=" + std::to_string(len) + ")"));
  }
  // Lengths 4 to 7 get the generic end-of-file error. From here on the file holds at least 8
  // bytes, which keeps len - 8 from wrapping and lets both integer reads below be dereferenced
  // unchecked.
  if (len < 8) return std::unexpected(unexpected_eof_error());
  auto tail = file.read_bytes_slice(len - 8, len);
  if (!tail) return std::unexpected(tail.error());
  ByteReader reader(tail->as_span());
  const uint32_t footer_len = *reader.read_u32_le();
  const uint32_t magic = *reader.read_u32_le();
  if (magic != kFooterMagicNumber) {
    return std::unexpected(IoError(
        IoErrorKind::InvalidData,
        "Footer magic byte mismatch. File corrupted or index was created using old an sevrik version which is not "
        "supported anymore. Please use sevrik 0.15 or above to recreate the index."));
  }
  // Checked before the JSON is read, so a corrupted length cannot cause a huge read.
  if (footer_len > kFooterMaxLen) {
    return std::unexpected(IoError(IoErrorKind::InvalidData,
                                   "Footer seems invalid as it suggests a footer len of " + std::to_string(footer_len) +
                                       ". File is corrupted, or the index was created with a different & old version "
                                       "of sevrik."));
  }
  // Widened to 64 bits before adding. With footer_len 77 total is 85, so in a 100-byte file the
  // JSON is bytes 15 to 92 and the body is bytes 0 to 15.
  const uint64_t total = uint64_t{footer_len} + 8;
  if (len < total) {
    return std::unexpected(IoError(IoErrorKind::UnexpectedEof,
                                   "File corrupted. The file is smaller than it's footer bytes (len=" +
                                       std::to_string(total) + ")."));
  }
  auto json = file.read_bytes_slice(len - total, len - 8);
  if (!json) return std::unexpected(json.error());
  auto footer = Footer::from_json(json->as_string_view());
  if (!footer) return std::unexpected(footer.error());
  auto body = file.slice_to(len - total);
  if (!body) return std::unexpected(body.error());
  return std::pair{*footer, std::move(*body)};
}

FooterProxy::FooterProxy(std::unique_ptr<TerminatingWrite> inner)
    : inner_(std::move(inner)), crc_(crc32(0L, Z_NULL, 0)) {}

IoResult<size_t> FooterProxy::write(std::span<const uint8_t> buf) {
  if (!inner_) return std::unexpected(IoError(IoErrorKind::Other, "footer already written"));
  auto n = inner_->write(buf);
  // A short write adds just its accepted prefix; the caller passes the rest again, so no byte is
  // counted twice.
  if (n && *n > 0) crc_ = crc32(crc_, buf.data(), static_cast<uInt>(*n));
  return n;
}

IoResult<void> FooterProxy::flush() {
  if (!inner_) return std::unexpected(IoError(IoErrorKind::Other, "footer already written"));
  return inner_->flush();
}

IoResult<void> FooterProxy::terminate_ref() {
  if (!inner_) return std::unexpected(IoError(IoErrorKind::Other, "footer already written"));
  // Emptying inner_ first makes later calls fail even if a write below fails, so a partly written
  // trailer is never followed by more data.
  std::unique_ptr<TerminatingWrite> inner = std::move(inner_);
  const std::string json = Footer::with_crc(static_cast<uint32_t>(crc_)).to_json();
  uint8_t trailer[8];
  store_le(trailer, static_cast<uint32_t>(json.size()), 4);
  store_le(trailer + 4, kFooterMagicNumber, 4);
  if (auto r = inner->write_all(json); !r) return r;
  if (auto r = inner->write_all(std::span<const uint8_t>(trailer, 8)); !r) return r;
  return inner->terminate_ref();
}

}  // namespace sevrik
