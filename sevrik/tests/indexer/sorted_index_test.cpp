// Fast fields through the segment writer and the merger: an index sorted by a fast u64 field
// writes each segment in value order and stays sorted after merges (with deletions, disjunct
// or overlapping ranges, ascending and descending); merges keep every fast value of every
// alive document; facets are indexed and recorded in their fast column.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/panic.h"
#include "directory/ram_directory.h"
#include "index/index.h"
#include "index/segment.h"
#include "index/segment_reader.h"
#include "indexer/index_merger.h"
#include "indexer/segment_serializer.h"
#include "indexer/segment_writer.h"
#include "store/store_reader.h"
#include "tests/columnar/columnar_test_util.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

// Small documents with an id, ranks and tags are written as segments, merged with chosen documents
// left out, and read back from the store and the fast columns as the same plain structs. A sorted
// index must give documents in rank order after each write and each merge, while an unsorted one
// must keep arrival order. Random data is checked for both, and small fixed cases pin down ties,
// facets and a refused sort field. In a sorted index a document's id after writing is its place in
// the sort order, not in the input.
constexpr uint64_t kBudget = 15'000'000;

struct Fields {
  Field id, rank, tags, facet;
};

// id lives in the store and rank and tags in fast columns, so reading a document back joins both
// sources by document id. id is deliberately not fast, which the last test relies on.
Schema sorted_schema(Fields* f) {
  SchemaBuilder b;
  f->id = *b.add_field(FieldEntry("id", FieldType::u64({.indexed = true, .stored = true})));
  f->rank = *b.add_field(FieldEntry("rank", FieldType::u64({.fast = true})));
  TextOptions tags;
  tags.fast = FastFieldTextOptions::flag(true);
  f->tags = *b.add_text_field("tags", tags);
  f->facet = *b.add_field(FieldEntry("facet", FieldType::facet({})));
  return std::move(b).build();
}

// Starts from all documents alive and clears the listed ones: with max_doc 3 and {1} deleted, 0
// and 2 remain. The ids are those within the written segment.
AliveBitSet alive_except(uint32_t max_doc, const std::vector<uint32_t>& deleted) {
  BitSet bits = BitSet::with_max_value_and_full(max_doc);
  for (uint32_t d : deleted) bits.remove(d);
  return AliveBitSet::from_bit_set(bits);
}

// What a document holds: its id (stored), its rank values (fast) and its tags (fast).
struct Doc {
  uint64_t id = 0;
  std::vector<uint64_t> ranks;
  std::vector<std::string> tags;
  bool operator==(const Doc&) const = default;
};
// Lets gtest print a mismatching document in readable form.
void PrintTo(const Doc& d, std::ostream* os) {
  *os << "{id " << d.id << " ranks";
  for (uint64_t r : d.ranks) *os << " " << r;
  *os << " tags";
  for (const auto& t : d.tags) *os << " " << t;
  *os << "}";
}

struct Fixture {
  // f and dir come before index because create() fills the one and uses the other while index is
  // initialized.
  Fields f;
  RamDirectory dir;
  Index index;

  explicit Fixture(std::optional<IndexSortByField> sort) : index(create(&f, dir, sort)) {}
  // Static, since it runs before the fixture is complete. It panics on failure because a fixture
  // without an index could not be returned. An empty sort gives an unsorted index.
  static Index create(Fields* f, RamDirectory& dir, std::optional<IndexSortByField> sort) {
    IndexSettings s;
    s.docstore_compress_dedicated_thread = false;
    s.sort_by_field = sort;
    auto index = IndexBuilder().schema(sorted_schema(f)).settings(s).create(dir);
    if (!index) panic("test index: " + index.error().to_string());
    return std::move(*index);
  }

  // Writes the documents in the given order, with the id doubling as opstamp. In a sorted index
  // the segment may hold them in another order, so callers must read it back before using document
  // ids.
  Segment write(const std::vector<Doc>& docs) {
    Segment segment = index.new_segment();
    auto w = SegmentWriter::for_segment(kBudget, segment);
    EXPECT_TRUE(w.has_value());
    for (const Doc& d : docs) {
      SevrikDocument doc;
      doc.add_u64(f.id, d.id);
      for (uint64_t r : d.ranks) doc.add_u64(f.rank, r);
      for (const auto& t : d.tags) doc.add_text(f.tags, t);
      EXPECT_TRUE(w->add_document({d.id, doc}));
    }
    auto done = std::move(*w).finalize();
    EXPECT_TRUE(done.has_value()) << done.error().to_string();
    return *segment.with_max_doc(static_cast<uint32_t>(docs.size()));
  }

  // alive has one entry per segment, in the same order; nullopt means no document is left out.
  // Each failing step returns its error, and the result carries the number of documents the merger
  // wrote, so left-out ones are not counted.
  Result<Segment> merge(const std::vector<Segment>& segments, std::vector<std::optional<AliveBitSet>> alive) {
    auto merger = IndexMerger::open_with_custom_alive_set(index.schema(), index.settings(), segments, std::move(alive));
    if (!merger) return fail(merger.error());
    Segment merged = index.new_segment();
    auto serializer = SegmentSerializer::for_segment(merged, true);
    if (!serializer) return fail(serializer.error());
    auto num_docs = std::move(*merger).write(std::move(*serializer));
    if (!num_docs) return fail(num_docs.error());
    return merged.with_max_doc(*num_docs);
  }

  // The documents of a segment in doc id order, read from its store and fast fields.
  std::vector<Doc> read(const Segment& segment) {
    // No alive set is applied here, so every document in the segment is read.
    auto reader = SegmentReader::open_with_custom_alive_set(segment, std::nullopt);
    EXPECT_TRUE(reader.has_value()) << reader.error().to_string();
    std::vector<Doc> out(reader->max_doc());
    auto store = StoreReader::open(reader->store_file(), 4);
    EXPECT_TRUE(store.has_value());
    // The store gives the id, and the columns below add the values for the same document number.
    for (uint32_t d = 0; d < reader->max_doc(); ++d) out[d].id = *store->get(d)->get_first(f.id)->as_u64();
    auto ranks = reader->fast_fields().column_opt<uint64_t>("rank");
    EXPECT_TRUE(ranks.has_value() && ranks->has_value());
    const auto rank_values = columnar::testing::per_doc(**ranks, reader->max_doc());
    // The column is expected even when no document has a tag, as in the test with disjunct
    // segments.
    auto tags = reader->fast_fields().dynamic_column_handle("tags", columnar::ColumnType::Str);
    EXPECT_TRUE(tags.has_value() && tags->has_value());
    const auto tag_values = columnar::testing::per_doc_text(*(*tags)->open()->as_str(), reader->max_doc());
    for (uint32_t d = 0; d < reader->max_doc(); ++d) {
      out[d].ranks = rank_values[d];
      out[d].tags = tag_values[d];
    }
    return out;
  }
};

// Only the first rank counts for sorting, and a document without one counts as 0. The sorted tests
// draw ranks from 1 up, so such documents come first in ascending and last in descending order.
uint64_t sort_value(const Doc& d) { return d.ranks.empty() ? 0 : d.ranks.front(); }

bool is_sorted_by_rank(const std::vector<Doc>& docs, bool desc) {
  // The comparisons are strict, so neighbours with equal values pass in either order.
  return std::is_sorted(docs.begin(), docs.end(), [desc](const Doc& a, const Doc& b) {
    return desc ? sort_value(a) > sort_value(b) : sort_value(a) < sort_value(b);
  });
}

// Ids are consecutive from first_id, and ranks lie in lo to hi, both included. About one document
// in five has no rank and the others have one or two; tags number zero to two out of seven names
// and may repeat.
std::vector<Doc> random_docs(std::mt19937_64& rng, uint64_t first_id, size_t n, uint64_t lo, uint64_t hi) {
  std::vector<Doc> docs;
  for (size_t i = 0; i < n; ++i) {
    Doc d;
    d.id = first_id + i;
    const size_t num_ranks = rng() % 5 == 0 ? 0 : 1 + rng() % 2;
    for (size_t k = 0; k < num_ranks; ++k) d.ranks.push_back(lo + rng() % (hi - lo + 1));
    for (size_t k = rng() % 3; k > 0; --k) d.tags.push_back("tag" + std::to_string(rng() % 7));
    docs.push_back(d);
  }
  return docs;
}

// Works on a copy and relies on unique ids. It removes the order from a comparison, so that
// contents and order are checked separately.
std::vector<Doc> sorted_by_id(std::vector<Doc> docs) {
  std::sort(docs.begin(), docs.end(), [](const Doc& a, const Doc& b) { return a.id < b.id; });
  return docs;
}

TEST(SortedIndex, SegmentsAreWrittenInSortOrderAndStaySortedAfterMerges) {
  std::mt19937_64 rng(sevrik::testing::test_seed());
  for (const Order order : {Order::Asc, Order::Desc}) {
    const bool desc = order == Order::Desc;
    for (const bool overlapping : {true, false}) {
      Fixture fx(IndexSortByField{"rank", order});
      std::vector<Segment> segments;
      std::vector<std::vector<Doc>> written;
      std::vector<std::optional<AliveBitSet>> alive;
      std::vector<Doc> expected;
      for (uint64_t s = 0; s < 3; ++s) {
        // Disjunct ranges, given in an order that is not the sort order.
        const uint64_t lo = overlapping ? 1 : 1 + (2 - s) * 1000;
        // With disjunct ranges the three segments get ranks 2001-2901, 1001-1901 and 1-901. A
        // document without a rank still counts as 0 in any of them, so stacking whole segments may
        // not be enough for a sorted result. Each has at most 49 documents, so ids a hundred apart
        // do not collide.
        const std::vector<Doc> docs = random_docs(rng, s * 100, 20 + rng() % 30, lo, lo + 900);
        segments.push_back(fx.write(docs));
        written.push_back(fx.read(segments.back()));
        // Each segment holds its documents, sorted by their first rank.
        EXPECT_EQ(sorted_by_id(written.back()), docs);
        EXPECT_TRUE(is_sorted_by_rank(written.back(), desc));
        std::vector<uint32_t> deleted;
        for (uint32_t d = 0; d < docs.size(); ++d) {
          // Documents are left out only in the overlapping case; otherwise the alive set is full.
          if (overlapping && rng() % 4 == 0) deleted.push_back(d);
        }
        alive.push_back(alive_except(static_cast<uint32_t>(docs.size()), deleted));
        for (uint32_t d = 0; d < docs.size(); ++d) {
          // The deleted ids refer to the sorted segment, so the survivors are taken from what was
          // read back. docs[d] would be a different document.
          if (!std::count(deleted.begin(), deleted.end(), d)) expected.push_back(written.back()[d]);
        }
      }
      auto merged = fx.merge(segments, std::move(alive));
      ASSERT_TRUE(merged.has_value()) << merged.error().to_string();
      const std::vector<Doc> got = fx.read(*merged);
      EXPECT_TRUE(is_sorted_by_rank(got, desc)) << (desc ? "desc" : "asc") << (overlapping ? " overlapping" : "");
      // Sorting both sides by id shows that nothing was lost, doubled or changed; the order was
      // checked just above.
      EXPECT_EQ(sorted_by_id(got), sorted_by_id(expected));
      // Merging the merged segment with a new one keeps the order too.
      const Segment extra = fx.write(random_docs(rng, 1000, 15, 1, 3000));
      // The new segment's ranks span 1 to 3000 and so fall among those already merged. Nothing is
      // left out, so the result grows by exactly 15.
      auto again = fx.merge({*merged, extra}, {std::nullopt, std::nullopt});
      ASSERT_TRUE(again.has_value()) << again.error().to_string();
      EXPECT_TRUE(is_sorted_by_rank(fx.read(*again), desc));
      EXPECT_EQ(fx.read(*again).size(), got.size() + 15);
    }
  }
}

TEST(SortedIndex, DisjunctSegmentsAreStackedInSortOrder) {
  Fixture fx(IndexSortByField{"rank", Order::Asc});
  // The segment with the higher ranks is given first, so the input order is the wrong one for
  // stacking.
  const Segment high = fx.write({{1, {50}, {}}, {2, {60}, {}}});
  const Segment low = fx.write({{3, {10}, {}}, {4, {50}, {}}});
  auto merger = IndexMerger::open(fx.index.schema(), fx.index.settings(), {high, low});
  ASSERT_TRUE(merger.has_value());
  // Readers are put in order of their smallest value, so [10, 50] then [50, 60] touch only.
  EXPECT_TRUE(*merger->is_disjunct_and_sorted_on_sort_property(*fx.index.settings().sort_by_field));
  auto merged = fx.merge({high, low}, {std::nullopt, std::nullopt});
  ASSERT_TRUE(merged.has_value());
  std::vector<uint64_t> ids;
  for (const Doc& d : fx.read(*merged)) ids.push_back(d.id);
  // Ranks come out as 10, 50, 50, 60. On the tie at 50 the document of the lower segment (4) stays
  // ahead of 1.
  EXPECT_EQ(ids, (std::vector<uint64_t>{3, 4, 1, 2}));
}

TEST(MergedFastFields, UnsortedMergesKeepEveryValueOfEveryAliveDocument) {
  std::mt19937_64 rng(sevrik::testing::test_seed());
  Fixture fx(std::nullopt);
  std::vector<Segment> segments;
  std::vector<std::optional<AliveBitSet>> alive;
  std::vector<Doc> expected;
  for (uint64_t s = 0; s < 3; ++s) {
    const std::vector<Doc> docs = random_docs(rng, s * 100, 10 + rng() % 20, 0, 500);
    segments.push_back(fx.write(docs));
    // Order counts in this comparison, unlike in the sorted test, so the written ids match the
    // positions in docs.
    EXPECT_EQ(fx.read(segments.back()), docs);  // not sorted: arrival order
    std::vector<uint32_t> deleted;
    if (s != 1) {
      for (uint32_t d = 0; d < docs.size(); ++d) {
        if (rng() % 3 == 0) deleted.push_back(d);
      }
    }
    // The middle segment passes no alive set while the others do, so one merge mixes both forms.
    alive.push_back(s == 1 ? std::nullopt : std::optional(alive_except(static_cast<uint32_t>(docs.size()), deleted)));
    for (uint32_t d = 0; d < docs.size(); ++d) {
      if (!std::count(deleted.begin(), deleted.end(), d)) expected.push_back(docs[d]);
    }
  }
  auto merged = fx.merge(segments, alive);
  ASSERT_TRUE(merged.has_value()) << merged.error().to_string();
  // Without a sort field the segments follow one another in the given order, with gaps closed, so
  // the exact sequence is compared.
  EXPECT_EQ(fx.read(*merged), expected);
  // The same segments are merged once more with nothing left out; the count must be the sum of all
  // three, including documents dropped before.
  auto stacked = fx.merge(segments, {std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(stacked.has_value());
  EXPECT_EQ(fx.read(*stacked).size(), fx.read(segments[0]).size() + fx.read(segments[1]).size() +
                                          fx.read(segments[2]).size());
}

TEST(SegmentWriterFacets, FacetsAreIndexedByPrefixAndRecordedInTheirFastColumn) {
  Fixture fx(std::nullopt);
  Segment segment = fx.index.new_segment();
  auto w = SegmentWriter::for_segment(kBudget, segment);
  ASSERT_TRUE(w.has_value()) << w.error().to_string();
  SevrikDocument doc0;
  doc0.add_facet(fx.f.facet, *Facet::from_text("/lang/en"));
  // Added after /lang/en although it sorts before it, so the order within the column can be told
  // from the order of adding.
  doc0.add_facet(fx.f.facet, *Facet::from_text("/kind/guide"));
  SevrikDocument doc1;
  doc1.add_facet(fx.f.facet, *Facet::from_text("/lang/de"));
  ASSERT_TRUE(w->add_document({1, doc0}));
  ASSERT_TRUE(w->add_document({2, doc1}));
  ASSERT_TRUE(std::move(*w).finalize());
  auto reader = SegmentReader::open_with_custom_alive_set(*segment.with_max_doc(2), std::nullopt);
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();

  // Terms: every prefix of every facet (the root included), with its documents.
  auto inverted = reader->inverted_index(fx.f.facet);
  ASSERT_TRUE(inverted.has_value());
  std::map<std::string, std::vector<uint32_t>> postings;
  auto opened = (*inverted)->terms().range().into_stream();
  ASSERT_TRUE(opened.has_value());
  auto& stream = *opened;
  while (stream.advance()) {
    auto cursor = (*inverted)->read_postings_from_terminfo(stream.value(), IndexRecordOption::Basic);
    ASSERT_TRUE(cursor.has_value());
    // Creates the entry on first use, so a term with no documents would still appear in the
    // comparison, with an empty list.
    auto& docs = postings[std::string(stream.key().begin(), stream.key().end())];
    for (DocId d = cursor->doc(); d != TERMINATED; d = cursor->advance()) docs.push_back(d);
  }
  auto enc = [](const char* text) { return Facet::from_text(text)->encoded(); };
  // Document 0 appears once under the root although both of its facets lead there, and /lang lists
  // both documents through different children.
  EXPECT_EQ(postings, (std::map<std::string, std::vector<uint32_t>>{{"", {0, 1}},
                                                                    {enc("/kind"), {0}},
                                                                    {enc("/kind/guide"), {0}},
                                                                    {enc("/lang"), {0, 1}},
                                                                    {enc("/lang/de"), {1}},
                                                                    {enc("/lang/en"), {0}}}));
  // The fast column: the encoded paths, sorted within each document.
  auto column = reader->fast_fields().dynamic_column_handle("facet", columnar::ColumnType::Str);
  ASSERT_TRUE(column.has_value() && column->has_value());
  // Document 0 yields /kind/guide before /lang/en. The column holds the full paths alone; prefixes
  // such as /lang exist only as terms.
  EXPECT_EQ(columnar::testing::per_doc_text(*(*column)->open()->as_str(), 2),
            (std::vector<std::vector<std::string>>{{enc("/kind/guide"), enc("/lang/en")}, {enc("/lang/de")}}));
}

TEST(SortedIndex, ASortFieldThatIsNotFastIsRefused) {
  // (An index cannot be created sorted by such a field; the merger checks it all the same.)
  Fixture fx(std::nullopt);
  const Segment a = fx.write({{1, {5}, {}}});
  IndexSettings settings = fx.index.settings();
  // id is indexed and stored but has no fast column. The settings are a changed copy, so the
  // fixture's index stays unsorted.
  settings.sort_by_field = IndexSortByField{"id", Order::Asc};
  auto merger = IndexMerger::open(fx.index.schema(), settings, {a});
  // The refusal comes from opening the merger, before a serializer or an output segment exists.
  ASSERT_FALSE(merger.has_value());
  EXPECT_EQ(merger.error().to_string(), "Schema error: 'Fast field not available: '\"id\"''");
}

}  // namespace
}  // namespace sevrik
