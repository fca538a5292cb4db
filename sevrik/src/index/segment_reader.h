// SegmentReader: one segment opened for searching and merging — its term dictionaries,
// postings, positions, fast fields, field norms, document store file and alive set — and
// the per-field InvertedIndexReaders built from them on demand.
//
//   auto reader = SegmentReader::open(index.segment(meta));
//   auto field_reader = reader->inverted_index(field);     // built once, then cached
//   for (DocId doc : reader->doc_ids_alive()) ...
//
// Opening reads the files in this order; the first failure is returned:
//   .term       OpenReadError; not a composite file: IoError
//   .store      OpenReadError (kept as a slice; the searcher opens the store)
//   .idx        OpenReadError; not a composite file: IoError
//   .pos        a file that does not open is read as a composite file without sections;
//               not a composite file: IoError
//   .fast       OpenReadError; FastFieldReaders::open fails: IoError; a row count that is not
//               the meta's document count: DataCorruption on the `.fast` file
//   .fieldnorm  OpenReadError; FieldNormReaders::open's error as is
//   .{opstamp}.del  only when the segment meta records deleted documents: OpenReadError;
//               unreadable: IoError; not a bit set, or not covering exactly max_doc
//               documents: DataCorruption on the delete file
//
// inverted_index(field):
//   not indexed        warning "Field \"name\" does not seem indexed." and an empty reader
//                      (basic), not cached
//   no postings section  (no document of the segment has the field) an empty reader with
//                      the field's record option, not cached
//   no term section    DataCorruption "Failed to open field \"name\"'s term dictionary in the
//                      composite file. Has the schema been modified?"
//   no positions section  DataCorruption "Failed to open field \"name\"'s positions in the
//                      composite file. Has the schema been modified?"
//   postings section under 8 bytes  IoError "failed to fill whole buffer"
// get_fieldnorms_reader(field) without a section: SchemaError "Field norm not found for field
//   \"name\". Was the field set to record norm during indexing?"; with a section that is not
//   one byte per document: DataCorruption on the `.fieldnorm` file (fieldnorms_reader_if_any
//   likewise, and none without a section)
//
// Thread safety: a SegmentReader and its copies are used by any number of threads at once;
// copies share the field-reader cache, which is the only mutable part (guarded by its lock).
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "common/alive_bit_set.h"
#include "common/error.h"
#include "common/file_slice.h"
#include "directory/composite_file.h"
#include "fastfield/fast_field_readers.h"
#include "fieldnorm/fieldnorm_reader.h"
#include "index/inverted_index_reader.h"
#include "index/segment.h"
#include "index/segment_id.h"
#include "schema/schema.h"

namespace sevrik {

// The ids of a segment's alive documents in increasing order: the set bits of its alive
// set, or 0 … max_doc − 1 when it has none. The range and its iterators borrow the reader
// they came from.
class DocIdsAlive {
 public:
  class iterator {
   public:
    using value_type = DocId;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    DocId operator*() const { return bits_ ? **bits_ : next_; }
    iterator& operator++() {
      if (bits_) {
        ++*bits_;
      } else {
        ++next_;
      }
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return bits_ ? *bits_ == std::default_sentinel : next_ >= end_; }

   private:
    friend class DocIdsAlive;
    std::optional<SetBits<LeWordBytes>::iterator> bits_;
    DocId next_ = 0;
    DocId end_ = 0;
  };

  iterator begin() const {
    iterator it;
    if (bits_) {
      it.bits_ = bits_->begin();
    } else {
      it.end_ = max_doc_;
    }
    return it;
  }
  std::default_sentinel_t end() const { return {}; }

 private:
  friend class SegmentReader;
  DocIdsAlive(const std::optional<AliveBitSet>& alive, uint32_t max_doc) : max_doc_(max_doc) {
    if (alive) bits_.emplace(alive->iter());
  }
  std::optional<SetBits<LeWordBytes>> bits_;
  uint32_t max_doc_;
};

class SegmentReader {
 public:
  static Result<SegmentReader> open(const Segment& segment) { return open_with_custom_alive_set(segment, std::nullopt); }
  // Opens the segment with its own alive set intersected with `custom_bitset` (which must
  // cover the segment's documents; InvalidArgument otherwise).
  static Result<SegmentReader> open_with_custom_alive_set(const Segment& segment,
                                                          std::optional<AliveBitSet> custom_bitset);

  // The reader of `field` (a field of the schema), shared with every earlier caller.
  Result<std::shared_ptr<const InvertedIndexReader>> inverted_index(Field field) const;
  Result<FieldNormReader> get_fieldnorms_reader(Field field) const;
  // The field's norms, none when the segment keeps no section for it; a section that is not
  // one byte per document is DataCorruption on the `.fieldnorm` file.
  Result<std::optional<FieldNormReader>> fieldnorms_reader_if_any(Field field) const;

  // The alive documents in increasing order (the range borrows this reader).
  DocIdsAlive doc_ids_alive() const { return DocIdsAlive(alive_bitset_, max_doc_); }

  // Documents in the segment, deleted ones included.
  uint32_t max_doc() const { return max_doc_; }
  // Documents still alive.
  uint32_t num_docs() const { return num_docs_; }
  const SegmentId& segment_id() const { return segment_id_; }
  std::optional<uint64_t> delete_opstamp() const { return delete_opstamp_; }
  // Absent when every document is alive.
  const std::optional<AliveBitSet>& alive_bitset() const { return alive_bitset_; }
  const FastFieldReaders& fast_fields() const { return fast_fields_readers_; }
  // The segment's field norms, by field (a field without a section has none).
  const FieldNormReaders& fieldnorm_readers() const { return fieldnorm_readers_; }
  const Schema& schema() const { return schema_; }
  // The `.store` file, for a StoreReader.
  const FileSlice& store_file() const { return store_file_; }

 private:
  struct Cache {
    mutable std::shared_mutex mutex;
    std::unordered_map<uint32_t, std::shared_ptr<const InvertedIndexReader>> readers;  // guarded by mutex
  };

  SegmentReader(SegmentMeta meta, Schema schema, FastFieldReaders fast_fields, FieldNormReaders fieldnorms)
      : fast_fields_readers_(std::move(fast_fields)),
        fieldnorm_readers_(std::move(fieldnorms)),
        schema_(std::move(schema)),
        meta_(std::move(meta)) {}

  std::shared_ptr<Cache> inverted_index_cache_ = std::make_shared<Cache>();
  SegmentId segment_id_;
  std::optional<uint64_t> delete_opstamp_;
  uint32_t max_doc_ = 0;
  uint32_t num_docs_ = 0;
  CompositeFile termdict_composite_;
  CompositeFile postings_composite_;
  CompositeFile positions_composite_;
  FastFieldReaders fast_fields_readers_;
  FieldNormReaders fieldnorm_readers_;
  FileSlice store_file_;
  std::optional<AliveBitSet> alive_bitset_;
  Schema schema_;
  // Keeps the segment's record, and so its files, in use while the reader lives.
  SegmentMeta meta_;
};

// Both absent: absent; one present: that one; both present: their intersection
// (InvalidArgument when they cover different numbers of documents).
Result<std::optional<AliveBitSet>> intersect_alive_bitset(std::optional<AliveBitSet> a, std::optional<AliveBitSet> b);

// Collections over many segments; each stops at the first failure and returns it.
Result<std::vector<SegmentReader>> open_segment_readers(const std::vector<Segment>& segments);
Result<std::vector<std::shared_ptr<const InvertedIndexReader>>> inverted_indexes(
    const std::vector<SegmentReader>& readers, Field field);
Result<std::vector<FieldNormReader>> fieldnorm_readers(const std::vector<SegmentReader>& readers, Field field);

}  // namespace sevrik
