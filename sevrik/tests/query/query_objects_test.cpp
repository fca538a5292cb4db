// Query objects over real indexes: term, boolean, boost, all and empty queries — their
// weights with scoring on and off, counts and explanations through a searcher, debug
// forms, deep copies — and the bound conversions.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "collector/top_docs.h"
#include "query/all_query.h"
#include "query/automaton/fuzzy_term_query.h"
#include "query/boolean_query/boolean_query.h"
#include "query/boolean_query/boolean_weight.h"
#include "query/boost_query.h"
#include "query/bound.h"
#include "query/empty_query.h"
#include "query/term_query.h"
#include "test_searcher.h"

namespace sevrik {
namespace {

using testing::Page;
using testing::PageIndex;
using testing::TestSearcher;

// Defined before the field handles below because globals in one file are initialised in order and
// each handle looks its name up in this schema. Lookup by name gives an optional that is
// dereferenced unchecked, so the three names must exist in the shared test schema.
const Schema kSchema = testing::docs_schema();
const Field kTitle = *kSchema.get_field("title");
const Field kPath = *kSchema.get_field("path");
const Field kContent = *kSchema.get_field("content");

// Each call builds a fresh owned query, so the result can be moved straight into a boost or a
// boolean clause. The text becomes one single term: a phrase passed here is not split into words.
QueryPtr term_query(Field field, std::string_view text, IndexRecordOption option = IndexRecordOption::Freq) {
  return std::make_unique<TermQuery>(Term::from_field_text(field, text), option);
}

// The expected counts and doc ids below are worked out from these bodies, so a changed word shifts
// them. In content, "tool" stands in pages 0, 2 and 3, "install" once in page 0 and three times in
// page 1, and "query" in page 2 alone.
std::vector<Page> pages() {
  return {
      {"Getting started", "intro.md", "install the tool and run it"},
      {"Install", "install.md", "install install install from the package"},
      {"Usage", "usage.md", "run the tool with a query"},
      {"Tool options", "options.md", "every option of the tool"},
  };
}

// The (doc, score) pairs of `query` over every segment, scoring on.
std::vector<std::pair<DocAddress, float>> run(const Query& query, const TestSearcher& searcher) {
  auto weight = query.weight(EnableScoring::enabled_from_searcher(searcher));
  EXPECT_TRUE(weight.has_value()) << (weight ? "" : weight.error().to_string());
  std::vector<std::pair<DocAddress, float>> out;
  const auto readers = searcher.segment_readers();
  // Doc ids start again at 0 in each segment, so the segment's ordinal has to go into the address.
  // Segments are visited in order, which lets callers compare the result with a list sorted by
  // address.
  for (uint32_t ord = 0; ord < readers.size(); ++ord) {
    EXPECT_TRUE((*weight)->for_each(readers[ord], [&](DocId doc, float score) {
      out.push_back({{ord, doc}, score});
    }));
  }
  return out;
}

TEST(QueryObjects, EmptyQueryCountsNothingAndExplainsNothing) {
  PageIndex empty({});
  TestSearcher no_segments(empty.index);
  ASSERT_TRUE(no_segments.segment_readers().empty());
  EXPECT_EQ(*EmptyQuery().count(no_segments), 0u);

  PageIndex some(pages());
  TestSearcher searcher(some.index);
  EXPECT_EQ(*EmptyQuery().count(searcher), 0u);
  // Document 1 exists, so this error comes from the query matching nothing and not from an address
  // outside the segment. The message names the doc id alone, without the segment.
  auto explanation = EmptyQuery().explain(searcher, {0, 1});
  ASSERT_FALSE(explanation.has_value());
  EXPECT_EQ(explanation.error().to_string(), "An invalid argument was passed: 'Document #(1) does not match'");
}

TEST(QueryObjects, CountsSumOverSegmentsAndStartAtZeroWithoutSegments) {
  PageIndex empty({});
  TestSearcher no_segments(empty.index);
  // A valid query on an index without segments is a sum over nothing and gives 0. The test for a
  // field that is not indexed shows the contrast: there the same kind of index gives an error.
  EXPECT_EQ(*term_query(kContent, "tool")->count(no_segments), 0u);

  PageIndex three(pages(), 2);  // segments of 2 and 2 pages
  TestSearcher searcher(three.index);
  ASSERT_EQ(searcher.segment_readers().size(), 2u);
  // The first segment holds pages 0 and 1 and adds 1, the second holds pages 2 and 3 and adds 2,
  // which makes 3.
  EXPECT_EQ(*term_query(kContent, "tool")->count(searcher), 3u);
  // Both matches lie in the first segment. The second has no "install" in its content at all and
  // must add 0 rather than fail.
  EXPECT_EQ(*term_query(kContent, "install")->count(searcher), 2u);
  EXPECT_EQ(*AllQuery().count(searcher), 4u);
  // A boost changes scores and not the set of matches, so the count equals that of the bare term
  // above.
  EXPECT_EQ(*BoostQuery(term_query(kContent, "tool"), 3.0f).count(searcher), 3u);
}

TEST(QueryObjects, TermQueryOnAFieldThatIsNotIndexedFailsEverywhere) {
  SchemaBuilder b;
  ASSERT_TRUE(b.add_text_field("title", TOKENIZED_TEXT | STORED_FLAG));
  // Stored without being indexed: the text can be read back, but there are no postings to search.
  // The other two fields stay indexed so that the same pages can still be written.
  ASSERT_TRUE(b.add_text_field("path", STORED_FLAG));
  ASSERT_TRUE(b.add_text_field("content", TOKENIZED_TEXT | STORED_FLAG));
  const Schema schema = std::move(b).build();
  PageIndex pi(pages(), SIZE_MAX, schema);
  TestSearcher searcher(pi.index);
  PageIndex empty({}, SIZE_MAX, schema);
  TestSearcher no_segments(empty.index);

  const std::string text = "Schema error: 'Field \"path\" is not indexed.'";
  const TermQuery query(Term::from_field_text(*schema.get_field("path"), "intro.md"), IndexRecordOption::Freq);
  // The second mode has a schema and no searcher, so the failure must come from the schema check
  // alone, before any segment or statistic is looked at.
  for (const EnableScoring& mode : {EnableScoring::enabled_from_searcher(searcher),
                                    EnableScoring::disabled_from_schema(schema)}) {
    auto weight = query.weight(mode);
    ASSERT_FALSE(weight.has_value());
    EXPECT_EQ(weight.error().kind(), SevrikError::Kind::SchemaError);
    EXPECT_EQ(weight.error().to_string(), text);
  }
  EXPECT_EQ(query.count(searcher).error().to_string(), text);
  // The count must build its weight even with no segments to visit. If it skipped that step, the
  // sum would be 0 and the schema error would be lost.
  EXPECT_EQ(query.count(no_segments).error().to_string(), text);
  EXPECT_EQ(query.explain(searcher, {0, 0}).error().to_string(), text);
}

TEST(QueryObjects, TermQueryWithScoringOffReadsDocumentsOnly) {
  PageIndex pi(pages());
  TestSearcher searcher(pi.index);
  // The query asks for positions, more than either mode below needs, so the first half shows that
  // switching scoring off overrides the requested option and leaves frequencies unread.
  const TermQuery query(Term::from_field_text(kContent, "install"), IndexRecordOption::Position);
  auto off = query.specialized_weight(EnableScoring::disabled_from_searcher(searcher));
  ASSERT_TRUE(off.has_value());
  auto scorer = off->specialized_scorer(searcher.segment_readers()[0], 1.0f);
  ASSERT_TRUE(scorer.has_value());
  EXPECT_FALSE(scorer->reads_freqs());
  // A new scorer already stands on its first match, so doc() is valid before any advance. Calling
  // advance() first would skip page 0.
  EXPECT_EQ(scorer->doc(), 0u);

  auto on = query.specialized_weight(EnableScoring::enabled_from_searcher(searcher));
  ASSERT_TRUE(on.has_value());
  auto scored = on->specialized_scorer(searcher.segment_readers()[0], 1.0f);
  ASSERT_TRUE(scored.has_value());
  EXPECT_TRUE(scored->reads_freqs());
  // The first advance moves from page 0 to page 1, whose content has "install" three times; the
  // frequency checked next belongs to that page.
  EXPECT_EQ(scored->advance(), 1u);
  EXPECT_EQ(scored->term_freq(), 3u);
}

TEST(QueryObjects, BoostQueryWrapsTheWeightOnlyWhenScoring) {
  PageIndex pi(pages());
  TestSearcher searcher(pi.index);
  const BoostQuery boosted(term_query(kContent, "tool"), 2.0f);
  auto off = boosted.weight(EnableScoring::disabled_from_searcher(searcher));
  ASSERT_TRUE(off.has_value());
  // With scoring off the factor has nothing to act on, so the boost hands back the inner term's
  // weight itself and adds no wrapping layer.
  EXPECT_NE(dynamic_cast<const TermWeight*>(off->get()), nullptr);
  auto on = boosted.weight(EnableScoring::enabled_from_searcher(searcher));
  ASSERT_TRUE(on.has_value());
  const auto* boost_weight = dynamic_cast<const BoostWeight*>(on->get());
  ASSERT_NE(boost_weight, nullptr);
  EXPECT_NE(dynamic_cast<const TermWeight*>(&boost_weight->inner()), nullptr);
  // The wrapper has to pass counting through unchanged. Both sides count the same segment, so a
  // difference could come from the wrapper alone.
  EXPECT_EQ(*(*on)->count(searcher.segment_readers()[0]), *boost_weight->inner().count(searcher.segment_readers()[0]));
}

// A factor that is not a finite number would score every document NaN (infinity times 0):
// the query is refused whether it scores or counts. Zero and negative factors are allowed.
TEST(QueryObjects, BoostQueryRefusesFactorsThatAreNotFinite) {
  PageIndex pi(pages());
  TestSearcher searcher(pi.index);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    float boost;
    const char* text;  // the InvalidArgument text; none when the factor is allowed
  } cases[] = {
      {kInf, "Boost factor inf is not a finite number"},
      {-kInf, "Boost factor -inf is not a finite number"},
      {std::numeric_limits<float>::quiet_NaN(), "Boost factor nan is not a finite number"},
      {0.0f, nullptr},
      {-2.0f, nullptr},
      {std::numeric_limits<float>::max(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boost);
    const BoostQuery boosted(term_query(kContent, "tool"), c.boost);
    // Both modes are tried because the unscored weight drops the boost: the factor must be checked
    // before that shortcut, or a bad one would pass unnoticed when counting.
    for (const EnableScoring& scoring :
         {EnableScoring::enabled_from_searcher(searcher), EnableScoring::disabled_from_searcher(searcher)}) {
      auto weight = boosted.weight(scoring);
      if (c.text == nullptr) {
        // The streamed message is evaluated only if the expectation fails, so error() is not
        // called on a result that holds a weight.
        EXPECT_TRUE(weight.has_value()) << weight.error().to_string();
        continue;
      }
      ASSERT_FALSE(weight.has_value());
      EXPECT_EQ(weight.error().kind(), SevrikError::Kind::InvalidArgument);
      EXPECT_EQ(weight.error().text(), c.text);
    }
    EXPECT_EQ(boosted.count(searcher).has_value(), c.text == nullptr);
  }
}

TEST(QueryObjects, NestedBoostsMultiplyInScoresAndExplanations) {
  PageIndex pi(pages());
  TestSearcher searcher(pi.index);
  const SegmentReader& reader = searcher.segment_readers()[0];
  const TermQuery plain(Term::from_field_text(kContent, "tool"), IndexRecordOption::Freq);
  // The inner factor is 2 and the outer 3. The term is cloned so that `plain` stays usable below,
  // both for its own weight and for its own explanation.
  const BoostQuery nested(std::make_unique<BoostQuery>(plain.box_clone(), 2.0f), 3.0f);

  // The term scorer's model is boosted by 6 once, not its scores by 2 and then 3.
  auto term_weight = plain.specialized_weight(EnableScoring::enabled_from_searcher(searcher));
  ASSERT_TRUE(term_weight.has_value());
  std::vector<std::pair<DocAddress, float>> expected;
  auto by_six = term_weight->specialized_scorer(reader, 6.0f);
  ASSERT_TRUE(by_six.has_value());
  // The loop starts from doc() and not from advance(), since the scorer is already on its first
  // match, and it ends at the TERMINATED marker. The scores are taken at 6 = 3 × 2.
  for (DocId d = by_six->doc(); d != TERMINATED; d = by_six->advance()) expected.push_back({{0, d}, by_six->score()});
  // Scores are compared exactly. Multiplying a finished score by 2 and then by 3 may round
  // differently from putting 6 into the model, and such a difference would fail here.
  EXPECT_EQ(run(nested, searcher), expected);
  ASSERT_EQ(expected.size(), 3u);

  auto term = plain.explain(searcher, {0, 0});
  auto explanation = nested.explain(searcher, {0, 0});
  ASSERT_TRUE(term.has_value());
  ASSERT_TRUE(explanation.has_value());
  // Each boost node carries the score its own weight's scorer gives: the model boosted by 6,
  // then by 2.
  EXPECT_EQ(explanation->description(), "Boost x3 of ...");
  // The explanation is for page 0, so this makes sure the first expected hit is that page before
  // its score is compared.
  ASSERT_EQ(expected[0].first, (DocAddress{0, 0}));
  EXPECT_EQ(explanation->value(), expected[0].second);
  ASSERT_EQ(explanation->details().size(), 1u);
  const Explanation& inner = explanation->details()[0];
  EXPECT_EQ(inner.description(), "Boost x2 of ...");
  auto by_two = term_weight->specialized_scorer(reader, 2.0f);
  ASSERT_TRUE(by_two.has_value());
  // The scorer has not been advanced, so it still stands on page 0, the page being explained.
  EXPECT_EQ(inner.value(), by_two->score());
  ASSERT_EQ(inner.details().size(), 1u);
  // The innermost node is the term explained on its own with no boost. The factors show in the
  // values of the nodes above it and are not pushed down into this one.
  EXPECT_EQ(inner.details()[0].value(), term->value());

  auto odd = BoostQuery(plain.box_clone(), 1.5f).explain(searcher, {0, 0});
  EXPECT_EQ(odd->description(), "Boost x1.5 of ...");
  // The factor prints in short form: 0.1 although the nearest float is slightly larger, and the
  // whole factors above print as 3 and 2 without a decimal point.
  EXPECT_EQ(BoostQuery(plain.box_clone(), 0.1f).explain(searcher, {0, 0})->description(), "Boost x0.1 of ...");
}

// An address past a segment's documents is explained as matching nothing, by every kind of
// query, however far past it lies (the end-of-list marker of a scorer included).
TEST(QueryObjects, ExplainingADocumentPastItsSegmentIsAnInvalidArgument) {
  PageIndex pi(pages(), 3);  // segments of 3 and 1 pages
  TestSearcher searcher(pi.index);
  const uint32_t max_doc = searcher.segment_readers()[0].max_doc();
  ASSERT_EQ(max_doc, 3u);
  std::vector<QueryPtr> queries;
  queries.push_back(term_query(kContent, "tool"));
  queries.push_back(term_query(kContent, "tool", IndexRecordOption::Position));
  queries.push_back(std::make_unique<BoostQuery>(term_query(kTitle, "install"), 2.0f));
  queries.push_back(std::make_unique<AllQuery>());
  queries.push_back(std::make_unique<FuzzyTermQuery>(Term::from_field_text(kContent, "tool"), 1, true));
  for (const QueryPtr& query : queries) {
    // The first value is the nearest id past the segment. TERMINATED matters most: an exhausted
    // scorer reports that id as its position, so a bare comparison of the scorer's position with
    // the requested id would take it for a match.
    for (const uint32_t doc : {max_doc, 1000u, TERMINATED - 1, TERMINATED, 0xFFFFFFFFu}) {
      auto explanation = query->explain(searcher, {0, doc});
      ASSERT_FALSE(explanation.has_value()) << query->debug_string() << " " << doc;
      EXPECT_EQ(explanation.error().kind(), SevrikError::Kind::InvalidArgument);
      EXPECT_EQ(explanation.error().text(), "Document #(" + std::to_string(doc) + ") does not match")
          << query->debug_string();
    }
  }
}

TEST(QueryObjects, AllQueryScoresItsBoost) {
  PageIndex pi(pages(), 3);
  TestSearcher searcher(pi.index);
  // Four pages split at 3 give documents 0 to 2 in segment 0 and document 0 in segment 1. With no
  // term statistics involved, the score is the boost itself, 1 when none is given.
  const std::vector<std::pair<DocAddress, float>> ones = {
      {{0, 0}, 1.0f}, {{0, 1}, 1.0f}, {{0, 2}, 1.0f}, {{1, 0}, 1.0f}};
  EXPECT_EQ(run(AllQuery(), searcher), ones);
  auto twos = ones;
  for (auto& hit : twos) hit.second = 2.0f;
  EXPECT_EQ(run(BoostQuery(std::make_unique<AllQuery>(), 2.0f), searcher), twos);

  auto explanation = BoostQuery(std::make_unique<AllQuery>(), 2.0f).explain(searcher, {0, 2});
  ASSERT_TRUE(explanation.has_value());
  EXPECT_EQ(explanation->value(), 2.0f);
  EXPECT_EQ(explanation->details()[0].description(), "AllQuery");
  // The child keeps its own unboosted 1 while the boost node above it carries 2, the same layout
  // as for a boosted term.
  EXPECT_EQ(explanation->details()[0].value(), 1.0f);
  // The index holds four documents, but segment 0 has three, so id 3 is already outside. The limit
  // is the segment's size and not the total.
  auto outside = AllQuery().explain(searcher, {0, 3});
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error().kind(), SevrikError::Kind::InvalidArgument);
  EXPECT_EQ(outside.error().text(), "Document #(3) does not match");
  // Two segments have ordinals 0 and 1, so here the segment is out of range, and that is reported
  // as an error of the same kind.
  EXPECT_EQ(AllQuery().explain(searcher, {2, 0}).error().kind(), SevrikError::Kind::InvalidArgument);
}

TEST(AllScorer, FillsWholeBlocksThenTheRest) {
  struct Case {
    uint32_t max_doc;
    std::vector<size_t> fills;  // what each fill_buffer call returns, until 0
  };
  // The cases cover a partial last block (130 = 64 + 64 + 2), an exact block, one document over a
  // block, and no documents. An exact 64 must give a full block and then 0.
  for (const Case& c : std::vector<Case>{{130, {64, 64, 2, 0}}, {64, {64, 0}}, {65, {64, 1, 0}}, {0, {0}}}) {
    AllScorer scorer(c.max_doc);
    DocId buffer[kDocBufferLen];
    // Kept across the fill calls, so the ids must run on without a gap or a repeat from one block
    // to the next. At the end it equals the number of documents delivered.
    DocId next = 0;
    for (size_t expected : c.fills) {
      const size_t n = scorer.fill_buffer(DocBuffer(buffer));
      ASSERT_EQ(n, expected) << "max_doc " << c.max_doc;
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(buffer[i], next++);
    }
    EXPECT_EQ(next, c.max_doc);
    EXPECT_EQ(scorer.doc(), TERMINATED);
    // Filling again after the end must keep returning 0, so a caller may ask once more without
    // harm.
    EXPECT_EQ(scorer.fill_buffer(DocBuffer(buffer)), 0u);
  }
  AllScorer seeking(10);
  EXPECT_EQ(seeking.seek(7), 7u);
  EXPECT_EQ(seeking.advance(), 8u);
  // The count includes the current document: standing on 8 of 10, documents 8 and 9 remain.
  EXPECT_EQ(seeking.count_including_deleted(), 2u);
  EXPECT_EQ(AllScorer(0).count_including_deleted(), 0u);
}

TEST(QueryObjects, BooleanQueryCombinesAndReportsEveryTerm) {
  PageIndex pi(pages());
  TestSearcher searcher(pi.index);
  std::vector<BooleanQuery::Clause> clauses;
  clauses.emplace_back(Occur::Must, term_query(kContent, "tool"));
  clauses.emplace_back(Occur::MustNot, term_query(kContent, "query"));
  // Next to a required clause this optional one adds to the score and neither admits nor removes a
  // page.
  clauses.emplace_back(Occur::Should, term_query(kTitle, "tool"));
  const BooleanQuery query(std::move(clauses));

  std::vector<DocId> docs;
  for (const auto& [address, score] : run(query, searcher)) docs.push_back(address.doc_id);
  // "tool" gives pages 0, 2 and 3, and excluding "query" removes page 2, which leaves 0 and 3.
  EXPECT_EQ(docs, (std::vector<DocId>{0, 3}));
  EXPECT_EQ(*query.count(searcher), 2u);

  std::vector<std::string> seen;
  // Terms are reported in clause order, the excluded one among them. The flag is false for each
  // because none of these queries needs positions.
  query.query_terms([&](const Term& term, bool positions) {
    EXPECT_FALSE(positions);
    seen.push_back(term.debug());
  });
  EXPECT_EQ(seen, (std::vector<std::string>{Term::from_field_text(kContent, "tool").debug(),
                                            Term::from_field_text(kContent, "query").debug(),
                                            Term::from_field_text(kTitle, "tool").debug()}));

  auto on = query.weight(EnableScoring::enabled_from_searcher(searcher));
  ASSERT_NE(dynamic_cast<const BooleanWeight<SumWithCoordsCombiner>*>(on->get()), nullptr);

  // A failing clause fails the whole query.
  std::vector<BooleanQuery::Clause> bad;
  bad.emplace_back(Occur::Should, term_query(kContent, "tool"));
  // Distance 3 is beyond what the fuzzy query accepts, and this shows when the weight is built.
  // The valid clause before it does not rescue the query, although both are optional.
  bad.emplace_back(Occur::Should, std::make_unique<FuzzyTermQuery>(Term::from_field_text(kContent, "x"), 3, false));
  EXPECT_EQ(BooleanQuery(std::move(bad)).weight(EnableScoring::enabled_from_searcher(searcher)).error().kind(),
            SevrikError::Kind::InvalidArgument);
}

TEST(QueryObjects, DebugFormsAndDeepCopies) {
  const std::string term = Term::from_field_text(kTitle, "foo").debug();
  EXPECT_EQ(term_query(kTitle, "foo")->debug_string(), "TermQuery(" + term + ")");
  EXPECT_EQ(BoostQuery(term_query(kTitle, "foo"), 2.0f).debug_string(), "Boost(query=TermQuery(" + term + "), boost=2)");
  EXPECT_EQ(BoostQuery(std::make_unique<AllQuery>(), 0.5f).debug_string(), "Boost(query=AllQuery, boost=0.5)");
  EXPECT_EQ(EmptyQuery().debug_string(), "EmptyQuery");
  EXPECT_EQ(FuzzyTermQuery(Term::from_field_text(kTitle, "foo"), 1, true).debug_string(),
            "FuzzyTermQuery { term: " + term + ", distance: 1, transposition_cost_one: true, prefix: false }");

  std::vector<BooleanQuery::Clause> clauses;
  clauses.emplace_back(Occur::Should, term_query(kTitle, "foo"));
  clauses.emplace_back(Occur::MustNot, std::make_unique<BoostQuery>(std::make_unique<EmptyQuery>(), 3.0f));
  auto original = std::make_unique<BooleanQuery>(std::move(clauses));
  const std::string form = "BooleanQuery { subqueries: [(Should, TermQuery(" + term +
                           ")), (MustNot, Boost(query=EmptyQuery, boost=3))] }";
  EXPECT_EQ(original->debug_string(), form);

  QueryPtr copy = original->box_clone();
  const auto* copied = copy->as<BooleanQuery>();
  ASSERT_NE(copied, nullptr);
  // The clause's query must be a new object. Equal debug text alone would not tell a deep copy
  // from one sharing its children.
  EXPECT_NE(copied->clauses()[0].second.get(), original->clauses()[0].second.get());
  // The original is destroyed before the copy is used again, so the copy must own everything it
  // prints.
  original.reset();
  EXPECT_EQ(copy->debug_string(), form);
  // Asking for the wrong type gives null and leaves the query in place; the successful downcast
  // below instead moves ownership out and leaves `copy` null.
  EXPECT_EQ(copy->as<TermQuery>(), nullptr);
  auto owned = downcast_query<BooleanQuery>(copy);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(copy, nullptr);
}

TEST(Bound, ConvertsTermBytesAndIpBounds) {
  // Eight different bytes are used so that a wrong byte order would show. The value is stored most
  // significant byte first, which makes comparing the bytes give the same order as comparing the
  // numbers.
  const Term t = Term::from_field_u64(kTitle, 0x0102030405060708ull);
  const BytesBound bytes = map_bound(Bound<Term>::excluded(t));
  EXPECT_EQ(bytes.kind(), BoundKind::Excluded);
  EXPECT_EQ(*bytes.get(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(map_bound(Bound<Term>::unbounded()).is_unbounded());
  // The way back restores the number, and the next check makes sure the bound stays excluded,
  // since turning it into an included one would widen a range by one value.
  EXPECT_EQ(*map_bound_u64(bytes)->get(), 0x0102030405060708ull);
  EXPECT_EQ(map_bound_u64(bytes)->kind(), BoundKind::Excluded);
  EXPECT_TRUE(map_bound_u64(BytesBound::unbounded())->is_unbounded());
  // A bound of another type (a word's bytes) is the caller's mistake, not a read past it.
  auto short_number = map_bound_u64(BytesBound::included({'a', 'b'}));
  ASSERT_FALSE(short_number.has_value());
  EXPECT_EQ(short_number.error().kind(), SevrikError::Kind::InvalidArgument);

  // An address bound needs the full 16 bytes of an IPv6 address. The four bytes of an IPv4 address
  // are refused and not widened; the mapped form below is the accepted way to write the same
  // address.
  auto short_ip = map_bound_res(BytesBound::included({127, 0, 0, 1}));
  ASSERT_FALSE(short_ip.has_value());
  EXPECT_EQ(short_ip.error().kind(), SevrikError::Kind::InvalidArgument);
  const Ipv6Addr addr = *Ipv6Addr::parse("::ffff:127.0.0.1");
  const Term ip = Term::from_field_ip_addr(kTitle, addr);
  auto ok = map_bound_res(map_bound(Bound<Term>::included(ip)));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok->get(), addr);
  EXPECT_TRUE(map_bound_res(BytesBound::unbounded())->is_unbounded());
  // The caller's function formats the value and debug_bound adds the kind around it. Here it
  // prints the length, 8 for the bytes of a 64-bit number.
  EXPECT_EQ(debug_bound(bytes, [](const auto& v) { return std::to_string(v.size()); }), "Excluded(8)");
}

}  // namespace
}  // namespace sevrik
