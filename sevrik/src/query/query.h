// Query: the search-independent description of what to find.
//
// The query parser builds a tree of queries; the searcher compiles its root once per search
// into a Weight (query/weight.h) with a scoring mode (query/enable_scoring.h) and runs that
// weight over every segment. Operations, with the bodies a query gets unless it defines its
// own:
//   box_clone    (no default) an independent deep copy
//   as<T>        the query as its concrete type T, or null (downcast_query<T> for an owned one)
//   debug        (no default) the debug text, appended to a sink
//   weight       (no default) the weight for a scoring mode
//   explain      the weight (scoring on) explains the document in its segment
//   count        the weight (scoring off) counts the alive documents of every segment,
//                summed; the first segment that fails ends the count with its error
//   query_terms  the visitor is called with every term the query looks up and whether the
//                term's positions are needed; by default, for none
//
// Debug forms: a query with members renders as `Name { a: <a>, b: <b> }` (the members in the
// order the query type lists them, each in its own debug form), one without as `Name`; term
// and boost queries have the compact forms "TermQuery(<term>)" and
// "Boost(query=<query>, boost=<boost>)".
//
// An owning pointer (QueryPtr) stands for the query it holds: use it through `*`. Copies are deep: box_clone copies every member, subqueries included.
//
// Thread safety: queries are immutable after construction and may be used by several
// searches on several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/error.h"
#include "core/doc_address.h"
#include "query/enable_scoring.h"
#include "query/explanation.h"
#include "query/searcher_context.h"
#include "query/weight.h"
#include "schema/term.h"

namespace sevrik {

// Called with a term and whether its positions are needed.
using TermVisitor = std::function<void(const Term& term, bool positions_needed)>;

class Query;
using QueryPtr = std::unique_ptr<Query>;

class Query {
 public:
  virtual ~Query() = default;

  virtual QueryPtr box_clone() const = 0;
  // Appends the debug form to `out`.
  virtual void debug(std::string& out) const = 0;
  // The weight of this query for `scoring`, or the engine error that kept it from being
  // built (a field that is not indexed, statistics that could not be read).
  virtual Result<std::unique_ptr<Weight>> weight(const EnableScoring& scoring) const = 0;
  // Why the document at `address` (an address of this searcher) got its score, or the
  // weight's error (InvalidArgument "Document #(<doc>) does not match" when it does not, as
  // for a document id past its segment). A segment ordinal the searcher does not have is an
  // InvalidArgument error too.
  virtual Result<Explanation> explain(const SearcherContext& searcher, DocAddress address) const;
  // The alive documents of the searcher's segments that match.
  virtual Result<uint64_t> count(const SearcherContext& searcher) const;
  virtual void query_terms(const TermVisitor& visitor) const;

  // The debug form as a text.
  std::string debug_string() const {
    std::string out;
    debug(out);
    return out;
  }

  // This query as a T, or null when it is of another type.
  template <class T>
  const T* as() const {
    return dynamic_cast<const T*>(this);
  }
};

// `query` as an owned T when that is its concrete type (`query` is then left empty);
// otherwise null, and `query` keeps it.
template <class T>
std::unique_ptr<T> downcast_query(QueryPtr& query) {
  if (auto* concrete = dynamic_cast<T*>(query.get())) {
    query.release();
    return std::unique_ptr<T>(concrete);
  }
  return nullptr;
}

// `f` as a plain decimal number, the shortest text that reads back as the same float: 2,
// 1.5, 0.1 (debug forms and explanations of boosts).
std::string shortest_decimal(float f);

}  // namespace sevrik
