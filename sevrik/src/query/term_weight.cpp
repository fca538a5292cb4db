/*
 * Builds a TermScorer for one term in one segment and drives it through the counting, scoring and
 * pruning loops. build_scorer does the shared work: it finds the inverted index, picks field norms
 * and model, has the caller place a scorer over empty postings, then fills those postings. The
 * three ways to get a scorer differ only in where that scorer lives: an optional, the end of a
 * vector or the heap. The loops then run on the concrete type and ask for the scorer's status
 * last, because damage shows up only while postings are read.
 */
#include "query/term_weight.h"

#include <memory>
#include <optional>

#include "common/try.h"
#include "index/segment_reader.h"
#include "query/boolean_query/block_wand.h"
#include "query/empty_weight.h"

namespace sevrik {

// Calls `place` at most once, after the index and field norms are open, so only reading the
// postings can fail once a scorer exists.
template <class Place>
Result<void> TermWeight::build_scorer(const SegmentReader& reader, float boost, Place place) const {
  const Field field = term_.field();
  const SegmentTermInfo* known = known_entry(reader);
  // The entry's own inverted index when there is one (the entry outlives the scorer's
  // construction), else the segment's, held here.
  const InvertedIndexReader* inverted_index = known != nullptr ? known->inverted_index.get() : nullptr;
  // Keeps a freshly opened index alive until the postings are read, as `inverted_index` is a bare
  // pointer.
  std::shared_ptr<const InvertedIndexReader> opened_here;
  if (inverted_index == nullptr) {
    SEVRIK_TRY_ASSIGN(opened, reader.inverted_index(field));
    opened_here = std::move(opened);
    inverted_index = opened_here.get();
  }
  std::optional<FieldNormReader> fieldnorm_reader;
  if (scoring_on_) {
    SEVRIK_TRY_ASSIGN(section, reader.fieldnorms_reader_if_any(field));
    fieldnorm_reader = std::move(section);
  }
  // The model's bounds: those of this segment's lengths with field norms, the weight itself
  // without (every document is then scored as fieldnorm id 1, whatever its term count).
  Bm25Weight model = bm25_.boost_by(boost);
  // Must come before `place`, which moves both the norms and the model away.
  if (fieldnorm_reader) {
    model = model.for_segment_with_norms(inverted_index->total_num_tokens(), fieldnorm_reader->num_docs());
  } else {
    fieldnorm_reader = FieldNormReader::constant(reader.max_doc(), 1);
  }
  // The reference has to stay valid until the postings are read on the next line.
  TermScorer& scorer = place(std::move(*fieldnorm_reader), std::move(model));
  return read_postings_into(*inverted_index, known, scorer.postings());
}

Result<TermScorer> TermWeight::specialized_scorer(const SegmentReader& reader, float boost) const {
  // An optional, since TermScorer has no default constructor; the scorer is moved out once, when
  // complete.
  std::optional<TermScorer> scorer;
  auto built = build_scorer(reader, boost, [&](FieldNormReader&& norms, Bm25Weight&& model) -> TermScorer& {
    return scorer.emplace(std::move(norms), std::move(model));
  });
  if (!built) return fail(std::move(built.error()));
  return std::move(*scorer);
}

Result<void> TermWeight::add_scorer_to(std::vector<TermScorer>& out, const SegmentReader& reader, float boost) const {
  bool placed = false;
  auto built = build_scorer(reader, boost, [&](FieldNormReader&& norms, Bm25Weight&& model) -> TermScorer& {
    placed = true;
    return out.emplace_back(std::move(norms), std::move(model));
  });
  // A failure before placing added nothing, so popping then would remove an earlier term's scorer.
  if (!built && placed) out.pop_back();
  return built;
}

const SegmentTermInfo* TermWeight::known_entry(const SegmentReader& reader) const {
  for (const SegmentTermInfo& entry : term_infos_) {
    if (entry.segment == reader.segment_id()) return &entry;
  }
  return nullptr;
}

Result<void> TermWeight::read_postings_into(const InvertedIndexReader& inverted_index, const SegmentTermInfo* known,
                                            SegmentPostings& postings) const {
  if (known != nullptr) {
    // An entry without info settles that the term is absent: the postings stay empty and this is
    // success, with no second dictionary look-up.
    if (!known->info) return {};
    return inverted_index.read_postings_into(*known->info, record_option_, postings);
  }
  auto info = inverted_index.get_term_info(term_);
  if (!info) return fail(SevrikError(info.error()));
  if (!*info) return {};
  return inverted_index.read_postings_into(**info, record_option_, postings);
}

Result<ScorerPtr> TermWeight::scorer(const SegmentReader& reader, float boost) const {
  std::unique_ptr<TermScorer> scorer;
  auto built = build_scorer(reader, boost, [&](FieldNormReader&& norms, Bm25Weight&& model) -> TermScorer& {
    scorer = std::make_unique<TermScorer>(std::move(norms), std::move(model));
    return *scorer;
  });
  if (!built) return fail(std::move(built.error()));
  return ScorerPtr(std::move(scorer));
}

Result<Explanation> TermWeight::explain(const SegmentReader& reader, DocId doc) const {
  SEVRIK_TRY_ASSIGN(scorer, specialized_scorer(reader, 1.0f));
  // With postings 5 and 9, document 3 fails the first test without a seek, while document 7 seeks
  // to 9 and fails the second.
  if (scorer.doc() > doc || scorer.seek(doc) != doc) return fail(does_not_match(doc));
  Explanation explanation = scorer.explain();
  explanation.add_context("Term=" + term_.debug());
  return explanation;
}

Result<uint32_t> TermWeight::count(const SegmentReader& reader) const {
  // The dictionary's frequency includes deleted documents, so with deletes the postings must be
  // walked against the bitset.
  if (const auto& alive = reader.alive_bitset()) {
    SEVRIK_TRY_ASSIGN(scorer, specialized_scorer(reader, 1.0f));
    const uint32_t n = scorer.count(*alive);
    if (auto status = scorer_status(scorer); !status) return fail(status.error());
    return n;
  }
  SEVRIK_TRY_ASSIGN(inverted_index, reader.inverted_index(term_.field()));
  auto info = inverted_index->get_term_info(term_);
  if (!info) return fail(SevrikError(info.error()));
  return *info ? (*info)->doc_freq : 0u;
}

Result<void> TermWeight::for_each(const SegmentReader& reader, const ScoredDocCallback& callback) const {
  SEVRIK_TRY_ASSIGN(scorer, specialized_scorer(reader, 1.0f));
  for_each_scorer(scorer, callback);
  return scorer_status(scorer);
}

Result<void> TermWeight::for_each_no_score(const SegmentReader& reader, const DocBlockCallback& callback) const {
  SEVRIK_TRY_ASSIGN(scorer, specialized_scorer(reader, 1.0f));
  for_each_doc_block(scorer, callback);
  return scorer_status(scorer);
}

Result<void> TermWeight::for_each_pruning(float threshold, const SegmentReader& reader,
                                          const PruningCallback& callback) const {
  SEVRIK_TRY_ASSIGN(scorer, specialized_scorer(reader, 1.0f));
  if (scorer.reads_freqs()) {
    block_wand_single_scorer(scorer, threshold, callback);
  } else {
    for_each_pruning_scorer(scorer, threshold, callback);
  }
  // Callbacks may already have run when this reports damage, so an error does not mean that
  // nothing was delivered.
  return scorer_status(scorer);
}

}  // namespace sevrik
