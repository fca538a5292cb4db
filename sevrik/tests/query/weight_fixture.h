// Test fixture of the weight tests: text fields, the postings of hand-written segments (random term
// frequencies and field lengths, a field's copy indexed without frequencies), opening such a
// segment, a weight over a fixed list of documents, and the loop that reads every scored
// document of a weight.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../reader/segment_fixture.h"
#include "fieldnorm/fieldnorm_table.h"
#include "index/segment_reader.h"
#include "list_scorer.h"
#include "query/empty_weight.h"
#include "query/weight.h"
#include "schema/field_type.h"

namespace sevrik::testing {

// `doc_freq` random documents below `max_doc`, each with a term frequency of 1 to
// `max_term_freq`.
inline std::vector<Posting> postings_with_freqs(std::mt19937& rng, uint32_t doc_freq, uint32_t max_doc,
                                                uint32_t max_term_freq) {
  std::vector<Posting> postings = random_postings(rng, doc_freq, max_doc, false);
  for (Posting& p : postings) p.term_freq = 1 + p.term_freq % max_term_freq;
  return postings;
}

// The term `name` in a field indexed without frequencies: the documents of `postings`, each
// with a frequency of 1.
inline TermPostings without_freqs(std::string name, std::vector<Posting> postings) {
  for (Posting& p : postings) p.term_freq = 1;
  return TermPostings{std::move(name), std::move(postings), false};
}

// One fieldnorm id per document below `max_doc`, each from `lowest` to `lowest + spread - 1`.
inline std::vector<uint8_t> random_fieldnorm_ids(std::mt19937& rng, uint32_t max_doc, uint32_t lowest,
                                                 uint32_t spread) {
  std::vector<uint8_t> ids(max_doc);
  for (auto& id : ids) id = static_cast<uint8_t>(lowest + rng() % spread);
  return ids;
}

// The tokens of a field whose documents have these fieldnorm ids.
inline uint64_t total_tokens(const std::vector<uint8_t>& fieldnorm_ids) {
  uint64_t tokens = 0;
  for (uint8_t id : fieldnorm_ids) tokens += id_to_fieldnorm(id);
  return tokens;
}

// The segment `layout` written into `index`, opened.
inline SegmentReader open_segment(const Index& index, const SegmentLayout& layout) {
  auto reader = SegmentReader::open(write_segment(index, layout));
  EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error().to_string());
  return std::move(*reader);
}

// A weight over a fixed list of (document, score) pairs, whatever the segment; it uses every
// default loop of the Weight interface.
class ListWeight final : public Weight {
 public:
  explicit ListWeight(std::vector<std::pair<DocId, float>> docs) : docs_(std::move(docs)) {}
  Result<ScorerPtr> scorer(const SegmentReader&, float) const override { return std::make_unique<ListScorer>(docs_); }
  Result<Explanation> explain(const SegmentReader&, DocId doc) const override { return fail(does_not_match(doc)); }

 private:
  std::vector<std::pair<DocId, float>> docs_;
};

// Every document of `weight` in `reader` with its score, through the weight's scoring loop.
inline std::vector<std::pair<DocId, float>> scored(const Weight& weight, const SegmentReader& reader) {
  std::vector<std::pair<DocId, float>> out;
  EXPECT_TRUE(weight.for_each(reader, [&](DocId doc, float score) { out.emplace_back(doc, score); }));
  return out;
}

}  // namespace sevrik::testing
