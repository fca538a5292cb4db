/*
 * Writes a field's terms by keeping the dictionary, the postings and the optional positions in
 * step. A term's TermInfo starts at the writers' current offsets, gains a document count from
 * write_doc, and gets its end offsets in close_term, which hands it to the dictionary. The calls
 * share current_ and term_open_, so they must run in the order new_term, write_doc, close_term.
 */
#include "postings/field_serializer.h"

#include "common/bytes.h"
#include "common/panic.h"

namespace sevrik {

FieldSerializer::FieldSerializer(Write& term_section, Write& postings_section, Write& positions_section,
                                 IndexRecordOption mode, float average_fieldnorm,
                                 std::optional<FieldNormReader> fieldnorm_reader)
    : term_section_(term_section),
      mode_(mode),
      postings_(postings_section, average_fieldnorm, mode, std::move(fieldnorm_reader)) {
  if (has_positions(mode)) positions_ = std::make_unique<PositionSerializer>(positions_section);
}

IoResult<std::unique_ptr<FieldSerializer>> FieldSerializer::create(Write& term_section, Write& postings_section,
                                                                   Write& positions_section, IndexRecordOption mode,
                                                                   uint64_t total_num_tokens,
                                                                   std::optional<FieldNormReader> fieldnorm_reader) {
  uint8_t header[8];
  store_le(header, total_num_tokens, 8);
  // The token count goes straight to the section, ahead of the bytes postings_ writes, so term
  // offsets do not include these 8 bytes.
  if (auto r = postings_section.write_all(header); !r) return std::unexpected(r.error());
  auto dictionary = TermDictionaryBuilder::create(term_section);
  if (!dictionary) return std::unexpected(dictionary.error());
  // 10 tokens over 4 documents give 2.5. The reader must be consulted here, before it is moved
  // into the constructor below.
  const float average_fieldnorm =
      fieldnorm_reader ? static_cast<float>(total_num_tokens) / static_cast<float>(fieldnorm_reader->num_docs()) : 0.0f;
  std::unique_ptr<FieldSerializer> field(new FieldSerializer(term_section, postings_section, positions_section, mode,
                                                             average_fieldnorm, std::move(fieldnorm_reader)));
  field->term_dictionary_ = std::move(*dictionary);
  return field;
}

IoResult<void> FieldSerializer::new_term(std::span<const uint8_t> term, uint32_t term_doc_freq,
                                         bool record_term_freq) {
  if (term_open_) panic("Called new_term, while the previous term was not closed.");
  // The term is marked open after the dictionary accepts it, so a rejected term leaves nothing for
  // close_term to write.
  if (auto r = term_dictionary_->add_term(term); !r) return r;
  term_open_ = true;
  postings_.new_term(term_doc_freq, record_term_freq);
  const uint64_t postings_at = postings_.written_bytes();
  const uint64_t positions_at = positions_ ? positions_->written_bytes() : 0;
  // Both ranges start empty. If 40 postings bytes are written now and 52 after close_term, the
  // range becomes 40 to 52.
  current_ = TermInfo{0, {postings_at, postings_at}, {positions_at, positions_at}};
  return {};
}

void FieldSerializer::write_doc(DocId doc, uint32_t term_freq, std::span<const uint32_t> position_deltas) {
  // The recorded document frequency is the number of write_doc calls, not the term_doc_freq given
  // to new_term.
  ++current_.doc_freq;
  postings_.write_doc(doc, term_freq);
  if (positions_) {
    if (position_deltas.size() != term_freq) panic("the number of position deltas differs from the term frequency");
    positions_->write_positions(position_deltas);
  }
}

IoResult<void> FieldSerializer::close_term() {
  if (!term_open_) return {};
  // Cleared before the writes, so after a failure a second close_term returns success without
  // writing; the first error must not be dropped.
  term_open_ = false;
  if (auto r = postings_.close_term(current_.doc_freq); !r) return r;
  current_.postings_range.end = postings_.written_bytes();
  if (positions_) {
    if (auto r = positions_->close_term(); !r) return r;
    current_.positions_range.end = positions_->written_bytes();
  }
  return term_dictionary_->add_term_info(current_);
}

IoResult<void> FieldSerializer::close() {
  if (auto r = close_term(); !r) return r;
  if (positions_) {
    if (auto r = positions_->close(); !r) return r;
  }
  if (auto r = postings_.close(); !r) return r;
  // The dictionary must finish before the type is written, since the type has to be the last four
  // bytes of the section.
  if (auto r = term_dictionary_->finish(); !r) return r;
  uint8_t type[4];
  store_le(type, kTermDictType, 4);
  return term_section_.write_all(type);
}

}  // namespace sevrik
