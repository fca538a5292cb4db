// Test fixture: one field of one segment written by the field serializer — random field
// lengths, random postings — with term scorers opened over it the way a term weight opens
// them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../postings/postings_fixture.h"
#include "query/term_scorer.h"

namespace sevrik::testing {

class TermCorpus {
 public:
  // `doc_freqs[i]` documents for term i, below `max_doc` (or below `below[i]` when given),
  // in a field recording `mode`.
  TermCorpus(std::mt19937& rng, uint32_t max_doc, const std::vector<uint32_t>& doc_freqs,
             IndexRecordOption mode = IndexRecordOption::Freq, const std::vector<uint32_t>& below = {})
      : max_doc_(max_doc), mode_(mode) {
    for (size_t i = 0; i < doc_freqs.size(); ++i) {
      const uint32_t limit = i < below.size() ? below[i] : max_doc;
      terms_.push_back({name(i), random_postings(rng, doc_freqs[i], limit, false), true});
    }
    // Each field holds every occurrence of every term twice over, plus other words (a
    // field holds at least its term's occurrences: scores then stay under the weight's
    // upper bound, as they do for real text).
    std::vector<uint64_t> lengths(max_doc);
    for (const TermPostings& t : terms_) {
      for (const Posting& p : t.postings) lengths[p.doc] += 2 * uint64_t{p.term_freq};
    }
    std::vector<uint8_t> ids(max_doc);
    uint64_t tokens = 0;
    for (uint32_t d = 0; d < max_doc; ++d) {
      lengths[d] += rng() % 60;
      ids[d] = fieldnorm_to_id(static_cast<uint32_t>(std::min<uint64_t>(lengths[d], kMaxFieldnorm)));
      tokens += lengths[d];
    }
    norms_ = *FieldNormReader::open(FileSlice::from_bytes(ids));
    write_field(sections_, mode, terms_, norms_, tokens);
    dictionary_ = *TermDictionary::open(FileSlice::from_bytes(sections_.terms.bytes()));
    average_length_ = static_cast<float>(tokens) / static_cast<float>(max_doc);
  }

  // Zero-padded, so that the names sort in term order.
  static std::string name(size_t i) {
    std::string digits = std::to_string(i);
    return "t" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
  }
  const std::vector<TermPostings>& terms() const { return terms_; }
  uint32_t max_doc() const { return max_doc_; }
  const FieldNormReader& norms() const { return norms_; }

  Bm25Weight bm25(size_t term) const {
    return Bm25Weight::for_one_term(terms_[term].postings.size(), max_doc_, average_length_);
  }
  TermScorer scorer(size_t term, IndexRecordOption requested = IndexRecordOption::Freq) const {
    const TermInfo info = **dictionary_.get(name(term));
    auto postings = open_postings(sections_, info, mode_, requested);
    EXPECT_TRUE(postings.has_value());
    return TermScorer(std::move(*postings), norms_, bm25(term));
  }

 private:
  uint32_t max_doc_;
  IndexRecordOption mode_;
  FieldNormReader norms_ = FieldNormReader::constant(0, 1);
  std::vector<TermPostings> terms_;
  FieldSections sections_;
  TermDictionary dictionary_ = TermDictionary::empty();
  float average_length_ = 1.0f;
};

}  // namespace sevrik::testing
