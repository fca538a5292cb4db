// The searcher: statistics summed over segments, stored documents by address, search with
// the top-documents collector (ties across segments), and damage met deep in a boolean
// tree failing the search instead of shortening it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "directory/ram_directory.h"
#include "indexer/index_merger.h"
#include "indexer/segment_serializer.h"
#include "indexer/segment_writer.h"
#include "query/boolean_query/boolean_query.h"
#include "query/boolean_query/boolean_weight.h"
#include "query/term_query.h"
#include "reader_fixture.h"
#include "segment_fixture.h"

namespace sevrik {
namespace {

using testing::DocsIndex;
using testing::FieldSpec;
using testing::Posting;
using testing::SegmentLayout;
using testing::TermPostings;
using Sum = BooleanWeight<SumWithCoordsCombiner>;

// Three segments: 2, 3 and 1 pages. "page" is in every content; "kernel" in three pages
// of two segments.
void three_segments(DocsIndex& docs) {
  docs.commit({{"Intro", "intro.md", "kernel page one"}, {"Setup", "setup.md", "setup page"}});
  docs.commit({{"Build", "build.md", "build the kernel page"},
               {"Test", "test.md", "test page"},
               {"Kernel", "kernel.md", "kernel kernel page"}});
  docs.commit({{"End", "end.md", "last page"}});
}

Searcher manual_searcher(const DocsIndex& docs) {
  auto reader = docs.index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  EXPECT_TRUE(reader.has_value()) << reader.error().to_string();
  return reader->searcher();
}

TEST(Searcher, StatisticsAreSummedOverTheSegments) {
  DocsIndex docs;
  three_segments(docs);
  const Searcher searcher = manual_searcher(docs);
  ASSERT_EQ(searcher.segment_readers().size(), 3u);
  EXPECT_EQ(*searcher.total_num_docs(), 6u);
  // Tokens of content: 3 + 2 | 4 + 2 + 3 | 2.
  EXPECT_EQ(*searcher.total_num_tokens(docs.content), 16u);
  EXPECT_EQ(*searcher.total_num_tokens(docs.title), 6u);
  EXPECT_EQ(*searcher.doc_freq(Term::from_field_text(docs.content, "page")), 6u);
  EXPECT_EQ(*searcher.doc_freq(Term::from_field_text(docs.content, "kernel")), 3u);
  EXPECT_EQ(*searcher.doc_freq(Term::from_field_text(docs.content, "absent")), 0u);
  EXPECT_EQ(*searcher.doc_freq(Term::from_field_text(docs.path, "kernel.md")), 1u);
}

TEST(Searcher, DocByAddressAndAddressesOutOfRange) {
  DocsIndex docs;
  three_segments(docs);
  const Searcher searcher = manual_searcher(docs);
  ASSERT_EQ(searcher.segment_readers().size(), 3u);
  // The segments' order is the commit's (not the order they were written in): find the
  // one of three pages.
  uint32_t ord = 0;
  while (searcher.segment_readers()[ord].max_doc() != 3) ++ord;
  std::vector<std::string> paths;
  for (uint32_t d = 0; d < 3; ++d) {
    auto doc = searcher.doc({ord, d});
    ASSERT_TRUE(doc.has_value()) << doc.error().to_string();
    paths.push_back(*doc->get_first(docs.path)->as_str());
    // Asking for the path and title only gives the same values and nothing else.
    const Field reported[] = {docs.path, docs.title};
    auto partial = searcher.doc_first_values({ord, d}, reported);
    ASSERT_TRUE(partial.has_value()) << partial.error().to_string();
    EXPECT_EQ(partial->len(), 2u);
    EXPECT_EQ(*partial->get_first(docs.path), *doc->get_first(docs.path));
    EXPECT_EQ(*partial->get_first(docs.title), *doc->get_first(docs.title));
    EXPECT_EQ(partial->get_first(docs.content), nullptr);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"build.md", "test.md", "kernel.md"}));

  const uint32_t max_doc0 = searcher.segment_readers()[0].max_doc();
  const std::string held = " holds " + std::to_string(max_doc0) + " document(s).";
  struct Case {
    DocAddress address;
    std::string text;
  };
  for (const Case& c : {Case{{3, 0}, "Segment ordinal 3 is out of range: the searcher has 3 segment(s)."},
                        Case{{0xFFFFFFFFu, 0}, "Segment ordinal 4294967295 is out of range: the searcher has 3 segment(s)."},
                        Case{{0, max_doc0}, "Document id " + std::to_string(max_doc0) + " is out of range: segment 0" + held},
                        Case{{0, 0xFFFFFFFFu}, "Document id 4294967295 is out of range: segment 0" + held}}) {
    auto r = searcher.doc(c.address);
    ASSERT_FALSE(r.has_value()) << c.address.debug();
    EXPECT_EQ(r.error().kind(), SevrikError::Kind::InvalidArgument);
    EXPECT_EQ(r.error().text(), c.text);
    auto partial = searcher.doc_first_values(c.address, std::span<const Field>());
    ASSERT_FALSE(partial.has_value()) << c.address.debug();
    EXPECT_EQ(partial.error().text(), c.text);
  }
}

TEST(Searcher, SegmentAndStoreByOrdinalAndOrdinalsOutOfRange) {
  DocsIndex docs;
  three_segments(docs);
  const Searcher searcher = manual_searcher(docs);
  ASSERT_EQ(searcher.segment_readers().size(), 3u);
  for (uint32_t ord = 0; ord < 3; ++ord) {
    auto segment = searcher.segment_reader(ord);
    ASSERT_TRUE(segment.has_value()) << segment.error().to_string();
    EXPECT_EQ(*segment, &searcher.segment_readers()[ord]);
    auto store = searcher.store_reader(ord);
    ASSERT_TRUE(store.has_value()) << store.error().to_string();
    auto from_store = (*store)->get(0);
    ASSERT_TRUE(from_store.has_value()) << from_store.error().to_string();
    auto by_address = searcher.doc({ord, 0});
    ASSERT_TRUE(by_address.has_value()) << by_address.error().to_string();
    EXPECT_EQ(*from_store->get_first(docs.path)->as_str(), *by_address->get_first(docs.path)->as_str());
  }
  // An ordinal of another searcher is the caller's mistake, reported as such.
  for (const uint32_t ord : {3u, 4u, 0xFFFFFFFFu}) {
    const std::string text =
        "Segment ordinal " + std::to_string(ord) + " is out of range: the searcher has 3 segment(s).";
    auto segment = searcher.segment_reader(ord);
    ASSERT_FALSE(segment.has_value()) << ord;
    EXPECT_EQ(segment.error().kind(), SevrikError::Kind::InvalidArgument);
    EXPECT_EQ(segment.error().text(), text);
    auto store = searcher.store_reader(ord);
    ASSERT_FALSE(store.has_value()) << ord;
    EXPECT_EQ(store.error().kind(), SevrikError::Kind::InvalidArgument);
    EXPECT_EQ(store.error().text(), text);
  }
}

TEST(Searcher, SearchRanksAcrossSegmentsAndTiesComeBySegmentThenDocument) {
  DocsIndex docs;
  // Equal pages in every segment (equal scores), plus one that scores higher.
  docs.commit({{"A", "0-a.md", "alpha beta"}, {"B", "0-b.md", "alpha beta"}});
  docs.commit({{"C", "1-a.md", "alpha beta"}});
  docs.commit({{"D", "2-a.md", "alpha alpha"}, {"E", "2-b.md", "alpha beta"}});
  const Searcher searcher = manual_searcher(docs);
  ASSERT_EQ(searcher.segment_readers().size(), 3u);
  const TermQuery query = DocsIndex::term(docs.content, "alpha");

  auto hits = searcher.search(query, TopDocs::with_limit(15));
  ASSERT_TRUE(hits.has_value()) << hits.error().to_string();
  ASSERT_EQ(hits->size(), 5u);
  const auto paths = DocsIndex::paths(searcher, *hits, docs.path);
  EXPECT_EQ(paths[0], "2-a.md");
  // The four ties, whose segments are spread over all three ordinals, by address.
  for (size_t i = 2; i < hits->size(); ++i) {
    EXPECT_EQ((*hits)[i].first, (*hits)[1].first);
    EXPECT_LT((*hits)[i - 1].second, (*hits)[i].second) << i;
  }
  std::set<uint32_t> ordinals;
  for (size_t i = 1; i < hits->size(); ++i) ordinals.insert((*hits)[i].second.segment_ord);
  EXPECT_EQ(ordinals.size(), 3u);
  // Within a segment the pages keep their order of addition.
  const auto at = [&](const std::string& p) { return std::find(paths.begin(), paths.end(), p) - paths.begin(); };
  EXPECT_LT(at("0-a.md"), at("0-b.md"));

  // A limit that cuts through the ties keeps the lowest addresses.
  auto top3 = searcher.search(query, TopDocs::with_limit(3));
  ASSERT_TRUE(top3.has_value());
  EXPECT_EQ(*top3, TopDocs::Fruit(hits->begin(), hits->begin() + 3));
}

// A searcher over `segment` alone.
Searcher searcher_over_segment(const Index& index, const Segment& segment) {
  auto reader = SegmentReader::open(segment);
  EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error().to_string());
  std::vector<SegmentReader> readers;
  readers.push_back(std::move(*reader));
  auto generation = std::make_shared<const SearcherGeneration>(SearcherGeneration::from_segment_readers(readers, 0));
  auto s = Searcher::create(index, std::move(readers), std::move(generation), 4);
  EXPECT_TRUE(s.has_value());
  return std::move(*s);
}

// A hand-written segment whose "broken" postings name a document beyond the segment (in
// the tail block, after 128 good ones): reading that far ends the list with DataCorruption.
// `searcher_over` opens a searcher over any other hand-written segment of the same schema.
struct DamagedSegment {
  static constexpr Field kBody{0};
  RamDirectory dir;
  Index index = *Index::open_or_create(dir, schema());

  static Schema schema() {
    SchemaBuilder b;
    EXPECT_TRUE(b.add_text_field("body", testing::indexed_text(IndexRecordOption::Freq, true, "default")));
    return std::move(b).build();
  }

  Searcher searcher() {
    constexpr uint32_t kMaxDoc = 300;
    SegmentLayout layout;
    layout.max_doc = kMaxDoc;
    std::vector<Posting> broken, good, other;
    for (DocId d = 0; d < 140; ++d) broken.push_back({d * 2, 1, {}});
    broken.push_back({kMaxDoc + 7, 1, {}});
    for (DocId d = 0; d < kMaxDoc; d += 3) good.push_back({d, 2, {}});
    for (DocId d = 1; d < kMaxDoc; d += 2) other.push_back({d, 1, {}});
    FieldSpec body(kBody, IndexRecordOption::Freq, 4 * kMaxDoc);
    body.terms = {TermPostings{"broken", broken}, TermPostings{"good", good}, TermPostings{"other", other}};
    layout.fields = {body};
    layout.fieldnorms = {{kBody, std::vector<uint8_t>(kMaxDoc, 4)}};
    layout.stored_docs.assign(kMaxDoc, "");
    return searcher_over(layout);
  }

  // A searcher over one segment written from `layout`.
  Searcher searcher_over(const SegmentLayout& layout) {
    return searcher_over_segment(index, testing::write_segment(index, layout));
  }

  static std::shared_ptr<const Weight> term(std::string_view word) {
    return std::make_shared<TermWeight>(Term::from_field_text(kBody, word), IndexRecordOption::Freq,
                                        Bm25Weight::for_one_term(100, 300, 4.0f), true);
  }
};

TEST(Searcher, DamageDeepInABooleanTreeFailsTheSearch) {
  DamagedSegment fixture;
  const Searcher searcher = fixture.searcher();
  auto broken = DamagedSegment::term("broken");
  auto good = DamagedSegment::term("good");
  auto other = DamagedSegment::term("other");
  auto tree = [](std::vector<Sum::Clause> clauses) { return std::make_shared<Sum>(std::move(clauses), true); };

  struct Case {
    const char* name;
    std::shared_ptr<const Weight> weight;
  };
  const std::vector<Case> cases = {
      {"term alone", broken},
      {"should terms (block-max WAND)", tree({{Occur::Should, broken}, {Occur::Should, good}})},
      {"must terms (intersection)", tree({{Occur::Must, broken}, {Occur::Must, good}})},
      {"must and should", tree({{Occur::Must, good}, {Occur::Should, broken}})},
      {"excluded", tree({{Occur::Should, good}, {Occur::MustNot, broken}})},
      {"nested unions", tree({{Occur::Should, tree({{Occur::Should, other}, {Occur::Must, broken}})},
                              {Occur::Should, tree({{Occur::Should, good}, {Occur::Should, other}})}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A limit above the document count: no block is skipped, every posting is read.
    auto hits = searcher.search(*c.weight, TopDocs::with_limit(1000));
    ASSERT_FALSE(hits.has_value()) << hits->size() << " hits";
    EXPECT_EQ(hits.error().kind(), SevrikError::Kind::DataCorruption);
  }
  // Without the damaged term the same shapes search normally.
  auto intact = searcher.search(*tree({{Occur::Should, good}, {Occur::Should, other}}), TopDocs::with_limit(1000));
  ASSERT_TRUE(intact.has_value()) << intact.error().to_string();
  EXPECT_EQ(intact->size(), 200u);  // 100 + 150 - 50 in both
}

// A field with norms whose stored token count is 0 beside its postings: the search fails
// with the damage instead of answering from NaN bounds.
TEST(Searcher, ZeroTokenCountFailsTheSearch) {
  constexpr uint32_t kMaxDoc = 300;
  DamagedSegment fixture;
  SegmentLayout layout;
  layout.max_doc = kMaxDoc;
  std::vector<Posting> every, odd;
  for (DocId d = 0; d < kMaxDoc; ++d) every.push_back({d, 1 + d % 3, {}});
  for (DocId d = 1; d < kMaxDoc; d += 2) odd.push_back({d, 1, {}});
  FieldSpec body(DamagedSegment::kBody, IndexRecordOption::Freq, 0);
  body.terms = {TermPostings{"every", every}, TermPostings{"odd", odd}};
  layout.fields = {body};
  layout.fieldnorms = {{DamagedSegment::kBody, std::vector<uint8_t>(kMaxDoc, 4)}};
  layout.stored_docs.assign(kMaxDoc, "");
  const Searcher searcher = fixture.searcher_over(layout);
  const TermQuery every_query(Term::from_field_text(DamagedSegment::kBody, "every"), IndexRecordOption::Freq);
  std::vector<BooleanQuery::Clause> words;
  words.emplace_back(Occur::Should, every_query.box_clone());
  words.emplace_back(Occur::Should, std::make_unique<TermQuery>(Term::from_field_text(DamagedSegment::kBody, "odd"),
                                                                IndexRecordOption::Freq));
  const BooleanQuery both(std::move(words));
  for (const Query* query : {static_cast<const Query*>(&every_query), static_cast<const Query*>(&both)}) {
    for (size_t limit : {10, 1000}) {
      SCOPED_TRACE(::testing::Message() << (query == &both ? "two words" : "one word") << ", limit " << limit);
      auto hits = searcher.search(*query, TopDocs::with_limit(limit));
      ASSERT_FALSE(hits.has_value()) << hits->size() << " hits";
      ASSERT_EQ(hits.error().kind(), SevrikError::Kind::DataCorruption) << hits.error().debug();
      EXPECT_NE(hits.error().to_string().find(".idx"), std::string::npos) << hits.error().to_string();
    }
  }
}

// A field without norms scores every document as one of length 1 against the field's
// average length. A merge that keeps few of a segment's documents estimates the field's
// token count from the share of documents alive: rounded down it was 0 (256 tokens × 128
// alive ÷ 40,000), and an average of 0 scored every match 0 and every block bound NaN, so
// the two-word search skipped every block and answered nothing. An index that already holds
// such a 0 is scored as if its average were 1.
struct NoNormsIndex {
  static constexpr Field kBody{0};  // frequencies and norms
  static constexpr Field kTags{1};  // frequencies, no norms
  RamDirectory dir;
  Index index = *Index::open_or_create(dir, schema());

  static Schema schema() {
    SchemaBuilder b;
    EXPECT_TRUE(b.add_text_field("body", testing::indexed_text(IndexRecordOption::Freq, true, "default")));
    EXPECT_TRUE(b.add_text_field("tags", testing::indexed_text(IndexRecordOption::Freq, false, "default")));
    return std::move(b).build();
  }

  // 40,000 documents, "alpha beta" in the tags of the first 128, merged keeping only those.
  Segment merged_to_the_tagged_documents() {
    constexpr uint32_t kDocs = 40'000;
    constexpr uint32_t kTagged = 128;
    Segment segment = index.new_segment();
    auto writer = SegmentWriter::for_segment(30'000'000, segment);
    EXPECT_TRUE(writer.has_value());
    for (uint32_t i = 0; i < kDocs; ++i) {
      SevrikDocument doc;
      doc.add_text(kBody, "page " + std::to_string(i));
      if (i < kTagged) doc.add_text(kTags, "alpha beta");
      EXPECT_TRUE(writer->add_document({i, doc}));
    }
    auto done = std::move(*writer).finalize();
    EXPECT_TRUE(done.has_value()) << done.error().to_string();
    segment = *segment.with_max_doc(kDocs);

    BitSet kept = BitSet::with_max_value(kDocs);
    for (uint32_t i = 0; i < kTagged; ++i) kept.insert(i);
    std::vector<std::optional<AliveBitSet>> alive;
    alive.push_back(AliveBitSet::from_bit_set(kept));
    auto merger = IndexMerger::open_with_custom_alive_set(index.schema(), index.settings(), {segment}, std::move(alive));
    EXPECT_TRUE(merger.has_value()) << merger.error().to_string();
    Segment merged = index.new_segment();
    auto serializer = SegmentSerializer::for_segment(merged, true);
    EXPECT_TRUE(serializer.has_value());
    auto num_docs = std::move(*merger).write(std::move(*serializer));
    EXPECT_TRUE(num_docs.has_value()) << num_docs.error().to_string();
    EXPECT_EQ(*num_docs, kTagged);
    merged = *merged.with_max_doc(*num_docs);
    // 256 tokens × 128 ÷ 40,000, rounded up.
    auto reader = SegmentReader::open(merged);
    EXPECT_TRUE(reader.has_value());
    EXPECT_EQ((*reader->inverted_index(kTags))->total_num_tokens(), 1u);
    return merged;
  }

  // 300 documents written by hand whose tags field stores a token count of 0: "alpha" in
  // every document, "beta" in the even ones.
  Segment stored_zero() {
    constexpr uint32_t kMaxDoc = 300;
    SegmentLayout layout;
    layout.max_doc = kMaxDoc;
    std::vector<Posting> page, alpha, beta;
    for (DocId d = 0; d < kMaxDoc; ++d) {
      page.push_back({d, 1, {}});
      alpha.push_back({d, 1 + d % 3, {}});
      if (d % 2 == 0) beta.push_back({d, 1, {}});
    }
    FieldSpec body(kBody, IndexRecordOption::Freq, kMaxDoc);
    body.terms = {TermPostings{"page", page}};
    FieldSpec tags(kTags, IndexRecordOption::Freq, 0);
    tags.terms = {TermPostings{"alpha", alpha}, TermPostings{"beta", beta}};
    layout.fields = {body, tags};
    layout.fieldnorms = {{kBody, std::vector<uint8_t>(kMaxDoc, 1)}};
    layout.stored_docs.assign(kMaxDoc, "");
    return testing::write_segment(index, layout);
  }
};

TEST(Searcher, AFieldWithoutNormsAnswersAfterAMergeAndWithAStoredTokenCountOf0) {
  NoNormsIndex fixture;
  const struct {
    const char* name;
    Segment segment;
    size_t alpha_docs;
    size_t beta_docs;
  } cases[] = {
      {"merged to 128 of 40,000 documents", fixture.merged_to_the_tagged_documents(), 128, 128},
      {"a stored token count of 0", fixture.stored_zero(), 300, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Searcher searcher = searcher_over_segment(fixture.index, c.segment);
    const auto alpha = DocsIndex::term(NoNormsIndex::kTags, "alpha");
    const auto beta = DocsIndex::term(NoNormsIndex::kTags, "beta");
    std::vector<BooleanQuery::Clause> either, both;
    either.emplace_back(Occur::Should, alpha.box_clone());
    either.emplace_back(Occur::Should, beta.box_clone());
    both.emplace_back(Occur::Must, alpha.box_clone());
    both.emplace_back(Occur::Must, beta.box_clone());
    const BooleanQuery alpha_beta(std::move(either)), alpha_and_beta(std::move(both));
    const struct {
      const char* name;
      const Query* query;
      size_t matches;
    } queries[] = {
        {"alpha", &alpha, c.alpha_docs},
        {"alpha beta", &alpha_beta, c.alpha_docs},
        {"+alpha +beta", &alpha_and_beta, c.beta_docs},
    };
    for (const auto& q : queries) {
      SCOPED_TRACE(q.name);
      // Every match as the plain loop visits it, best first.
      auto weight = q.query->weight(EnableScoring::enabled_from_searcher(searcher));
      ASSERT_TRUE(weight.has_value()) << weight.error().to_string();
      TopDocs::Fruit every;
      ASSERT_TRUE((*weight)->for_each(searcher.segment_readers()[0], [&](DocId doc, float score) {
        every.emplace_back(score, DocAddress{0, doc});
      }));
      ASSERT_EQ(every.size(), q.matches);
      for (const auto& [score, address] : every) {
        ASSERT_TRUE(std::isfinite(score) && score > 0.0f) << "doc " << address.doc_id << " scored " << score;
      }
      std::stable_sort(every.begin(), every.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      for (size_t limit : {10, 1000}) {
        SCOPED_TRACE(::testing::Message() << "limit " << limit);
        auto hits = searcher.search(*q.query, TopDocs::with_limit(limit));
        ASSERT_TRUE(hits.has_value()) << hits.error().to_string();
        const TopDocs::Fruit want(every.begin(), every.begin() + std::min(limit, every.size()));
        ASSERT_EQ(hits->size(), want.size());
        for (size_t r = 0; r < want.size(); ++r) {
          EXPECT_EQ((*hits)[r].second, want[r].second) << "rank " << r;
          EXPECT_EQ(std::bit_cast<uint32_t>((*hits)[r].first), std::bit_cast<uint32_t>(want[r].first)) << "rank " << r;
        }
      }
    }
  }
}

}  // namespace
}  // namespace sevrik
