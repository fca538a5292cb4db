// Explanation: why a document got its score, as a tree.
//
// Every weight's `explain` returns one. A node has a description, the value it stands
// for, its children in order, and context lines (for example the term that was scored).
// BM25 gives, for one term:
//
//   TermQuery, product of...                                  weight × factor
//     (K1+1)                                                  2.2
//     idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))     idf
//       n, number of docs containing this term                n
//       N, total number of docs                               N
//     freq / (freq + k1 * (1 - b + b * dl / avgdl))           factor
//       freq, k1, b, dl, avgdl
//
// Thread safety: a plain value; copies are deep.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sevrik {

class Explanation {
 public:
  Explanation(std::string description, float value) : description_(std::move(description)), value_(value) {}

  // Appends `child` after the children already there.
  void add_detail(Explanation child) { details_.push_back(std::move(child)); }
  // Appends a context line.
  void add_context(std::string line) { context_.push_back(std::move(line)); }

  const std::string& description() const { return description_; }
  float value() const { return value_; }
  // The children in the order they were added; empty when there are none.
  const std::vector<Explanation>& details() const { return details_; }
  // The context lines in the order they were added; empty when there are none.
  const std::vector<std::string>& context() const { return context_; }

 private:
  std::string description_;
  float value_ = 0.0f;
  std::vector<Explanation> details_;
  std::vector<std::string> context_;
};

}  // namespace sevrik
