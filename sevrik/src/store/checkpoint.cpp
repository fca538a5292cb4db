/*
 * Turns a run of contiguous checkpoints into bytes and back. Writing stores the first document and
 * byte start once, then a pair of lengths per checkpoint; reading adds the lengths up again, so
 * contiguity is rebuilt rather than stored. Decoded numbers are range-checked before they are
 * summed, and a failed read leaves the caller's span where it was.
 */
#include "store/checkpoint.h"

#include <limits>

#include "common/byte_reader.h"
#include "common/vint.h"
#include "store/store_format.h"

namespace sevrik {
namespace {

IoError corrupt_block() { return IoError(IoErrorKind::InvalidData, "corrupt checkpoint block in the doc store skip index"); }

// Narrows a VInt, which decodes to 64 bits, and refuses 4294967296 and above rather than let the
// cast drop the high bits.
IoResult<uint32_t> read_vint_u32(ByteReader& reader) {
  auto v = VInt::deserialize(reader);
  if (!v) return std::unexpected(v.error());
  if (*v > std::numeric_limits<uint32_t>::max()) return std::unexpected(corrupt_block());
  return static_cast<uint32_t>(*v);
}

}  // namespace

std::string Checkpoint::debug() const {
  return "(doc=[" + std::to_string(doc_start) + ".." + std::to_string(doc_end) + "), bytes=[" +
         std::to_string(byte_start) + ".." + std::to_string(byte_end) + "))";
}

CheckpointBlock::CheckpointBlock() { checkpoints_.reserve(store_format::kCheckpointBlockRoom); }

void CheckpointBlock::serialize(std::vector<uint8_t>& out) const {
  VInt::serialize_into_vec(checkpoints_.size(), out);
  if (checkpoints_.empty()) return;
  VInt::serialize_into_vec(checkpoints_.front().doc_start, out);
  VInt::serialize_into_vec(checkpoints_.front().byte_start, out);
  // Starts after the first are not written, so a gap between two checkpoints would be lost and the
  // reader would shift everything behind it.
  for (const Checkpoint& c : checkpoints_) {
    VInt::serialize_into_vec(c.doc_end - c.doc_start, out);
    VInt::serialize_into_vec(c.byte_end - c.byte_start, out);
  }
}

IoResult<void> CheckpointBlock::deserialize(std::span<const uint8_t>& data) {
  checkpoints_.clear();
  ByteReader reader(data);
  auto decode = [&]() -> IoResult<void> {
    auto n = read_vint_u32(reader);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
    auto doc = read_vint_u32(reader);
    if (!doc) return std::unexpected(doc.error());
    auto byte = VInt::deserialize(reader);
    if (!byte) return std::unexpected(byte.error());
    // Every checkpoint takes at least two bytes: never reserve more than the input holds.
    if (*n > reader.remaining() / 2) return std::unexpected(corrupt_block());
    uint32_t doc_start = *doc;
    uint64_t byte_start = *byte;
    // The previous end is the next start: from doc 10 and byte 100, the pairs (3, 40) and (2, 30)
    // give docs 10..13 at bytes 100..140, then docs 13..15 at bytes 140..170.
    for (uint32_t i = 0; i < *n; ++i) {
      auto num_docs = read_vint_u32(reader);
      if (!num_docs) return std::unexpected(num_docs.error());
      auto num_bytes = read_vint_u32(reader);
      if (!num_bytes) return std::unexpected(num_bytes.error());
      // Comparing with the room left avoids a sum that wraps: at doc_start 4294967290 a count of 5
      // fits and 6 is refused.
      if (*num_docs > std::numeric_limits<uint32_t>::max() - doc_start ||
          *num_bytes > std::numeric_limits<uint64_t>::max() - byte_start) {
        return std::unexpected(corrupt_block());
      }
      const Checkpoint c{doc_start, doc_start + *num_docs, byte_start, byte_start + *num_bytes};
      checkpoints_.push_back(c);
      doc_start = c.doc_end;
      byte_start = c.byte_end;
    }
    return {};
  };
  if (auto r = decode(); !r) {
    checkpoints_.clear();
    return r;
  }
  data = reader.rest();
  return {};
}

}  // namespace sevrik
