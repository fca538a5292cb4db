// SegmentWriter: turns the documents one indexing worker receives into one segment.
//
// Every document is indexed in memory — its terms and postings in the indexing context's
// arenas, its field norms in per-field byte buffers, its fast-field row in the fast-fields
// writer — and its stored values go straight into the segment's doc store. `mem_usage`
// tells the worker when to flush; `finalize` writes the segment's files through the
// SegmentSerializer (indexer/segment_serializer.h) and returns the documents' opstamps.
//
//   auto w = SegmentWriter::for_segment(budget, index.new_segment());
//   w->add_document({opstamp, doc});  ...
//   auto opstamps = std::move(*w).finalize();
//
// Indexing one document: its values are grouped by field (stable, so values of one field
// keep their order) and fields that are not indexed are skipped. Text values are tokenized
// with the field's analyzer (pre-tokenized ones replayed), all values of the field sharing
// one position counter with a gap of one between values; the field norm is the number of
// tokens. Numbers, booleans, dates (cut to whole seconds), IP addresses and bytes become one
// term each at position 0; their field norm is the number of values. Facets are indexed as
// their path prefixes; JSON objects leaf by leaf (indexer/json_indexing.h). Neither records
// a field norm.
//
// Fast fields (those the schema marks fast, facets always) are recorded by the segment's
// FastFieldsWriter (fastfield/fast_fields_writer.h); values of fast fields are checked for
// their kind like those of indexed fields. In an index sorted by a field, the documents are
// renumbered by that field's fast column before the files are written.
//
// Failures (SevrikError):
//   budget below 24,579 bytes       InvalidArgument "per thread memory budget (={budget}) is too
//                                   small. Raise the memory budget or lower the number of threads."
//   unknown tokenizer of a field    SchemaError "Error getting tokenizer for field: {name}"
//   value of the wrong kind         SchemaError "Expected a {value type} for field {"name"}"
//   a field outside the schema, a value nested too deeply, a pre-tokenized text that is
//   not UTF-8                       IoError (InvalidInput / Other) from the document codec
//   a fast text or bytes value (or a fast column name) over 65,535 bytes
//                                   IoError InvalidInput from the fast-fields writer
//   a full arena, a store error     the error; see below
//   file errors                     the directory's error or IoError
//
// `add_document` checks the document before it changes anything: a document refused by
// those checks (a wrong kind, a field outside the schema, a value that cannot be stored or
// recorded as a fast value) leaves the writer as it was, and later documents may still be
// added; `broken` stays false. A failure while the
// document is being indexed or stored (an arena full, an I/O error of the store) leaves
// part of that document in memory: the writer then refuses every further `add_document`
// and `finalize` with the same error; the caller discards it.
//
// Thread safety: a segment writer belongs to one indexing thread and is never shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/error.h"
#include "fastfield/fast_fields_writer.h"
#include "fieldnorm/fieldnorms_writer.h"
#include "index/segment.h"
#include "indexer/operation.h"
#include "indexer/segment_serializer.h"
#include "postings/per_field_postings_writer.h"
#include "postings/postings_writer.h"
#include "schema/json_path_writer.h"
#include "schema/schema.h"
#include "schema/term.h"
#include "tokenizer/token_stream.h"

namespace sevrik {

// The number of slots of the term table for a per-thread budget of `budget` bytes: the
// largest 2^k, k from 10 to 19, with 8 * 2^k < budget / 3. Fails with the InvalidArgument
// above when not even 2^10 fits (budget below 24,579).
Result<size_t> compute_initial_table_size(uint64_t budget);

class SegmentWriter {
 public:
  // A writer for `segment` (every file of the segment is opened here). Fails as listed in
  // the file comment.
  static Result<SegmentWriter> for_segment(uint64_t memory_budget_in_bytes, Segment segment);

  SegmentWriter(SegmentWriter&&) noexcept = default;
  SegmentWriter& operator=(SegmentWriter&&) noexcept = default;

  // Indexes and stores one document as document max_doc(). See the file comment.
  Result<void> add_document(const AddOperation& op);
  // Whether a failed `add_document` left part of a document behind: the writer is then
  // unusable. False after a refusal.
  bool broken() const { return failed_.has_value(); }

  // The bytes this writer holds: the term table's slots, the arenas' pages, the field
  // norm buffers, the fast-fields writer and the doc store's current block.
  uint64_t mem_usage() const;

  // The number of documents added; the next document's id.
  uint32_t max_doc() const { return max_doc_; }

  // Writes the segment's files and returns the opstamps of its documents in their final
  // doc id order. Any error ends it (no file is deleted here).
  Result<std::vector<uint64_t>> finalize() &&;

 private:
  SegmentWriter(Schema schema, SegmentSerializer serializer, IndexingContext ctx, PerFieldPostingsWriter postings,
                FieldNormsWriter fieldnorms, FastFieldsWriter fast_fields, std::vector<TextAnalyzer> analyzers);

  // Refuses, before anything changes, a document this writer cannot take; otherwise
  // leaves its stored form in doc_bytes_.
  Result<void> check_and_serialize(const SevrikDocument& doc);
  // Records the opstamp, the fast-field row (prepared by the fast-fields writer), the terms
  // and field norms and the stored form of the document, as doc id max_doc_.
  Result<void> index_and_store(const AddOperation& op);
  // Adds the document's terms and field norms for doc id max_doc_.
  Result<void> index_document(const SevrikDocument& doc);

  Schema schema_;
  SegmentSerializer serializer_;
  IndexingContext ctx_;
  PerFieldPostingsWriter per_field_postings_writers_;
  FieldNormsWriter fieldnorms_writer_;
  JsonPathWriter json_path_writer_;
  FastFieldsWriter fast_fields_writer_;
  std::vector<TextAnalyzer> per_field_text_analyzers_;  // by field id
  std::vector<uint64_t> doc_opstamps_;
  Term term_buffer_ = Term::with_capacity(16);
  std::vector<uint8_t> doc_bytes_;  // the stored form of the document being added
  uint32_t max_doc_ = 0;
  std::optional<SevrikError> failed_;  // set when a document was left half indexed
};

}  // namespace sevrik
