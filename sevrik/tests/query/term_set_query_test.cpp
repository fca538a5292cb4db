// Term-set queries over a real segment: which documents a set of values selects (sorted or
// not, with repeats, over one field or two), the error for a field that is not indexed,
// the set automaton itself, and a brute-force comparison over random sets.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../reader/segment_fixture.h"
#include "../test_seed.h"
#include "common/write.h"
#include "directory/ram_directory.h"
#include "fst/builder.h"
#include "index/segment_reader.h"
#include "query/automaton/set_dfa_wrapper.h"
#include "query/automaton/term_set_query.h"

namespace sevrik {
namespace {

using testing::FieldSpec;
using testing::Posting;
using testing::SegmentLayout;
using testing::TermPostings;

// These numbers must follow the order in which Fixture::schema() adds its fields (word, tag,
// stored); reordering the add calls would silently point every term at another field.
constexpr Field kWord(0);
constexpr Field kTag(1);
constexpr Field kStored(2);

using Postings = std::map<std::string, std::set<DocId>>;

// The member order matters: the index is opened on dir, and the reader's initializer calls open(),
// which already uses index. Members are built in declaration order, so moving reader up would read
// an unbuilt index.
struct Fixture {
  RamDirectory dir;
  Index index;
  SegmentReader reader;

  static Schema schema() {
    SchemaBuilder b;
    TextOptions raw;
    raw.indexing = TextFieldIndexing{IndexRecordOption::Basic, false, "raw"};
    EXPECT_TRUE(b.add_text_field("word", raw));
    // Same options as "word", so a query over both fields exercises grouping by field and not a
    // difference in indexing. "stored" gets only the stored flag, which is what makes it the field
    // without an index.
    EXPECT_TRUE(b.add_text_field("tag", raw));
    EXPECT_TRUE(b.add_text_field("stored", STORED_FLAG));
    return std::move(b).build();
  }

  // max_doc must be greater than every document id in both maps; the fixed data reaches document
  // 5, so the tests pass 6.
  Fixture(const Postings& word, const Postings& tag, uint32_t max_doc)
      : index(*Index::open_or_create(dir, schema())), reader(open(word, tag, max_doc)) {}

  // Relies on std::map and std::set iterating in ascending order, so terms reach the layout sorted
  // by unsigned bytes and documents sorted by id. Each posting counts as one token: for kWords the
  // total is 2 + 1 + 2 + 1 = 6.
  static FieldSpec field(Field f, const Postings& postings) {
    FieldSpec layout(f, IndexRecordOption::Basic, 0);
    for (const auto& [term, docs] : postings) {
      std::vector<Posting> list;
      for (DocId d : docs) list.push_back({d, 1, {}});
      layout.terms.push_back(TermPostings{term, list, false});
      layout.total_num_tokens += docs.size();
    }
    return layout;
  }

  SegmentReader open(const Postings& word, const Postings& tag, uint32_t max_doc) {
    SegmentLayout layout;
    layout.max_doc = max_doc;
    layout.fields = {field(kWord, word), field(kTag, tag)};
    layout.stored_docs.assign(max_doc, "d");
    auto r = SegmentReader::open(testing::write_segment(index, layout));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return std::move(*r);
  }

  // Returns the documents in the order the weight delivers them, without sorting or deduplicating,
  // so comparing with an expected list also checks ascending order and that no document comes
  // twice. Each match must score exactly 1, however many of the terms it holds.
  std::vector<DocId> docs(const TermSetQuery& query) const {
    auto weight = query.weight(EnableScoring::disabled_from_schema(index.schema()));
    EXPECT_TRUE(weight.has_value()) << (weight ? "" : weight.error().to_string());
    std::vector<DocId> out;
    EXPECT_TRUE((*weight)->for_each(reader, [&](DocId doc, float score) {
      EXPECT_EQ(score, 1.0f);
      out.push_back(doc);
    }));
    return out;
  }
};

Term word(std::string_view s) { return Term::from_field_text(kWord, s); }
Term tag(std::string_view s) { return Term::from_field_text(kTag, s); }

// Documents 0-3 hold a, b, c, d; document 4 holds a and c.
const Postings kWords = {{"a", {0, 4}}, {"b", {1}}, {"c", {2, 4}}, {"d", {3}}};
// Document 5 has a tag but no word, and document 1 has both "x" and "b", so a query over both
// fields can show a match from one field alone and an overlap that must be reported once.
const Postings kTags = {{"x", {1}}, {"y", {5}}};

TEST(TermSetQuery, SelectsTheDocumentsOfItsTerms) {
  Fixture f(kWords, kTags, 6);
  struct Case {
    std::vector<Term> terms;
    std::vector<DocId> want;
  };
  const std::vector<Case> cases = {
      {{word("a"), word("c")}, {0, 2, 4}},
      {{word("c"), word("a"), word("c"), word("a")}, {0, 2, 4}},  // unsorted, repeated
      {{word("d")}, {3}},
      {{word("zz"), word("")}, {}},
      {{word("ab"), word("b")}, {1}},  // a key that only prefixes a term matches nothing
      {{word("d"), tag("y")}, {3, 5}},  // two fields: either one
      {{tag("x"), word("b")}, {1}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    const TermSetQuery query(c.terms);
    EXPECT_EQ(f.docs(query), c.want) << query.debug_string();
  }
}

TEST(TermSetQuery, TermsAreGroupedSortedAndDeduplicated) {
  const TermSetQuery query({word("c"), tag("y"), word("a"), word("c"), tag("x")});
  // Five terms go in and four remain: "c" was given twice, and the rest split into one sorted list
  // per field.
  ASSERT_EQ(query.terms_map().size(), 2u);
  EXPECT_EQ(query.terms_map().at(kWord), (std::vector<Term>{word("a"), word("c")}));
  EXPECT_EQ(query.terms_map().at(kTag), (std::vector<Term>{tag("x"), tag("y")}));
  std::vector<Term> visited;
  query.query_terms([&](const Term& t, bool positions) {
    EXPECT_FALSE(positions);
    visited.push_back(t);
  });
  // Fields come in ascending order and terms ascend within each field, whatever order the
  // constructor received.
  EXPECT_EQ(visited, (std::vector<Term>{word("a"), word("c"), tag("x"), tag("y")}));
  const Schema schema = Fixture::schema();
  auto weight = query.specialized_weight(EnableScoring::disabled_from_schema(schema));
  ASSERT_TRUE(weight.has_value());
  // One clause per field, not per term. They are optional clauses, so a document matching in
  // either field is selected; required ones would demand both.
  ASSERT_EQ((*weight)->clauses().size(), 2u);
  for (const auto& [occur, clause] : (*weight)->clauses()) EXPECT_EQ(occur, Occur::Should);
}

TEST(TermSetQuery, AFieldThatIsNotIndexedIsRefused) {
  // The valid term on "word" does not rescue the query: one unindexed field fails the whole
  // weight, before a segment is involved.
  const TermSetQuery query({word("a"), Term::from_field_text(kStored, "a")});
  auto weight = query.weight(EnableScoring::disabled_from_schema(Fixture::schema()));
  ASSERT_FALSE(weight.has_value());
  EXPECT_EQ(weight.error().kind(), SevrikError::Kind::SchemaError);
  EXPECT_EQ(weight.error().text(), "Field \"stored\" is not indexed.");
}

// A term of a field the schema does not have (a term built for another schema) is the
// caller's mistake, not a read past the schema's fields.
TEST(TermSetQuery, AFieldOfAnotherSchemaIsAnInvalidArgument) {
  const TermSetQuery query({word("a"), Term::from_field_text(Field{40}, "a")});
  auto weight = query.weight(EnableScoring::disabled_from_schema(Fixture::schema()));
  ASSERT_FALSE(weight.has_value());
  EXPECT_EQ(weight.error().kind(), SevrikError::Kind::InvalidArgument);
}

// A term whose type is not its field's (a term of another schema that reuses the field
// number) is the caller's mistake too: its bytes mean nothing in this field's dictionary.
TEST(TermSetQuery, ATermOfAnotherTypeIsAnInvalidArgument) {
  // The same single byte as the text "a", so only the term's type tells the two apart; the message
  // prints it as [97].
  const std::vector<uint8_t> raw = {'a'};
  struct Case {
    std::vector<Term> terms;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{Term::from_field_u64(kWord, 7)},
       "Term set query: Term(field=0, type=U64, 7) is not of the type of field \"word\" (Str)."},
      {{tag("x"), Term::from_field_bytes(kTag, raw)},
       "Term set query: Term(field=1, type=Bytes, [97]) is not of the type of field \"tag\" (Str)."},
      // Sorted behind the text values by type code, its bytes would also be out of order.
      {{word("zz"), Term::from_field_i64(kWord, -1)},
       "Term set query: Term(field=0, type=I64, -1) is not of the type of field \"word\" (Str)."},
  };
  for (const Case& c : cases) {
    // Construction accepts the mismatched term, as no schema is at hand yet; the error appears
    // only when weight() is given one.
    const TermSetQuery query(c.terms);
    auto weight = query.weight(EnableScoring::disabled_from_schema(Fixture::schema()));
    ASSERT_FALSE(weight.has_value()) << query.debug_string();
    EXPECT_EQ(weight.error().kind(), SevrikError::Kind::InvalidArgument) << weight.error().to_string();
    EXPECT_EQ(weight.error().text(), c.text);
  }
}

TEST(TermSetQuery, CountsAndExplains) {
  Fixture f(kWords, kTags, 6);
  auto weight = TermSetQuery({word("a"), word("c")}).weight(EnableScoring::disabled_from_schema(f.index.schema()));
  ASSERT_TRUE(weight.has_value());
  // "a" selects 0 and 4, "c" selects 2 and 4; document 4 counts once, giving 3 rather than 4.
  EXPECT_EQ(*(*weight)->count(f.reader), 3u);
  auto none = TermSetQuery({word("q")}).weight(EnableScoring::disabled_from_schema(f.index.schema()));
  // A term missing from the dictionary yields a count of zero, not an error.
  EXPECT_EQ(*(*none)->count(f.reader), 0u);
  // Document 1 holds only "b", so explaining it fails, while document 4 matches.
  EXPECT_FALSE((*weight)->explain(f.reader, 1).has_value());
  EXPECT_TRUE((*weight)->explain(f.reader, 4).has_value());
}

TEST(SetDfaWrapper, AcceptsExactlyTheKeysOfTheSet) {
  VecWriter out;
  auto builder = fst::Builder::create(out);
  ASSERT_TRUE(builder);
  // "ab" is both a key and a prefix of "abc", so a final state must still allow further bytes. The
  // keys are listed in ascending order, as an fst is built from sorted input.
  const std::vector<std::pair<std::string, uint64_t>> keys = {{"ab", 0}, {"abc", 0}, {"b", 0}};
  ASSERT_TRUE((*builder)->extend_iter(keys));
  // The builder has to be finished before out.take() below collects the bytes, or the map would be
  // read from an incomplete fst.
  ASSERT_TRUE((*builder)->into_inner());
  const SetDfaWrapper set(*fst::Map::from_bytes(out.take()));
  // Feeds every byte even after the automaton can no longer match, so a dead state must stay dead.
  // The cast keeps bytes in 0 to 255 where char is signed.
  auto run = [&](std::string_view key) {
    auto s = set.start();
    for (char c : key) s = set.accept(s, static_cast<uint8_t>(c));
    return s;
  };
  for (const char* k : {"ab", "abc", "b"}) EXPECT_TRUE(set.is_match(run(k))) << k;
  for (const char* k : {"", "a", "abcd", "ba", "c"}) EXPECT_FALSE(set.is_match(run(k))) << k;
  // "a" is no key itself but leads to "ab", so the state must stay alive; "c" starts no key and
  // "abcd" runs past the longest one, so both can be pruned.
  EXPECT_TRUE(set.may_match(run("a")));
  EXPECT_FALSE(set.may_match(run("c")));
  EXPECT_FALSE(set.may_match(run("abcd")));
}

TEST(TermSetQuery, MatchesBruteForceOverRandomSets) {
  std::mt19937_64 rng(testing::test_seed());
  auto random_key = [&] {
    // One to four bytes from four values give 4 + 16 + 64 + 256 = 340 possible keys. With 150
    // draws per round, queries find both present and absent terms, and 0xff checks that bytes are
    // ordered as unsigned.
    std::string k(1 + rng() % 4, '\0');
    for (char& c : k) c = static_cast<char>("abc\xff"[rng() % 4]);
    return k;
  };
  for (int round = 0; round < 10; ++round) {
    const uint32_t max_doc = 20 + rng() % 300;
    Postings postings;
    for (int t = 0; t < 150; ++t) {
      auto& docs = postings[random_key()];
      // The first check always passes, so each term has at least one document; repeated ids, and
      // repeated keys from the outer loop, merge in the set.
      for (int i = 0; i < 1 + static_cast<int>(rng() % 10); ++i) docs.insert(rng() % max_doc);
    }
    Fixture f(postings, {}, max_doc);
    for (int q = 0; q < 20; ++q) {
      std::vector<Term> terms;
      std::set<DocId> want;
      // The first check can already fail, so empty term sets are covered too; a query has at most
      // 11 terms, possibly repeated.
      for (int i = 0; i < static_cast<int>(rng() % 12); ++i) {
        const std::string k = random_key();
        terms.push_back(word(k));
        // Absent keys add nothing, and the set keeps the union sorted and free of repeats, as the
        // query's output must be.
        if (auto it = postings.find(k); it != postings.end()) want.insert(it->second.begin(), it->second.end());
      }
      const TermSetQuery query(terms);
      EXPECT_EQ(f.docs(query), std::vector<DocId>(want.begin(), want.end())) << query.debug_string();
    }
  }
}

}  // namespace
}  // namespace sevrik
