// Fuzzy term queries over a real segment: which dictionary terms an edit distance lets
// through, the prefix form, the errors, and the automaton weight's score and explanation.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../reader/segment_fixture.h"
#include "directory/ram_directory.h"
#include "index/segment_reader.h"
#include "query/automaton/automaton_weight.h"
#include "query/automaton/fuzzy_term_query.h"

namespace sevrik {
namespace {

using testing::FieldSpec;
using testing::Posting;
using testing::SegmentLayout;
using testing::TermPostings;

// The schema below has "word" as its first and sole field, which gives it id 0.
constexpr Field kWord(0);

// Term i in document i (sorted), and "test" and "tests" both in the last document as well,
// so that a document reached by two terms shows whether it comes out twice.
const std::vector<std::string> kTerms = {"apple", "est", "tent", "tes", "tesla", "test", "tests", "toast", "tset"};

// The scoring mode plays no part in these weights.
EnableScoring no_scoring();

// The members are initialized in this order: index needs dir, and open(), which fills reader,
// writes its segment through index. Moving reader up would use an index that does not exist yet.
struct Fixture {
  RamDirectory dir;
  Index index;
  SegmentReader reader;

  static Schema schema() {
    SchemaBuilder b;
    TextOptions word;
    word.indexing = TextFieldIndexing{IndexRecordOption::Basic, false, "raw"};
    EXPECT_TRUE(b.add_text_field("word", word));
    return std::move(b).build();
  }

  Fixture() : index(*Index::open_or_create(dir, schema())), reader(open()) {}

  SegmentReader open() {
    SegmentLayout layout;
    // Nine terms take documents 0 to 8, and the extra one, document 9, is shared by "test" and
    // "tests".
    layout.max_doc = static_cast<uint32_t>(kTerms.size()) + 1;
    const DocId both = layout.max_doc - 1;
    // 11 is the number of postings written below: one for each of the nine terms and two more in
    // document 9.
    FieldSpec field(kWord, IndexRecordOption::Basic, kTerms.size() + 2);
    for (size_t i = 0; i < kTerms.size(); ++i) {
      std::vector<Posting> postings{{static_cast<DocId>(i), 1, {}}};
      // The shared document has the highest id, so appending it keeps the postings in ascending
      // order.
      if (kTerms[i] == "test" || kTerms[i] == "tests") postings.push_back({both, 1, {}});
      field.terms.push_back(TermPostings{kTerms[i], postings, false});
    }
    layout.fields = {field};
    // One stored document for each of the ten ids.
    layout.stored_docs.assign(layout.max_doc, "d");
    auto r = SegmentReader::open(testing::write_segment(index, layout));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return std::move(*r);
  }

  // The matching terms (by their documents), with every document's score.
  std::set<std::string> matches(const FuzzyTermQuery& query, std::vector<DocId>* docs = nullptr) const {
    auto weight = query.weight(no_scoring());
    EXPECT_TRUE(weight.has_value()) << (weight ? "" : weight.error().to_string());
    std::set<std::string> out;
    EXPECT_TRUE((*weight)->for_each(reader, [&](DocId doc, float score) {
      EXPECT_EQ(score, 1.0f);
      if (docs) docs->push_back(doc);
      // Document i stands for term i, which is how a hit is turned back into a word. Document 9
      // has no term of its own and would index past the end of kTerms; it still goes into docs.
      if (doc < kTerms.size()) out.insert(kTerms[doc]);
    }));
    return out;
  }
};

// Declared ahead of the fixture, whose matches() calls it, and defined after it because it needs
// Fixture::schema(). The schema is static, so it outlives the value returned here.
EnableScoring no_scoring() {
  static const Schema schema = Fixture::schema();
  return EnableScoring::disabled_from_schema(schema);
}

FuzzyTermQuery fuzzy(std::string_view text, uint8_t distance, bool transposition) {
  return FuzzyTermQuery(Term::from_field_text(kWord, text), distance, transposition);
}

TEST(FuzzyTermQuery, MatchesTheTermsWithinTheDistance) {
  Fixture f;
  struct Case {
    const char* text;
    uint8_t distance;
    bool transposition;
    std::set<std::string> want;
  };
  // Swapping the middle letters turns "test" into "tset": one edit when transpositions count, two
  // when they do not, so the flag decides whether "tset" is within distance 1. "tesla" and "toast"
  // are two edits from "test" and stay out either way. The last case checks that no match is an
  // empty result and not an error.
  const std::vector<Case> cases = {
      {"test", 1, true, {"est", "tent", "tes", "test", "tests", "tset"}},
      {"test", 1, false, {"est", "tent", "tes", "test", "tests"}},
      {"test", 0, false, {"test"}},
      {"tset", 1, true, {"test", "tset"}},
      {"tset", 1, false, {"tset"}},
      {"tset", 2, false, {"est", "tent", "tes", "test", "tset"}},  // tests is 3 away
      {"toast", 1, false, {"toast"}},
      {"zzzzzz", 2, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.matches(fuzzy(c.text, c.distance, c.transposition)), c.want)
        << c.text << " distance " << int(c.distance) << " transposition " << c.transposition;
  }
}

TEST(FuzzyTermQuery, PrefixFormMatchesTermsBeginningWithinTheDistance) {
  Fixture f;
  // At distance 0 this is a plain test for the beginning "tes", so "tset" and "tent" stay out.
  EXPECT_EQ(f.matches(FuzzyTermQuery::new_prefix(Term::from_field_text(kWord, "tes"), 0, false)),
            (std::set<std::string>{"tes", "tesla", "test", "tests"}));
  // A term matches when one of its beginnings is within one edit of "tos": "tes" replaces the o,
  // "toas" in "toast" adds an a. "tent" fails because "ten" needs two replacements.
  EXPECT_EQ(f.matches(FuzzyTermQuery::new_prefix(Term::from_field_text(kWord, "tos"), 1, false)),
            (std::set<std::string>{"tes", "tesla", "test", "tests", "toast", "tset"}));  // ts: one insertion
}

TEST(FuzzyTermQuery, ADocumentReachedByTwoTermsComesOnce) {
  Fixture f;
  std::vector<DocId> docs;
  // Both "test" and "tests" are within distance 1, so document 9 is reached through two terms. The
  // returned words are not needed, just the list of documents.
  f.matches(fuzzy("test", 1, false), &docs);
  const DocId both = static_cast<DocId>(kTerms.size());
  EXPECT_EQ(std::count(docs.begin(), docs.end(), both), 1);
  auto weight = fuzzy("test", 1, false).weight(no_scoring());
  // The count has to agree with the walk: documents 1, 2, 3, 5, 6 and 9 make 6. Adding up the
  // postings of the matching terms would give 7.
  EXPECT_EQ(*(*weight)->count(f.reader), docs.size());
}

TEST(FuzzyTermQuery, RefusesWhatItCannotMatch) {
  struct Case {
    FuzzyTermQuery query;
    const char* text;
  };
  // Building these queries succeeds; the refusal comes from weight(). The last term has the text
  // type but holds the byte 0xFF, which cannot occur in UTF-8, and gets the same message as a
  // number.
  const std::vector<Case> cases = {
      {fuzzy("test", 3, false), "Levenshtein distance of 3 is not allowed. Choose a value less than 3"},
      {fuzzy("test", 200, true), "Levenshtein distance of 200 is not allowed. Choose a value less than 3"},
      {FuzzyTermQuery(Term::from_field_u64(kWord, 7), 1, false), "The fuzzy term query requires a string term."},
      {fuzzy("te\xFFst", 1, false), "The fuzzy term query requires a string term."},
  };
  for (const Case& c : cases) {
    auto weight = c.query.weight(no_scoring());
    ASSERT_FALSE(weight.has_value()) << c.text;
    EXPECT_EQ(weight.error().kind(), SevrikError::Kind::InvalidArgument);
    EXPECT_EQ(weight.error().text(), c.text);
  }
}

TEST(AutomatonWeight, ScoresTheBoostAndExplainsWithoutIt) {
  Fixture f;
  // Distance 0 leaves the single term "tent", whose one posting is document 2.
  auto weight = fuzzy("tent", 0, false).weight(no_scoring());
  ASSERT_TRUE(weight.has_value());
  // The boost is given to the scorer and becomes its score. explain() takes no boost, so it
  // reports 1.0 for the same document.
  auto scorer = (*weight)->scorer(f.reader, 2.5f);
  ASSERT_TRUE(scorer.has_value());
  EXPECT_EQ((*scorer)->doc(), 2u);
  EXPECT_EQ((*scorer)->score(), 2.5f);
  EXPECT_EQ((*scorer)->advance(), TERMINATED);

  auto explanation = (*weight)->explain(f.reader, 2);
  ASSERT_TRUE(explanation.has_value());
  EXPECT_EQ(explanation->description(), "AutomatonScorer");
  EXPECT_EQ(explanation->value(), 1.0f);
  EXPECT_TRUE(explanation->details().empty());
  // One document before the match and one after it. Both exist in the segment but do not match,
  // and explain() answers with an error and not with a score of 0.
  for (DocId other : {DocId{0}, DocId{3}}) {
    auto missing = (*weight)->explain(f.reader, other);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "Document does not exist");
  }
}

TEST(AutomatonWeight, PrefixSuccessorBoundsAJsonPath) {
  using Bytes = std::vector<uint8_t>;
  // The result is the smallest key above those with the given prefix, found by adding one to the
  // last byte.
  EXPECT_EQ(prefix_successor(Bytes{'a', 'b', 0}), (Bytes{'a', 'b', 1}));
  // 0xFF cannot be raised, so the trailing ones are dropped and the byte before them goes up: keys
  // starting with a, 0xFF, 0xFF sort below b.
  EXPECT_EQ(prefix_successor(Bytes{'a', 0xFF, 0xFF}), (Bytes{'b'}));
  // No byte is left to raise, so there is no upper bound; the empty prefix below ends the same
  // way.
  EXPECT_EQ(prefix_successor(Bytes{0xFF, 0xFF}), std::nullopt);
  EXPECT_EQ(prefix_successor(Bytes{}), std::nullopt);
}

}  // namespace
}  // namespace sevrik
