// Recorders: the per-term value that the in-memory postings writers keep in the segment's
// term map. Each recorder owns one ExpUnrolledLinkedList in the postings arena, where the
// term's postings accumulate as VInts (common/vint.h), one document after the other in
// increasing doc id order:
//
//   DocIdRecorder          doc*            doc := VInt(doc id − previous doc id)
//   TermFrequencyRecorder  doc (tf doc)*   tf  := VInt(term frequency of the previous doc)
//   TfAndPositionRecorder  doc pos* (end doc pos*)*
//                                          pos := VInt(position + 1), end := VInt(0)
//
// The previous doc id of a term's first document is 0. A document is closed lazily, when
// the term's next document arrives, so the last document's frequency (or end mark) is never
// in the list: the frequency stays in the recorder and the end of the list ends the last
// document. Positions are stored plus one so that 0 can mark the end of a document.
//
// Examples (VInt 0 = 80, 1 = 81, ...):
//   DocIdRecorder, docs 0, 5, 6:                            80 85 81
//   TermFrequencyRecorder, doc 3 twice, doc 10 once:         83 82 87      (tf 1 kept in the recorder)
//   TfAndPositionRecorder, doc 2 at 0 and 4, doc 9 at 1:     82 81 85 80 87 82
//
// Recorders are plain values copied in and out of the term map's arena (hence trivially
// copyable); their list blocks live in the separate postings arena passed to each call.
// Writing fails only when the postings arena is full; the recorder value that failed is
// then not stored back, so the term's postings stay as they were before the call.
//
// Thread safety: none; recorders belong to the indexing thread of their segment.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/io_error.h"
#include "stacker/expull.h"
#include "stacker/memory_arena.h"

namespace sevrik {

class DocIdMapping;
class FieldSerializer;

// Two scratch buffers reused for every term while a segment's postings are serialized.
struct BufferLender {
  std::vector<uint8_t> bytes;   // a list read back
  std::vector<uint32_t> u32s;   // positions or remapped doc ids
};

// What every recorder holds: its list and the document being recorded (the last one begun).
class RecorderBase {
 public:
  uint32_t current_doc() const { return current_doc_; }
  const ExpUnrolledLinkedList& list() const { return list_; }

 protected:
  // Writes the delta of a new document and makes it current.
  Result<void> write_doc_delta(uint32_t doc, MemoryArena& arena);

  ExpUnrolledLinkedList list_;
  uint32_t current_doc_ = 0;
};

// A recorder that also counts the documents of its term.
class CountingRecorderBase : public RecorderBase {
 public:
  static constexpr bool kHasTermDocFreq = true;

  uint32_t term_doc_freq() const { return term_doc_freq_; }

 protected:
  // write_doc_delta, counting the document.
  Result<void> begin_counted_doc(uint32_t doc, MemoryArena& arena);

  uint32_t term_doc_freq_ = 0;
};

class DocIdRecorder : public RecorderBase {
 public:
  static constexpr bool kHasTermDocFreq = false;

  Result<void> new_doc(uint32_t doc, MemoryArena& arena) { return write_doc_delta(doc, arena); }
  Result<void> record_position(uint32_t, MemoryArena&) { return {}; }
  Result<void> close_doc(MemoryArena&) { return {}; }
  uint32_t term_doc_freq() const { return 0; }  // not counted

  // Streams the postings to `serializer` (`write_doc` per document, term frequency 0), in
  // increasing doc id, or in increasing new doc id when `mapping` is given.
  IoResult<void> serialize(const MemoryArena& arena, const DocIdMapping* mapping, FieldSerializer& serializer,
                           BufferLender& buffers) const;
};

class TermFrequencyRecorder : public CountingRecorderBase {
 public:
  Result<void> new_doc(uint32_t doc, MemoryArena& arena);
  Result<void> record_position(uint32_t, MemoryArena&) {
    ++current_tf_;
    return {};
  }
  Result<void> close_doc(MemoryArena& arena);

  // `write_doc`(doc, term frequency, no positions) per document, ordered as DocIdRecorder's.
  IoResult<void> serialize(const MemoryArena& arena, const DocIdMapping* mapping, FieldSerializer& serializer,
                           BufferLender& buffers) const;

 private:
  uint32_t current_tf_ = 0;
};

class TfAndPositionRecorder : public CountingRecorderBase {
 public:
  Result<void> new_doc(uint32_t doc, MemoryArena& arena) { return begin_counted_doc(doc, arena); }
  Result<void> record_position(uint32_t position, MemoryArena& arena);
  Result<void> close_doc(MemoryArena& arena);

  // `write_doc`(doc, number of positions, position deltas) per document, ordered as
  // DocIdRecorder's. The first delta of a document is its first position.
  IoResult<void> serialize(const MemoryArena& arena, const DocIdMapping* mapping, FieldSerializer& serializer,
                           BufferLender& buffers) const;
};

}  // namespace sevrik
