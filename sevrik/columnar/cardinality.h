// Cardinality: how many values the documents of a column hold, ordered
// Full < Optional < Multivalued. The writer tracks it while recording and the merge while
// merging; it selects the kind of the column index that is written (column_index/).
//
// Thread safety: plain values.
#pragma once

#include <cstdint>

namespace sevrik::columnar {

enum class Cardinality : uint8_t {
  Full = 0,         // every document holds exactly one value
  Optional = 1,     // every document holds zero or one value
  Multivalued = 2,  // documents hold any number of values
};

inline Cardinality max_cardinality(Cardinality a, Cardinality b) { return a < b ? b : a; }

}  // namespace sevrik::columnar
