// insert_term_docs: the documents of the terms of a dictionary stream, gathered into a
// bitset — the shared core of the weights that select terms through the dictionary
// (automaton, term-set and term-range weights) and score every match the same.
//
// Each term's postings are read with doc ids only, block by block, and every id is set.
//
// Thread safety: works on its arguments only; they belong to the calling thread.
#pragma once

#include <cstdint>
#include <optional>

#include "common/bit_set.h"
#include "common/error.h"
#include "index/inverted_index_reader.h"
#include "termdict/term_dictionary.h"

namespace sevrik {

// Sets in `bitset` the documents of the terms `stream` yields from its current position
// on, reading no more than `limit` terms when one is given (the limit is checked after
// the stream has moved on, so at most one term past it is looked at, never read). Fails
// with the error of opening or decoding a term's postings, or the stream's own error
// (IoError); the bitset then holds what was read so far.
Result<void> insert_term_docs(const InvertedIndexReader& index, TermStreamer& stream, std::optional<uint64_t> limit,
                              BitSet& bitset);

}  // namespace sevrik
