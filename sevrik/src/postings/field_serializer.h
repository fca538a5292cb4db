// FieldSerializer: writes one field of a segment's inverted index — its term dictionary in
// the `.term` section, its postings in the `.idx` section (format in
// postings/postings_serializer.h) and, for "position" fields, its positions in the `.pos`
// section (format in positions/position_serializer.h).
//
//   auto f = serializer.new_field(field, total_num_tokens, fieldnorm_reader);
//   for each term, in strictly increasing byte order:
//     f->new_term(term, term_doc_freq, record_term_freq);
//     for each document, in increasing id order: f->write_doc(doc, tf, position_deltas);
//     f->close_term();
//   f->close();
//
// The `.idx` section starts with the field's total token count (u64 LE); TermInfo postings
// offsets count from the byte after it. The `.term` section ends with the dictionary type,
// u32 LE 1 (bytes 01 00 00 00).
//
// Results: I/O errors of the sections are returned unchanged; a term not greater than the
// previous one fails with the dictionary's error (kind Other). Programming errors stop the
// process: `new_term` while a term is open, a number of position deltas other than the
// term frequency in a "position" field.
//
// Thread safety: belongs to the one thread that serializes the segment.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "common/counting_writer.h"
#include "common/io_error.h"
#include "fieldnorm/fieldnorm_reader.h"
#include "positions/position_serializer.h"
#include "postings/postings_serializer.h"
#include "schema/field_type.h"
#include "termdict/term_dictionary.h"
#include "termdict/term_info.h"

namespace sevrik {

class FieldSerializer {
 public:
  // Writes the header of `postings_section` and starts the dictionary on `term_section`.
  // `positions_section` is used only when `mode` is "position". The sections must outlive
  // the serializer. Returns the sections' I/O errors.
  static IoResult<std::unique_ptr<FieldSerializer>> create(Write& term_section, Write& postings_section,
                                                           Write& positions_section, IndexRecordOption mode,
                                                           uint64_t total_num_tokens,
                                                           std::optional<FieldNormReader> fieldnorm_reader);

  // Starts a term of `term_doc_freq` documents. `record_term_freq` false writes a term
  // without frequencies (and positions) in a field that records them.
  IoResult<void> new_term(std::span<const uint8_t> term, uint32_t term_doc_freq, bool record_term_freq);
  IoResult<void> new_term(std::string_view term, uint32_t term_doc_freq, bool record_term_freq) {
    return new_term(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(term.data()), term.size()),
                    term_doc_freq, record_term_freq);
  }
  // Adds a document of the current term (term frequency 0 and no deltas for a term without
  // frequencies).
  void write_doc(DocId doc, uint32_t term_freq, std::span<const uint32_t> position_deltas);
  // Writes the current term's postings and positions and records its TermInfo; nothing when
  // no term is open.
  IoResult<void> close_term();
  // Closes the last term, flushes the positions and finishes the dictionary.
  IoResult<void> close();

  IndexRecordOption mode() const { return mode_; }

 private:
  FieldSerializer(Write& term_section, Write& postings_section, Write& positions_section, IndexRecordOption mode,
                  float average_fieldnorm, std::optional<FieldNormReader> fieldnorm_reader);

  Write& term_section_;
  IndexRecordOption mode_;
  std::unique_ptr<TermDictionaryBuilder> term_dictionary_;
  PostingsSerializer postings_;
  std::unique_ptr<PositionSerializer> positions_;  // "position" fields only
  TermInfo current_;
  bool term_open_ = false;
};

}  // namespace sevrik
