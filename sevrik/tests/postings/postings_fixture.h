// Test fixture: writes one field's terms with a FieldSerializer into heap buffers and opens
// postings cursors over them the way a segment reader does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/write.h"
#include "fieldnorm/fieldnorm_reader.h"
#include "positions/position_reader.h"
#include "postings/block_segment_postings.h"
#include "postings/field_serializer.h"
#include "postings/segment_postings.h"
#include "termdict/term_dictionary.h"

namespace sevrik::testing {

struct Posting {
  DocId doc = 0;
  uint32_t term_freq = 0;
  std::vector<uint32_t> positions;  // increasing; empty without positions
};

inline bool operator==(const Posting& a, const Posting& b) {
  return a.doc == b.doc && a.term_freq == b.term_freq && a.positions == b.positions;
}

// How a failed expectation prints a posting: (doc, term frequency, [positions ]).
inline void PrintTo(const Posting& p, std::ostream* os) {
  *os << "(" << p.doc << ", " << p.term_freq << ", [";
  for (uint32_t x : p.positions) *os << x << " ";
  *os << "])";
}

struct TermPostings {
  std::string term;
  std::vector<Posting> postings;
  bool record_term_freq = true;
};

// The three sections of one field.
struct FieldSections {
  VecWriter terms;
  VecWriter postings;
  VecWriter positions;

  // The `.idx` bytes after the u64 token count.
  std::vector<uint8_t> postings_body() const {
    return std::vector<uint8_t>(postings.bytes().begin() + 8, postings.bytes().end());
  }
};

// Feeds `terms` (sorted by term) to `field`, positions as deltas, and closes it.
inline void write_terms(FieldSerializer& field, const std::vector<TermPostings>& terms) {
  std::vector<uint32_t> deltas;
  for (const TermPostings& t : terms) {
    ASSERT_TRUE(field.new_term(t.term, static_cast<uint32_t>(t.postings.size()), t.record_term_freq));
    for (const Posting& p : t.postings) {
      deltas.clear();
      uint32_t previous = 0;
      for (uint32_t pos : p.positions) {
        deltas.push_back(pos - previous);
        previous = pos;
      }
      field.write_doc(p.doc, p.term_freq, deltas);
    }
    ASSERT_TRUE(field.close_term());
  }
  ASSERT_TRUE(field.close());
}

// Writes `terms` (sorted by term) as one field recording `mode`.
inline void write_field(FieldSections& out, IndexRecordOption mode, const std::vector<TermPostings>& terms,
                        std::optional<FieldNormReader> fieldnorm_reader = std::nullopt, uint64_t total_tokens = 0) {
  auto field = FieldSerializer::create(out.terms, out.postings, out.positions, mode, total_tokens,
                                       std::move(fieldnorm_reader));
  ASSERT_TRUE(field.has_value());
  write_terms(**field, terms);
}

// A cursor over `info`'s lists in `sections`, as a segment reader creates it.
inline Result<SegmentPostings> open_postings(const FieldSections& sections, const TermInfo& info,
                                             IndexRecordOption field_mode, IndexRecordOption requested) {
  const auto body = FileSlice::from_bytes(sections.postings_body());
  auto slice = body.slice(info.postings_range.start, info.postings_range.end);
  if (!slice) return fail(slice.error());
  auto block = BlockSegmentPostings::open(info.doc_freq, *slice, field_mode, requested);
  if (!block) return fail(block.error());
  std::optional<PositionReader> positions;
  if (has_positions(field_mode) && has_positions(requested)) {
    auto pos_slice = FileSlice::from_bytes(sections.positions.bytes())
                         .slice(info.positions_range.start, info.positions_range.end);
    if (!pos_slice) return fail(pos_slice.error());
    auto reader = PositionReader::open(*pos_slice);
    if (!reader) return fail(reader.error());
    positions = std::move(*reader);
  }
  return SegmentPostings(std::move(*block), std::move(positions));
}

// Random postings of `doc_freq` documents below `max_doc`: frequencies mostly small, some
// above 255; positions increasing when `with_positions`.
inline std::vector<Posting> random_postings(std::mt19937& rng, uint32_t doc_freq, uint32_t max_doc,
                                            bool with_positions) {
  std::vector<DocId> docs;
  if (doc_freq > 0) {
    std::vector<DocId> all(max_doc);
    for (uint32_t i = 0; i < max_doc; ++i) all[i] = i;
    std::shuffle(all.begin(), all.end(), rng);
    docs.assign(all.begin(), all.begin() + doc_freq);
    std::sort(docs.begin(), docs.end());
  }
  std::vector<Posting> out;
  for (DocId d : docs) {
    Posting p;
    p.doc = d;
    const uint32_t r = rng() % 100;
    p.term_freq = r < 70 ? 1 : r < 95 ? 1 + rng() % 8 : r < 99 ? 1 + rng() % 300 : 256 + rng() % 1000;
    if (with_positions) {
      uint32_t pos = rng() % 50;
      for (uint32_t k = 0; k < p.term_freq; ++k) {
        p.positions.push_back(pos);
        pos += 1 + (rng() % 4 == 0 ? rng() % 100000 : rng() % 5);
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

inline std::vector<uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

}  // namespace sevrik::testing
