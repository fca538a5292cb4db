// Pruned top-k collection against exhaustive collection where some terms were written
// without frequencies: a JSON field's number and bool leaves beside a text field. Their
// lists of fewer than 128 documents show that only in what their one block decodes, and
// no bound of theirs may come from frequencies that were never read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/ram_directory.h"
#include "index/index.h"
#include "indexer/index_writer.h"
#include "indexer/json_term_writer.h"
#include "query/boolean_query/boolean_query.h"
#include "query/query_parser/query_parser.h"
#include "query/term_query.h"
#include "test_searcher.h"
#include "top_k_check.h"

namespace sevrik {
namespace {

using testing::exhaustive_top;
using testing::expect_same_top;
using testing::pruned_top;
using testing::TestSearcher;

// "foo" in the body of documents 0–99; {"n": 7, "ok": true} in the attrs of 100–109,
// committed after every `per_segment` documents.
struct JsonBesideText {
  RamDirectory dir;
  Index index;
  Field body;
  Field attrs;

  static Schema schema() {
    SchemaBuilder b;
    EXPECT_TRUE(b.add_text_field("body", TOKENIZED_TEXT).has_value());
    JsonObjectOptions json;
    json.indexing = TextFieldIndexing{IndexRecordOption::Position, true, "default"};
    EXPECT_TRUE(b.add_field(FieldEntry("attrs", FieldType::json_object(json))).has_value());
    return std::move(b).build();
  }

  explicit JsonBesideText(size_t per_segment)
      : index(*Index::open_or_create(dir, schema())),
        body(*index.schema().get_field("body")),
        attrs(*index.schema().get_field("attrs")) {
    auto writer = index.writer_with_budget({1, 15'000'000});
    EXPECT_TRUE(writer.has_value()) << (writer ? "" : writer.error().to_string());
    for (size_t i = 0; i < 110; ++i) {
      SevrikDocument doc;
      if (i < 100) {
        doc.add_text(body, "foo");
      } else {
        doc.add_field_value(attrs, OwnedValue::object(ObjectMap::from_entries({
                                       {"n", OwnedValue::i64(7)},
                                       {"ok", OwnedValue::boolean(true)},
                                   })));
      }
      EXPECT_TRUE(writer->add_document(std::move(doc)).has_value());
      if ((i + 1) % per_segment == 0 || i == 109) EXPECT_TRUE(writer->commit().has_value());
    }
  }

  Term attrs_term(std::string_view path, std::string_view value) const {
    Term t = Term::with_capacity(0);
    JsonTermWriter w = JsonTermWriter::from_field_and_json_path(attrs, path, false, t);
    return *convert_to_fast_value_and_get_term(w, value);
  }
  QueryPtr term_query(Term t) const { return std::make_unique<TermQuery>(std::move(t), IndexRecordOption::Freq); }
};

TEST(PrunedSearch, JsonLeavesWithoutFrequenciesBesideTextEqualExhaustiveTopK) {
  for (const size_t per_segment : {size_t{110}, size_t{60}, size_t{105}}) {
    SCOPED_TRACE(::testing::Message() << per_segment << " documents per segment");
    JsonBesideText fx(per_segment);
    TestSearcher searcher(fx.index);
    const QueryParser parser = QueryParser::for_index(fx.index, {fx.body});
    const Term foo = Term::from_field_text(fx.body, "foo");
    struct Case {
      std::string name;
      QueryPtr query;
    };
    std::vector<Case> cases;
    // The parser looks a typed value up as its text too, so its leaves are unions of their own.
    for (const char* text : {"foo attrs.n:7", "foo attrs.n:7 attrs.ok:true"}) {
      auto q = parser.parse_query(text);
      ASSERT_TRUE(q.has_value()) << text;
      cases.push_back({std::string("parsed ") + text, std::move(*q)});
    }
    // Bare term scorers: flat unions for block-max WAND, and one term alone.
    const auto terms = [&](std::vector<Term> ts) {
      std::vector<BooleanQuery::Clause> clauses;
      for (Term& t : ts) clauses.emplace_back(Occur::Should, fx.term_query(std::move(t)));
      return std::make_unique<BooleanQuery>(std::move(clauses));
    };
    cases.push_back({"terms foo, n=7", terms({foo, fx.attrs_term("n", "7")})});
    cases.push_back({"terms foo, ok=true, n=7", terms({foo, fx.attrs_term("ok", "true"), fx.attrs_term("n", "7")})});
    cases.push_back({"term n=7", fx.term_query(fx.attrs_term("n", "7"))});

    for (const Case& c : cases) {
      auto weight = c.query->weight(EnableScoring::enabled_from_searcher(searcher));
      ASSERT_TRUE(weight.has_value()) << c.name;
      ASSERT_FALSE(exhaustive_top(**weight, searcher, 1).empty()) << c.name;
      for (size_t k : {1, 3, 15}) {
        SCOPED_TRACE(::testing::Message() << c.name << " k " << k);
        const TopDocs::Fruit expected = exhaustive_top(**weight, searcher, k);
        expect_same_top(pruned_top(**weight, searcher, k), expected);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace sevrik
