// Index merger: segments written with SegmentWriter into one index, merged with IndexMerger
// into a new segment of the same index, and read back through SegmentReader and the store
// reader. Deletes are given as custom alive sets.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "directory/composite_file.h"
#include "directory/faulty_directory.h"
#include "directory/ram_directory.h"
#include "fieldnorm/fieldnorm_table.h"
#include "fieldnorm/fieldnorms_serializer.h"
#include "index/index.h"
#include "index/segment.h"
#include "index/segment_reader.h"
#include "indexer/index_merger.h"
#include "indexer/postings_merge.h"
#include "indexer/segment_serializer.h"
#include "indexer/segment_writer.h"
#include "store/store_reader.h"

namespace sevrik {
namespace {

constexpr uint64_t kBudget = 15'000'000;

// Makes an owned copy, so that a term can serve as a map key after the stream it came from has
// moved on.
std::string str(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// A posting as read back from an index. What the field does not record keeps its default,
// frequency 0 and no positions, so lists from fields of different detail can be compared in the
// same way.
struct Posting {
  uint32_t doc = 0;
  uint32_t term_freq = 0;
  std::vector<uint32_t> positions;
  bool operator==(const Posting&) const = default;
};
// GoogleTest finds this function by argument-dependent lookup and uses it to print the postings
// when a comparison fails.
void PrintTo(const Posting& p, std::ostream* os) {
  *os << "(" << p.doc << ", " << p.term_freq << ", [";
  for (uint32_t x : p.positions) *os << x << " ";
  *os << "])";
}

struct Fields {
  Field body, tag, count;
};

// The three fields differ on purpose. `body` is stored and by default has frequencies, positions
// and norms; `tag` records documents only and has no norms; `count` is a number with norms. The
// field handles are returned through `f`.
Schema test_schema(Fields* f, IndexRecordOption body_record = IndexRecordOption::Position) {
  SchemaBuilder b;
  TextOptions body;
  body.indexing = TextFieldIndexing{body_record, true, "default"};
  body.stored = true;
  f->body = *b.add_text_field("body", body);
  TextOptions tag;
  tag.indexing = TextFieldIndexing{IndexRecordOption::Basic, false, "raw"};
  f->tag = *b.add_text_field("tag", tag);
  // Not marked fast, which the test of a refused sort field depends on.
  f->count = *b.add_field(FieldEntry("count", FieldType::u64({.indexed = true, .fieldnorms = true})));
  return std::move(b).build();
}

AliveBitSet alive_except(uint32_t max_doc, std::vector<uint32_t> deleted) {
  // Starts with every document alive and then removes the listed ones, so an empty list gives a
  // set without deletes.
  BitSet bits = BitSet::with_max_value_and_full(max_doc);
  for (uint32_t d : deleted) bits.remove(d);
  return AliveBitSet::from_bit_set(bits);
}

// Merges `segments` of `index` (with the alive sets given, none by default) into a new
// segment of it.
Result<Segment> merge_segments(Index& index, const std::vector<Segment>& segments,
                               std::vector<std::optional<AliveBitSet>> alive = {}) {
  // The merger takes one entry per segment, so the default has to be widened to as many empty
  // entries as there are segments.
  if (alive.empty()) alive.resize(segments.size());
  auto merger = IndexMerger::open_with_custom_alive_set(index.schema(), index.settings(), segments, std::move(alive));
  if (!merger) return fail(merger.error());
  Segment merged = index.new_segment();
  auto serializer = SegmentSerializer::for_segment(merged, true);
  if (!serializer) return fail(serializer.error());
  // Both the merger and the serializer are moved into the write, so neither can be used again;
  // another merge needs a new pair.
  auto num_docs = std::move(*merger).write(std::move(*serializer));
  if (!num_docs) return fail(num_docs.error());
  // The number of documents is known only once the merge is written. It is attached to the segment
  // here so that the result can be opened by a reader or merged again.
  return merged.with_max_doc(*num_docs);
}

// One index in a directory, segments written into it, and merges of them.
struct Fixture {
  // The order of these members matters, since they are initialised in the order of declaration:
  // building `index` makes test_schema fill `f` and creates the index in `*dir`, so both must
  // exist before it.
  Fields f;
  std::unique_ptr<Directory> dir;
  Index index;

  explicit Fixture(IndexSettings settings = small_blocks(), std::unique_ptr<Directory> d = std::make_unique<RamDirectory>(),
                   IndexRecordOption body_record = IndexRecordOption::Position)
      : dir(std::move(d)),
        index(*IndexBuilder().schema(test_schema(&f, body_record)).settings(std::move(settings)).create(*dir)) {}

  static IndexSettings small_blocks() {
    IndexSettings s;
    // Small enough for a handful of short documents to spread over several store blocks, which the
    // stacking test needs.
    s.docstore_blocksize = 100;
    s.docstore_compress_dedicated_thread = false;
    return s;
  }

  // A segment of one document per body text; document i gets tag "t<i % 3>" and count i.
  Segment write(const std::vector<std::string>& bodies) {
    Segment segment = index.new_segment();
    auto w = SegmentWriter::for_segment(kBudget, segment);
    EXPECT_TRUE(w.has_value());
    for (size_t i = 0; i < bodies.size(); ++i) {
      SevrikDocument doc;
      doc.add_text(f.body, bodies[i]);
      doc.add_text(f.tag, "t" + std::to_string(i % 3));
      doc.add_u64(f.count, i);
      EXPECT_TRUE(w->add_document({i, doc}));
    }
    auto done = std::move(*w).finalize();
    EXPECT_TRUE(done.has_value()) << done.error().to_string();
    // The segment knows its size only from here on; a reader takes max_doc from it.
    return *segment.with_max_doc(static_cast<uint32_t>(bodies.size()));
  }

  Result<Segment> merge(const std::vector<Segment>& segments, std::vector<std::optional<AliveBitSet>> alive = {}) {
    return merge_segments(index, segments, std::move(alive));
  }
};

SegmentReader open(const Segment& segment, std::optional<AliveBitSet> alive = std::nullopt) {
  auto reader = SegmentReader::open_with_custom_alive_set(segment, std::move(alive));
  EXPECT_TRUE(reader.has_value()) << reader.error().to_string();
  return std::move(*reader);
}

// Every term of the field with its alive document count, and its alive postings.
struct FieldView {
  // Both maps have the same keys: a term without an alive document appears in neither.
  std::map<std::string, uint32_t> doc_freqs;
  std::map<std::string, std::vector<Posting>> postings;
};

FieldView view(const SegmentReader& reader, Field field) {
  FieldView out;
  auto inverted = reader.inverted_index(field);
  EXPECT_TRUE(inverted.has_value());
  // Reads with exactly the detail the field was indexed with, so that frequencies and positions
  // are compared wherever they are recorded.
  const IndexRecordOption mode = (*inverted)->record_option();
  auto stream = *(*inverted)->terms().range().into_stream();
  while (stream.advance()) {
    auto cursor = (*inverted)->read_postings_from_terminfo(stream.value(), mode);
    EXPECT_TRUE(cursor.has_value());
    std::vector<Posting> list;
    for (DocId d = cursor->doc(); d != TERMINATED; d = cursor->advance()) {
      // Deletes do not rewrite postings: an input segment still lists its deleted documents, so
      // they are filtered out here.
      if (reader.alive_bitset() && !reader.alive_bitset()->is_alive(d)) continue;
      Posting p{d, has_freq(mode) ? cursor->term_freq() : 0, {}};
      if (has_positions(mode)) cursor->positions(p.positions);
      list.push_back(std::move(p));
    }
    // A term found only in deleted documents is left out, because the merged segment is expected
    // to drop it.
    if (list.empty()) continue;
    out.doc_freqs[str(stream.key())] = static_cast<uint32_t>(list.size());
    out.postings[str(stream.key())] = std::move(list);
  }
  // `advance` gives false at the end and also on a failure, so the error is looked at after the
  // loop; otherwise a stream cut short would pass as a short dictionary.
  EXPECT_FALSE(stream.error().has_value());
  return out;
}

// The view the merged segment must show: the inputs' alive documents renumbered in order.
FieldView stacked_view(const std::vector<const SegmentReader*>& readers, Field field) {
  FieldView out;
  // The first new id of the current reader. Say the first reader has four documents with 2
  // deleted: 0, 1 and 3 become 0, 1 and 2. If the second has two documents with 0 deleted, its
  // document 1 becomes 3, and the third reader starts at 4.
  uint32_t base = 0;
  for (const SegmentReader* reader : readers) {
    // Deleted documents keep the entry 0, which is never used, since `view` has already removed
    // their postings.
    std::vector<uint32_t> new_id(reader->max_doc(), 0);
    uint32_t next = base;
    for (DocId d : reader->doc_ids_alive()) new_id[d] = next++;
    FieldView v = view(*reader, field);
    for (auto& [term, list] : v.postings) {
      for (Posting& p : list) p.doc = new_id[p.doc];
      auto& merged = out.postings[term];
      // Appending keeps each list in ascending order, because every id of a later reader is larger
      // than those of the readers before it.
      merged.insert(merged.end(), list.begin(), list.end());
      out.doc_freqs[term] += static_cast<uint32_t>(list.size());
    }
    base = next;
  }
  return out;
}

std::vector<std::string> stored_bodies(const SegmentReader& reader, Field body) {
  auto store = StoreReader::open(reader.store_file(), 4);
  EXPECT_TRUE(store.has_value());
  std::vector<std::string> out;
  // Walks all documents, deleted ones included, because the store still holds them. As each test
  // document has one body, the result can be indexed by document id.
  for (uint32_t d = 0; d < reader.max_doc(); ++d) {
    auto doc = store->get(d);
    EXPECT_TRUE(doc.has_value()) << doc.error().to_string();
    if (!doc) continue;
    for (const auto& fv : doc->field_values()) {
      if (fv.field == body) out.push_back(std::string(*fv.value.as_str()));
    }
  }
  return out;
}

size_t store_blocks(const SegmentReader& reader) {
  auto store = StoreReader::open(reader.store_file(), 1);
  EXPECT_TRUE(store.has_value());
  // Each checkpoint stands for one block, so counting them gives the number of blocks without
  // decoding a document.
  LayerCursor cursor = store->block_checkpoints();
  size_t n = 0;
  while (cursor.next()) ++n;
  return n;
}

std::vector<std::string> bodies(const std::string& prefix, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) {
    // The number makes each document's text unique, so a lost or swapped document shows; the
    // padding makes the text long enough to fill small blocks quickly.
    out.push_back(prefix + " doc" + std::to_string(i) + " shared words repeated shared padding text for the block");
  }
  return out;
}

TEST(DeltaComputer, DeltasOfPositions) {
  DeltaComputer dc;
  // The first value is kept and the others become the distance to the one before: 3, 7-3=4, 7-7=0,
  // 20-7=13. A repeated position is allowed and gives 0.
  const std::vector<uint32_t> p{3, 7, 7, 20};
  const auto d = dc.compute_delta(p);
  EXPECT_EQ(std::vector<uint32_t>(d.begin(), d.end()), (std::vector<uint32_t>{3, 4, 0, 13}));
  EXPECT_TRUE(dc.compute_delta({}).empty());
  // Much longer than the list before, on the same object, so its working space has to grow. The
  // first delta must be 0 again, showing that nothing is carried over from the last value of the
  // earlier call; after it every step is 2.
  std::vector<uint32_t> long_list(2000);
  for (uint32_t i = 0; i < long_list.size(); ++i) long_list[i] = 2 * i;
  const auto g = dc.compute_delta(long_list);
  ASSERT_EQ(g.size(), 2000u);
  EXPECT_EQ(g[0], 0u);
  EXPECT_EQ(g[1999], 2u);
}

TEST(IndexMerger, PostingsDocFreqsAndStoreMatchTheInputsWithAndWithoutDeletes) {
  Fixture fx;
  const Segment a = fx.write({"alpha beta alpha", "beta gamma", "solo only here", "alpha"});
  const Segment b = fx.write({"delta", "alpha delta alpha alpha"});
  const Segment c = fx.write({"gamma alpha", "beta"});
  const struct {
    std::string name;
    std::vector<std::optional<AliveBitSet>> alive;
  } cases[] = {
      {"no deletes", {std::nullopt, std::nullopt, std::nullopt}},
      // Document 2 of a is the only one holding "solo", "only" and "here".
      {"deletes", {alive_except(4, {2}), alive_except(2, {0}), std::nullopt}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The inputs are opened with the same alive sets that the merge receives, so the expected
    // views and counts leave out the same documents.
    const SegmentReader ra = open(a, tc.alive[0]), rb = open(b, tc.alive[1]), rc = open(c, tc.alive[2]);
    auto merged = fx.merge({a, b, c}, tc.alive);
    ASSERT_TRUE(merged.has_value()) << merged.error().to_string();
    const SegmentReader rm = open(*merged);
    // Without deletes this is 4+2+2=8, with them 3+1+2=6: the merged segment numbers only the
    // alive documents.
    EXPECT_EQ(rm.max_doc(), ra.num_docs() + rb.num_docs() + rc.num_docs());
    // The deleted documents are physically gone, so the new segment needs no alive set.
    EXPECT_FALSE(rm.alive_bitset().has_value());
    for (Field field : {fx.f.body, fx.f.tag, fx.f.count}) {
      const FieldView got = view(rm, field);
      const FieldView want = stacked_view({&ra, &rb, &rc}, field);
      EXPECT_EQ(got.doc_freqs, want.doc_freqs);
      EXPECT_EQ(got.postings, want.postings);
    }
    auto inverted = rm.inverted_index(fx.f.body);
    ASSERT_TRUE(inverted.has_value());
    // Asks the dictionary directly, because `view` would hide a term left behind with an empty
    // list.
    const bool has_solo = (*inverted)->terms().get("solo")->has_value();
    EXPECT_EQ(has_solo, tc.name == "no deletes");

    std::vector<std::string> want_store;
    for (const SegmentReader* r : {&ra, &rb, &rc}) {
      // The list covers deleted documents as well, so it can be indexed by the ids that
      // doc_ids_alive yields.
      const auto all = stored_bodies(*r, fx.f.body);
      for (DocId d : r->doc_ids_alive()) want_store.push_back(all[d]);
    }
    EXPECT_EQ(stored_bodies(rm, fx.f.body), want_store);

    // Field norms follow their documents.
    std::vector<uint8_t> want_norms;
    for (const SegmentReader* r : {&ra, &rb, &rc}) {
      auto norms = r->get_fieldnorms_reader(fx.f.body);
      // Collected in reader order and then document order, the order in which the merge assigns
      // new ids, so the lists must agree entry by entry.
      for (DocId d : r->doc_ids_alive()) want_norms.push_back(norms->fieldnorm_id(d));
    }
    auto norms = rm.get_fieldnorms_reader(fx.f.body);
    ASSERT_TRUE(norms.has_value());
    std::vector<uint8_t> got_norms;
    for (uint32_t d = 0; d < rm.max_doc(); ++d) got_norms.push_back(norms->fieldnorm_id(d));
    EXPECT_EQ(got_norms, want_norms);
  }
}

TEST(IndexMerger, TotalTokenCountExactWithoutDeletesAndCountedFromNormsWithDeletes) {
  Fixture fx;
  const Segment a = fx.write({"one two three", "four five", "six"});
  const Segment b = fx.write({"seven eight"});
  auto merged = fx.merge({a, b});
  ASSERT_TRUE(merged.has_value());
  // 3+2+1 tokens in the first segment and 2 in the second make 8.
  EXPECT_EQ((*open(*merged).inverted_index(fx.f.body))->total_num_tokens(), 8u);
  // Deleting "four five" removes its two tokens (counted from the field norms).
  auto pruned = fx.merge({a, b}, {alive_except(3, {1}), std::nullopt});
  ASSERT_TRUE(pruned.has_value());
  EXPECT_EQ((*open(*pruned).inverted_index(fx.f.body))->total_num_tokens(), 6u);
  // The tag field keeps no norms: its stored count is scaled by the alive ratio (3 × 2/3).
  EXPECT_EQ((*open(*pruned).inverted_index(fx.f.tag))->total_num_tokens(), 2u + 1u);
}

TEST(IndexMerger, StoreIsStackedFromSixBlocksOnAndReAddedBelowOrWithDeletes) {
  Fixture fx;
  // Find how many documents make six blocks, and how many make five.
  size_t six = 0, five = 0;
  // How many documents fill a block depends on their stored and compressed size, so the counts are
  // measured with trial segments, not fixed. The loop ends at the first size that gives six
  // blocks, noting on the way the first that gives five.
  for (size_t n = 1; n < 40 && six == 0; ++n) {
    const size_t blocks = store_blocks(open(fx.write(bodies("probe", n))));
    if (blocks == 5 && five == 0) five = n;
    if (blocks == 6) six = n;
  }
  ASSERT_GT(five, 0u);
  ASSERT_GT(six, 0u);

  const struct {
    std::string name;
    size_t docs;
    bool delete_one;
    bool stacked;
  } cases[] = {
      {"six blocks", six, false, true},
      {"five blocks", five, false, false},
      {"six blocks, one deleted", six, true, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const Segment a = fx.write(bodies("first", tc.docs));
    const Segment b = fx.write(bodies("second", tc.docs));
    std::vector<std::optional<AliveBitSet>> alive(2);
    if (tc.delete_one) alive[0] = alive_except(static_cast<uint32_t>(tc.docs), {1});
    // The measure for both outcomes: stacking copies the blocks and must give exactly this number,
    // while adding the documents again must give fewer.
    const size_t input_blocks = store_blocks(open(a)) + store_blocks(open(b));
    std::vector<std::string> want;
    {
      const auto first = stored_bodies(open(a), fx.f.body);
      for (size_t i = 0; i < first.size(); ++i) {
        // Only the first segment loses its document 1; the second is expected whole.
        if (!(tc.delete_one && i == 1)) want.push_back(first[i]);
      }
      for (const auto& s : stored_bodies(open(b), fx.f.body)) want.push_back(s);
    }
    auto merged = fx.merge({a, b}, alive);
    ASSERT_TRUE(merged.has_value()) << merged.error().to_string();
    const SegmentReader rm = open(*merged);
    // The content must be the same by either way of writing the store; only the number of blocks
    // tells them apart.
    EXPECT_EQ(stored_bodies(rm, fx.f.body), want);
    // Stacking keeps both stores' blocks, the partly filled last ones included; re-adding
    // packs the documents again.
    if (tc.stacked) {
      EXPECT_EQ(store_blocks(rm), input_blocks);
    } else {
      EXPECT_LT(store_blocks(rm), input_blocks);
    }
  }
}

TEST(IndexMerger, SegmentsWithoutAliveDocumentsAreSkipped) {
  Fixture fx;
  const Segment a = fx.write({"gone", "gone too"});
  const Segment b = fx.write({"kept"});
  auto merger = IndexMerger::open_with_custom_alive_set(fx.index.schema(), fx.index.settings(), {a, b},
                                                        {alive_except(2, {0, 1}), std::nullopt});
  ASSERT_TRUE(merger.has_value());
  EXPECT_EQ(merger->readers().size(), 2u);  // the custom set is applied after opening
  auto merged = fx.merge({a, b}, {alive_except(2, {0, 1}), std::nullopt});
  ASSERT_TRUE(merged.has_value());
  const SegmentReader rm = open(*merged);
  // The one alive document comes from the second segment and gets id 0, as the skipped segment
  // takes up no ids.
  EXPECT_EQ(rm.max_doc(), 1u);
  EXPECT_EQ(view(rm, fx.f.body).doc_freqs, (std::map<std::string, uint32_t>{{"kept", 1}}));

  // No file was written for this segment. With a max_doc of 0 it gets no reader, and a merger left
  // without readers is valid and counts 0 documents.
  auto empty = IndexMerger::open(fx.index.schema(), fx.index.settings(), {*fx.index.new_segment().with_max_doc(0)});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->readers().empty());
  EXPECT_EQ(empty->max_doc(), 0u);
}

TEST(IndexMerger, MappingIsStackedInReaderThenDocOrder) {
  Fixture fx;
  const Segment a = fx.write({"x", "y", "z"});
  const Segment b = fx.write({"w", "v"});
  auto plain = IndexMerger::open(fx.index.schema(), fx.index.settings(), {a, b});
  ASSERT_TRUE(plain.has_value());
  const SegmentDocIdMapping m = plain->get_doc_id_from_concatenated_data();
  EXPECT_EQ(m.kind, MappingKind::Stacked);
  // The position is the new id; each address holds the reader's place in the list and the
  // document's id there. New document 3 is thus document 0 of `b`.
  EXPECT_EQ(m.new_to_old, (std::vector<DocAddress>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}}));

  auto deleted = IndexMerger::open_with_custom_alive_set(fx.index.schema(), fx.index.settings(), {a, b},
                                                         {alive_except(3, {1}), std::nullopt});
  ASSERT_TRUE(deleted.has_value());
  const SegmentDocIdMapping d = deleted->get_doc_id_from_concatenated_data();
  EXPECT_EQ(d.kind, MappingKind::StackedWithDeletes);
  // Document 1 of `a` is left out and the rest move up: new document 1 is document 2 of `a`, and
  // `b` starts at 2 instead of 3.
  EXPECT_EQ(d.new_to_old, (std::vector<DocAddress>{{0, 0}, {0, 2}, {1, 0}, {1, 1}}));
  // The alive sets stay lined up with the readers, so a reader without deletes keeps an empty
  // entry.
  EXPECT_TRUE(d.alive_bitsets[0].has_value());
  EXPECT_FALSE(d.alive_bitsets[1].has_value());
}

TEST(IndexMerger, SortFieldWithoutFastColumnIsRefusedBeforeWriting) {
  Fixture fx;
  const Segment a = fx.write({"x"});
  IndexSettings settings = fx.index.settings();
  // The field exists and is indexed, but has no fast column from which a sort order could be read.
  // The refusal comes from opening the merger, before any output segment or serializer is made.
  settings.sort_by_field = IndexSortByField{"count", Order::Asc};
  auto merger = IndexMerger::open(fx.index.schema(), settings, {a});
  ASSERT_FALSE(merger.has_value());
  EXPECT_EQ(merger.error().to_string(), "Schema error: 'Fast field not available: '\"count\"''");

  // A name that is not in the schema is reported as a different kind of error from a field that
  // cannot be sorted by.
  settings.sort_by_field = IndexSortByField{"missing", Order::Asc};
  auto missing = IndexMerger::open(fx.index.schema(), settings, {a});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), SevrikError::Kind::FieldNotFound);
}

TEST(IndexMerger, TermFreqsPresentInOneSegmentAndAbsentInAnotherAreDataCorruption) {
  Fixture with_freqs;
  // The schema adds the same fields in the same order, so the field handles agree, but `body`
  // records documents only. Both segments hold "alpha", which brings a list with frequencies and
  // one without together under a single term.
  Fixture without_freqs(Fixture::small_blocks(), std::make_unique<RamDirectory>(), IndexRecordOption::Basic);
  const Segment a = with_freqs.write({"alpha beta"});
  const Segment b = without_freqs.write({"alpha"});
  auto merger = IndexMerger::open(with_freqs.index.schema(), with_freqs.index.settings(), {a, b});
  // Opening does not notice the mismatch; it is found in the write, when the lists of the shared
  // term are combined.
  ASSERT_TRUE(merger.has_value());
  Segment merged = with_freqs.index.new_segment();
  auto serializer = SegmentSerializer::for_segment(merged, true);
  ASSERT_TRUE(serializer.has_value());
  auto written = std::move(*merger).write(std::move(*serializer));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), SevrikError::Kind::DataCorruption);
  EXPECT_NE(written.error().to_string().find("Term freqs are inconsistent across segments"), std::string::npos)
      << written.error().to_string();
}

TEST(IndexMerger, JsonLeavesWithoutFrequenciesMergeBesideTextWithPositions) {
  // A JSON field indexed with positions writes its text leaves with frequencies and
  // positions, and its number, bool and date leaves without either. Lists of fewer than
  // 128 documents show that only in what their one block decodes.
  SchemaBuilder b;
  JsonObjectOptions options;
  options.indexing = TextFieldIndexing{IndexRecordOption::Position, true, "default"};
  const Field attrs = *b.add_field(FieldEntry("attrs", FieldType::json_object(options)));
  RamDirectory dir;
  Index index = *IndexBuilder().schema(std::move(b).build()).settings(Fixture::small_blocks()).create(dir);
  // Every document has the same number, bool and date, so those lists are as long as the segment.
  // "fox" is in every document, but "red" only in the even ones: of 130 documents it has 65, so
  // one segment can hold full and short lists side by side.
  const auto write = [&](size_t n) {
    Segment segment = index.new_segment();
    auto w = SegmentWriter::for_segment(kBudget, segment);
    EXPECT_TRUE(w.has_value());
    for (size_t i = 0; i < n; ++i) {
      SevrikDocument doc;
      doc.add_field_value(attrs, OwnedValue::object(ObjectMap::from_entries({
                                     {"n", OwnedValue::i64(7)},
                                     {"ok", OwnedValue::boolean(true)},
                                     {"at", OwnedValue::date(DateTime::from_timestamp_secs(1'700'000'000))},
                                     {"s", OwnedValue::str(i % 2 == 0 ? "red fox red" : "fox")},
                                 })));
      EXPECT_TRUE(w->add_document({i, doc}));
    }
    auto done = std::move(*w).finalize();
    EXPECT_TRUE(done.has_value()) << done.error().to_string();
    return *segment.with_max_doc(static_cast<uint32_t>(n));
  };
  const struct {
    std::string name;
    std::vector<size_t> sizes;
  } cases[] = {
      {"every list short", {3, 2}},
      {"one list of full blocks, one short", {130, 2}},
      {"short, full, short", {5, 300, 1}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<Segment> segments;
    for (size_t n : tc.sizes) segments.push_back(write(n));
    std::vector<SegmentReader> readers;
    for (const Segment& s : segments) readers.push_back(open(s));
    std::vector<const SegmentReader*> inputs;
    // Pointers are taken only after `readers` is complete, since a growing vector may move its
    // elements and leave earlier pointers dangling.
    for (const SegmentReader& r : readers) inputs.push_back(&r);
    auto merged = merge_segments(index, segments);
    ASSERT_TRUE(merged.has_value()) << merged.error().to_string();
    const FieldView got = view(open(*merged), attrs);
    const FieldView want = stacked_view(inputs, attrs);
    EXPECT_EQ(got.doc_freqs, want.doc_freqs);
    EXPECT_EQ(got.postings, want.postings);
    // Four leaves: n, ok, at and the two words of s.
    EXPECT_EQ(got.doc_freqs.size(), 5u);
  }
}

TEST(IndexMerger, DamagedFrequenciesOrPositionsFailTheMerge) {
  Fixture fx;
  const Segment a = fx.write({"alpha alpha beta", "beta gamma gamma gamma", "alpha"});
  const Segment b = fx.write({"alpha delta"});
  for (const SegmentFileKind kind : {SegmentFileKind::PostingsFile, SegmentFileKind::PositionsFile}) {
    SCOPED_TRACE(a.relative_path(kind));
    // Postings and positions are damaged separately, one file at a time, with the other file left
    // as written.
    const std::filesystem::path path = a.relative_path(kind);
    const SharedBytes original = *fx.dir->open_read(path)->read_bytes();
    // The footer (its JSON, its length and the magic) is left whole.
    const size_t footer = 8 + get_le(original.as_span().data() + original.size() - 8, 4);
    bool failed = false;
    // Every byte of the body and its composite table, set to a few values: a frequency grown
    // past its positions among them.
    for (size_t at = 0; at + footer < original.size(); ++at) {
      for (const uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}, uint8_t(original[at] ^ 0x01)}) {
        // Writing the value already there would be no damage, and that merge would rightly
        // succeed.
        if (value == original[at]) continue;
        std::vector<uint8_t> damaged(original.as_span().begin(), original.as_span().end());
        damaged[at] = value;
        ASSERT_TRUE(fx.dir->atomic_write(path, damaged));
        failed = failed || !fx.merge({a, b}).has_value();
      }
    }
    EXPECT_TRUE(failed);
    // Puts the file back before the next kind is tried, so that damage in the two files never adds
    // up.
    ASSERT_TRUE(fx.dir->atomic_write(path, original.as_span()));
  }
  // Restored, the inputs merge again.
  const SegmentReader ra = open(a), rb = open(b);
  auto merged = fx.merge({a, b});
  ASSERT_TRUE(merged.has_value()) << merged.error().to_string();
  EXPECT_EQ(view(open(*merged), fx.f.body).postings, stacked_view({&ra, &rb}, fx.f.body).postings);
}

// Replaces the body of the footed file `path` by `body`, keeping its footer (whose checksum
// readers do not check).
void replace_body(const Directory& dir, const std::filesystem::path& path, const std::vector<uint8_t>& body) {
  const SharedBytes original = *dir.open_read(path)->read_bytes();
  // The last 8 bytes are fixed, and the first 4 of them hold the length of the JSON in front. With
  // a JSON of 100 bytes the footer takes 108, and everything before it is the body.
  const size_t footer = 8 + get_le(original.as_span().data() + original.size() - 8, 4);
  std::vector<uint8_t> damaged = body;
  damaged.insert(damaged.end(), original.as_span().end() - static_cast<ptrdiff_t>(footer), original.as_span().end());
  ASSERT_TRUE(dir.atomic_write(path, damaged));
}

// A field that keeps no norms has no section in a sound `.fieldnorm` file, so writing the
// merged norms never reads one for it; counting its tokens over a segment with deletes does,
// and a section shorter than the segment is refused there.
TEST(IndexMerger, AFieldNormSectionShorterThanItsSegmentFailsTheMerge) {
  Fixture fx;
  const Segment a = fx.write({"one two three", "four five", "six"});
  const Segment b = fx.write({"seven eight"});
  RamDirectory scratch;
  {
    FieldNormsSerializer norms(std::move(*scratch.open_write("norms")));
    const SegmentReader ra = open(a);
    for (const Field field : {fx.f.body, fx.f.tag, fx.f.count}) {
      std::vector<uint8_t> ids(1, 1);  // the tag field's section covers one document of three
      if (field != fx.f.tag) {
        ids.clear();
        // `body` and `count` get their true norms again, so the short section of `tag` is the only
        // thing wrong with the new file.
        const FieldNormReader reader = *ra.get_fieldnorms_reader(field);
        for (uint32_t d = 0; d < ra.max_doc(); ++d) ids.push_back(reader.fieldnorm_id(d));
      }
      ASSERT_TRUE(norms.serialize_field(field, ids));
    }
    // The file is finished before it is read back below.
    ASSERT_TRUE(norms.close());
  }
  replace_body(*fx.dir, a.relative_path(SegmentFileKind::FieldNormsFile), *scratch.atomic_read("norms"));

  // The delete in `a` is what makes the merge count tokens from norms, and so reach the short
  // section.
  auto merged = fx.merge({a, b}, {alive_except(3, {1}), std::nullopt});
  ASSERT_FALSE(merged.has_value());
  EXPECT_EQ(merged.error().kind(), SevrikError::Kind::DataCorruption);
  EXPECT_NE(merged.error().to_string().find("field norms of field \"tag\" cover 1 documents, the segment has 3"),
            std::string::npos)
      << merged.error().to_string();
}

// A term info whose document count exceeds its segment's reaches the merged segment's
// scoring statistics (more documents with the term than documents) before its postings
// show the damage: here "alpha", in all 200 documents (a packed block and a tail), claims
// 255, which keeps the packed block and its skip entry readable. The merge refuses it.
TEST(IndexMerger, ATermInfoClaimingMoreDocumentsThanItsSegmentFailsTheMerge) {
  Fixture fx;
  // 200 postings make one packed block of 128 and a tail of 72. A claim of 255 would still mean
  // one packed block, with a tail of 127.
  const Segment a = fx.write(std::vector<std::string>(200, "alpha beta"));
  const Segment b = fx.write({"alpha delta"});
  // The body field's first term is the reference entry of the term-info store's first
  // block: its doc_freq follows the store's two header words and the block's offset.
  const std::filesystem::path path = a.relative_path(SegmentFileKind::TermsFile);
  const SharedBytes original = *fx.dir->open_read(path)->read_bytes();
  const size_t footer = 8 + get_le(original.as_span().data() + original.size() - 8, 4);
  // The footer is cut off first, because the composite table is read from the end of the body.
  std::vector<uint8_t> body(original.as_span().begin(), original.as_span().end() - static_cast<ptrdiff_t>(footer));
  auto composite = CompositeFile::open(FileSlice::from_bytes(body));
  ASSERT_TRUE(composite.has_value());
  const std::optional<FileSlice> section = composite->open_read(fx.f.body.field_id());
  ASSERT_TRUE(section.has_value());
  // The last 16 bytes of the field's section begin with the length of the term-info store, which
  // lies directly in front of them.
  const uint64_t store_len = get_le(body.data() + section->end() - 16, 8);
  // Goes back over those 16 bytes and the store to the store's start, then 24 bytes on. With a
  // section ending at 1000 and a store of 100 bytes, the store starts at 884 and the count is at
  // 908.
  const size_t doc_freq_at = section->end() - 16 - store_len + 24;
  // Confirms that the computed place really holds the count of "alpha"; if the layout changed, the
  // test would stop here instead of damaging some other byte.
  ASSERT_EQ(get_le(body.data() + doc_freq_at, 4), 200u);
  // Counts are stored little-endian and both 200 and 255 fit in one byte, so changing the lowest
  // byte is enough.
  body[doc_freq_at] = 255;
  replace_body(*fx.dir, path, body);

  auto merged = fx.merge({a, b});
  ASSERT_FALSE(merged.has_value());
  EXPECT_NE(merged.error().to_string().find("term info claims 255 documents, the segment has 200"), std::string::npos)
      << merged.error().to_string();
}

TEST(IndexMerger, InjectedIoErrorFailsTheMergeAndLeavesTheInputsReadable) {
  auto faulty = std::make_unique<FaultyDirectory>();
  // Kept before ownership moves into the fixture, as the faults are set through it later. It is
  // valid as long as `fx` holds the directory.
  FaultyDirectory* faults = faulty.get();
  Fixture fx(Fixture::small_blocks(), std::move(faulty));
  const Segment a = fx.write(bodies("first", 7));
  const Segment b = fx.write({"alpha beta", "gamma"});
  // Opened, and the expected view computed, while no fault is set.
  const SegmentReader ra = open(a), rb = open(b);
  const FieldView want = stacked_view({&ra, &rb}, fx.f.body);
  // Fail each write in turn: every failure is returned, never a crash, and the inputs stay whole.
  for (uint64_t nth = 1; nth <= 40; nth += 3) {
    SCOPED_TRACE(nth);
    faults->fail_nth(FaultyDirectory::Op::Write, nth);
    auto merged = fx.merge({a, b});
    // Cleared before anything is read back, so that the checks below run without a fault set.
    faults->clear_faults();
    EXPECT_EQ(stacked_view({&ra, &rb}, fx.f.body).postings, want.postings);
    // A merge is allowed to succeed, for instance when it needs fewer than `nth` writes, but then
    // its result has to be complete.
    if (merged) EXPECT_EQ(view(open(*merged), fx.f.body).postings, want.postings);
  }
  faults->fail_nth(FaultyDirectory::Op::Write, 1, true);
  // Here failure is required, not just allowed: a merge whose very first write fails cannot report
  // success.
  EXPECT_FALSE(fx.merge({a, b}).has_value());
  faults->clear_faults();
  // The failed attempts must leave nothing in the index that stops a later merge of the same
  // inputs.
  auto merged = fx.merge({a, b});
  ASSERT_TRUE(merged.has_value()) << merged.error().to_string();
  EXPECT_EQ(view(open(*merged), fx.f.body).postings, want.postings);
}

}  // namespace
}  // namespace sevrik
