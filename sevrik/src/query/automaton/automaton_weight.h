// AutomatonWeight: the documents of every term of one field that a byte automaton accepts,
// all with one constant score.
//
// Per segment the field's term dictionary is streamed through the automaton (whole
// subtrees are skipped once the automaton can no longer match), the postings of every
// accepted term are read with doc ids only, block by block, into a bitset of the segment's
// documents, and the set is returned as a ConstScorer scoring `boost`. However many terms
// match, the match set is built whole before the first document is returned; there is no
// union of postings.
//
// For JSON fields a path prefix (the JSON path and its 0 terminator) limits the stream to
// the keys that begin with it.
//
// The automaton type A follows fst::Automaton; the weight shares it read-only.
//
// Thread safety: immutable once built; scorers belong to the thread that made them.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/bit_set.h"
#include "common/try.h"
#include "fst/automaton.h"
#include "index/segment_reader.h"
#include "query/bitset/bit_set_doc_set.h"
#include "query/bitset/term_docs.h"
#include "query/const_scorer.h"
#include "query/weight.h"
#include "schema/schema.h"

namespace sevrik {

// The key just past every key beginning with `prefix`: trailing 0xFF bytes dropped and the
// last remaining byte increased; none when every byte is 0xFF.
std::optional<std::vector<uint8_t>> prefix_successor(std::span<const uint8_t> prefix);

// An automaton shared through a pointer, handed to dictionary streams by value.
template <fst::Automaton A>
class SharedAutomaton {
 public:
  using State = typename A::State;
  explicit SharedAutomaton(std::shared_ptr<const A> a) : a_(std::move(a)) {}
  State start() const { return a_->start(); }
  State accept(const State& s, uint8_t b) const { return a_->accept(s, b); }
  bool is_match(const State& s) const { return a_->is_match(s); }
  bool may_match(const State& s) const { return a_->may_match(s); }

 private:
  std::shared_ptr<const A> a_;
};

// The explanation error of a document the automaton does not match.
SevrikError automaton_document_does_not_exist();

template <fst::Automaton A>
class AutomatonWeight final : public Weight {
 public:
  AutomatonWeight(Field field, std::shared_ptr<const A> automaton)
      : field_(field), automaton_(std::move(automaton)) {}
  static AutomatonWeight new_for_json_path(Field field, std::shared_ptr<const A> automaton,
                                           std::span<const uint8_t> path) {
    AutomatonWeight w(field, std::move(automaton));
    w.path_prefix_ = std::vector<uint8_t>(path.begin(), path.end());
    return w;
  }

  Field field() const { return field_; }
  const std::optional<std::vector<uint8_t>>& path_prefix() const { return path_prefix_; }

  Result<ScorerPtr> scorer(const SegmentReader& reader, float boost) const override {
    SEVRIK_TRY_ASSIGN(bitset, matching_docs(reader));
    return std::make_unique<ConstScorer<BitSetDocSet>>(BitSetDocSet(std::move(bitset)), boost);
  }

  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override {
    SEVRIK_TRY_ASSIGN(scorer, this->scorer(reader, 1.0f));
    if (scorer->doc() <= doc && scorer->seek(doc) == doc) return Explanation("AutomatonScorer", 1.0f);
    return fail(automaton_document_does_not_exist());
  }

 private:
  Result<BitSet> matching_docs(const SegmentReader& reader) const {
    BitSet bitset = BitSet::with_max_value(reader.max_doc());
    SEVRIK_TRY_ASSIGN(inverted_index, reader.inverted_index(field_));
    auto builder = inverted_index->terms().search(SharedAutomaton<A>(automaton_));
    std::optional<std::vector<uint8_t>> upper;
    if (path_prefix_) {
      builder.ge(*path_prefix_);
      upper = prefix_successor(*path_prefix_);
      if (upper) builder.lt(*upper);
    }
    SEVRIK_TRY_ASSIGN(stream, builder.into_stream());
    if (auto r = insert_term_docs(*inverted_index, stream, std::nullopt, bitset); !r) return fail(r.error());
    return bitset;
  }

  Field field_;
  std::shared_ptr<const A> automaton_;
  std::optional<std::vector<uint8_t>> path_prefix_;
};

}  // namespace sevrik
