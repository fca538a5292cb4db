// `sevrik-tool dump`: a readable listing of an index — its commit, its fields, and per
// segment every term of every indexed field with its document frequency, then every
// document's stored values.
//
//   opstamp 3
//   field 0 path text indexed stored
//   segment 5c1f0e2a9b3d4c8ea1f20123456789ab max_doc 3 deleted 0
//     terms path
//       "a.md" 1
//     documents
//       0 path="a.md" title="Alpha"
//
// Terms of text fields print as quoted text, other terms as their typed value.
//
// Thread safety: runs on the calling thread.
#pragma once

#include <ostream>

#include "common/error.h"
#include "index/index.h"

namespace sevrik_tool {

// Writes the listing of `index`'s last commit to `out`. Fails with the first error met
// while reading a segment's files.
sevrik::Result<void> dump_index(const sevrik::Index& index, std::ostream& out);

}  // namespace sevrik_tool
