// The whole-index integrity check behind `sevrik-tool check IDX`.
//
// It reads everything a commit names and reports every problem it finds rather than
// stopping at the first:
//   - meta.json parses; .managed.json parses and lists every file the commit names;
//   - every segment file exists, ends with a well-formed footer of a readable format, and
//     its body's CRC-32 equals the footer's (the normal read path does not check it);
//   - the composite files (.term .idx .pos .fieldnorm) have their section tables inside
//     the body;
//   - the segment opens (delete file covering max_doc, alive count as meta.json says);
//   - per indexed field: the terms stream in strictly increasing order, each is found again
//     by lookup with the same TermInfo, each posting list decodes to doc_freq strictly
//     increasing doc ids below max_doc, term frequencies are at least 1 and match the
//     number of positions, and positions do not decrease;
//   - every field that keeps norms has one norm per document;
//   - the store holds exactly max_doc documents and each decodes.
// A segment whose files cannot be opened is reported and its deeper checks skipped.
//
// Thread safety: runs on the calling thread; the directory must not be written meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "directory/directory.h"

namespace sevrik_tool {

struct CheckReport {
  // One line per problem: "<file or segment>: <what was expected, what was found>".
  std::vector<std::string> problems;
  uint32_t num_segments = 0;
  uint64_t num_docs = 0;   // alive documents of the commit
  uint64_t num_terms = 0;  // terms checked, over all segments and fields
  bool ok() const { return problems.empty(); }
};

CheckReport check_index(const sevrik::Directory& directory);

}  // namespace sevrik_tool
