/*
 * Opens a table from its end. The fixed-size footer gives the index offset, the term count and the
 * version, and the version decides how the section between that offset and the footer becomes an
 * SSTableIndex. Lengths and offsets are compared with the data at hand before they are used for
 * slicing, and no block is decoded here.
 */
#include "sstable/dictionary.h"

#include "common/bytes.h"
#include "sstable/writer.h"

namespace sevrik::sstable {
// The bytes 1, 2, 255 give "[1, 2, 255]"; an empty key gives "[]".
std::string debug_bytes(std::span<const uint8_t> key) {
  std::string out = "[";
  for (size_t i = 0; i < key.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(key[i]);
  }
  return out + "]";
}

IoResult<std::pair<Footer, SSTableIndex>> open_table(const FileSlice& table) {
  if (table.len() < kFooterLen) return std::unexpected(unexpected_eof_error());
  auto split = table.split_from_end(kFooterLen);
  if (!split) return std::unexpected(split.error());
  auto footer_bytes = split->second.read_bytes();
  if (!footer_bytes) return std::unexpected(footer_bytes.error());
  Footer footer;
  // The footer fields lie at bytes 0, 8 and 16, so kFooterLen must be at least 20 for these reads.
  footer.index_offset = get_le(footer_bytes->data(), 8);
  footer.term_count = get_le(footer_bytes->data() + 8, 8);
  footer.version = static_cast<uint32_t>(get_le(footer_bytes->data() + 16, 4));
  if (footer.version != kVersion && footer.version != kVersionV2) {
    return std::unexpected(IoError(IoErrorKind::Other, "Unsuported sstable version, expected one of [2, 3], found " +
                                                           std::to_string(footer.version)));
  }
  const FileSlice& body = split->first;
  if (footer.index_offset > body.len()) return std::unexpected(corruption("SSTable corruption"));
  auto section = body.read_bytes_slice(footer.index_offset, body.len());
  if (!section) return std::unexpected(section.error());
  if (footer.version == kVersionV2) {
    auto index = SSTableIndex::load_v2(std::move(*section));
    if (!index) return std::unexpected(corruption("SSTable corruption"));
    return std::make_pair(footer, std::move(*index));
  }
  // This layout ends in an 8-byte length, so even a table without an FST needs that much.
  if (section->size() < 8) return std::unexpected(corruption("SSTable corruption"));
  const uint64_t fst_len = get_le(section->data() + section->size() - 8, 8);
  // A zero length means that no FST was stored: one address spans everything from byte 0 up to the
  // index.
  if (fst_len == 0) {
    return std::make_pair(footer, SSTableIndex::single_range(BlockAddr{{0, footer.index_offset}, 0}));
  }
  // The trailing length word is cut off, and the loader receives its value separately.
  auto v3 = SSTableIndexV3::load(section->slice(0, section->size() - 8), fst_len);
  if (!v3) return std::unexpected(corruption("SSTable corruption"));
  return std::make_pair(footer, SSTableIndex::v3(std::move(*v3)));
}

}  // namespace sevrik::sstable
