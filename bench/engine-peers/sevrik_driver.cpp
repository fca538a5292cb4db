// This engine in the side-by-side benchmark (see driver_common.h for the protocol).
//
// The engine tool's schema (tools/sevrik-tool/corpus.h: path raw and stored, title tokenized
// and stored, body tokenized with positions), built as the documentation search builds its
// index: a writer of 52,428,800 bytes split over this machine's processors, every document
// added, one commit. Queries go through the query parser over title and body, the path the
// documentation search takes; the texts per class:
//   one  w     or  a b c     and  +a +b     phrase  "a b"     phrase2  "a b"~2
//   question  a b c d e (5 to 8 words, each optional, as for or)
//   prefix  the parser refuses a quoted prefix of one word, so this class is built as the
//           parser would build a longer one: per field a phrase prefix query whose only term
//           is the prefix (the first 50 dictionary words beginning so), either field matching
//   fuzzy   w, with both fields set to fuzzy matching at distance 1 (a transposition is one edit)
// The parsed query is reused across the timed runs, as the other drivers reuse theirs.
//
// A third command, not timed, writes what the engine found for every query so that two builds
// can be compared hit for hit and bit for bit:
//   sevrik_peer_driver dump INDEX_DIR QUERIES.tsv OUT.tsv
// one line per query and top-k size (15 and 100): "class \t words \t k \t hits", each hit
// "segment:doc:score" with the score's f32 bits in hex.
#include <bit>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>

#include "collector/top_docs.h"
#include "corpus.h"
#include "directory/mmap_directory.h"
#include "driver_common.h"
#include "index/index.h"
#include "indexer/index_writer.h"
#include "query/boolean_query/boolean_query.h"
#include "query/phrase_prefix_query/phrase_prefix_query.h"
#include "query/query_parser/query_parser.h"
#include "reader/index_reader.h"
#include "reader/searcher.h"

namespace fs = std::filesystem;
using namespace sevrik;

namespace {

constexpr uint64_t kBudget = 52'428'800;

int fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "sevrik_driver: %s: %s\n", what, text.c_str());
  return 1;
}

int build(const std::string& docs_file, const std::string& dir) {
  size_t bytes = 0;
  auto docs = peers::read_docs(docs_file, bytes);
  const auto schema = sevrik_tool::corpus_schema();
  std::vector<SevrikDocument> documents;
  documents.reserve(docs.size());
  for (auto& d : docs) {
    documents.push_back(sevrik_tool::to_document(schema, {std::move(d.path), std::move(d.title), std::move(d.body)}));
  }
  fs::remove_all(dir);
  fs::create_directories(dir);
  const double cpu0 = peers::cpu_seconds();
  const auto t0 = peers::Clock::now();
  auto directory = MmapDirectory::open(dir);
  if (!directory) return fail("opening the folder", SevrikError(directory.error()).to_string());
  auto index = Index::open_or_create(*directory, schema.schema);
  if (!index) return fail("creating the index", index.error().to_string());
  {
    auto writer = index->writer(kBudget);
    if (!writer) return fail("opening the writer", writer.error().to_string());
    for (auto& doc : documents) {
      if (auto r = writer->add_document(std::move(doc)); !r) return fail("adding", r.error().to_string());
    }
    if (auto r = writer->commit(); !r) return fail("committing", r.error().to_string());
  }
  peers::print_build(std::chrono::duration<double>(peers::Clock::now() - t0).count(), peers::cpu_seconds() - cpu0, bytes,
                     documents.size());
  return 0;
}

std::string query_text(const peers::Query& q) {
  const auto& w = q.words;
  if (q.cls == "one" || q.cls == "fuzzy") return w[0];
  if (q.cls == "or" || q.cls == "question") return q.text;
  if (q.cls == "and") return "+" + w[0] + " +" + w[1];
  if (q.cls == "phrase") return "\"" + w[0] + " " + w[1] + "\"";
  if (q.cls == "phrase2") return "\"" + w[0] + " " + w[1] + "\"~2";
  return {};
}

std::string text_of(const SevrikDocument& doc, Field field) {
  const OwnedValue* v = doc.get_first(field);
  return v && v->as_str() ? *v->as_str() : std::string();
}

// The query of `q` as the class says (see above), or the parser's message.
std::expected<QueryPtr, std::string> build_query(const peers::Query& q, const sevrik_tool::CorpusSchema& schema,
                                                 const QueryParser& parser, const QueryParser& fuzzy) {
  if (q.cls == "prefix") {
    std::vector<BooleanQuery::Clause> either;
    for (Field f : {schema.title, schema.body}) {
      PhraseTerms only_prefix{{0, Term::from_field_text(f, q.words[0])}};
      either.emplace_back(Occur::Should,
                          std::make_unique<PhrasePrefixQuery>(PhrasePrefixQuery::new_with_offset(std::move(only_prefix))));
    }
    return std::make_unique<BooleanQuery>(std::move(either));
  }
  auto parsed = (q.cls == "fuzzy" ? fuzzy : parser).parse_query(query_text(q));
  if (!parsed) return std::unexpected(parsed.error().to_string());
  return std::move(*parsed);
}

int search_or_dump(const std::string& dir, const std::string& queries_file, const std::string& out_file, int reps,
                   bool dump_only) {
  auto directory = MmapDirectory::open(dir);
  if (!directory) return fail("opening the folder", SevrikError(directory.error()).to_string());
  auto index = Index::open(*directory);
  if (!index) return fail("opening the index", index.error().to_string());
  auto reader = index->reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  if (!reader) return fail("opening a reader", reader.error().to_string());
  const Searcher searcher = reader->searcher();
  const auto schema = sevrik_tool::corpus_schema();
  const QueryParser parser = QueryParser::for_index(*index, {schema.title, schema.body});
  QueryParser fuzzy = QueryParser::for_index(*index, {schema.title, schema.body});
  fuzzy.set_field_fuzzy(schema.title, false, 1, true);
  fuzzy.set_field_fuzzy(schema.body, false, 1, true);
  const auto top15 = TopDocs::with_limit(15);

  std::FILE* out = std::fopen(out_file.c_str(), "w");
  for (const auto& q : peers::read_queries(queries_file)) {
    auto built = build_query(q, schema, parser, fuzzy);
    if (!built) return fail(q.text.c_str(), built.error());
    const Query& query = **built;
    if (dump_only) {
      for (size_t k : {15, 100}) {
        auto hits = searcher.search(query, TopDocs::with_limit(k));
        if (!hits) return fail(q.text.c_str(), hits.error().to_string());
        std::fprintf(out, "%s\t%s\t%zu\t", q.cls.c_str(), q.text.c_str(), k);
        for (const auto& [score, address] : *hits) {
          std::fprintf(out, "%u:%u:%08x ", address.segment_ord, address.doc_id, std::bit_cast<uint32_t>(score));
        }
        std::fprintf(out, "\n");
      }
      continue;
    }
    bool failed = false;
    peers::time_query(
        out, q, reps,
        [&] {
          auto hits = searcher.search(query, top15);
          if (!hits) failed = true;
          return hits ? hits->size() : 0;
        },
        [&] {
          std::vector<std::string> paths;
          auto hits = searcher.search(query, top15);
          if (!hits) {
            failed = true;
            return paths;
          }
          for (const auto& [score, address] : *hits) {
            auto doc = searcher.doc(address);
            if (!doc) {
              failed = true;
              continue;
            }
            paths.push_back(text_of(*doc, schema.path));
            (void)text_of(*doc, schema.title);
          }
          return paths;
        });
    if (failed) return fail(q.text.c_str(), "the search failed");
  }
  std::fclose(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "dump") return search_or_dump(argv[2], argv[3], argv[4], 0, true);
  return peers::run_driver("sevrik_peer_driver", argc, argv, build,
                           [](const std::string& dir, const std::string& queries, const std::string& out, int reps) {
                             return search_or_dump(dir, queries, out, reps, false);
                           });
}
