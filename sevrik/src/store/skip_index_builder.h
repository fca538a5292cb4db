// SkipIndexBuilder: builds the layered skip index of a document store as blocks are written.
//
// Layer 0 receives one checkpoint per encoded block. Whenever a layer's checkpoint block
// reaches 8 checkpoints it is serialised into the layer's buffer and a checkpoint covering
// it (its doc range, and its byte range inside that buffer) goes into the layer above.
// `serialize_into` flushes the partial blocks bottom-up and writes
//   L:VInt  (end offset of each layer:VInt){L}  layer buffers
// with the topmost layer first (format: store/store_writer.h).
//
// Thread safety: one thread at a time.
#pragma once

#include <vector>

#include "common/io_error.h"
#include "common/write.h"
#include "store/checkpoint.h"

namespace sevrik {

class SkipIndexBuilder {
 public:
  // Adds the checkpoint of the next block. Fails with InvalidData when it is not contiguous
  // with the last checkpoint of its layer (the builder is then unchanged in that layer, and
  // the caller must not go on writing the store).
  IoResult<void> insert(const Checkpoint& checkpoint);
  // Writes the skip index to `out`; returns the output's error on failure.
  IoResult<void> serialize_into(Write& out);

 private:
  struct LayerBuilder {
    std::vector<uint8_t> buffer;
    CheckpointBlock block;
  };
  // Appends `checkpoint` to the block of `layer` (created when missing) after the
  // contiguity check.
  IoResult<void> push(size_t layer, const Checkpoint& checkpoint);
  // Serialises the layer's block into its buffer, empties it and returns the checkpoint
  // covering it.
  Checkpoint flush_block(LayerBuilder& layer);

  std::vector<LayerBuilder> layers_;  // layer 0 first
};

}  // namespace sevrik
