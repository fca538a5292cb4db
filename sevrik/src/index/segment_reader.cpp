/*
 * Opens the files of a segment into one reader and hands out per-field readers from it. Opening
 * loads the parts in a fixed order and compares the fast-field rows and alive sets with the
 * document count in the segment's meta before a SegmentReader is built. Inverted indexes are
 * assembled on first request and kept in a cache guarded by a reader-writer lock; field norms are
 * fetched and checked on each request. The free functions at the end repeat these calls over a
 * list, keep its order and stop at the first error.
 */
#include "index/segment_reader.h"

#include <mutex>
#include <string>

#include "common/debug_format.h"
#include "common/log.h"

namespace sevrik {

namespace {

constexpr std::string_view kLogTarget = "sevrik::index::segment_reader";

// Opens one of the segment's files and reads it as a composite file.
Result<CompositeFile> open_composite(const Segment& segment, SegmentFileKind kind) {
  // Two kinds of failure end here: the file cannot be opened, or its body does not parse as a
  // composite. Either is passed on unchanged.
  auto file = segment.open_read(kind);
  if (!file) return fail(file.error());
  auto composite = CompositeFile::open(*file);
  if (!composite) return fail(composite.error());
  return std::move(*composite);
}

// The segment's alive set from its delete file, which must cover every document.
Result<AliveBitSet> open_delete_file(const Segment& segment) {
  // Kept for the error reports: AliveBitSet::open sees only bytes, so the path has to be added
  // here.
  const auto path = segment.relative_path(SegmentFileKind::DeleteFile);
  auto file = segment.open_read(SegmentFileKind::DeleteFile);
  if (!file) return fail(file.error());
  auto bytes = file->read_bytes();
  if (!bytes) return fail(bytes.error());
  auto alive = AliveBitSet::open(std::move(*bytes));
  if (!alive) {
    // Only corruption is rebuilt with the file's path; another kind of error has no comment to
    // carry over and is returned as it came.
    const DataCorruption* corruption = alive.error().data_corruption();
    if (corruption == nullptr) return fail(alive.error());
    return fail(DataCorruption(path, corruption->comment()));
  }
  const uint32_t max_doc = segment.meta().max_doc();
  // num_docs is the number of documents the set covers, alive or deleted, so it must equal max_doc
  // even when many are deleted.
  if (alive->num_docs() != max_doc) {
    return fail(DataCorruption(path, "delete file covers " + std::to_string(alive->num_docs()) +
                                         " documents, the segment has " + std::to_string(max_doc)));
  }
  return std::move(*alive);
}

// What the postings of a field record, or none when the field is not indexed.
std::optional<IndexRecordOption> indexed_record_option(const FieldEntry& entry) {
  if (!entry.is_indexed()) return std::nullopt;
  const TextFieldIndexing* indexing = entry.field_type().text_indexing();
  // An indexed field without text settings records document ids only.
  return indexing ? indexing->record : IndexRecordOption::Basic;
}

}  // namespace

// None means no restriction, not an empty set: with one side missing the other is returned as it
// is, and with both missing the result is none, so every document counts as alive.
Result<std::optional<AliveBitSet>> intersect_alive_bitset(std::optional<AliveBitSet> a, std::optional<AliveBitSet> b) {
  if (!a) return b;
  if (!b) return a;
  auto both = intersect_alive_bitsets(*a, *b);
  if (!both) return fail(both.error());
  return std::optional<AliveBitSet>(std::move(*both));
}

// Each step returns at its first error, so no partly filled reader gets out. The order of the
// steps decides which error is reported when several files are damaged.
Result<SegmentReader> SegmentReader::open_with_custom_alive_set(const Segment& segment,
                                                                std::optional<AliveBitSet> custom_bitset) {
  auto termdict = open_composite(segment, SegmentFileKind::TermsFile);
  if (!termdict) return fail(termdict.error());

  auto store = segment.open_read(SegmentFileKind::StoreFile);
  if (!store) return fail(store.error());

  auto postings = open_composite(segment, SegmentFileKind::PostingsFile);
  if (!postings) return fail(postings.error());

  // A segment may lack its positions file; fields that need positions then fail when
  // their inverted index is asked for.
  CompositeFile positions;
  // Only a failure to open is tolerated, and it leaves positions as an empty composite. A file
  // that opens but does not parse still fails the whole segment.
  if (auto file = segment.open_read(SegmentFileKind::PositionsFile)) {
    auto composite = CompositeFile::open(*file);
    if (!composite) return fail(composite.error());
    positions = std::move(*composite);
  }

  const Schema& schema = segment.schema();

  // Required even when the schema has no fast fields, because its row count is what the document
  // count of the meta is checked against.
  auto fast_file = segment.open_read(SegmentFileKind::FastFieldsFile);
  if (!fast_file) return fail(fast_file.error());
  auto fast_fields = FastFieldReaders::open(*fast_file, schema);
  if (!fast_fields) return fail(fast_fields.error());
  // The fast-field file holds one row per document of the segment, fast fields or none: a
  // document count in meta.json that differs (a far larger one would walk an all-documents
  // query through billions of ids) is damage.
  if (fast_fields->num_rows() != segment.meta().max_doc()) {
    return fail(DataCorruption(segment.relative_path(SegmentFileKind::FastFieldsFile),
                               "fast fields hold " + std::to_string(fast_fields->num_rows()) +
                                   " documents, meta.json gives the segment " +
                                   std::to_string(segment.meta().max_doc())));
  }

  // Only the container is opened here; the length of each field's norms is compared with max_doc_
  // later, in fieldnorms_reader_if_any.
  auto fieldnorm_file = segment.open_read(SegmentFileKind::FieldNormsFile);
  if (!fieldnorm_file) return fail(fieldnorm_file.error());
  auto fieldnorms = FieldNormReaders::open(*fieldnorm_file);
  if (!fieldnorms) return fail(fieldnorms.error());

  const SegmentMeta& meta = segment.meta();
  std::optional<AliveBitSet> own_bitset;
  // The delete file is opened only when the meta records deletes, so a segment without them needs
  // no such file.
  if (meta.has_deletes()) {
    auto alive = open_delete_file(segment);
    if (!alive) return fail(alive.error());
    own_bitset = std::move(*alive);
  }
  auto alive = intersect_alive_bitset(std::move(own_bitset), std::move(custom_bitset));
  if (!alive) return fail(alive.error());
  // The segment's own set was checked in open_delete_file, so this mainly guards the caller's set,
  // hence an argument error and not corruption. A set of 8 documents for a segment of 10 is
  // refused, as lookups by document id would not match it.
  if (*alive && alive->value().num_docs() != meta.max_doc()) {
    return fail(SevrikError::invalid_argument("an alive set of " + std::to_string(alive->value().num_docs()) +
                                              " documents for a segment of " + std::to_string(meta.max_doc())));
  }

  // The two readers moved in here must not be used through their locals afterwards; the fields
  // below complete the object before it is returned.
  SegmentReader reader(meta, schema, std::move(*fast_fields), std::move(*fieldnorms));
  reader.segment_id_ = meta.id();
  reader.delete_opstamp_ = meta.delete_opstamp();
  reader.max_doc_ = meta.max_doc();
  // Counts living documents, while max_doc_ counts ids: 10 documents with 3 deleted give 7 here
  // and 10 there. This must be read before the alive set is moved away below.
  reader.num_docs_ = *alive ? alive->value().num_alive_docs() : meta.max_doc();
  reader.termdict_composite_ = std::move(*termdict);
  reader.postings_composite_ = std::move(*postings);
  reader.positions_composite_ = std::move(positions);
  reader.store_file_ = std::move(*store);
  reader.alive_bitset_ = std::move(*alive);
  return reader;
}

// Looks in the cache first, and otherwise builds the reader from the composite files and stores
// it. Field ids outside the schema are refused before the schema is asked for the entry. The
// result is shared, so it stays usable however the cache changes.
Result<std::shared_ptr<const InvertedIndexReader>> SegmentReader::inverted_index(Field field) const {
  {
    // A shared lock lets many threads hit the cache at once. The block ends before the build
    // starts, because the same thread takes the mutex exclusively further down and would otherwise
    // block on itself.
    std::shared_lock lock(inverted_index_cache_->mutex);
    auto it = inverted_index_cache_->readers.find(field.field_id());
    if (it != inverted_index_cache_->readers.end()) return it->second;
  }

  if (field.field_id() >= schema_.num_fields()) {
    return fail(SevrikError::invalid_argument(field.debug() + " is not a field of the schema"));
  }
  const FieldEntry& entry = schema_.get_field_entry(field);
  const std::optional<IndexRecordOption> record_option = indexed_record_option(entry);
  if (!record_option) {
    if (log::enabled(log::Level::Warn, kLogTarget)) {
      log::write(log::Level::Warn, kLogTarget, "Field " + debug_quote(entry.name()) + " does not seem indexed.");
    }
    // Returned without entering the cache, so each request for such a field comes through here and
    // may log the warning again.
    return std::make_shared<const InvertedIndexReader>(InvertedIndexReader::empty(IndexRecordOption::Basic));
  }

  const std::optional<FileSlice> postings = postings_composite_.open_read(field.field_id());
  // No postings entry means that the field has no terms in this segment, which is normal. Unlike
  // the case above, the empty reader keeps the recorded option of the field.
  if (!postings) {
    return std::make_shared<const InvertedIndexReader>(InvertedIndexReader::empty(*record_option));
  }
  // From here on the field is known to have postings, so a missing companion entry is damage and
  // not an empty field.
  const std::optional<FileSlice> termdict = termdict_composite_.open_read(field.field_id());
  if (!termdict) {
    return fail(SevrikError::data_corruption("Failed to open field " + debug_quote(entry.name()) +
                                             "'s term dictionary in the composite file. Has the schema been modified?"));
  }
  // Asked for whatever the record option is: a field with postings needs an entry here even if it
  // records no positions.
  const std::optional<FileSlice> positions = positions_composite_.open_read(field.field_id());
  if (!positions) {
    return fail(SevrikError::data_corruption("Failed to open field " + debug_quote(entry.name()) +
                                             "'s positions in the composite file. Has the schema been modified?"));
  }

  auto dictionary = TermDictionary::open(*termdict);
  if (!dictionary) return fail(dictionary.error());
  // Passing max_doc_ turns on the document count check for terms and bounds the ids in the
  // postings; the path lets damage name the file.
  auto reader = InvertedIndexReader::create(
      std::move(*dictionary), *postings, *positions, *record_option, max_doc_,
      std::make_shared<const std::filesystem::path>(meta_.relative_path(SegmentFileKind::PostingsFile)));
  if (!reader) return fail(reader.error());
  // Every token a field indexes is counted, so a field with norms and terms counts at least
  // one; a count of 0 beside its norms is damage. (A field without norms is left alone: its
  // count is an estimate after a merge with deletes, and scoring takes an average length of
  // 1 where the count gives none.)
  if (reader->total_num_tokens() == 0 && reader->terms().num_terms() > 0 && entry.has_fieldnorms()) {
    return fail(DataCorruption(meta_.relative_path(SegmentFileKind::PostingsFile),
                               "field " + debug_quote(entry.name()) + " has " +
                                   std::to_string(reader->terms().num_terms()) + " terms but a token count of 0"));
  }
  auto shared = std::make_shared<const InvertedIndexReader>(std::move(*reader));

  // Another thread may have built the same reader meanwhile; the two are equal, the later
  // insertion wins.
  std::unique_lock lock(inverted_index_cache_->mutex);
  // Replacing an entry does not disturb threads that hold the earlier reader, since their shared
  // pointers keep it alive.
  inverted_index_cache_->readers.insert_or_assign(field.field_id(), shared);
  return shared;
}

// Separates three outcomes: an error for an unknown field or damaged norms, none for a field that
// has no norms here, and otherwise a reader that covers exactly max_doc_ documents.
Result<std::optional<FieldNormReader>> SegmentReader::fieldnorms_reader_if_any(Field field) const {
  if (field.field_id() >= schema_.num_fields()) {
    return fail(SevrikError::invalid_argument(field.debug() + " is not a field of the schema"));
  }
  auto reader = fieldnorm_readers_.get_field(field);
  if (!reader) return fail(reader.error());
  // One byte per document: a section of another length would send scorers past its end.
  if (*reader && (*reader)->num_docs() != max_doc_) {
    return fail(DataCorruption(meta_.relative_path(SegmentFileKind::FieldNormsFile),
                               "field norms of field " + debug_quote(schema_.get_field_entry(field).name()) + " cover " +
                                   std::to_string((*reader)->num_docs()) + " documents, the segment has " +
                                   std::to_string(max_doc_)));
  }
  return reader;
}

// The strict form of fieldnorms_reader_if_any, for callers that cannot work without norms: none
// becomes a schema error. The field id was already checked by that call, so looking up the name
// for the message is within range.
Result<FieldNormReader> SegmentReader::get_fieldnorms_reader(Field field) const {
  auto reader = fieldnorms_reader_if_any(field);
  if (!reader) return fail(reader.error());
  if (!*reader) {
    return fail(SevrikError::schema_error("Field norm not found for field " +
                                          debug_quote(schema_.get_field_entry(field).name()) +
                                          ". Was the field set to record norm during indexing?"));
  }
  return std::move(**reader);
}

// The reader at position i belongs to the segment at position i. One failure discards the readers
// opened so far, so the caller gets the full list or none.
Result<std::vector<SegmentReader>> open_segment_readers(const std::vector<Segment>& segments) {
  std::vector<SegmentReader> readers;
  readers.reserve(segments.size());
  for (const Segment& segment : segments) {
    auto reader = SegmentReader::open(segment);
    if (!reader) return fail(reader.error());
    readers.push_back(std::move(*reader));
  }
  return readers;
}

// A segment where the field has no postings adds an empty reader instead of being skipped, which
// keeps positions in the result matched to those in readers.
Result<std::vector<std::shared_ptr<const InvertedIndexReader>>> inverted_indexes(
    const std::vector<SegmentReader>& readers, Field field) {
  std::vector<std::shared_ptr<const InvertedIndexReader>> out;
  out.reserve(readers.size());
  for (const SegmentReader& reader : readers) {
    auto inverted = reader.inverted_index(field);
    if (!inverted) return fail(inverted.error());
    out.push_back(std::move(*inverted));
  }
  return out;
}

// Stricter than inverted_indexes: a single segment without norms for the field fails the whole
// call, because it goes through get_fieldnorms_reader.
Result<std::vector<FieldNormReader>> fieldnorm_readers(const std::vector<SegmentReader>& readers, Field field) {
  std::vector<FieldNormReader> out;
  out.reserve(readers.size());
  for (const SegmentReader& reader : readers) {
    auto norms = reader.get_fieldnorms_reader(field);
    if (!norms) return fail(norms.error());
    out.push_back(std::move(*norms));
  }
  return out;
}

}  // namespace sevrik
