/*
 * Drains a term stream into a bitset, one term at a time, until the stream ends, the limit is
 * reached or a read fails.
 */
#include "query/bitset/term_docs.h"

namespace sevrik {

Result<void> insert_term_docs(const InvertedIndexReader& index, TermStreamer& stream, std::optional<uint64_t> limit,
                              BitSet& bitset) {
  uint64_t terms_read = 0;
  while (stream.advance()) {
    if (limit && terms_read >= *limit) return {};
    ++terms_read;
    auto block = index.read_block_postings_from_terminfo(stream.value(), IndexRecordOption::Basic);
    if (!block) return fail(block.error());
    for (block->load_block(); block->block_len() > 0; block->advance()) {
      for (DocId doc : block->docs()) bitset.insert(doc);
    }
    // An empty block ends the loop, so the error is checked afterwards to tell failure from the
    // end.
    if (const auto& error = block->error()) return fail(*error);
  }
  if (const auto& error = stream.error()) return fail(SevrikError(*error));
  return {};
}

}  // namespace sevrik
