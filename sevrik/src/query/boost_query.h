// BoostQuery, BoostWeight and BoostScorer: a query whose scores are multiplied by a constant
// factor.
//
// A boost is not applied to finished scores: BoostWeight passes its factor down as the
// `boost` argument of the inner weight's `scorer`, and leaf weights build it into their
// scorers (the BM25 models through `boost_by`, a ConstScorer's constant, the all query's
// BoostScorer). Nested boosts therefore multiply.
//
// With scoring off a BoostQuery hands out its inner weight unchanged: the factor plays no
// part in counting. A factor that is not a finite number (infinity times a score of 0 is
// NaN) fails `weight` in both modes with InvalidArgument "Boost factor inf is not a finite
// number"; 0 and negative factors are allowed. Finite factors can still multiply past the
// floats (((a^0)^1e38)^1e38 would hand the term scorer 1e38 × 1e38 × 0): the product is
// refused in the same words where it is formed, in BoostWeight's `scorer`.
//
// Debug form: "Boost(query=" + the inner query's debug form + ", boost=" + the factor as a
// plain decimal number (2, 1.5) + ")". Explanation: "Boost x2 of ..." whose value is the
// score the search gives the document (the weight's own scorer, so the factors multiply
// from the outside in and a product that is not finite is refused as the search refuses
// it), with the inner weight's explanation of the document as its only child (left out
// when the inner weight, explained on its own, fails).
//
// Thread safety: queries and weights are immutable and shared; a scorer belongs to one
// thread.
#pragma once

#include <memory>
#include <utility>

#include "query/query.h"
#include "query/scorer.h"
#include "query/weight.h"

namespace sevrik {

// The InvalidArgument error of a boost factor (or product of factors) that is not finite:
// "Boost factor inf is not a finite number".
SevrikError non_finite_boost(float factor);
// The InvalidArgument error of a negative boost factor where only 0 or more is taken (a
// field boost of the query parser): "Boost factor -2 is negative".
SevrikError negative_boost(float factor);

class BoostQuery final : public Query {
 public:
  BoostQuery(QueryPtr query, float boost) : query_(std::move(query)), boost_(boost) {}
  BoostQuery(const BoostQuery& other) : Query(), query_(other.query_->box_clone()), boost_(other.boost_) {}
  BoostQuery& operator=(const BoostQuery&) = delete;

  const Query& query() const { return *query_; }
  float boost() const { return boost_; }

  QueryPtr box_clone() const override { return std::make_unique<BoostQuery>(*this); }
  void debug(std::string& out) const override;
  // Scoring on: a BoostWeight around the inner weight; off: the inner weight itself.
  // InvalidArgument when the factor is not finite; the inner weight's error otherwise.
  Result<std::unique_ptr<Weight>> weight(const EnableScoring& scoring) const override;
  void query_terms(const TermVisitor& visitor) const override { query_->query_terms(visitor); }

 private:
  QueryPtr query_;
  float boost_;
};

class BoostWeight final : public Weight {
 public:
  BoostWeight(std::unique_ptr<Weight> weight, float boost) : weight_(std::move(weight)), boost_(boost) {}

  // The inner weight's scorer with boost × the factor; InvalidArgument "Boost factor inf is
  // not a finite number" when that product is not finite.
  Result<ScorerPtr> scorer(const SegmentReader& reader, float boost) const override;
  // The search's score of `doc` under "Boost x… of ...", the inner explanation its child;
  // the scorer's error (as `scorer` gives it), or InvalidArgument "Document #(…) does not
  // match" for a document the query does not match.
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  // The inner weight's count.
  Result<uint32_t> count(const SegmentReader& reader) const override { return weight_->count(reader); }

  const Weight& inner() const { return *weight_; }
  float boost() const { return boost_; }

 private:
  std::unique_ptr<Weight> weight_;
  float boost_;
};

// The documents of `Inner` with its scores times `boost`, and the damage it met.
template <class Inner>
class BoostScorer final : public Scorer {
 public:
  BoostScorer(Inner underlying, float boost) : underlying_(std::move(underlying)), boost_(boost) {}

  DocId advance() override { return underlying_.advance(); }
  DocId seek(DocId target) override { return underlying_.seek(target); }
  size_t fill_buffer(DocBuffer buffer) override { return underlying_.fill_buffer(buffer); }
  DocId doc() const override { return underlying_.doc(); }
  uint32_t size_hint() const override { return underlying_.size_hint(); }
  uint32_t count(const AliveBitSet& alive) override { return underlying_.count(alive); }
  uint32_t count_including_deleted() override { return underlying_.count_including_deleted(); }
  float score() override { return underlying_.score() * boost_; }
  std::optional<SevrikError> error() const override { return inner_error(underlying_); }

 private:
  Inner underlying_;
  float boost_;
};

}  // namespace sevrik
