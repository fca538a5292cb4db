// The documentation search end to end: 50 small Markdown-like pages indexed by the real
// writer in three segments, eleven queries of every class parsed by
// QueryParser::for_index(index, {title, content}) and collected with TopDocs (top 15),
// against a brute-force BM25 over the same pages — same documents in the same order,
// scores within one f32 ulp of the computation written out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "collector/top_docs.h"
#include "fieldnorm/fieldnorm_table.h"
#include "query/all_query.h"
#include "query/boolean_query/boolean_query.h"
#include "query/boost_query.h"
#include "query/empty_query.h"
#include "query/automaton/term_set_query.h"
#include "query/phrase_query/phrase_query.h"
#include "query/query_parser/query_parser.h"
#include "query/range_query/range_query.h"
#include "query/term_query.h"
#include "test_searcher.h"

namespace sevrik {
namespace {

using testing::Page;
using testing::PageIndex;
using testing::TestSearcher;

constexpr size_t kPages = 50;
constexpr size_t kTop = 15;

const char* const kWords[] = {"install", "configure", "network", "server", "debug",   "package", "guide",
                              "the",     "tool",      "setup",   "windows", "linux", "release", "notes",
                              "cache",   "memory",    "query",   "index",   "build", "test"};

// Deterministic pages: a title of 1-4 words and a body of headings, list items and
// sentences, some holding the phrase "install the package".
std::vector<Page> make_pages() {
  std::mt19937 rng(20261216);
  const auto word = [&] { return std::string(kWords[rng() % std::size(kWords)]); };
  std::vector<Page> pages;
  for (size_t i = 0; i < kPages; ++i) {
    Page p;
    const size_t title_words = 1 + rng() % 4;
    for (size_t w = 0; w < title_words; ++w) p.title += (w ? " " : "") + word();
    p.path = "docs/page" + std::to_string(i) + ".md";
    p.content = "# " + p.title + "\n\n";
    const size_t lines = 1 + rng() % 6;
    for (size_t l = 0; l < lines; ++l) {
      switch (rng() % 4) {
        case 0: p.content += "## " + word() + " " + word() + "\n"; break;
        case 1: p.content += "- `" + word() + "`: " + word() + ", " + word() + "\n"; break;
        case 2: p.content += "Install the package, then " + word() + " the " + word() + ".\n"; break;
        default: {
          const size_t n = 3 + rng() % 12;
          for (size_t w = 0; w < n; ++w) p.content += word() + (w + 1 < n ? " " : ".\n");
        }
      }
    }
    pages.push_back(std::move(p));
  }
  return pages;
}

// The tokens of one field of one page, in position order, as the index saw them.
struct FieldTokens {
  std::vector<std::string> tokens;
};

class BruteForce {
 public:
  BruteForce(const std::vector<Page>& pages, const Schema& schema, const TokenizerManager& tokenizers)
      : schema_(schema) {
    TextAnalyzer analyzer = *tokenizers.get("default");
    for (const Page& page : pages) {
      std::map<uint32_t, FieldTokens> fields;
      for (const auto& [name, text] : {std::pair{"title", page.title}, std::pair{"content", page.content}}) {
        FieldTokens& f = fields[schema.get_field(name)->ordinal];
        BoxTokenStream stream = analyzer.token_stream(text);
        while (stream->advance()) f.tokens.push_back(stream->token().text);
        total_tokens_[schema.get_field(name)->ordinal] += f.tokens.size();
      }
      docs_.push_back(std::move(fields));
    }
  }

  struct Hit {
    bool match = false;
    float score = 0.0f;
  };

  // The score of page `d` for `query` with `boost` passed down, as the engine's weights
  // compute it.
  Hit eval(const Query& query, size_t d, float boost) const {
    if (const auto* term = query.as<TermQuery>()) return eval_term(*term, d, boost);
    if (const auto* phrase = query.as<PhraseQuery>()) return eval_phrase(*phrase, d, boost);
    if (const auto* boosted = query.as<BoostQuery>()) return eval(boosted->query(), d, boost * boosted->boost());
    if (const auto* range = query.as<RangeQuery>()) return eval_range(*range, d, boost);
    if (const auto* set = query.as<TermSetQuery>()) return eval_set(*set, d, boost);
    if (query.as<AllQuery>() != nullptr) return {true, 1.0f * boost};
    if (query.as<EmptyQuery>() != nullptr) return {};
    const auto* boolean = query.as<BooleanQuery>();
    EXPECT_NE(boolean, nullptr) << query.debug_string();
    bool has_must = false, any_should = false, ok = true;
    float sum = 0.0f;
    for (const auto& [occur, sub] : boolean->clauses()) {
      const Hit h = eval(*sub, d, boost);
      switch (occur) {
        case Occur::MustNot: ok = ok && !h.match; break;
        case Occur::Must:
          has_must = true;
          ok = ok && h.match;
          if (h.match) sum = h.score + sum;
          break;
        case Occur::Should:
          if (h.match) {
            any_should = true;
            sum = h.score + sum;
          }
          break;
      }
    }
    if (!ok || !(has_must || any_should)) return {};
    return {true, sum};
  }

 private:
  static float idf(uint64_t n, uint64_t total) {
    const float x = (static_cast<float>(total - n) + 0.5f) / (static_cast<float>(n) + 0.5f);
    return std::log(x + 1.0f);
  }
  const std::vector<std::string>& tokens(size_t d, Field field) const {
    static const std::vector<std::string> none;
    auto it = docs_[d].find(field.ordinal);
    return it == docs_[d].end() ? none : it->second.tokens;
  }
  static std::string text_of(const Term& term) {
    const auto v = term.value_bytes();
    return std::string(v.begin(), v.end());
  }
  uint64_t doc_freq(const Term& term) const {
    uint64_t n = 0;
    const std::string text = text_of(term);
    for (size_t d = 0; d < docs_.size(); ++d) {
      const auto& t = tokens(d, term.field());
      if (std::find(t.begin(), t.end(), text) != t.end()) ++n;
    }
    return n;
  }
  // weight × (tf / (norm + tf)), with the field length rounded through the fieldnorm scale.
  float bm25(float idf_sum, Field field, size_t d, uint32_t tf, float boost) const {
    const float average = static_cast<float>(total_tokens_.at(field.ordinal)) / static_cast<float>(docs_.size());
    const float weight = idf_sum * 2.2f * boost;
    const uint32_t length = id_to_fieldnorm(fieldnorm_to_id(static_cast<uint32_t>(tokens(d, field).size())));
    const float norm = (((static_cast<float>(length) * 0.75f) / average) + 0.25f) * 1.2f;
    const auto f = static_cast<float>(tf);
    return weight * (f / (norm + f));
  }

  Hit eval_term(const TermQuery& q, size_t d, float boost) const {
    const auto& t = tokens(d, q.term().field());
    const auto tf = static_cast<uint32_t>(std::count(t.begin(), t.end(), text_of(q.term())));
    if (tf == 0) return {};
    return {true, bm25(idf(doc_freq(q.term()), docs_.size()), q.term().field(), d, tf, boost)};
  }

  // Slop 0: the positions p at which every term stands at p + its offset.
  Hit eval_phrase(const PhraseQuery& q, size_t d, float boost) const {
    EXPECT_EQ(q.slop(), 0u);
    const auto& terms = q.phrase_terms();
    const Field field = terms.front().second.field();
    const auto& t = tokens(d, field);
    uint32_t count = 0;
    for (size_t p = 0; p < t.size(); ++p) {
      bool all = true;
      for (const auto& [offset, term] : terms) {
        const size_t at = p + offset - terms.front().first;
        all = all && at < t.size() && t[at] == text_of(term);
      }
      if (all) ++count;
    }
    if (count == 0) return {};
    float idf_sum = 0.0f;
    for (const auto& [offset, term] : terms) idf_sum = idf_sum + idf(doc_freq(term), docs_.size());
    return {true, bm25(idf_sum, field, d, count, boost)};
  }

  // Ranges and sets score their boost.
  Hit eval_range(const RangeQuery& q, size_t d, float boost) const {
    EXPECT_EQ(q.value_type(), Type::Str);
    const auto text = [](const BytesBound& b) { return std::string(b.get()->begin(), b.get()->end()); };
    for (const std::string& token : tokens(d, *schema_.get_field(q.field()))) {
      const BytesBound& lo = q.lower_bound();
      const BytesBound& hi = q.upper_bound();
      const bool above = lo.is_unbounded() || (lo.kind() == BoundKind::Included ? token >= text(lo) : token > text(lo));
      const bool below = hi.is_unbounded() || (hi.kind() == BoundKind::Included ? token <= text(hi) : token < text(hi));
      if (above && below) return {true, 1.0f * boost};
    }
    return {};
  }
  Hit eval_set(const TermSetQuery& q, size_t d, float boost) const {
    EXPECT_EQ(q.terms_map().size(), 1u);
    for (const auto& [field, terms] : q.terms_map()) {
      const auto& t = tokens(d, field);
      for (const Term& term : terms) {
        if (std::find(t.begin(), t.end(), text_of(term)) != t.end()) return {true, 1.0f * boost};
      }
    }
    return {};
  }

  Schema schema_;
  std::vector<std::map<uint32_t, FieldTokens>> docs_;
  std::map<uint32_t, uint64_t> total_tokens_;
};

// Whether b is a or one of the two floats next to it.
bool within_one_ulp(float a, float b) {
  return a == b || std::nextafter(a, INFINITY) == b || std::nextafter(a, -INFINITY) == b;
}

TEST(QueryParserSearch, TopFifteenMatchBruteForceBm25) {
  const std::vector<Page> pages = make_pages();
  PageIndex pi(pages, 17);  // segments of 17, 17 and 16 pages
  TestSearcher searcher(pi.index);
  ASSERT_EQ(searcher.segment_readers().size(), 3u);
  const Schema& schema = pi.index.schema();
  const QueryParser parser =
      QueryParser::for_index(pi.index, {*schema.get_field("title"), *schema.get_field("content")});
  const BruteForce brute(pages, schema, pi.index.tokenizers());

  // The address of every page, found through its unique path.
  std::vector<DocAddress> address(kPages);
  for (size_t i = 0; i < kPages; ++i) {
    const TermQuery by_path(Term::from_field_text(*schema.get_field("path"), pages[i].path), IndexRecordOption::Basic);
    auto weight = by_path.weight(EnableScoring::disabled_from_searcher(searcher));
    ASSERT_TRUE(weight.has_value());
    size_t found = 0;
    for (uint32_t ord = 0; ord < searcher.segment_readers().size(); ++ord) {
      ASSERT_TRUE((*weight)->for_each(searcher.segment_readers()[ord], [&](DocId doc, float) {
        address[i] = {ord, doc};
        ++found;
      }));
    }
    ASSERT_EQ(found, 1u) << pages[i].path;
  }

  const std::vector<std::string> queries = {
      "install",                                 // one word over both default fields
      "network server cache",                    // several words, any of them
      "+install guide -windows",                 // required, optional and excluded words
      "\"install the package\"",                 // a phrase
      "title:(setup guide tool)",                // a field of its own
      "install^2 network",                       // a boosted word
      "title:(setup guide tool) AND network",    // a conjunction
      "(debug OR memory) -linux +(build test)",  // nested groups
      "install title:[setup TO tool]^3",         // a boosted range
      "title: IN [setup guide] cache",           // a set
      "* -install",                              // every page but some
  };
  const TopDocs top = TopDocs::with_limit(kTop);
  for (const std::string& text : queries) {
    SCOPED_TRACE(text);
    auto query = parser.parse_query(text);
    ASSERT_TRUE(query.has_value()) << query.error().to_string();
    auto weight = (*query)->weight(EnableScoring::enabled_from_searcher(searcher));
    ASSERT_TRUE(weight.has_value()) << weight.error().to_string();
    std::vector<TopDocs::Fruit> fruits;
    for (uint32_t ord = 0; ord < searcher.segment_readers().size(); ++ord) {
      auto fruit = top.collect_segment(**weight, ord, searcher.segment_readers()[ord]);
      ASSERT_TRUE(fruit.has_value()) << fruit.error().to_string();
      fruits.push_back(std::move(*fruit));
    }
    const TopDocs::Fruit engine = top.merge_fruits(std::move(fruits));

    std::vector<std::pair<float, DocAddress>> expected;
    for (size_t i = 0; i < kPages; ++i) {
      const BruteForce::Hit hit = brute.eval(**query, i, 1.0f);
      if (hit.match) expected.push_back({hit.score, address[i]});
    }
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    if (expected.size() > kTop) expected.resize(kTop);
    ASSERT_GE(expected.size(), 3u) << "each query should find a few pages";

    ASSERT_EQ(engine.size(), expected.size());
    for (size_t r = 0; r < engine.size(); ++r) {
      EXPECT_EQ(engine[r].second, expected[r].second) << "rank " << r;
      EXPECT_TRUE(within_one_ulp(engine[r].first, expected[r].first))
          << "rank " << r << ": " << engine[r].first << " vs " << expected[r].first;
    }
  }
}

// The pages in segments of 17, 17 and 16, and the system's parser over them.
struct ParsedPages {
  std::vector<Page> pages = make_pages();
  PageIndex pi{pages, 17};
  TestSearcher searcher{pi.index};
  QueryParser parser = QueryParser::for_index(
      pi.index, {*pi.index.schema().get_field("title"), *pi.index.schema().get_field("content")});
};

// Boost factors written out in digits (the grammar takes no exponent): 1e38, and the
// largest float.
const std::string kE38 = "1" + std::string(38, '0');
const std::string kMaxFloat = "340282346638528859811704183484516925440";

// Boosts whose factors are each finite but whose product is not: infinity times a 0 factor
// (or a 0 factor times infinity) would score every match NaN, and a NaN score beats no
// threshold, so the search would answer nothing without an error. Such a query is refused
// when its scorers are built; one whose products stay finite ranks and visits every match
// with a score that is a number (0 and infinity included). 1e38 is written out in digits:
// the grammar takes no exponent.
TEST(QueryParserSearch, BoostProductsBeyondTheFloatsAreRefused) {
  const ParsedPages fx;
  const TestSearcher& searcher = fx.searcher;
  const QueryParser& parser = fx.parser;
  const BruteForce brute(fx.pages, fx.pi.index.schema(), fx.pi.index.tokenizers());
  const std::string& e38 = kE38;
  const std::string& max_float = kMaxFloat;

  struct Case {
    std::string text;
    bool refused;
  };
  const Case cases[] = {
      {"((title:install^0)^" + e38 + ")^" + e38, true},             // 1e38 × 1e38 meets the 0
      {"((install^0)^" + e38 + ")^" + e38, true},                   // the same over both default fields
      {"((\"install the package\"^0)^" + e38 + ")^" + e38, true},   // a phrase
      {"(((title:install content:package)^0)^" + e38 + ")^" + e38, true},  // a field pair
      {"((*^0)^" + e38 + ")^" + e38, true},                         // every document
      {"(install^" + e38 + ")^" + e38, true},                       // no 0: the product alone overflows
      {"network ((install^0)^" + e38 + ")^" + e38, true},           // one refused clause refuses the query
      {"(title:install^0)^" + e38, false},                          // 1e38 × 0: every match scores 0
      {"((title:install^" + e38 + ")^0)^" + e38, false},            // 1e38 × 0 × 1e38
      {"(network^0)^" + max_float, false},                          // the largest float meets a 0
      {"(\"install the package\"^0)^" + e38 + " cache", false},
      // The largest float on its own: a term's weight times it overflows and the matches
      // score infinity, alone or summed, but never NaN, and none is lost.
      {"install^" + max_float, false},
      {"install^" + max_float + " network^" + max_float + " cache", false},
      {"+install^" + max_float + " +network^" + max_float, false},
      {"\"install the package\"^" + max_float + " cache^" + max_float, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto query = parser.parse_query(c.text);
    ASSERT_TRUE(query.has_value()) << query.error().to_string();
    // Every factor is finite, so the weight builds in both modes.
    ASSERT_TRUE((*query)->weight(EnableScoring::disabled_from_searcher(searcher)).has_value());
    auto weight = (*query)->weight(EnableScoring::enabled_from_searcher(searcher));
    ASSERT_TRUE(weight.has_value()) << weight.error().to_string();

    size_t matches = 0;
    for (size_t i = 0; i < kPages; ++i) matches += brute.eval(**query, i, 1.0f).match ? 1 : 0;
    ASSERT_GE(matches, 1u) << "the query should match";

    const TopDocs top = TopDocs::with_limit(kPages);
    size_t ranked = 0;
    size_t visited = 0;
    for (uint32_t ord = 0; ord < searcher.segment_readers().size(); ++ord) {
      const SegmentReader& reader = searcher.segment_readers()[ord];
      auto fruit = top.collect_segment(**weight, ord, reader);
      auto every = (*weight)->for_each(reader, [&](DocId, float score) {
        EXPECT_FALSE(std::isnan(score));
        ++visited;
      });
      if (c.refused) {
        for (const SevrikError& error : {fruit ? SevrikError::internal_error("ranked") : fruit.error(),
                                         every ? SevrikError::internal_error("visited") : every.error()}) {
          EXPECT_EQ(error.kind(), SevrikError::Kind::InvalidArgument) << error.to_string();
          EXPECT_NE(error.to_string().find("Boost factor inf is not a finite number"), std::string::npos)
              << error.to_string();
        }
        continue;
      }
      ASSERT_TRUE(fruit.has_value()) << fruit.error().to_string();
      ASSERT_TRUE(every.has_value()) << every.error().to_string();
      for (const auto& [score, address] : *fruit) EXPECT_FALSE(std::isnan(score));
      ranked += fruit->size();
    }
    if (!c.refused) {
      EXPECT_EQ(ranked, matches);
      EXPECT_EQ(visited, matches);
    }
  }
}

// An explanation's value is the score the search gives the document, to the bit, and an
// explanation fails as the search fails: a boost's value is formed as the search forms it
// (its factors multiplied from the outside in into the leaves' models), not as the inner
// value times the factor, which differs in the last bits and turns ∞ × 0 into NaN where the
// search scores 0.
TEST(QueryParserSearch, ExplanationsCarryTheSearchScoreOrFailAsTheSearchFails) {
  const ParsedPages fx;
  const TestSearcher& searcher = fx.searcher;
  const QueryParser& parser = fx.parser;
  const std::string& e38 = kE38;
  const std::string& max_float = kMaxFloat;

  enum class Outcome {
    Explained,
    // Scored, but the inner boost on its own is refused: the value stands without a child.
    ExplainedWithoutChild,
    Refused,
  };
  struct Case {
    std::string text;
    Outcome outcome;
  };
  const Case cases[] = {
      {"install^2", Outcome::Explained},
      {"install^1.7 network^0.3", Outcome::Explained},
      {"(install^3)^0.7", Outcome::Explained},  // nested: 0.7 × 3 into the model
      {"((title:install^1.1)^1.3)^1.7", Outcome::Explained},
      {"(+install^1.5 -windows)^2.5 cache^0.2", Outcome::Explained},
      {"(\"install the package\"^1.5)^3", Outcome::Explained},  // a phrase
      {"(title:[setup TO tool]^3)^0.5", Outcome::Explained},      // a range
      {"(*^2)^3 -install", Outcome::Explained},                   // every document
      {"(title:install^" + max_float + ")^0", Outcome::Explained},  // ∞ × 0 explained as NaN before
      {"install^" + max_float, Outcome::Explained},                 // scores ∞
      {"((title:install^" + e38 + ")^" + e38 + ")^0", Outcome::ExplainedWithoutChild},
      {"((title:install^0)^" + e38 + ")^" + e38, Outcome::Refused},  // explained as 0 before
      {"network ((install^0)^" + e38 + ")^" + e38, Outcome::Refused},
      {"(install^" + e38 + ")^" + e38, Outcome::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto query = parser.parse_query(c.text);
    ASSERT_TRUE(query.has_value()) << query.error().to_string();
    auto weight = (*query)->weight(EnableScoring::enabled_from_searcher(searcher));
    ASSERT_TRUE(weight.has_value()) << weight.error().to_string();
    size_t hits = 0;
    for (uint32_t ord = 0; ord < searcher.segment_readers().size(); ++ord) {
      const SegmentReader& reader = searcher.segment_readers()[ord];
      std::vector<std::pair<DocId, float>> scored;
      auto every = (*weight)->for_each(reader, [&](DocId doc, float score) { scored.push_back({doc, score}); });
      if (c.outcome == Outcome::Refused) {
        ASSERT_FALSE(every.has_value());
        // Every document is refused alike, matching or not.
        for (DocId doc = 0; doc < reader.max_doc(); ++doc) {
          auto why = (*query)->explain(searcher, {ord, doc});
          ASSERT_FALSE(why.has_value()) << "doc " << doc << ": " << why->value();
          EXPECT_EQ(why.error().kind(), every.error().kind());
          EXPECT_EQ(why.error().to_string(), every.error().to_string());
        }
        continue;
      }
      ASSERT_TRUE(every.has_value()) << every.error().to_string();
      for (const auto& [doc, score] : scored) {
        auto why = (*query)->explain(searcher, {ord, doc});
        ASSERT_TRUE(why.has_value()) << "doc " << doc << ": " << why.error().to_string();
        EXPECT_EQ(std::bit_cast<uint32_t>(why->value()), std::bit_cast<uint32_t>(score))
            << "doc " << doc << ": explained " << why->value() << ", scored " << score;
        EXPECT_FALSE(std::isnan(why->value()));
        // The inner tree is kept below a boost.
        if (why->description().starts_with("Boost x")) {
          EXPECT_EQ(why->details().size(), c.outcome == Outcome::Explained ? 1u : 0u) << "doc " << doc;
        }
      }
      hits += scored.size();
    }
    if (c.outcome != Outcome::Refused) EXPECT_GE(hits, 1u);
  }
}

}  // namespace
}  // namespace sevrik
