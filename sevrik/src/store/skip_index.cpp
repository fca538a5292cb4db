/*
 * Opens the layered index as views into its own bytes and looks documents up by descending through
 * the layers. A cursor decodes one checkpoint block at a time and serves both the lookup and the
 * full walk over layer 0. It reports a decoding error by ending early, so callers have to check
 * error() once next() returns none.
 */
#include "store/skip_index.h"

#include <string>

#include "common/byte_reader.h"
#include "common/vint.h"

namespace sevrik {
namespace {

IoError corrupt(const std::string& what) { return IoError(IoErrorKind::InvalidData, "corrupt doc store skip index: " + what); }

}  // namespace

std::optional<Checkpoint> LayerCursor::next() {
  // A freshly decoded block is served by the next pass of the loop. Once ended_ is set, later
  // calls keep returning none.
  while (!ended_) {
    if (next_in_block_ < block_.size()) return block_[next_in_block_++];
    if (rest_.empty()) {
      ended_ = true;
      break;
    }
    next_in_block_ = 0;
    if (auto r = block_.deserialize(rest_); !r) {
      error_ = r.error();
      ended_ = true;
    } else if (block_.empty()) {
      ended_ = true;
    }
  }
  return std::nullopt;
}

IoResult<SkipIndex> SkipIndex::open(SharedBytes bytes) {
  SkipIndex index(std::move(bytes));
  ByteReader reader(index.bytes_.as_span());
  auto count = VInt::deserialize(reader);
  if (!count) return std::unexpected(count.error());
  // Each end offset takes at least one byte.
  if (*count > reader.remaining()) return std::unexpected(corrupt("more layers than bytes"));
  std::vector<uint64_t> ends;
  ends.reserve(static_cast<size_t>(*count));
  for (uint64_t i = 0; i < *count; ++i) {
    auto end = VInt::deserialize(reader);
    if (!end) return std::unexpected(end.error());
    ends.push_back(*end);
  }
  const std::span<const uint8_t> area = reader.rest();
  uint64_t start = 0;
  for (uint64_t end : ends) {
    // End offsets count from the start of the layer area: with ends 5 and 75 the top layer is
    // bytes 0..5 and layer 0 is bytes 5..75. Equal offsets give an empty layer.
    if (end < start || end > area.size()) {
      return std::unexpected(corrupt("layer offsets out of order or beyond the " + std::to_string(area.size()) +
                                     " bytes of layers"));
    }
    index.layers_.push_back(area.subspan(start, end - start));
    start = end;
  }
  return index;
}

IoResult<std::optional<Checkpoint>> SkipIndex::seek(uint32_t target) const {
  std::optional<Checkpoint> found;
  uint64_t offset = 0;
  for (size_t i = 0; i < layers_.size(); ++i) {
    const auto layer = layers_[i];
    // An offset equal to the layer's size passes; the cursor then finds nothing and the layers are
    // reported as disagreeing.
    if (offset > layer.size()) return std::unexpected(corrupt("a checkpoint points beyond its layer"));
    LayerCursor cursor(layer.subspan(static_cast<size_t>(offset)));
    // Without this the checkpoint from the layer above would pass for a hit in this one.
    found.reset();
    while (auto c = cursor.next()) {
      if (c->doc_end > target) {
        found = c;
        break;
      }
    }
    if (!found) {
      if (cursor.error()) return std::unexpected(corrupt(cursor.error()->message()));
      // Past the top layer, the layer above promised a checkpoint holding the target.
      if (i > 0) return std::unexpected(corrupt("its layers disagree"));
      return std::optional<Checkpoint>();
    }
    offset = found->byte_start;
  }
  return found;
}

LayerCursor SkipIndex::checkpoints() const {
  // With no layers there is no last element to take, so the cursor gets an empty span.
  return LayerCursor(layers_.empty() ? std::span<const uint8_t>() : layers_.back());
}

}  // namespace sevrik
