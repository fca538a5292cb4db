// SkipIndex: the reading side of the document store's layered skip index (format:
// store/store_writer.h), and LayerCursor, a walk over one layer's checkpoints.
//
// `seek` walks the layers from the top: in each it takes the first checkpoint whose doc
// range ends after the target and continues in the layer below at that checkpoint's byte
// start, so a lookup decodes only a few checkpoint blocks per layer.
//
// The bytes come from a file and are untrusted: a layer whose blocks cannot be decoded,
// a byte start outside its layer, or layers that disagree are reported as corrupt data
// rather than read as "no such document".
//
// Thread safety: a SkipIndex is immutable and may be shared; a LayerCursor is used by one
// thread at a time and must not outlive the bytes it walks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/io_error.h"
#include "common/shared_bytes.h"
#include "store/checkpoint.h"

namespace sevrik {

class LayerCursor {
 public:
  explicit LayerCursor(std::span<const uint8_t> bytes) : rest_(bytes) {}

  // The next checkpoint of the layer, or none at its end. A block without checkpoints ends
  // the layer; so does a block that cannot be decoded, whose error is then kept in error().
  std::optional<Checkpoint> next();
  const std::optional<IoError>& error() const { return error_; }

 private:
  std::span<const uint8_t> rest_;
  CheckpointBlock block_;
  size_t next_in_block_ = 0;
  bool ended_ = false;
  std::optional<IoError> error_;
};

class SkipIndex {
 public:
  // Reads the layer count and the layers' end offsets. Fails with InvalidData: the VInt
  // errors ("Reach end of buffer while reading VInt"), or "corrupt doc store skip index:
  // ..." when the offsets decrease or run past the bytes.
  static IoResult<SkipIndex> open(SharedBytes bytes);

  // The layer-0 checkpoint of the block holding `target`, or none when the store has no
  // such document. Fails with InvalidData "corrupt doc store skip index: ..." when a layer
  // cannot be walked.
  IoResult<std::optional<Checkpoint>> seek(uint32_t target) const;

  // A walk over layer 0: one checkpoint per block, in document order (empty for a store
  // without documents). The cursor views this index's bytes.
  LayerCursor checkpoints() const;

  size_t num_layers() const { return layers_.size(); }

 private:
  explicit SkipIndex(SharedBytes bytes) : bytes_(std::move(bytes)) {}
  SharedBytes bytes_;
  std::vector<std::span<const uint8_t>> layers_;  // stored order: topmost first, layer 0 last
};

}  // namespace sevrik
