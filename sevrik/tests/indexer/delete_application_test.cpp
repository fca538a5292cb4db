// Applying deletes to segments written by hand: a fresh segment with document opstamps,
// and a stored segment brought up to an opstamp, with its delete file written only when
// the deleted count grew.
#include "indexer/delete_application.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../reader/segment_fixture.h"
#include "directory/ram_directory.h"
#include "index/segment_reader.h"
#include "query/term_weight.h"

namespace sevrik {
namespace {

using testing::FieldSpec;
using testing::Posting;
using testing::SegmentLayout;
using testing::TermPostings;

constexpr Field kBody(0);

Schema test_schema() {
  SchemaBuilder b;
  TextOptions body;
  body.indexing = TextFieldIndexing{IndexRecordOption::Freq, true, "default"};
  EXPECT_TRUE(b.add_text_field("body", body));
  return std::move(b).build();
}

// Six documents: "a" in 0, 1, 2; "b" in 3, 4; "c" in 5.
SegmentLayout six_docs() {
  SegmentLayout layout;
  layout.max_doc = 6;
  FieldSpec body(kBody, IndexRecordOption::Freq, 6);
  body.terms = {TermPostings{"a", {Posting{0, 1, {}}, Posting{1, 1, {}}, Posting{2, 1, {}}}},
                TermPostings{"b", {Posting{3, 1, {}}, Posting{4, 1, {}}}}, TermPostings{"c", {Posting{5, 1, {}}}}};
  layout.fields = {body};
  layout.fieldnorms = {{kBody, std::vector<uint8_t>(6, 1)}};
  layout.stored_docs.assign(6, "d");
  return layout;
}

// Deletes the documents holding `text`, unscored, as a delete by term does.
DeleteOperation delete_term(uint64_t opstamp, std::string_view text) {
  auto weight = std::make_shared<TermWeight>(Term::from_field_text(kBody, text), IndexRecordOption::Basic,
                                             Bm25Weight(Explanation("<no score>", 1.0f), 1.0f), false);
  return DeleteOperation{.opstamp = opstamp, .target = std::move(weight)};
}

std::vector<uint32_t> members(const BitSet& set) {
  std::vector<uint32_t> out;
  for (uint32_t v = 0; v < set.max_value(); ++v) {
    if (set.contains(v)) out.push_back(v);
  }
  return out;
}

struct Fixture {
  RamDirectory dir;
  Index index = *Index::open_or_create(dir, test_schema());
  DeleteQueue queue;

  // A segment record whose files were never written: opening it fails, so a success
  // shows that nothing was opened.
  Segment unwritten() { return *index.new_segment().with_max_doc(6); }
  bool exists(const Segment& segment, SegmentFileKind kind) {
    return *index.directory().exists(segment.relative_path(kind));
  }
};

TEST(ApplyDeletes, NothingQueuedOpensNothing) {
  Fixture f;
  DeleteCursor cursor = f.queue.cursor();
  const std::vector<uint64_t> opstamps = {1, 2, 3, 4, 5, 6};
  auto alive = apply_deletes(f.unwritten(), cursor, opstamps);
  ASSERT_TRUE(alive.has_value()) << alive.error().to_string();
  EXPECT_FALSE(alive->has_value());
}

TEST(ApplyDeletes, AnOperationDeletesOnlyTheDocumentsAddedBeforeIt) {
  Fixture f;
  const Segment segment = testing::write_segment(f.index, six_docs());
  DeleteCursor cursor = f.queue.cursor();
  f.queue.push(delete_term(5, "a"));   // documents 0, 1, 2 stamped 3, 4, 6: only 0 and 1
  f.queue.push(delete_term(9, "b"));   // after the segment's last document: not applied
  const std::vector<uint64_t> opstamps = {3, 4, 6, 7, 7, 8};
  auto alive = apply_deletes(segment, cursor, opstamps);
  ASSERT_TRUE(alive.has_value()) << alive.error().to_string();
  ASSERT_TRUE(alive->has_value());
  EXPECT_EQ(members(**alive), (std::vector<uint32_t>{2, 3, 4, 5}));
  ASSERT_NE(cursor.get(), nullptr);
  EXPECT_EQ(cursor.get()->opstamp, 9u) << "the cursor stops at the first operation not applied";
}

TEST(ApplyDeletes, TheOpeningErrorIsReturned) {
  Fixture f;
  DeleteCursor cursor = f.queue.cursor();
  f.queue.push(delete_term(5, "a"));
  const std::vector<uint64_t> opstamps = {1, 2, 3, 4, 5, 6};
  auto alive = apply_deletes(f.unwritten(), cursor, opstamps);
  ASSERT_FALSE(alive.has_value());
  EXPECT_EQ(alive.error().kind(), SevrikError::Kind::OpenReadError);
}

TEST(AdvanceDeletes, NothingToApplyOpensNothing) {
  Fixture f;
  Segment segment = f.unwritten();
  SegmentEntry entry(segment.meta(), f.queue.cursor(), std::nullopt);
  EXPECT_TRUE(advance_deletes(segment, entry, 10));

  // Already at the target opstamp, even with an operation queued.
  Segment at_target = f.index.segment(*segment.meta().with_delete_meta(1, 10));
  SegmentEntry done(at_target.meta(), f.queue.cursor(), BitSet::with_max_value_and_full(6));
  f.queue.push(delete_term(8, "a"));
  EXPECT_TRUE(advance_deletes(at_target, done, 10));
  EXPECT_EQ(done.meta().delete_opstamp(), 10u);
}

TEST(AdvanceDeletes, WritesTheDeleteFileWhenTheCountGrows) {
  Fixture f;
  Segment segment = testing::write_segment(f.index, six_docs());
  SegmentEntry entry(segment.meta(), f.queue.cursor(), std::nullopt);
  f.queue.push(delete_term(4, "b"));
  f.queue.push(delete_term(12, "a"));  // beyond the target
  ASSERT_TRUE(advance_deletes(segment, entry, 10));

  EXPECT_EQ(segment.meta().num_deleted_docs(), 2u);
  EXPECT_EQ(segment.meta().delete_opstamp(), 10u);
  EXPECT_EQ(entry.meta().num_deleted_docs(), 2u);
  EXPECT_EQ(segment.relative_path(SegmentFileKind::DeleteFile), segment.meta().id().uuid_string() + ".10.del");
  ASSERT_TRUE(f.exists(segment, SegmentFileKind::DeleteFile));
  auto reader = SegmentReader::open(segment);
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  EXPECT_EQ(reader->num_docs(), 4u);
  ASSERT_TRUE(reader->alive_bitset().has_value());
  EXPECT_TRUE(reader->alive_bitset()->is_deleted(3));
  EXPECT_TRUE(reader->alive_bitset()->is_deleted(4));
  EXPECT_TRUE(reader->alive_bitset()->is_alive(5));

  // Deleting "b" again at a later opstamp changes nothing: no new file, but the entry
  // still receives the segment's record.
  f.queue.push(delete_term(13, "b"));
  SegmentEntry again(segment.meta(), f.queue.cursor(), std::nullopt);
  f.queue.push(delete_term(14, "b"));
  ASSERT_TRUE(advance_deletes(segment, again, 20));
  EXPECT_EQ(segment.meta().delete_opstamp(), 10u) << "the segment keeps its delete record";
  EXPECT_EQ(again.meta().delete_opstamp(), 10u);
  EXPECT_EQ(again.meta().num_deleted_docs(), 2u);
  EXPECT_FALSE(*f.index.directory().exists(segment.meta().id().uuid_string() + ".20.del"));
}

}  // namespace
}  // namespace sevrik
