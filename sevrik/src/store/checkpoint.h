// Checkpoint and CheckpointBlock: the entries of the document store's skip index.
//
// A checkpoint maps a doc range [doc_start, doc_end) to a byte range [byte_start,
// byte_end): in layer 0 the encoded block holding those documents, in higher layers the
// serialised checkpoint block of the layer below that covers them. Two checkpoints are
// contiguous when the second starts where the first ends in both ranges.
//
// A checkpoint block is a run of contiguous checkpoints, serialised as (VInt throughout)
//   n [first_doc byte_start (num_docs byte_len){n}]     the bracket only when n > 0
// e.g. the checkpoints docs 0..3 bytes 0..40 and docs 3..5 bytes 40..70:
//   82 80 80 83 A8 82 9E
// Doc ids, counts and byte lengths are read back as u32, the byte start as u64.
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/io_error.h"

namespace sevrik {

struct Checkpoint {
  uint32_t doc_start = 0;
  uint32_t doc_end = 0;
  uint64_t byte_start = 0;
  uint64_t byte_end = 0;

  // Whether this checkpoint starts where `previous` ends, in documents and in bytes.
  bool follows(const Checkpoint& previous) const {
    return previous.doc_end == doc_start && previous.byte_end == byte_start;
  }
  // "(doc=[0..10), bytes=[0..120))"
  std::string debug() const;
  bool operator==(const Checkpoint&) const = default;
};

class CheckpointBlock {
 public:
  CheckpointBlock();

  // Appends a checkpoint; the caller keeps the block contiguous.
  void push(const Checkpoint& checkpoint) { checkpoints_.push_back(checkpoint); }
  void clear() { checkpoints_.clear(); }
  bool empty() const { return checkpoints_.empty(); }
  size_t size() const { return checkpoints_.size(); }
  const Checkpoint& operator[](size_t i) const { return checkpoints_[i]; }
  const Checkpoint& back() const { return checkpoints_.back(); }
  const std::vector<Checkpoint>& checkpoints() const { return checkpoints_; }

  // Appends the serialised block to `out`.
  void serialize(std::vector<uint8_t>& out) const;
  // Replaces the content with the block at the front of `data` and advances `data` past it.
  // Fails with InvalidData (the VInt errors, or "corrupt checkpoint block in the doc store
  // skip index" for counts or ranges that do not fit) and leaves the block empty.
  IoResult<void> deserialize(std::span<const uint8_t>& data);

 private:
  std::vector<Checkpoint> checkpoints_;
};

}  // namespace sevrik
