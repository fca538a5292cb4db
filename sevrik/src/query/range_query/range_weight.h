// RangeWeight: a range query run on the term dictionary — the documents of every term of
// the field whose key lies within the bounds, all with one constant score.
//
// Per segment the field (known by name) is resolved in the segment's schema and its
// dictionary is streamed between the bounds (keys compare as unsigned byte strings); the
// postings of each term are read with doc ids only, block by block, into a bitset of the
// segment's documents, which is returned as a ConstScorer scoring the boost. With a
// `limit`, no more than that many terms are read (0: none). Deleted documents are not
// filtered here.
//
// Errors: FieldNotFound when the segment's schema lacks the field; those of opening its
// inverted index, the stream or a term's postings, as they come (I/O ones as IoError).
// `explain` of a document outside the range: does_not_match (InvalidArgument
// "Document #(<doc>) does not match").
//
// Thread safety: immutable once built; scorers belong to the thread that made them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bit_set.h"
#include "query/bound.h"
#include "query/empty_weight.h"
#include "query/weight.h"
#include "schema/schema.h"

namespace sevrik {

class RangeWeight final : public Weight {
 public:
  RangeWeight(std::string field, BytesBound lower_bound, BytesBound upper_bound, std::optional<uint64_t> limit)
      : field_(std::move(field)), lower_bound_(std::move(lower_bound)), upper_bound_(std::move(upper_bound)), limit_(limit) {}

  Result<ScorerPtr> scorer(const SegmentReader& reader, float boost) const override;
  // "RangeQuery" with value 1.0 for a document in the range.
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;

  const std::string& field() const { return field_; }
  const BytesBound& lower_bound() const { return lower_bound_; }
  const BytesBound& upper_bound() const { return upper_bound_; }
  std::optional<uint64_t> limit() const { return limit_; }

 private:
  Result<BitSet> matching_docs(const SegmentReader& reader) const;

  std::string field_;  // resolved in each segment's schema
  BytesBound lower_bound_;
  BytesBound upper_bound_;
  std::optional<uint64_t> limit_;
};

}  // namespace sevrik
