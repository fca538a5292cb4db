// AllQuery: every document of every segment, each scoring 1.0 times its boost.
//
// AllWeight's scorer is a BoostScorer around an AllScorer, which walks 0 … max_doc − 1 and
// fills whole 64-document blocks without per-document tests while at least 65 documents
// remain. Deleted documents are left to the caller (counts consult the alive set).
//
// Explanation: "AllQuery" with value 1.0 for a document of the segment (the boost is not
// shown); InvalidArgument "Document #(<doc>) does not match" for any other id.
//
// Debug form: `AllQuery`.
//
// Thread safety: the query and weight hold nothing; a scorer belongs to one thread.
#pragma once

#include <memory>

#include "query/query.h"
#include "query/scorer.h"
#include "query/weight.h"

namespace sevrik {

class AllQuery final : public Query {
 public:
  QueryPtr box_clone() const override { return std::make_unique<AllQuery>(); }
  void debug(std::string& out) const override { out += "AllQuery"; }
  // Never fails; the scoring mode plays no part.
  Result<std::unique_ptr<Weight>> weight(const EnableScoring& scoring) const override;
};

class AllWeight final : public Weight {
 public:
  // Never fails.
  Result<ScorerPtr> scorer(const SegmentReader& reader, float boost) const override;
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
};

// The documents 0 … max_doc − 1, each scoring 1.0.
class AllScorer final : public Scorer {
 public:
  explicit AllScorer(uint32_t max_doc) : doc_(max_doc == 0 ? TERMINATED : 0), max_doc_(max_doc) {}

  DocId advance() override {
    doc_ = doc_ + 1 < max_doc_ ? doc_ + 1 : TERMINATED;
    return doc_;
  }
  DocId seek(DocId target) override { return default_seek(*this, target); }
  size_t fill_buffer(DocBuffer buffer) override;
  DocId doc() const override { return doc_; }
  uint32_t size_hint() const override { return max_doc_; }
  uint32_t count(const AliveBitSet& alive) override { return default_count(*this, alive); }
  uint32_t count_including_deleted() override { return default_count_including_deleted(*this); }
  float score() override { return 1.0f; }

 private:
  DocId doc_;
  uint32_t max_doc_;
};

}  // namespace sevrik
