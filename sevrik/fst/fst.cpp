/*
 * Opens a transducer from its fixed header and footer fields and looks up single keys. Opening
 * decodes no node, so a damaged node first shows up when a lookup reaches it. A lookup walks from
 * the root, one transition per key byte, adding up outputs on the way.
 */
#include "fst/fst.h"

#include "common/bytes.h"
#include "fst/format.h"
#include "fst/stream.h"

namespace sevrik::fst {
namespace {

// Does no bounds check: pos + 8 must not exceed the data size, which the kMinLen test in open
// guarantees.
uint64_t read_u64(std::span<const uint8_t> data, size_t pos) { return get_le(data.data() + pos, 8); }

}  // namespace

FstResult<Fst> Fst::open(SharedBytes bytes) {
  const auto data = bytes.as_span();
  if (data.size() < kMinLen) return std::unexpected(Error(raw::Error::not_an_fst()));
  FstMeta meta;
  meta.version = read_u64(data, 0);
  if (meta.version != 1 && meta.version != 2) {
    return std::unexpected(Error(raw::Error::version_mismatch(kVersion, meta.version)));
  }
  // The footer is found from the end: in 40 bytes, the key count is at 24 and the root address at
  // 32.
  meta.root_address = read_u64(data, data.size() - 8);
  if (meta.root_address == kAddressEmptyFinal && data.size() != kMinLen) {
    return std::unexpected(Error(raw::Error::not_an_fst()));
  }
  meta.fst_type = read_u64(data, 8);
  meta.key_count = read_u64(data, data.size() - 16);
  return Fst(std::move(bytes), meta);
}

std::optional<uint64_t> Fst::get(std::span<const uint8_t> key, bool* corrupt) const {
  if (corrupt) *corrupt = false;
  Node node;
  if (!root(node)) {
    if (corrupt) *corrupt = true;
    return std::nullopt;
  }
  uint64_t sum = 0;
  for (const uint8_t b : key) {
    const int i = node.find_input(b);
    if (i < 0) return std::nullopt;
    sum += node.output(static_cast<uint32_t>(i));
    // The target is computed before decode overwrites the same node, so one Node serves the whole
    // walk.
    if (!this->node(node.target(static_cast<uint32_t>(i)), node)) {
      if (corrupt) *corrupt = true;
      return std::nullopt;
    }
  }
  // A key that is merely a prefix of held keys ends on a non-final node.
  if (!node.is_final()) return std::nullopt;
  return sum + node.final_output();
}

std::optional<uint64_t> Fst::empty_final_output() const {
  if (meta_.root_address == kAddressEmptyFinal) return 0;
  Node root_node;
  if (!root(root_node)) return std::nullopt;
  // The one-transition kinds are never final.
  if (root_node.is_final()) return root_node.final_output();
  return std::nullopt;
}

StreamBuilder<MatchAll> Fst::range() const { return StreamBuilder<MatchAll>(*this, MatchAll{}); }

FstResult<Map> Map::from_bytes(std::vector<uint8_t> bytes) {
  auto fst = Fst::open(SharedBytes(std::move(bytes)));
  if (!fst) return std::unexpected(fst.error());
  return Map(std::move(*fst));
}

}  // namespace sevrik::fst
