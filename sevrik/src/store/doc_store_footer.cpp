/*
 * Writes the fixed-size footer and splits it off a file body again. Reading checks the length,
 * then the version, then the compressor id, and hands back the decoded footer together with the
 * bytes in front of it.
 */
#include "store/doc_store_footer.h"

#include <string>

#include "common/byte_reader.h"
#include "common/bytes.h"
#include "store/store_format.h"

namespace sevrik {

void DocStoreFooter::serialize(std::vector<uint8_t>& out) const {
  put_le(out, store_format::kVersion, 4);
  put_le(out, offset, 8);
  out.push_back(decompressor.id());
  out.insert(out.end(), store_format::kFooterReservedLen, 0);
}

IoResult<DocStoreFooter::Extracted> DocStoreFooter::extract_footer(const FileSlice& body) {
  if (body.len() < store_format::kFooterLen) {
    return std::unexpected(IoError(IoErrorKind::UnexpectedEof,
                                   "File corrupted. The file is smaller than Footer::SIZE_IN_BYTES (len=" +
                                       std::to_string(body.len()) + ")."));
  }
  auto parts = body.split_from_end(store_format::kFooterLen);
  if (!parts) return std::unexpected(parts.error());
  auto bytes = parts->second.read_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  // The fields take 4 + 8 + 1 = 13 of the 28 bytes split off, which is why the reads are
  // dereferenced without a check. The 15 reserved bytes are not looked at.
  ByteReader reader(bytes->as_span());
  const uint32_t version = *reader.read_u32_le();
  const uint64_t offset = *reader.read_u64_le();
  const uint8_t id = *reader.read_u8();
  // Tested before the id is interpreted, so a body of another version is reported as such and not
  // as an unknown compressor.
  if (version != store_format::kVersion) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "actual doc store version: " + std::to_string(version) +
                                                                 ", expected: " + std::to_string(store_format::kVersion)));
  }
  auto decompressor = Decompressor::from_id(id);
  if (!decompressor) return std::unexpected(decompressor.error());
  return Extracted{DocStoreFooter{offset, *decompressor}, std::move(parts->first)};
}

}  // namespace sevrik
