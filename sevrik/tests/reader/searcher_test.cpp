// The searcher: statistics summed over segments, stored documents by address, search with
// the top-documents collector (ties across segments), and damage met deep in a boolean
// tree failing the search instead of shortening it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "directory/ram_directory.h"
#include "query/boolean_query/boolean_weight.h"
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
  auto doc = searcher.doc({1, 2});
  ASSERT_TRUE(doc.has_value()) << doc.error().to_string();
  EXPECT_EQ(*doc->get_first(docs.path)->as_str(), "kernel.md");

  struct Case {
    DocAddress address;
    const char* text;
  };
  for (const Case& c : {Case{{3, 0}, "Segment ordinal 3 is out of range: the searcher has 3 segment(s)."},
                        Case{{0xFFFFFFFFu, 0}, "Segment ordinal 4294967295 is out of range: the searcher has 3 segment(s)."},
                        Case{{0, 2}, "Document id 2 is out of range: segment 0 holds 2 document(s)."},
                        Case{{2, 0xFFFFFFFFu}, "Document id 4294967295 is out of range: segment 2 holds 1 document(s)."}}) {
    auto r = searcher.doc(c.address);
    ASSERT_FALSE(r.has_value()) << c.address.debug();
    EXPECT_EQ(r.error().kind(), SevrikError::Kind::InvalidArgument);
    EXPECT_EQ(r.error().text(), c.text);
  }
}

TEST(Searcher, SearchRanksAcrossSegmentsAndTiesComeBySegmentThenDocument) {
  DocsIndex docs;
  // Equal pages in every segment (equal scores), plus one that scores higher in the last.
  docs.commit({{"A", "0-a.md", "alpha beta"}, {"B", "0-b.md", "alpha beta"}});
  docs.commit({{"C", "1-a.md", "alpha beta"}});
  docs.commit({{"D", "2-a.md", "alpha alpha"}, {"E", "2-b.md", "alpha beta"}});
  const Searcher searcher = manual_searcher(docs);
  auto weight = docs.term(searcher, docs.content, "alpha");

  auto hits = searcher.search(*weight, TopDocs::with_limit(15));
  ASSERT_TRUE(hits.has_value()) << hits.error().to_string();
  EXPECT_EQ(DocsIndex::paths(searcher, *hits, docs.path),
            (std::vector<std::string>{"2-a.md", "0-a.md", "0-b.md", "1-a.md", "2-b.md"}));
  for (size_t i = 2; i < hits->size(); ++i) EXPECT_EQ((*hits)[i].first, (*hits)[1].first);

  auto top2 = searcher.search(*weight, TopDocs::with_limit(2));
  ASSERT_TRUE(top2.has_value());
  EXPECT_EQ(DocsIndex::paths(searcher, *top2, docs.path), (std::vector<std::string>{"2-a.md", "0-a.md"}));
}

// A hand-written segment whose "broken" postings name a document beyond the segment (in
// the tail block, after 128 good ones): reading that far ends the list with DataCorruption.
struct DamagedSegment {
  static constexpr Field kBody{0};
  RamDirectory dir;
  Index index = *Index::open_or_create(dir, schema());

  static Schema schema() {
    SchemaBuilder b;
    TextOptions body;
    body.indexing = TextFieldIndexing{IndexRecordOption::Freq, true, "default"};
    EXPECT_TRUE(b.add_text_field("body", body));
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
    const Segment segment = testing::write_segment(index, layout);
    auto reader = SegmentReader::open(segment);
    EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error().to_string());
    std::vector<SegmentReader> readers;
    readers.push_back(std::move(*reader));
    auto s = Searcher::create(index, std::move(readers), 0, 4);
    EXPECT_TRUE(s.has_value());
    return std::move(*s);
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

}  // namespace
}  // namespace sevrik
