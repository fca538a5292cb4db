// Exclude: the documents of one scorer (`underlying`) that another (`excluded`) does not
// yield; scored by the underlying scorer. The boolean weight builds it for the excluded
// clauses.
//
// Each candidate of `underlying` is tested against `excluded` with a seek — only when
// `excluded` is not already beyond it, so `excluded` moves forward lazily and is never
// scored.
//
// Thread safety: belongs to one thread.
#pragma once

#include "query/scorer.h"

namespace sevrik {

class Exclude final : public Scorer {
 public:
  // Stands on the first document of `underlying` that `excluded` does not hold.
  Exclude(ScorerPtr underlying, ScorerPtr excluded)
      : underlying_(std::move(underlying)), excluded_(std::move(excluded)) {
    while (underlying_->doc() != TERMINATED && is_excluded(underlying_->doc())) underlying_->advance();
  }

  DocId advance() override {
    for (;;) {
      const DocId c = underlying_->advance();
      if (c == TERMINATED || !is_excluded(c)) return c;
    }
  }
  DocId seek(DocId target) override {
    const DocId c = underlying_->seek(target);
    if (c == TERMINATED || !is_excluded(c)) return c;
    return advance();
  }
  size_t fill_buffer(DocBuffer buffer) override { return default_fill_buffer(*this, buffer); }
  DocId doc() const override { return underlying_->doc(); }
  // The underlying hint: neither deletions nor exclusions are subtracted.
  uint32_t size_hint() const override { return underlying_->size_hint(); }
  uint32_t count(const AliveBitSet& alive) override { return default_count(*this, alive); }
  uint32_t count_including_deleted() override { return default_count_including_deleted(*this); }
  float score() override { return underlying_->score(); }
  std::optional<SevrikError> error() const override {
    if (auto e = underlying_->error()) return e;
    return excluded_->error();
  }

 private:
  bool is_excluded(DocId d) { return excluded_->doc() <= d && excluded_->seek(d) == d; }

  ScorerPtr underlying_;
  ScorerPtr excluded_;
};

}  // namespace sevrik
