// TermWeight: a query for one term in one field, compiled for one search.
//
// For each segment it builds a TermScorer over the term's postings (an exhausted one when
// the segment lacks the term) and runs every loop of the Weight interface on that concrete
// scorer, with no call through the Scorer interface per document:
//   count              the dictionary's document frequency when the segment has no
//                      deletes (the postings are not read); otherwise the alive postings
//   for_each           every posting with its score
//   for_each_no_score  the postings in blocks of 64 ids
//   for_each_pruning   block-max pruning (block_wand_single_scorer) when the postings
//                      carry term frequencies; the plain pruning loop otherwise, since
//                      block bounds need the frequencies
// A postings list found damaged while a loop reads it ends that loop with its
// DataCorruption error rather than with a silently shortened list.
//
// With scoring off (counting, deleting) every document is scored as if its field length
// were 1, like a field indexed without field norms.
//
// Thread safety: immutable; any number of segments may use it at once, on any threads.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "index/inverted_index_reader.h"
#include "index/segment_id.h"
#include "query/bm25_weight.h"
#include "query/term_scorer.h"
#include "termdict/term_info.h"
#include "query/weight.h"
#include "schema/field_type.h"
#include "schema/term.h"

namespace sevrik {

// The term's dictionary entry in one segment of a searcher (none where the segment lacks
// the term) with the field's inverted index it came from, looked up once when the weight
// is built: for the document frequency and then for the postings.
struct SegmentTermInfo {
  SegmentId segment;
  std::shared_ptr<const InvertedIndexReader> inverted_index;
  std::optional<TermInfo> info;
};
using SegmentTermInfos = std::vector<SegmentTermInfo>;

class TermWeight final : public Weight {
 public:
  // `bm25` is the unboosted model of the term; `record_option` what to read from the
  // postings (the field's own option caps it); `term_infos` the entries already looked up
  // (a segment not among them is looked up when its scorer is built).
  TermWeight(Term term, IndexRecordOption record_option, Bm25Weight bm25, bool scoring_on,
             SegmentTermInfos term_infos = {})
      : term_(std::move(term)),
        record_option_(record_option),
        bm25_(std::move(bm25)),
        scoring_on_(scoring_on),
        term_infos_(std::move(term_infos)) {}

  // The segment's term scorer with `boost` applied to the model, or the error of opening
  // the field's inverted index, its field norms or the term's postings.
  Result<TermScorer> specialized_scorer(const SegmentReader& reader, float boost) const;
  // The same scorer built at the end of `out` (nothing is added on failure), so that a
  // list of term scorers is made without moving each one from elsewhere.
  Result<void> add_scorer_to(std::vector<TermScorer>& out, const SegmentReader& reader, float boost) const;

  Result<ScorerPtr> scorer(const SegmentReader& reader, float boost) const override;
  // The BM25 tree of `doc` with the context line "Term=<term debug form>"; InvalidArgument
  // "Document #(<doc>) does not match" when the term is not in `doc`.
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  Result<uint32_t> count(const SegmentReader& reader) const override;
  Result<void> for_each(const SegmentReader& reader, const ScoredDocCallback& callback) const override;
  Result<void> for_each_no_score(const SegmentReader& reader, const DocBlockCallback& callback) const override;
  Result<void> for_each_pruning(float threshold, const SegmentReader& reader,
                                const PruningCallback& callback) const override;

  const Term& term() const { return term_; }
  // Whether the look-up made with the weight found the term missing from the segment of
  // `reader`: its scorer would then hold no document.
  bool known_absent(const SegmentReader& reader) const {
    const SegmentTermInfo* known = known_entry(reader);
    return known != nullptr && !known->info;
  }

 private:
  // The entry looked up for the segment of `reader`, null when there is none.
  const SegmentTermInfo* known_entry(const SegmentReader& reader) const;
  // Reads the term's postings in the segment into `postings`, fresh from
  // SegmentPostings::empty() (left empty when the segment lacks the term), from the entry
  // looked up already when there is one.
  Result<void> read_postings_into(const InvertedIndexReader& inverted_index, const SegmentTermInfo* known,
                                  SegmentPostings& postings) const;
  // The segment's scorer over empty postings placed by `place(fieldnorm_reader, model)`
  // where the caller keeps it (it returns the scorer), the term's postings then read into
  // it: its decoded blocks are never moved. On failure the placed scorer holds no usable
  // postings and the caller drops it.
  template <class Place>
  Result<void> build_scorer(const SegmentReader& reader, float boost, Place place) const;

  Term term_;
  IndexRecordOption record_option_;
  Bm25Weight bm25_;
  bool scoring_on_;
  SegmentTermInfos term_infos_;
};

}  // namespace sevrik
