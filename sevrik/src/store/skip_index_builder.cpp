/*
 * Collects checkpoints in layers, where a full block in one layer becomes a single checkpoint in
 * the next. Inserting carries full blocks upwards at once; the final write closes the partial ones
 * from the bottom up, then emits the layers in reverse order.
 */
#include "store/skip_index_builder.h"

#include <optional>

#include "common/vint.h"
#include "store/store_format.h"

namespace sevrik {

IoResult<void> SkipIndexBuilder::push(size_t layer, const Checkpoint& checkpoint) {
  if (layer == layers_.size()) layers_.emplace_back();
  CheckpointBlock& block = layers_[layer].block;
  if (!block.empty() && !checkpoint.follows(block.back())) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "doc store checkpoint " + checkpoint.debug() +
                                                                 " does not follow " + block.back().debug() +
                                                                 " in layer " + std::to_string(layer) +
                                                                 " of the skip index"));
  }
  block.push(checkpoint);
  return {};
}

// The block must not be empty, as its first and last entries give the doc range. The byte range is
// where the block lands in this layer's buffer, not in the store file.
Checkpoint SkipIndexBuilder::flush_block(LayerBuilder& layer) {
  const uint64_t before = layer.buffer.size();
  layer.block.serialize(layer.buffer);
  const Checkpoint covering{layer.block[0].doc_start, layer.block.back().doc_end, before, layer.buffer.size()};
  layer.block.clear();
  return covering;
}

IoResult<void> SkipIndexBuilder::insert(const Checkpoint& checkpoint) {
  Checkpoint current = checkpoint;
  // Usually ends at layer 0. The 64th checkpoint fills layer 0's block, whose covering checkpoint
  // is the eighth in layer 1, so that block is flushed too and layer 2 is created with one entry.
  for (size_t layer = 0;; ++layer) {
    if (auto r = push(layer, current); !r) return r;
    if (layers_[layer].block.size() < store_format::kCheckpointsPerBlock) return {};
    current = flush_block(layers_[layer]);
  }
}

IoResult<void> SkipIndexBuilder::serialize_into(Write& out) {
  std::optional<Checkpoint> pending;
  for (size_t layer = 0; layer < layers_.size(); ++layer) {
    // Has to come before this layer's own flush, so that its last block also covers the partial
    // block just closed below.
    if (pending) {
      if (auto r = push(layer, *pending); !r) return r;
      pending.reset();
    }
    if (!layers_[layer].block.empty()) pending = flush_block(layers_[layer]);
  }
  // The checkpoint left over the topmost layer covers the whole store: nothing needs it.
  std::vector<uint8_t> header;
  VInt::serialize_into_vec(layers_.size(), header);
  uint64_t end = 0;
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    // Ends are cumulative, topmost layer first: buffers of 5 and 70 bytes give 5 and 75. Without
    // any layers the header is just the count 0.
    end += it->buffer.size();
    VInt::serialize_into_vec(end, header);
  }
  if (auto r = out.write_all(header); !r) return r;
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    if (auto r = out.write_all(it->buffer); !r) return r;
  }
  return {};
}

}  // namespace sevrik
