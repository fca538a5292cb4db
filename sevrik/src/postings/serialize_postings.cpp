/*
 * Turns the unordered term map into sorted, per-field sections of the inverted index. It collects
 * the split keys, sorts them so that a field's terms are adjacent, then hands each field's run to
 * that field's writer between opening and closing its section. The first error returns at once,
 * leaving later fields unwritten.
 */
#include "postings/serialize_postings.h"

#include <algorithm>
#include <vector>

#include "common/panic.h"

namespace sevrik {
namespace {

bool key_less(const SplitTermKey& a, const SplitTermKey& b) {
  // Field comes first so that its terms form one run; within a field, the path ordinal outranks
  // the value.
  if (a.field != b.field) return a.field < b.field;
  if (a.json_path_ordinal != b.json_path_ordinal) return a.json_path_ordinal < b.json_path_ordinal;
  return std::lexicographical_compare(a.value_bytes.begin(), a.value_bytes.end(), b.value_bytes.begin(),
                                      b.value_bytes.end());
}

}  // namespace

Result<void> serialize_postings(IndexingContext ctx, const Schema& schema, PerFieldPostingsWriter& writers,
                                const FieldNormReaders* fieldnorm_readers, const DocIdMapping* mapping,
                                InvertedIndexSerializer& serializer) {
  const std::vector<uint32_t> path_ordinals = ctx.path_to_unordered_id.unordered_id_to_ordered_id();
  const std::vector<std::string> ordered_paths = ctx.path_to_unordered_id.ordered_id_to_path();

  std::vector<SplitTermKey> terms;
  terms.reserve(ctx.term_index.len());
  auto it = ctx.term_index.iter();
  while (auto entry = it.next()) {
    auto split = split_term_key(entry->key, entry->value_addr.raw(), schema, path_ordinals);
    // Keys are built by the writers from this schema and path table.
    if (!split) panic("a term of the indexing table does not fit its schema");
    terms.push_back(*split);
  }
  std::sort(terms.begin(), terms.end(), key_less);

  for (size_t begin = 0; begin < terms.size();) {
    const Field field = terms[begin].field;
    // Finds the end of the run: fields 0, 0, 2 give the ranges [0, 2) and [2, 3).
    size_t end = begin;
    while (end < terms.size() && terms[end].field == field) ++end;

    // Stays empty when no norm readers were given; a failed lookup is an error instead.
    std::optional<FieldNormReader> norms;
    if (fieldnorm_readers != nullptr) {
      auto reader = fieldnorm_readers->get_field(field);
      if (!reader) return fail(reader.error());
      norms = std::move(*reader);
    }
    PostingsWriter& writer = writers.get_for_field_mut(field);
    auto field_serializer = serializer.new_field(field, writer.total_num_tokens(), std::move(norms));
    if (!field_serializer) return fail(SevrikError(field_serializer.error()));
    const TermEntries run(terms.data() + begin, end - begin);
    if (auto r = writer.serialize(run, ordered_paths, mapping, ctx, **field_serializer); !r) {
      return fail(SevrikError(r.error()));
    }
    // Reached only after the field's terms were written; a failed serialize returns without this
    // close.
    if (auto r = (*field_serializer)->close(); !r) return fail(SevrikError(r.error()));
    begin = end;
  }
  return {};
}

}  // namespace sevrik
