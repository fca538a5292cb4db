/*
 * Converts a TermInfo to and from its 28-byte form, storing each range as start and length; both
 * directions must keep the same field order and widths.
 */
#include "termdict/term_info.h"

#include <string>

#include "common/bytes.h"

namespace sevrik {

IoResult<void> TermInfo::serialize(std::vector<uint8_t>& out) const {
  // Both ranges are checked before the first write, so a refusal leaves no partial record.
  for (const ByteRange* r : {&postings_range, &positions_range}) {
    if (r->len() > UINT32_MAX) {
      return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                     "term info range of " + std::to_string(r->len()) + " bytes does not fit in 32 bits"));
    }
  }
  put_le(out, doc_freq, 4);
  put_le(out, postings_range.start, 8);
  put_le(out, postings_range.len(), 4);
  put_le(out, positions_range.start, 8);
  put_le(out, positions_range.len(), 4);
  return {};
}

TermInfo TermInfo::deserialize(const uint8_t* p) {
  TermInfo t;
  t.doc_freq = static_cast<uint32_t>(get_le(p, 4));
  t.postings_range.start = get_le(p + 4, 8);
  // The end is rebuilt from the length, so [10, 4), written with length 0, comes back as [10, 10).
  t.postings_range.end = t.postings_range.start + get_le(p + 12, 4);
  t.positions_range.start = get_le(p + 16, 8);
  t.positions_range.end = t.positions_range.start + get_le(p + 24, 4);
  return t;
}

}  // namespace sevrik
