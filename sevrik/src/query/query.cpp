#include "query/query.h"

#include <charconv>
#include <string>

#include "common/try.h"
#include "index/segment_reader.h"
#include "query/empty_weight.h"

namespace sevrik {

Result<Explanation> Query::explain(const SearcherContext& searcher, DocAddress address) const {
  SEVRIK_TRY_ASSIGN(w, weight(EnableScoring::enabled_from_searcher(searcher)));
  const auto readers = searcher.segment_readers();
  if (address.segment_ord >= readers.size()) {
    return fail(SevrikError::invalid_argument("The searcher has no segment " + std::to_string(address.segment_ord) +
                                              " (it has " + std::to_string(readers.size()) + ")"));
  }
  const SegmentReader& reader = readers[address.segment_ord];
  // A document id past the segment is not one of its documents, whatever a weight's cursor
  // would make of it (a term scorer stands on TERMINATED at its end).
  if (address.doc_id >= reader.max_doc()) return fail(does_not_match(address.doc_id));
  return w->explain(reader, address.doc_id);
}

Result<uint64_t> Query::count(const SearcherContext& searcher) const {
  SEVRIK_TRY_ASSIGN(w, weight(EnableScoring::disabled_from_searcher(searcher)));
  uint64_t total = 0;
  for (const SegmentReader& reader : searcher.segment_readers()) {
    SEVRIK_TRY_ASSIGN(n, w->count(reader));
    total += n;
  }
  return total;
}

void Query::query_terms(const TermVisitor&) const {}

std::string shortest_decimal(float f) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, f);
  return std::string(buffer, end);
}

}  // namespace sevrik
