// serialize_postings: writes the in-memory postings of a finished segment through an
// InvertedIndexSerializer (postings/inverted_index_serializer.h).
//
// Every term of the context's term map is split (schema/term.h `split_term_key`) into
// (field, path ordinal, value bytes) and the terms are sorted by that triple, value bytes
// compared as unsigned bytes with a proper prefix first; JSON path ordinals are the ranks of
// the paths' bytes (postings/path_to_unordered_id.h), so JSON terms come out sorted by path.
// Then, field by field in increasing id: `new_field` (with the field's total token count
// and its field norms from `fieldnorm_readers`, when given and present), the field writer's
// `serialize`, `close`. Fields without terms get no section. With a `mapping`, every term's
// documents are written in increasing new doc id order.
//
// Errors of the serializer and of the field norm readers are returned; the context is
// consumed either way.
//
// Thread safety: runs on the thread that finalises the segment.
#pragma once

#include "common/error.h"
#include "fieldnorm/fieldnorm_reader.h"
#include "postings/inverted_index_serializer.h"
#include "postings/per_field_postings_writer.h"
#include "postings/postings_writer.h"
#include "schema/schema.h"

namespace sevrik {

class DocIdMapping;

Result<void> serialize_postings(IndexingContext ctx, const Schema& schema, PerFieldPostingsWriter& writers,
                                const FieldNormReaders* fieldnorm_readers, const DocIdMapping* mapping,
                                InvertedIndexSerializer& serializer);

}  // namespace sevrik
