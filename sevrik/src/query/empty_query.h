// EmptyQuery: the query that matches nothing (what a query text without any searchable
// word becomes). Its weight is an EmptyWeight; its count is 0 without looking at the
// searcher.
//
// Debug form: `EmptyQuery`.
//
// Thread safety: holds nothing; may be used from any thread.
#pragma once

#include <memory>

#include "query/query.h"

namespace sevrik {

class EmptyQuery final : public Query {
 public:
  QueryPtr box_clone() const override { return std::make_unique<EmptyQuery>(); }
  void debug(std::string& out) const override { out += "EmptyQuery"; }
  // Never fails.
  Result<std::unique_ptr<Weight>> weight(const EnableScoring& scoring) const override;
  Result<uint64_t> count(const SearcherContext&) const override { return 0; }
};

}  // namespace sevrik
