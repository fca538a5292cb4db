// TermScorer: the scorer of one term in one segment — the term's postings walked in
// document order, each document scored with BM25 from its fieldnorm id and its term
// frequency.
//
// It is a `final` type: the term weight's loops and block-max pruning drive it directly,
// so the per-document step (advance inside a decoded block, one fieldnorm byte, one
// divide) makes no call through the Scorer interface. The boolean weight recognises it in
// a list of scorers with downcast<TermScorer> (query/scorer.h).
//
// Thread safety: belongs to one thread.
#pragma once

#include <cstdint>
#include <optional>

#include "fieldnorm/fieldnorm_reader.h"
#include "postings/segment_postings.h"
#include "query/bm25_weight.h"
#include "query/explanation.h"
#include "query/scorer.h"

namespace sevrik {

class TermScorer final : public Scorer {
 public:
  // Stands on the postings' current document. `bm25` is the weight's model with the boost
  // already applied. The postings are taken by reference to be moved from: they are large,
  // and a scorer is built once per term and segment of every search.
  TermScorer(SegmentPostings&& postings, FieldNormReader fieldnorm_reader, Bm25Weight bm25)
      : postings_(std::move(postings)), fieldnorm_reader_(std::move(fieldnorm_reader)), bm25_(std::move(bm25)) {}
  // The same over empty postings, into which the term's list is read next where the scorer
  // stays (InvertedIndexReader::read_postings_into), so that it is never moved.
  TermScorer(FieldNormReader fieldnorm_reader, Bm25Weight bm25)
      : postings_(SegmentPostings::empty()), fieldnorm_reader_(std::move(fieldnorm_reader)), bm25_(std::move(bm25)) {}

  DocId advance() override { return postings_.advance(); }
  DocId seek(DocId target) override { return postings_.seek(target); }
  size_t fill_buffer(DocBuffer buffer) override { return default_fill_buffer(*this, buffer); }
  DocId doc() const override { return postings_.doc(); }
  // The term's document frequency in the segment, deleted documents included.
  uint32_t size_hint() const override { return postings_.size_hint(); }
  uint32_t count(const AliveBitSet& alive) override { return default_count(*this, alive); }
  uint32_t count_including_deleted() override { return default_count_including_deleted(*this); }

  float score() override { return bm25_.score(fieldnorm_id(), term_freq()); }
  // The tree of the current document's score.
  Explanation explain() { return bm25_.explain(fieldnorm_id(), term_freq()); }

  // The largest score any document can get.
  float upper_bound() const { return bm25_.upper_bound(); }
  // A score no document of the block the skip data stands on exceeds.
  float block_max_score() { return postings_.block_cursor().block_max_score(fieldnorm_reader_, bm25_); }
  // A score no document of this term from `first` through `last` exceeds; 0.0 when the
  // current document is past `last`.
  float max_score_between(DocId first, DocId last) {
    if (doc() > last) return 0.0f;
    return postings_.block_cursor().max_score_between(first, last, fieldnorm_reader_, bm25_);
  }
  // The last document of that block; TERMINATED for the tail block and past the end.
  DocId block_last_doc() const { return postings_.block_cursor().skip_reader().last_doc_in_block(); }
  // Moves only the skip data to the first block whose last document is at or after
  // `target`, without decoding it. The current document is then meaningless until the
  // next `seek`.
  void shallow_seek(DocId target) { postings_.block_cursor().shallow_seek(target); }
  // Whether term frequencies are decoded (BlockSegmentPostings::reads_freqs). Block bounds
  // are sound only then: without frequencies they are not computed from the documents'
  // own frequencies.
  bool reads_freqs() const { return postings_.block_cursor().reads_freqs(); }

  uint32_t term_freq() const { return postings_.term_freq(); }
  // The current document's fieldnorm id. A document beyond the field norms can only come
  // from damage (a postings list or a field-norm section that disagrees with the
  // segment): it is scored as the shortest field and recorded (error()).
  uint8_t fieldnorm_id() {
    const DocId d = doc();
    if (d < fieldnorm_reader_.num_docs()) [[likely]] return fieldnorm_reader_.fieldnorm_id(d);
    beyond_fieldnorms_ = true;
    return 0;
  }
  const SegmentPostings& postings() const { return postings_; }
  SegmentPostings& postings() { return postings_; }

  // The damage met so far: in the postings, or a document beyond the field norms. Loops that
  // read the whole list check it when they are done.
  std::optional<SevrikError> error() const override;

 private:
  SegmentPostings postings_;
  FieldNormReader fieldnorm_reader_;
  Bm25Weight bm25_;
  bool beyond_fieldnorms_ = false;
};

inline std::optional<SevrikError> TermScorer::error() const {
  if (postings_.error()) return postings_.error();
  if (beyond_fieldnorms_) return SevrikError::data_corruption("postings list: a document beyond the field norms");
  return std::nullopt;
}

}  // namespace sevrik
