// Test fixture: writes a segment by hand, file by file, from the serializer layers (field
// serializer and term dictionary, field norms, document store, fast fields), so that a
// SegmentReader can be opened on it. Each part can be left out or damaged to show how the
// reader reacts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/bit_set.h"
#include "directory/composite_file.h"
#include "fastfield/fast_fields_writer.h"
#include "fieldnorm/fieldnorms_serializer.h"
#include "index/index.h"
#include "index/segment.h"
#include "postings/field_serializer.h"
#include "store/store_writer.h"

#include "../postings/postings_fixture.h"

namespace sevrik::testing {

// A text field indexed as given, not stored.
inline TextOptions indexed_text(IndexRecordOption record, bool fieldnorms, const char* tokenizer) {
  TextOptions options;
  options.indexing = TextFieldIndexing{record, fieldnorms, tokenizer};
  return options;
}

// One field's inverted index.
struct FieldSpec {
  Field field;
  IndexRecordOption mode = IndexRecordOption::Basic;
  uint64_t total_num_tokens = 0;
  std::vector<TermPostings> terms;  // sorted by term
  bool term_section = true;         // false: the `.term` file has no section for the field
  bool positions_section = true;    // false: the `.pos` file has none
  // When set, the field's `.idx` section holds exactly these bytes (the other sections are
  // written as usual).
  std::optional<std::vector<uint8_t>> raw_postings_section;

  FieldSpec(Field field, IndexRecordOption mode, uint64_t total_num_tokens, std::vector<TermPostings> terms = {})
      : field(field), mode(mode), total_num_tokens(total_num_tokens), terms(std::move(terms)) {}
};

struct SegmentLayout {
  uint32_t max_doc = 0;
  std::vector<FieldSpec> fields;  // by increasing field id
  std::vector<std::pair<Field, std::vector<uint8_t>>> fieldnorms;
  std::vector<std::string> stored_docs;  // raw document bytes
  std::set<SegmentFileKind> missing_files;
  // Deleted documents: the count in the segment meta, and the `.del` file's bytes (none:
  // no file is written).
  uint32_t num_deleted_docs = 0;
  uint64_t delete_opstamp = 0;
  std::optional<std::vector<uint8_t>> delete_file;
};

// The `.del` bytes of a segment of `max_doc` documents with `deleted` removed.
inline std::vector<uint8_t> delete_file_bytes(uint32_t max_doc, const std::vector<uint32_t>& deleted) {
  BitSet alive = BitSet::with_max_value_and_full(max_doc);
  for (uint32_t d : deleted) alive.remove(d);
  VecWriter out;
  EXPECT_TRUE(alive.serialize(out).has_value());
  return out.take();
}

namespace detail {

inline void write_field(CompositeWrite& terms, CompositeWrite& postings, CompositeWrite& positions,
                        const FieldSpec& layout) {
  VecWriter scratch_terms, scratch_postings, scratch_positions;
  auto real_postings = postings.section_writer(layout.field.field_id());
  ASSERT_TRUE(real_postings.has_value());
  Write* postings_section = *real_postings;
  if (layout.raw_postings_section) {
    ASSERT_TRUE(postings_section->write_all(*layout.raw_postings_section));
    postings_section = &scratch_postings;
  }
  Write* term_section = &scratch_terms;
  if (layout.term_section) {
    auto w = terms.section_writer(layout.field.field_id());
    ASSERT_TRUE(w.has_value());
    term_section = *w;
  }
  Write* positions_section = &scratch_positions;
  if (layout.positions_section) {
    auto w = positions.section_writer(layout.field.field_id());
    ASSERT_TRUE(w.has_value());
    positions_section = *w;
  }
  auto field = FieldSerializer::create(*term_section, *postings_section, *positions_section, layout.mode,
                                       layout.total_num_tokens, std::nullopt);
  ASSERT_TRUE(field.has_value());
  write_terms(**field, layout.terms);
}

inline void write_files(const Segment& segment, const SegmentLayout& layout) {
  auto open = [&](SegmentFileKind kind) {
    auto w = segment.open_write(kind);
    EXPECT_TRUE(w.has_value());
    return std::move(*w);
  };
  const auto& missing = layout.missing_files;
  {
    // The three inverted-index files are written side by side, as the serializer does; a
    // missing one is written to a file that is deleted afterwards.
    CompositeWrite terms(open(SegmentFileKind::TermsFile));
    CompositeWrite postings(open(SegmentFileKind::PostingsFile));
    CompositeWrite positions(open(SegmentFileKind::PositionsFile));
    for (const FieldSpec& field : layout.fields) {
      write_field(terms, postings, positions, field);
      if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_TRUE(terms.close());
    ASSERT_TRUE(postings.close());
    ASSERT_TRUE(positions.close());
  }
  {
    FieldNormsSerializer norms(open(SegmentFileKind::FieldNormsFile));
    for (const auto& [field, ids] : layout.fieldnorms) ASSERT_TRUE(norms.serialize_field(field, ids));
    ASSERT_TRUE(norms.close());
  }
  {
    auto store = StoreWriter::create(std::make_unique<BufWriter>(open(SegmentFileKind::StoreFile)), Compressor::None,
                                     16384, false);
    ASSERT_TRUE(store.has_value());
    for (const std::string& doc : layout.stored_docs) {
      ASSERT_TRUE(store->store_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(doc.data()), doc.size())));
    }
    ASSERT_TRUE(store->close());
  }
  {
    auto fast = FastFieldsWriter::from_schema_and_tokenizer_manager(segment.schema(), segment.index().tokenizers());
    ASSERT_TRUE(fast.has_value());
    for (uint32_t i = 0; i < layout.max_doc; ++i) ASSERT_TRUE(fast->add_document(SevrikDocument()));
    WritePtr file = open(SegmentFileKind::FastFieldsFile);
    ASSERT_TRUE(fast->serialize(file));
    ASSERT_TRUE(file.terminate_ref());
  }
  if (layout.delete_file) {
    WritePtr file = open(SegmentFileKind::DeleteFile);
    ASSERT_TRUE(file.write_all(*layout.delete_file));
    ASSERT_TRUE(file.terminate_ref());
  }
  for (SegmentFileKind kind : missing) {
    ASSERT_TRUE(segment.index().directory().delete_file(segment.relative_path(kind)));
  }
}

}  // namespace detail

// Writes the segment described by `layout` into `index` and returns it with its final meta
// (document count and deletes).
inline Segment write_segment(const Index& index, const SegmentLayout& layout) {
  Segment segment = *index.new_segment().with_max_doc(layout.max_doc);
  if (layout.num_deleted_docs > 0 || layout.delete_file) {
    auto meta = segment.meta().with_delete_meta(layout.num_deleted_docs, layout.delete_opstamp);
    EXPECT_TRUE(meta.has_value());
    segment = index.segment(*meta);
  }
  detail::write_files(segment, layout);
  return segment;
}

}  // namespace sevrik::testing
