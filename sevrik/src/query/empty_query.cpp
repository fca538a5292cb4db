/*
 * Compiles to an EmptyWeight whether scoring is on or off.
 */
#include "query/empty_query.h"

#include "query/empty_weight.h"

namespace sevrik {

Result<std::unique_ptr<Weight>> EmptyQuery::weight(const EnableScoring&) const {
  return std::make_unique<EmptyWeight>();
}

}  // namespace sevrik
