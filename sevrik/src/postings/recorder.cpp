/*
 * Appends a term's documents to its list as variable-length integers while indexing, and later
 * decodes that list into the serializer. For a document the caller runs new_doc, then
 * record_position per occurrence, then close_doc before the next new_doc. The serialize methods
 * decode the whole list into scratch memory first and write afterwards, so a decoding error
 * returns before any document reaches the serializer, and remapped documents can be sorted in
 * between.
 */
#include "postings/recorder.h"

#include <algorithm>
#include <span>

#include "common/vint.h"
#include "indexer/doc_id_mapping.h"
#include "postings/field_serializer.h"

namespace sevrik {
namespace {

// The list's bytes, read back into the lender's byte buffer.
std::span<const uint8_t> read_list(const ExpUnrolledLinkedList& list, const MemoryArena& arena,
                                   BufferLender& buffers) {
  buffers.bytes.clear();
  list.read_to_end(arena, buffers.bytes);
  // The span views buffers.bytes, so it holds until that vector is next changed; callers collect
  // their results elsewhere.
  return buffers.bytes;
}

// Adds the next document delta of `data` to `doc`.
IoResult<void> read_doc(std::span<const uint8_t>& data, uint32_t& doc) {
  auto delta = read_u32_vint(data);
  if (!delta) return std::unexpected(delta.error());
  // Deltas add up to ids: 4, 3, 10 give documents 4, 7 and 17.
  doc += *delta;
  return {};
}

// The id a document is written under: its new id when the segment is being sorted.
uint32_t target_doc(const DocIdMapping* mapping, uint32_t doc) {
  return mapping != nullptr ? mapping->get_new_doc_id(doc) : doc;
}

}  // namespace

Result<void> RecorderBase::write_doc_delta(uint32_t doc, MemoryArena& arena) {
  // The first document is stored as its own id because current_doc_ starts at 0. Ids must not
  // decrease, or the unsigned difference would wrap.
  auto written = list_.writer(arena).write_u32_vint(doc - current_doc_);
  if (!written) return written;
  // Updated only after the write succeeds, since the next delta is taken from this id.
  current_doc_ = doc;
  return {};
}

Result<void> CountingRecorderBase::begin_counted_doc(uint32_t doc, MemoryArena& arena) {
  auto written = write_doc_delta(doc, arena);
  if (!written) return written;
  ++term_doc_freq_;
  return {};
}

IoResult<void> DocIdRecorder::serialize(const MemoryArena& arena, const DocIdMapping* mapping,
                                        FieldSerializer& serializer, BufferLender& buffers) const {
  std::span<const uint8_t> data = read_list(list_, arena, buffers);
  std::vector<uint32_t>& docs = buffers.u32s;
  docs.clear();
  uint32_t doc = 0;
  while (!data.empty()) {
    if (auto read = read_doc(data, doc); !read) return read;
    docs.push_back(target_doc(mapping, doc));
  }
  // The list already runs in increasing id order; only remapping can break it, for example ids 0,
  // 5, 6 becoming 4, 1, 9.
  if (mapping != nullptr) std::sort(docs.begin(), docs.end());
  for (const uint32_t d : docs) serializer.write_doc(d, 0, {});
  return {};
}

Result<void> TermFrequencyRecorder::new_doc(uint32_t doc, MemoryArena& arena) {
  auto begun = begin_counted_doc(doc, arena);
  if (!begun) return begun;
  // The previous frequency must already have been written by close_doc, as this reset discards it.
  current_tf_ = 0;
  return {};
}

Result<void> TermFrequencyRecorder::close_doc(MemoryArena& arena) {
  return list_.writer(arena).write_u32_vint(current_tf_);
}

IoResult<void> TermFrequencyRecorder::serialize(const MemoryArena& arena, const DocIdMapping* mapping,
                                                FieldSerializer& serializer, BufferLender& buffers) const {
  std::span<const uint8_t> data = read_list(list_, arena, buffers);
  std::vector<std::pair<uint32_t, uint32_t>> docs;  // (doc, term frequency)
  docs.reserve(term_doc_freq_);
  uint32_t doc = 0;
  while (!data.empty()) {
    if (auto read = read_doc(data, doc); !read) return read;
    uint32_t tf = current_tf_;  // the list ends after the last document's delta
    if (!data.empty()) {
      auto stored = read_u32_vint(data);
      if (!stored) return std::unexpected(stored.error());
      tf = *stored;
    }
    docs.emplace_back(target_doc(mapping, doc), tf);
  }
  if (mapping != nullptr) std::sort(docs.begin(), docs.end());
  for (const auto& [d, tf] : docs) serializer.write_doc(d, tf, {});
  return {};
}

Result<void> TfAndPositionRecorder::record_position(uint32_t position, MemoryArena& arena) {
  return list_.writer(arena).write_u32_vint(position + 1);  // wraps like the stored form
}

Result<void> TfAndPositionRecorder::close_doc(MemoryArena& arena) { return list_.writer(arena).write_u32_vint(0); }

IoResult<void> TfAndPositionRecorder::serialize(const MemoryArena& arena, const DocIdMapping* mapping,
                                                FieldSerializer& serializer, BufferLender& buffers) const {
  std::span<const uint8_t> data = read_list(list_, arena, buffers);
  // Every document's deltas go to one buffer; a document is (doc, first delta, count).
  std::vector<uint32_t>& deltas = buffers.u32s;
  deltas.clear();
  struct Doc {
    uint32_t doc;
    uint32_t start;
    uint32_t len;
    bool operator<(const Doc& o) const { return doc < o.doc; }
  };
  std::vector<Doc> docs;
  docs.reserve(term_doc_freq_);
  uint32_t doc = 0;
  while (!data.empty()) {
    if (auto read = read_doc(data, doc); !read) return read;
    // An index, not a pointer, because growing the buffer may move its elements.
    const auto start = static_cast<uint32_t>(deltas.size());
    // Stored values are one above the position, so starting from 1 makes the first delta the
    // position itself: stored 1, 5 give deltas 0, 4.
    uint32_t prev = 1;
    while (!data.empty()) {
      auto v = read_u32_vint(data);
      if (!v) return std::unexpected(v.error());
      if (*v == 0) break;  // end of this document
      deltas.push_back(*v - prev);
      prev = *v;
    }
    docs.push_back({target_doc(mapping, doc), start,
                    static_cast<uint32_t>(deltas.size()) - start});
  }
  // Sorts the descriptors only; the deltas stay put and each start still finds its own run.
  // Documents with deltas 0, 4 and then 1 have (start, len) of (0, 2) and (2, 1) in either order.
  if (mapping != nullptr) std::sort(docs.begin(), docs.end());
  for (const Doc& d : docs) {
    serializer.write_doc(d.doc, d.len, std::span<const uint32_t>(deltas).subspan(d.start, d.len));
  }
  return {};
}

}  // namespace sevrik
