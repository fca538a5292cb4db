// EnableScoring: the scoring mode a query is compiled with into a weight.
//
//   enabled   the searcher, and the statistics BM25 is computed from (the searcher's own
//             unless another provider is given); scores are wanted
//   disabled  a schema and, optionally, a searcher; no scores are wanted (counting,
//             filtering, deleting)
//
// The schema of a mode is the searcher's schema when enabled and the given one when
// disabled.
//
// A mode borrows what it is built from: the searcher, statistics and schema must outlive
// the `weight` call it is passed to (weights themselves keep nothing of it).
//
// Thread safety: a plain value of references to immutable objects.
#pragma once

#include "query/bm25_statistics_provider.h"
#include "query/searcher_context.h"
#include "schema/schema.h"

namespace sevrik {

class EnableScoring {
 public:
  static EnableScoring enabled_from_searcher(const SearcherContext& searcher) {
    return EnableScoring(&searcher, &searcher, &searcher.schema());
  }
  static EnableScoring enabled_from_statistics_provider(const Bm25StatisticsProvider& statistics,
                                                        const SearcherContext& searcher) {
    return EnableScoring(&searcher, &statistics, &searcher.schema());
  }
  static EnableScoring disabled_from_schema(const Schema& schema) { return EnableScoring(nullptr, nullptr, &schema); }
  static EnableScoring disabled_from_searcher(const SearcherContext& searcher) {
    return EnableScoring(&searcher, nullptr, &searcher.schema());
  }

  bool is_scoring_enabled() const { return statistics_ != nullptr; }
  const Schema& schema() const { return *schema_; }
  // The searcher; null only for a mode disabled from a schema alone.
  const SearcherContext* searcher() const { return searcher_; }
  // The BM25 statistics; null when scoring is disabled.
  const Bm25StatisticsProvider* statistics() const { return statistics_; }

 private:
  EnableScoring(const SearcherContext* searcher, const Bm25StatisticsProvider* statistics, const Schema* schema)
      : searcher_(searcher), statistics_(statistics), schema_(schema) {}

  const SearcherContext* searcher_;
  const Bm25StatisticsProvider* statistics_;
  const Schema* schema_;
};

}  // namespace sevrik
