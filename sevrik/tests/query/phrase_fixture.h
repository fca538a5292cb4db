// Test fixture for phrase queries: a segment written from documents given as term →
// positions maps, over a schema with a positions field ("body") and a frequencies-only
// field ("title"), and BM25 statistics read from that one segment.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../reader/segment_fixture.h"
#include "directory/ram_directory.h"
#include "fieldnorm/fieldnorm_table.h"
#include "index/segment_reader.h"
#include "query/enable_scoring.h"
#include "query/searcher_context.h"

namespace sevrik::testing {

inline constexpr Field kPhraseBody(0);   // positions and field norms
inline constexpr Field kPhraseTitle(1);  // frequencies only

// One document: each term with its increasing positions; `length` the field length
// recorded in the field norms (at least the number of positions when 0).
struct PhraseDoc {
  std::map<std::string, std::vector<uint32_t>> terms;
  uint32_t length = 0;
};

inline Schema phrase_schema() {
  SchemaBuilder b;
  TextOptions body;
  body.indexing = TextFieldIndexing{IndexRecordOption::Position, true, "default"};
  EXPECT_TRUE(b.add_text_field("body", body));
  TextOptions title;
  title.indexing = TextFieldIndexing{IndexRecordOption::Freq, true, "default"};
  EXPECT_TRUE(b.add_text_field("title", title));
  return std::move(b).build();
}

inline Term body_term(std::string_view text) { return Term::from_field_text(kPhraseBody, text); }

// A searcher over a single segment, and so its BM25 statistics.
class OneSegmentSearcher final : public SearcherContext {
 public:
  explicit OneSegmentSearcher(const SegmentReader& reader) : reader_(reader) {}
  const Schema& schema() const override { return reader_.schema(); }
  std::span<const SegmentReader> segment_readers() const override { return {&reader_, 1}; }
  // Scoring from this searcher, or scoring off over its schema.
  EnableScoring mode(bool scoring) const {
    return scoring ? EnableScoring::enabled_from_searcher(*this) : EnableScoring::disabled_from_schema(schema());
  }
  Result<uint64_t> total_num_tokens(Field field) const override {
    auto inverted = reader_.inverted_index(field);
    if (!inverted) return fail(inverted.error());
    return (*inverted)->total_num_tokens();
  }
  Result<uint64_t> total_num_docs() const override { return reader_.max_doc(); }
  Result<uint64_t> doc_freq(const Term& term) const override {
    auto inverted = reader_.inverted_index(term.field());
    if (!inverted) return fail(inverted.error());
    auto info = (*inverted)->get_term_info(term);
    if (!info) return fail(SevrikError(info.error()));
    return *info ? (*info)->doc_freq : 0u;
  }

 private:
  const SegmentReader& reader_;
};

// Damage written into a phrase segment: the postings name documents past its count, or
// the body's field norms stop short of it.
struct PhraseDamage {
  std::optional<uint32_t> max_doc;          // the segment's count, when not one per document
  std::optional<size_t> body_fieldnorm_docs;  // the documents the body's norms cover
};

// A RAM index holding one segment of `docs` in "body" ("title" has no terms).
struct PhraseSegment {
  RamDirectory dir;
  Index index;
  SegmentReader reader;

  explicit PhraseSegment(const std::vector<PhraseDoc>& docs, PhraseDamage damage = {})
      : index(*Index::open_or_create(dir, phrase_schema())), reader(open(docs, damage)) {}

  SegmentReader open(const std::vector<PhraseDoc>& docs, const PhraseDamage& damage) {
    SegmentLayout layout;
    layout.max_doc = damage.max_doc.value_or(static_cast<uint32_t>(docs.size()));
    std::map<std::string, std::vector<Posting>> postings;  // sorted by term
    std::vector<uint8_t> norms;
    uint64_t tokens = 0;
    for (DocId d = 0; d < docs.size(); ++d) {
      uint32_t positions = 0;
      for (const auto& [term, list] : docs[d].terms) {
        postings[term].push_back(Posting{d, static_cast<uint32_t>(list.size()), list});
        positions += static_cast<uint32_t>(list.size());
      }
      const uint32_t length = std::max(docs[d].length, positions);
      tokens += length;
      norms.push_back(fieldnorm_to_id(length));
    }
    FieldSpec body(kPhraseBody, IndexRecordOption::Position, tokens);
    for (auto& [term, list] : postings) body.terms.push_back(TermPostings{term, std::move(list)});
    layout.fields = {body, FieldSpec(kPhraseTitle, IndexRecordOption::Freq, 0)};
    norms.resize(damage.body_fieldnorm_docs.value_or(layout.max_doc), fieldnorm_to_id(1));
    layout.fieldnorms = {{kPhraseBody, norms}, {kPhraseTitle, std::vector<uint8_t>(layout.max_doc, 0)}};
    layout.stored_docs.assign(layout.max_doc, "d");
    auto r = SegmentReader::open(write_segment(index, layout));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return std::move(*r);
  }
};

}  // namespace sevrik::testing
