// Postings writers: the in-memory side of a segment's inverted index. The segment writer
// hands every indexed term occurrence of a field to the field's writer (`subscribe`, or
// `index_text` for a text value); the writer keeps per distinct term a recorder
// (postings/recorder.h) in the indexing context's term map and appends the occurrence to
// the recorder's list. When the segment is finalised, `serialize_postings`
// (postings/serialize_postings.h) sorts the terms and calls each field writer's `serialize`.
//
// Term map keys are terms as built by the segment writer (schema/term.h):
//   [field u32 BE][type code][value]
// and for JSON-object fields
//   [field u32 BE]['j'][unordered path id u32 BE][leaf type code][leaf value]
// (the id is the path's in the context's PathToUnorderedId).
//
// Writers:
//   SpecializedPostingsWriter<R>  one recorder kind R; counts its `subscribe` calls
//   JsonPostingsWriter<R>         strings (fed by `index_text`) with R, every other leaf
//                                 (fed by `subscribe`) with DocIdRecorder
//
// Documents must arrive in increasing doc id order, every occurrence of a term in a document
// before any in a later document. A key longer than the term map allows (65,535 bytes) is
// skipped with a warning; a full arena fails the call, which changes no term's postings.
//
// Thread safety: none; writers and their context belong to one indexing thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/io_error.h"
#include "postings/path_to_unordered_id.h"
#include "postings/recorder.h"
#include "schema/term.h"
#include "stacker/arena_hashmap.h"
#include "stacker/memory_arena.h"
#include "tokenizer/token_stream.h"

namespace sevrik {

class DocIdMapping;
class FieldSerializer;

// Tokens longer than this many bytes are dropped by `index_text`.
inline constexpr size_t kMaxTokenLen = 65530;

// The in-memory state of one segment's terms: the term map (keys and recorders in its own
// arena), the arena of the recorders' lists, and the JSON path table.
struct IndexingContext {
  ArenaHashMap term_index;
  MemoryArena arena;
  PathToUnorderedId path_to_unordered_id;

  IndexingContext() = default;
  explicit IndexingContext(size_t table_size) : term_index(ArenaHashMap::with_capacity(table_size)) {}

  // Bytes held: the table's slots and the pages of both arenas.
  size_t mem_usage() const { return term_index.mem_usage() + term_index.arena().mem_usage() + arena.mem_usage(); }
};

// Where the next value of a field of the current document goes: the tokens indexed so far
// and the first free position. Both start at 0 for each document.
struct IndexingPosition {
  uint32_t num_tokens = 0;
  uint32_t end_position = 0;
};

// The terms of one field, sorted, as `serialize` receives them (see schema/term.h; the
// recorder address is the raw ArenaAddr of the recorder in the term map's arena).
using TermEntries = std::span<const SplitTermKey>;

class PostingsWriter {
 public:
  virtual ~PostingsWriter() = default;

  // Records one occurrence of `term` (a whole term map key) in `doc` at `position`.
  virtual Result<void> subscribe(uint32_t doc, uint32_t position, std::span<const uint8_t> term,
                                 IndexingContext& ctx) = 0;

  // Writes the postings of `entries` (this field's terms, sorted) to `serializer`.
  // `ordered_paths` are the JSON paths by ordinal; `mapping` renumbers the documents.
  virtual IoResult<void> serialize(TermEntries entries, std::span<const std::string> ordered_paths,
                                   const DocIdMapping* mapping, const IndexingContext& ctx,
                                   FieldSerializer& serializer) = 0;

  // Tokenizes one text value: each token's text is appended to `term_buffer` (which holds
  // the field header and, for JSON, the path prefix) and subscribed at position
  // `pos.end_position` + the token's position. Tokens longer than kMaxTokenLen are dropped
  // with a warning and not counted. Afterwards `pos.end_position` is one past the value's
  // last position (leaving a gap of one before the next value of the field), `pos.num_tokens`
  // has grown by the tokens indexed, and the buffer is back to its prefix.
  virtual Result<void> index_text(uint32_t doc, TokenStream& tokens, Term& term_buffer, IndexingContext& ctx,
                                  IndexingPosition& pos);

  // The number of occurrences subscribed.
  virtual uint64_t total_num_tokens() const = 0;
};

template <typename R>
class SpecializedPostingsWriter final : public PostingsWriter {
 public:
  Result<void> subscribe(uint32_t doc, uint32_t position, std::span<const uint8_t> term,
                         IndexingContext& ctx) override;
  IoResult<void> serialize(TermEntries entries, std::span<const std::string> ordered_paths,
                           const DocIdMapping* mapping, const IndexingContext& ctx,
                           FieldSerializer& serializer) override;
  uint64_t total_num_tokens() const override { return total_num_tokens_; }

  // Writes one term: `new_term`(key, ...), the recorder's postings, `close_term`.
  static IoResult<void> serialize_one_term(std::span<const uint8_t> key, ArenaAddr recorder_addr,
                                           const DocIdMapping* mapping, const IndexingContext& ctx,
                                           FieldSerializer& serializer, BufferLender& buffers);

 private:
  uint64_t total_num_tokens_ = 0;
};

template <typename R>
class JsonPostingsWriter final : public PostingsWriter {
 public:
  // Non-string leaves (numbers, booleans, dates).
  Result<void> subscribe(uint32_t doc, uint32_t position, std::span<const uint8_t> term,
                         IndexingContext& ctx) override {
    return non_str_.subscribe(doc, position, term, ctx);
  }
  // String leaves, through the string writer.
  Result<void> index_text(uint32_t doc, TokenStream& tokens, Term& term_buffer, IndexingContext& ctx,
                          IndexingPosition& pos) override {
    return str_.index_text(doc, tokens, term_buffer, ctx, pos);
  }
  // Keys on disk are [path bytes][0][leaf type code][leaf value]; string leaves keep R's
  // postings, the others doc ids only.
  IoResult<void> serialize(TermEntries entries, std::span<const std::string> ordered_paths,
                           const DocIdMapping* mapping, const IndexingContext& ctx,
                           FieldSerializer& serializer) override;
  // Both writers' occurrences.
  uint64_t total_num_tokens() const override { return str_.total_num_tokens() + non_str_.total_num_tokens(); }

 private:
  SpecializedPostingsWriter<R> str_;
  SpecializedPostingsWriter<DocIdRecorder> non_str_;
};

extern template class SpecializedPostingsWriter<DocIdRecorder>;
extern template class SpecializedPostingsWriter<TermFrequencyRecorder>;
extern template class SpecializedPostingsWriter<TfAndPositionRecorder>;
extern template class JsonPostingsWriter<DocIdRecorder>;
extern template class JsonPostingsWriter<TermFrequencyRecorder>;
extern template class JsonPostingsWriter<TfAndPositionRecorder>;

}  // namespace sevrik
