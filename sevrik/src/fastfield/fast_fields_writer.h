// FastFieldsWriter: the fast-field side of a segment writer. It decides from the schema
// which fields become columns, records every fast value of every document into the
// segment's ColumnarWriter (columnar/writer/columnar_writer.h), one row per document, and
// when the segment is finalized writes the segment's `.fast` file with the document count
// as its row count.
//
//   field type             column (declared up front, so it exists without values)
//   text (fast on)         Str; with a fast tokenizer one value per token
//   u64 / i64 / f64        U64 / I64 / F64 (the type is forced)
//   bool                   Bool
//   date                   DateTime, truncated toward zero to the field's precision
//   facet (always fast)    Str of the encoded path, values sorted within each row
//   bytes                  Bytes
//   ip_addr                IpAddr
//   json_object (fast on)  none: one column per JSON path, named by JsonPathWriter
//                          (field name, then 01 and each key; dots as 01 with expand
//                          dots), values nested 20 or more levels below the object dropped
// A document's arrays give several values to one row. Inside JSON, texts, numbers, bools
// and dates (not truncated) are recorded; facets, bytes, IP addresses and pre-tokenized
// texts have no JSON column and are skipped, as are keys holding a 0 byte (no column name
// may hold one).
//
// A document is recorded whole or not at all: its values are gathered and checked first,
// so a refused document leaves nothing under its row and does not take one. Refusals
// (IoError InvalidInput, the ColumnarWriter's texts): a value of another numerical type than
// its u64/i64/f64 field; a column name or a Str/Bytes value longer than 65,535 bytes. A full
// arena while recording is the one failure that can leave part of a document behind; the
// segment writer then discards itself.
//
// Creating the writer fails with InvalidArgument "Tokenizer \"{name}\" not found" when a
// fast text or JSON field names a tokenizer the manager does not hold.
//
// Thread safety: belongs to the segment writer's indexing thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "columnar/writer/columnar_writer.h"
#include "common/error.h"
#include "common/write.h"
#include "schema/document.h"
#include "schema/json_path_writer.h"
#include "schema/schema.h"
#include "tokenizer/token_stream.h"
#include "tokenizer/tokenizer_manager.h"

namespace sevrik {

// Values nested this many levels below a JSON field's object are not recorded.
inline constexpr uint32_t kJsonFastFieldDepthLimit = 20;

class FastFieldsWriter {
 public:
  // A writer for `schema`; fails as said above.
  static Result<FastFieldsWriter> from_schema_and_tokenizer_manager(const Schema& schema,
                                                                    const TokenizerManager& tokenizers);

  FastFieldsWriter(FastFieldsWriter&&) noexcept = default;
  FastFieldsWriter& operator=(FastFieldsWriter&&) noexcept = default;

  // Records the fast values of the next document (row doc_count()); see the file comment.
  // The same as prepare_document followed by record_prepared.
  Result<void> add_document(const SevrikDocument& doc);
  // Gathers and checks the fast values of the next document without recording anything: a
  // refused document (the refusals of the file comment) leaves the writer as it was. A
  // later prepare_document drops what an earlier one gathered.
  Result<void> prepare_document(const SevrikDocument& doc);
  // Records what the last successful prepare_document gathered as row doc_count(). Fails
  // only when the columnar writer's arena is full, leaving part of the row behind.
  Result<void> record_prepared();
  // Records one value of `field` under row `doc`, whole or not at all.
  Result<void> add_doc_value(uint32_t doc, Field field, const OwnedValue& value);

  uint32_t doc_count() const { return doc_count_; }
  // Bytes held for recorded values: the columnar writer's (none for a schema without fast
  // fields, whose writer holds no columnar writer and its arenas).
  uint64_t mem_usage() const { return columnar_writer_ ? columnar_writer_->mem_usage() : 0; }
  // The new-to-old order of the rows by the first value of `column` (ColumnarWriter::
  // sort_order); empty when there is no numerical or date-time column of that name.
  std::vector<uint32_t> sort_order(std::string_view column, uint32_t num_docs, bool descending) const {
    if (!columnar_writer_) return {};
    return columnar_writer_->sort_order(column, num_docs, descending);
  }
  // Writes the `.fast` file; `old_to_new` (entry r: the new row of old row r) renumbers the
  // rows of a sorted segment. Fails with the first I/O error; the file is then incomplete.
  IoResult<void> serialize(Write& output, std::optional<std::span<const uint32_t>> old_to_new = std::nullopt);

 private:
  // One value waiting to be recorded; names and byte values live in the shared buffers.
  struct Pending {
    enum class Kind : uint8_t { Number, Bool, Date, Ip, Str, Bytes } kind;
    uint32_t name_start, name_len;
    uint32_t bytes_start = 0, bytes_len = 0;  // Str and Bytes
    columnar::NumericalValue number = columnar::NumericalValue::u64(0);
    bool flag = false;
    DateTime date;
    Ipv6Addr ip;
  };

  FastFieldsWriter() = default;

  // Appends the pending values of one (field, value) pair; checks them.
  Result<void> gather(Field field, const OwnedValue& value);
  void gather_json_object(const ObjectMap& object, uint32_t depth, TextAnalyzer* tokenizer);
  void gather_json_value(const OwnedValue& value, uint32_t depth, TextAnalyzer* tokenizer);
  void push(Pending::Kind kind, std::string_view name, Pending p);
  void push_bytes(Pending::Kind kind, std::string_view name, std::string_view bytes);
  void push_text(std::string_view name, std::string_view text, TextAnalyzer* tokenizer);
  // Records the pending values under row `doc` and clears them.
  Result<void> flush_pending(uint32_t doc);
  void clear_pending();

  std::optional<columnar::ColumnarWriter> columnar_writer_;  // present when a field is fast
  std::vector<std::optional<std::string>> column_names_;    // by field id; set for fast fields
  std::vector<std::optional<TextAnalyzer>> fast_tokenizers_;  // by field id
  std::vector<DateTimePrecision> precisions_;                 // by field id
  std::vector<bool> expand_dots_;                             // by field id
  std::vector<std::optional<columnar::NumericalType>> forced_;  // by field id: u64/i64/f64 fields
  uint32_t doc_count_ = 0;
  JsonPathWriter path_buffer_;
  std::vector<Pending> pending_;
  std::string pending_bytes_;  // names and values of pending_
  std::optional<SevrikError> pending_error_;
};

}  // namespace sevrik
