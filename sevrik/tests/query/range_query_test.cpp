// Range queries on the term dictionary over a real segment: bounds of every kind, the term
// limit, the weight chosen per field, the errors, and a brute-force comparison over random
// terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../reader/segment_fixture.h"
#include "../test_seed.h"
#include "directory/ram_directory.h"
#include "index/segment_reader.h"
#include "query/range_query/fast_field_range_weight.h"
#include "query/range_query/range_query.h"
#include "query/range_query/range_weight.h"

namespace sevrik {
namespace {

using testing::FieldSpec;
using testing::Posting;
using testing::SegmentLayout;
using testing::TermPostings;

// Must match the position of `word` in word_schema, where it is added first; Segment1 writes its
// postings under this id.
constexpr Field kWord(0);

// Copies the bytes by length, so a std::string key with zero bytes inside keeps all of them, as
// the random-term test needs.
BytesBound inc(std::string_view s) { return BytesBound::included({s.begin(), s.end()}); }
BytesBound exc(std::string_view s) { return BytesBound::excluded({s.begin(), s.end()}); }
BytesBound unb() { return BytesBound::unbounded(); }

// `word` (raw text, doc ids only) first, then, with `typed`, fields of other types.
Schema word_schema(bool typed = false) {
  SchemaBuilder b;
  TextOptions word;
  word.indexing = TextFieldIndexing{IndexRecordOption::Basic, false, "raw"};
  EXPECT_TRUE(b.add_text_field("word", word));
  if (!typed) return std::move(b).build();
  NumericOptions fast_u64;
  fast_u64.indexed = true;
  fast_u64.fast = true;
  EXPECT_TRUE(b.add_field(FieldEntry("count", FieldType::u64(fast_u64))));
  NumericOptions plain_i64;
  // Indexed but not fast, so a range on `offset` has no column to use and must go to the term
  // dictionary.
  plain_i64.indexed = true;
  EXPECT_TRUE(b.add_field(FieldEntry("offset", FieldType::i64(plain_i64))));
  IpAddrOptions fast_ip;
  fast_ip.indexed = true;
  fast_ip.fast = true;
  EXPECT_TRUE(b.add_field(FieldEntry("ip", FieldType::ip_addr(fast_ip))));
  TextOptions fast_text = RAW_STRING;
  fast_text.fast = FastFieldTextOptions::flag(true);
  EXPECT_TRUE(b.add_text_field("tag", fast_text));
  return std::move(b).build();
}

// One segment whose `word` field holds `postings` (term → documents, terms sorted).
struct Segment1 {
  // Members are initialised in declaration order: the index is created in `dir`, and the reader is
  // opened through `index`. Reordering them would use a member before it exists.
  RamDirectory dir;
  Index index;
  SegmentReader reader;

  Segment1(const std::map<std::string, std::set<DocId>>& postings, uint32_t max_doc)
      : index(*Index::open_or_create(dir, word_schema())), reader(open(postings, max_doc)) {}

  // Runs from the constructor's initialiser list to produce `reader`, so it may use `index` but
  // must not touch `reader`.
  SegmentReader open(const std::map<std::string, std::set<DocId>>& postings, uint32_t max_doc) {
    SegmentLayout layout;
    layout.max_doc = max_doc;
    FieldSpec field(kWord, IndexRecordOption::Basic, 0);
    // The map yields terms in ascending byte order, since std::string compares its characters as
    // unsigned; this is the sorted order the field's terms need.
    for (const auto& [term, docs] : postings) {
      std::vector<Posting> list;
      for (DocId d : docs) list.push_back({d, 1, {}});
      field.terms.push_back(TermPostings{term, list, false});
      // Each posting has frequency 1, so a term adds as many tokens as it has documents.
      field.total_num_tokens += docs.size();
    }
    layout.fields = {field};
    layout.stored_docs.assign(max_doc, "d");
    auto r = SegmentReader::open(testing::write_segment(index, layout));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return std::move(*r);
  }

  // Runs the query through weight and scorer and returns the matches in the order the scorer gives
  // them. It also checks on each match that the score is the plain boost, whichever term matched.
  std::vector<DocId> docs(const RangeQuery& query, float boost = 1.0f) const {
    auto weight = query.weight(EnableScoring::disabled_from_schema(index.schema()));
    EXPECT_TRUE(weight.has_value()) << (weight ? "" : weight.error().to_string());
    auto scorer = (*weight)->scorer(reader, boost);
    EXPECT_TRUE(scorer.has_value());
    std::vector<DocId> out;
    for (DocId d = (*scorer)->doc(); d != TERMINATED; d = (*scorer)->advance()) {
      EXPECT_EQ((*scorer)->score(), boost);
      out.push_back(d);
    }
    return out;
  }
};

// Term i in document i, and "b" in document 4 as well (beside "e").
const std::map<std::string, std::set<DocId>> kLetters = {
    {"a", {0}}, {"b", {1, 4}}, {"c", {2}}, {"d", {3}}, {"e", {4}}, {"f", {5}}};

RangeQuery word_range(BytesBound lower, BytesBound upper, std::optional<uint64_t> limit = std::nullopt) {
  return RangeQuery("word", Type::Str, std::move(lower), std::move(upper), limit);
}

TEST(RangeQuery, BoundsOnTheTermDictionary) {
  // Seven documents, but kLetters uses only 0 to 5. Document 6 has no term, so even the fully
  // unbounded range must leave it out.
  Segment1 s(kLetters, 7);
  struct Case {
    BytesBound lower, upper;
    std::vector<DocId> want;
  };
  const std::vector<Case> cases = {
      {inc("a"), inc("b"), {0, 1, 4}},  // [a TO b]
      {exc("a"), inc("c"), {1, 2, 4}},  // {a TO c]
      {inc("b"), exc("d"), {1, 2, 4}},  // [b TO d}
      {exc("b"), exc("d"), {2}},
      {unb(), inc("b"), {0, 1, 4}},
      {inc("e"), unb(), {4, 5}},
      {unb(), unb(), {0, 1, 2, 3, 4, 5}},
      {inc("bb"), inc("cc"), {2}},      // bounds need not be terms
      {inc(""), exc("b"), {0}},
      {inc("d"), inc("c"), {}},         // inverted
      {exc("c"), exc("c"), {}},
      {inc("g"), unb(), {}},
  };
  // Document 4 holds both "b" and "e", so the unbounded range reaches it through two terms and
  // must still list it once.
  for (const Case& c : cases) {
    const RangeQuery q = word_range(c.lower, c.upper);
    EXPECT_EQ(s.docs(q, 2.5f), c.want) << q.debug_string();
  }
}

TEST(RangeQuery, LimitCapsTheTermsRead) {
  Segment1 s(kLetters, 7);
  EXPECT_EQ(s.docs(word_range(unb(), unb(), 0)), std::vector<DocId>{});
  // Terms are taken from the lower end of the range upwards, so a limit of 1 reads "a" alone.
  EXPECT_EQ(s.docs(word_range(unb(), unb(), 1)), (std::vector<DocId>{0}));
  // The limit counts terms, not documents: "b" and "c" are read, and together they give three
  // documents.
  EXPECT_EQ(s.docs(word_range(inc("b"), unb(), 2)), (std::vector<DocId>{1, 2, 4}));
  EXPECT_EQ(s.docs(word_range(inc("b"), unb(), 100)), (std::vector<DocId>{1, 2, 3, 4, 5}));
}

TEST(RangeQuery, ExplainsMatchesAndRefusesOthers) {
  Segment1 s(kLetters, 7);
  // The query is a temporary, gone after this statement, so the weight must keep what it needs of
  // the bounds.
  auto weight = word_range(inc("a"), inc("b")).weight(EnableScoring::disabled_from_schema(s.index.schema()));
  ASSERT_TRUE(weight.has_value());
  // Document 4 matches through its term "b"; document 3 holds only "d", outside [a, b], and
  // explaining it is an error rather than a zero score.
  auto yes = (*weight)->explain(s.reader, 4);
  ASSERT_TRUE(yes.has_value());
  EXPECT_EQ(yes->description(), "RangeQuery");
  EXPECT_EQ(yes->value(), 1.0f);
  auto no = (*weight)->explain(s.reader, 3);
  ASSERT_FALSE(no.has_value());
  EXPECT_EQ(no.error().kind(), SevrikError::Kind::InvalidArgument);
  EXPECT_EQ(no.error().text(), "Document #(3) does not match");
  // Counts documents 0, 1 and 4.
  EXPECT_EQ(*(*weight)->count(s.reader), 3u);
}

TEST(RangeQuery, WeightPerFieldAndItsErrors) {
  const Schema schema = word_schema(true);
  // Bounds are raw bytes, so their length has to suit the type: 8 for the numeric fields, 16 for
  // an address. The 4-byte one is for the error case.
  const std::vector<uint8_t> eight(8, 0), sixteen(16, 0), four(4, 0);
  auto fast = RangeQuery("count", Type::U64, BytesBound::included(eight), BytesBound::unbounded()).weight(EnableScoring::disabled_from_schema(schema));
  ASSERT_TRUE(fast.has_value());
  // The class of the weight shows which path was chosen: the fast-field column here, the term
  // dictionary for RangeWeight below.
  EXPECT_NE(dynamic_cast<const FastFieldRangeWeight*>(fast->get()), nullptr);
  auto not_fast = RangeQuery("offset", Type::I64, BytesBound::included(eight), BytesBound::unbounded()).weight(EnableScoring::disabled_from_schema(schema));
  ASSERT_TRUE(not_fast.has_value());
  EXPECT_NE(dynamic_cast<const RangeWeight*>(not_fast->get()), nullptr);
  auto ip = RangeQuery("ip", Type::IpAddr, BytesBound::unbounded(), BytesBound::excluded(sixteen)).weight(EnableScoring::disabled_from_schema(schema));
  ASSERT_TRUE(ip.has_value());
  EXPECT_NE(dynamic_cast<const IPFastFieldRangeWeight*>(ip->get()), nullptr);
  // A fast text field still runs on its terms.
  auto text = RangeQuery("tag", Type::Str, inc("a"), unb()).weight(EnableScoring::disabled_from_schema(schema));
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(dynamic_cast<const RangeWeight*>(text->get()), nullptr);

  struct Case {
    RangeQuery query;
    SevrikError::Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {RangeQuery("count", Type::I64, BytesBound::included(eight), unb()), SevrikError::Kind::SchemaError,
       "Create a range query of the type I64, when the field given was of type U64"},
      {RangeQuery("word", Type::U64, unb(), unb()), SevrikError::Kind::SchemaError,
       "Create a range query of the type U64, when the field given was of type Str"},
      {RangeQuery("ip", Type::IpAddr, BytesBound::included(four), unb()), SevrikError::Kind::InvalidArgument,
       "Expected 16 bytes for an IP address, got 4"},
      {RangeQuery("nowhere", Type::Str, unb(), unb()), SevrikError::Kind::FieldNotFound, "nowhere"},
  };
  for (const Case& c : cases) {
    // A RangeQuery with a wrong type, length or field can be built without complaint; the error
    // appears here, when the weight is made against the schema.
    auto weight = c.query.weight(EnableScoring::disabled_from_schema(schema));
    ASSERT_FALSE(weight.has_value()) << c.text;
    EXPECT_EQ(weight.error().kind(), c.kind) << c.text;
    // Searches for the text inside the full message, so anything to_string() puts around it does
    // not matter.
    EXPECT_NE(weight.error().to_string().find(c.text), std::string::npos) << weight.error().to_string();
  }
}

TEST(RangeQuery, DebugForm) {
  // Bound bytes are printed as decimal numbers, so "ab" appears as [97, 98].
  EXPECT_EQ(word_range(inc("ab"), unb(), 50).debug_string(),
            "RangeQuery { field: \"word\", value_type: Str, lower_bound: Included([97, 98]), "
            "upper_bound: Unbounded, limit: Some(50) }");
  EXPECT_EQ(word_range(unb(), exc("a")).debug_string(),
            "RangeQuery { field: \"word\", value_type: Str, lower_bound: Unbounded, upper_bound: Excluded([97]), "
            "limit: None }");
}

TEST(RangeQuery, MatchesBruteForceOverRandomTerms) {
  std::mt19937_64 rng(testing::test_seed());
  for (int round = 0; round < 20; ++round) {
    const uint32_t max_doc = 50 + rng() % 400;
    std::map<std::string, std::set<DocId>> postings;
    // An upper limit on distinct terms: keys drawn twice share one map entry, and their documents
    // are merged.
    const int num_terms = 1 + static_cast<int>(rng() % 300);
    auto random_key = [&] {
      // Keys have 0 to 4 bytes from an alphabet of five, so repeats, shared prefixes and the empty
      // key turn up often. The zero byte catches code that stops at a terminator, and 0xff catches
      // signed comparison.
      std::string k(rng() % 5, '\0');
      for (char& c : k) c = static_cast<char>("ab\x00\x7f\xff"[rng() % 5]);
      return k;
    };
    for (int t = 0; t < num_terms; ++t) {
      auto& docs = postings[random_key()];
      const int n = 1 + static_cast<int>(rng() % 20);
      for (int i = 0; i < n; ++i) docs.insert(rng() % max_doc);
    }
    Segment1 s(postings, max_doc);
    for (int q = 0; q < 30; ++q) {
      auto bound = [&] {
        const std::string k = random_key();
        switch (rng() % 3) {
          case 0: return inc(k);
          case 1: return exc(k);
          default: return unb();
        }
      };
      // The two bounds are drawn independently and not put in order, so inverted ranges occur too
      // and must match nothing.
      const BytesBound lower = bound(), upper = bound();
      const std::optional<uint64_t> limit =
          rng() % 3 == 0 ? std::optional<uint64_t>(rng() % 10) : std::optional<uint64_t>();
      std::set<DocId> want;
      uint64_t taken = 0;
      for (const auto& [term, docs] : postings) {
        // Converted to unsigned bytes so that the comparison with the bounds has the type and
        // order the bounds themselves use.
        const std::vector<uint8_t> key(term.begin(), term.end());
        if (lower.kind() == BoundKind::Included && key < *lower.get()) continue;
        if (lower.kind() == BoundKind::Excluded && key <= *lower.get()) continue;
        if (upper.kind() == BoundKind::Included && key > *upper.get()) continue;
        if (upper.kind() == BoundKind::Excluded && key >= *upper.get()) continue;
        // Checked after the bounds, so terms outside the range do not use up the limit. With a
        // limit of 2 and a lower bound that skips three terms, the fourth and fifth are still
        // taken.
        if (limit && taken == *limit) break;
        ++taken;
        // The set merges documents shared by several terms and keeps them ascending, the form in
        // which docs() is expected to return them.
        want.insert(docs.begin(), docs.end());
      }
      const RangeQuery query = word_range(lower, upper, limit);
      EXPECT_EQ(s.docs(query), std::vector<DocId>(want.begin(), want.end())) << query.debug_string();
    }
  }
}

}  // namespace
}  // namespace sevrik
