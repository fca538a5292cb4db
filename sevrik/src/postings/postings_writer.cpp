/*
 * Gathers term occurrences into recorders and later streams them out as postings. index_text
 * extends the caller's term buffer with one token at a time and passes the key to subscribe, which
 * updates the recorder kept in ctx.term_index while its list grows in ctx.arena. serialize finds
 * the recorders again by address, so it needs the context that was used for indexing.
 * JsonPostingsWriter also replaces path ids with path bytes and picks the recorder type per leaf.
 */
#include "postings/postings_writer.h"

#include <algorithm>
#include <string>

#include "common/log.h"
#include "common/panic.h"
#include "postings/field_serializer.h"

namespace sevrik {
namespace {

constexpr std::string_view kLogTarget = "sevrik::postings::postings_writer";

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

Result<void> PostingsWriter::index_text(uint32_t doc, TokenStream& tokens, Term& term_buffer, IndexingContext& ctx,
                                        IndexingPosition& pos) {
  const size_t end_of_prefix = term_buffer.value_bytes().size();
  uint32_t end_position = pos.end_position;
  uint32_t num_tokens = 0;
  Result<void> outcome;
  while (tokens.advance()) {
    const Token& token = tokens.token();
    // The token is skipped before end_position is touched, but later tokens keep their own
    // positions, so a dropped token leaves a hole in the numbering.
    if (token.text.size() > kMaxTokenLen) {
      if (log::enabled(log::Level::Warn, kLogTarget)) {
        log::write(log::Level::Warn, kLogTarget,
                   "A token exceeding MAX_TOKEN_LEN (" + std::to_string(token.text.size()) + ">" +
                       std::to_string(kMaxTokenLen) +
                       ") was dropped. Search for MAX_TOKEN_LEN in the documentation for more information.");
      }
      continue;
    }
    // Removes the previous token while keeping the header and any JSON path prefix.
    term_buffer.truncate_value_bytes(end_of_prefix);
    term_buffer.append_bytes(as_bytes(token.text));
    // Positions are u32 and wrap, as the stored form does.
    const uint32_t start = pos.end_position + static_cast<uint32_t>(token.position);
    // Takes the maximum because a token may span several positions and reach beyond those that
    // follow it.
    end_position = std::max(end_position, start + static_cast<uint32_t>(token.position_length));
    // When JsonPostingsWriter calls index_text on str_, this reaches str_'s own subscribe, so
    // string tokens are recorded with R.
    outcome = subscribe(doc, start, term_buffer.serialized(), ctx);
    if (!outcome) break;
    ++num_tokens;
  }
  // Three tokens at 0, 1 and 2 of length 1 give end_position 3, so the next value starts at 4 and
  // 3 stays unused, which separates the two values. A value without tokens still advances by one.
  // This also runs when subscribe failed.
  pos.end_position = end_position + 1;
  pos.num_tokens += num_tokens;
  term_buffer.truncate_value_bytes(end_of_prefix);
  return outcome;
}

template <typename R>
Result<void> SpecializedPostingsWriter<R>::subscribe(uint32_t doc, uint32_t position, std::span<const uint8_t> term,
                                                     IndexingContext& ctx) {
  // A plain text key has 5 header bytes, so a token of kMaxTokenLen just fits (65,535). A JSON key
  // has 10 bytes before the text, so this check can still drop tokens that index_text let through.
  if (term.size() > SharedArenaHashMap::kMaxKeyLen) {
    if (log::enabled(log::Level::Warn, kLogTarget)) {
      log::write(log::Level::Warn, kLogTarget,
                 "A term exceeding the term table's key limit (" + std::to_string(term.size()) + ">" +
                     std::to_string(SharedArenaHashMap::kMaxKeyLen) + " bytes) was dropped.");
    }
    return {};
  }
  MemoryArena& arena = ctx.arena;
  auto stored = ctx.term_index.mutate_or_create<R>(term, [&](std::optional<R> current) -> Result<R> {
    R rec = current.value_or(R{});
    // For doc 4 twice and then doc 9, the calls are new_doc(4), two record_position, close_doc,
    // new_doc(9), record_position. A document is closed only when a later one arrives, so the
    // term's last document is still open when serialize reads the recorder.
    if (!current) {
      if (auto r = rec.new_doc(doc, arena); !r) return fail(r.error());
    } else if (rec.current_doc() != doc) {
      if (auto r = rec.close_doc(arena); !r) return fail(r.error());
      if (auto r = rec.new_doc(doc, arena); !r) return fail(r.error());
    }
    if (auto r = rec.record_position(position, arena); !r) return fail(r.error());
    return rec;
  });
  if (!stored) return fail(stored.error());
  ++total_num_tokens_;
  return {};
}

template <typename R>
IoResult<void> SpecializedPostingsWriter<R>::serialize_one_term(std::span<const uint8_t> key, ArenaAddr recorder_addr,
                                                                const DocIdMapping* mapping,
                                                                const IndexingContext& ctx,
                                                                FieldSerializer& serializer, BufferLender& buffers) {
  // The stored bytes are read as an R, so R must be the type subscribe stored for this term. The
  // recorder lives in the term map's arena, its list in ctx.arena; the addresses are not
  // interchangeable.
  const R rec = ctx.term_index.arena().template read<R>(recorder_addr);
  if constexpr (R::kHasTermDocFreq) {
    if (auto r = serializer.new_term(key, rec.term_doc_freq(), true); !r) return r;
  } else {
    // This recorder keeps no document count, so 0 is passed along with the request for no
    // frequencies.
    if (auto r = serializer.new_term(key, 0, false); !r) return r;
  }
  if (auto r = rec.serialize(ctx.arena, mapping, serializer, buffers); !r) return r;
  return serializer.close_term();
}

template <typename R>
IoResult<void> SpecializedPostingsWriter<R>::serialize(TermEntries entries, std::span<const std::string>,
                                                       const DocIdMapping* mapping, const IndexingContext& ctx,
                                                       FieldSerializer& serializer) {
  BufferLender buffers;
  for (const SplitTermKey& entry : entries) {
    // The key on disk is the value alone (the field and type code are the section's).
    if (auto r = serialize_one_term(entry.value_bytes, ArenaAddr(entry.recorder_addr), mapping, ctx, serializer, buffers); !r) {
      return r;
    }
  }
  return {};
}

template <typename R>
IoResult<void> JsonPostingsWriter<R>::serialize(TermEntries entries, std::span<const std::string> ordered_paths,
                                                const DocIdMapping* mapping, const IndexingContext& ctx,
                                                FieldSerializer& serializer) {
  BufferLender buffers;
  std::vector<uint8_t> key;  // path, 0, leaf type code, leaf value
  size_t prefix_len = 0;
  std::optional<uint32_t> prev_ordinal;
  for (const SplitTermKey& entry : entries) {
    // Entries arrive sorted by path, so the prefix is built once per path; the empty optional
    // makes the first entry build it even for ordinal 0.
    if (entry.json_path_ordinal != prev_ordinal) {
      if (entry.json_path_ordinal >= ordered_paths.size()) panic("a JSON term names a path outside the path table");
      key.clear();
      // A zero byte inside a path becomes the character '0', so the first zero byte in the key is
      // the end-of-path mark: 61 00 62 is written as 61 30 62 00.
      for (const char c : ordered_paths[entry.json_path_ordinal]) key.push_back(c == '\0' ? '0' : uint8_t(c));
      key.push_back(kJsonEndOfPath);
      prefix_len = key.size();
      prev_ordinal = entry.json_path_ordinal;
    }
    key.resize(prefix_len);
    key.insert(key.end(), entry.value_bytes.begin(), entry.value_bytes.end());
    // The leaf value begins with its type code; an empty value has none and ends in the panic
    // below.
    const std::optional<Type> typ = key.size() > prefix_len ? type_from_code(key[prefix_len]) : std::nullopt;
    if (!typ) panic("The term has an invalid type code");
    const ArenaAddr addr(entry.recorder_addr);
    // Must mirror indexing, where strings went through str_ with R and other leaves through
    // non_str_ with DocIdRecorder.
    auto written = *typ == Type::Str
                       ? SpecializedPostingsWriter<R>::serialize_one_term(key, addr, mapping, ctx, serializer, buffers)
                       : SpecializedPostingsWriter<DocIdRecorder>::serialize_one_term(key, addr, mapping, ctx,
                                                                                       serializer, buffers);
    if (!written) return written;
  }
  return {};
}

// The member templates are defined only in this source, so a new recorder type needs a line here
// and a matching extern declaration in the header.
template class SpecializedPostingsWriter<DocIdRecorder>;
template class SpecializedPostingsWriter<TermFrequencyRecorder>;
template class SpecializedPostingsWriter<TfAndPositionRecorder>;
template class JsonPostingsWriter<DocIdRecorder>;
template class JsonPostingsWriter<TermFrequencyRecorder>;
template class JsonPostingsWriter<TfAndPositionRecorder>;

}  // namespace sevrik
