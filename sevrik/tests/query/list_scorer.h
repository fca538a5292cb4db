// Test helper: a scorer over a fixed list of (document, score) pairs, in increasing
// document order. It uses every default body of DocSet (seek, fill_buffer, count), so it
// also stands for a document set held through the interface.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "query/scorer.h"

namespace sevrik::testing {

class ListScorer final : public Scorer {
 public:
  explicit ListScorer(std::vector<std::pair<DocId, float>> docs) : docs_(std::move(docs)) {}
  // Documents scored 1.0.
  static ListScorer of_docs(const std::vector<DocId>& docs) {
    std::vector<std::pair<DocId, float>> scored;
    for (DocId d : docs) scored.emplace_back(d, 1.0f);
    return ListScorer(std::move(scored));
  }

  DocId advance() override {
    if (i_ < docs_.size()) ++i_;
    ++advances_;
    return doc();
  }
  DocId doc() const override { return i_ < docs_.size() ? docs_[i_].first : TERMINATED; }
  uint32_t size_hint() const override { return static_cast<uint32_t>(docs_.size()); }
  float score() override {
    ++scored_;
    return docs_[i_].second;
  }

  size_t advances() const { return advances_; }
  size_t scored() const { return scored_; }

 private:
  std::vector<std::pair<DocId, float>> docs_;
  size_t i_ = 0;
  size_t advances_ = 0;
  size_t scored_ = 0;
};

}  // namespace sevrik::testing
