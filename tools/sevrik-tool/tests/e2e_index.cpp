/*
 * Builds predictable test documents and renders what an index answers about them as one string, so
 * that two indexes can be compared by comparing text. e2e_document derives a document from its
 * number alone plus a tag; e2e_answers opens a directory, runs a fixed list of words against body
 * and title, and then lists every alive document. The queries go straight to TermWeight and
 * TopDocs, without the query parser, with scores based on Statistics over all segments.
 */
#include "e2e_index.h"

#include <cstdio>
#include <memory>

#include "collector/top_docs.h"
#include "index/index.h"
#include "index/segment.h"
#include "index/segment_reader.h"
#include "query/bm25_statistics_provider.h"
#include "query/bm25_weight.h"
#include "query/term_weight.h"
#include "store/store_reader.h"

namespace sevrik_tool::testing {
using namespace sevrik;

namespace {

// A word's position sets how often it occurs: "kernel" at 0 is in every document, "lock" at 6 in
// every seventh, "socket" at 11 in every twelfth. Reordering the list changes the expected hits.
const char* const kVocabulary[] = {"kernel", "driver", "memory", "device", "module", "thread",
                                   "lock",   "queue",  "buffer", "signal", "timer",  "socket"};

// BM25 statistics over every segment of one commit.
class Statistics final : public Bm25StatisticsProvider {
 public:
  // Keeps a reference and no copy, so the vector must outlive this object.
  explicit Statistics(const std::vector<SegmentReader>& readers) : readers_(readers) {}
  Result<uint64_t> total_num_tokens(Field field) const override {
    uint64_t total = 0;
    for (const auto& r : readers_) {
      auto inv = r.inverted_index(field);
      if (!inv) return fail(inv.error());
      total += (*inv)->total_num_tokens();
    }
    return total;
  }
  // Sums max_doc, which still includes deleted documents.
  Result<uint64_t> total_num_docs() const override {
    uint64_t total = 0;
    for (const auto& r : readers_) total += r.max_doc();
    return total;
  }
  Result<uint64_t> doc_freq(const Term& term) const override {
    uint64_t total = 0;
    for (const auto& r : readers_) {
      auto inv = r.inverted_index(term.field());
      if (!inv) return fail(inv.error());
      auto info = (*inv)->get_term_info(term);
      if (!info) return fail(SevrikError(info.error()));
      // A segment that lacks the term yields an empty optional and adds nothing; that is no error.
      if (*info) total += (*info)->doc_freq;
    }
    return total;
  }

 private:
  const std::vector<SegmentReader>& readers_;
};

// Failure is reported through `error` while the returned text is empty, so the caller has to look
// at `error` after each call. It is not cleared here.
std::string stored_text(const StoreReader& store, const CorpusSchema& schema, DocId doc, std::string& error) {
  auto d = store.get(doc);
  if (!d) {
    error = d.error().to_string();
    return {};
  }
  std::string path, title;
  for (const auto& fv : d->field_values()) {
    if (const std::string* s = fv.value.as_str()) {
      if (fv.field == schema.path) path = *s;
      if (fv.field == schema.title) title = *s;
    }
  }
  return path + " | " + title;
}

// The output depends on the order of the segments in the commit, because documents are listed
// segment by segment.
Result<std::string> answers(const Directory& dir) {
  const CorpusSchema schema = corpus_schema();
  auto index = Index::open(dir);
  if (!index) return fail(index.error());
  auto metas = index->load_metas();
  if (!metas) return fail(metas.error());
  std::vector<SegmentReader> readers;
  std::vector<StoreReader> stores;
  for (const auto& meta : metas->segments) {
    auto reader = SegmentReader::open(index->segment(meta));
    if (!reader) return fail(reader.error());
    auto store = StoreReader::open(reader->store_file(), 4);
    if (!store) return fail(SevrikError(store.error()));
    // Both vectors grow together, so a segment's ordinal selects its reader and its store alike;
    // the hits below rely on this when they index `stores` by segment_ord.
    readers.push_back(std::move(*reader));
    stores.push_back(std::move(*store));
  }
  const Statistics stats(readers);
  const TopDocs top = TopDocs::with_limit(10);
  // The opstamp is left out: no answer depends on it.
  std::string out;
  std::string error;
  for (const Field field : {schema.body, schema.title}) {
    for (const std::string& word : e2e_query_words()) {
      const Term term = Term::from_field_text(field, word);
      auto bm25 = Bm25Weight::for_terms(stats, std::span<const Term>(&term, 1));
      if (!bm25) return fail(bm25.error());
      const TermWeight weight(term, IndexRecordOption::Freq, std::move(*bm25), true);
      auto hits = top.collect_in_order(weight, readers);
      if (!hits) return fail(hits.error());
      out += "query " + std::to_string(field.ordinal) + ":" + word + "\n";
      for (const auto& [score, addr] : *hits) {
        char buf[32];
        // Fixed decimals make equal scores give equal text.
        std::snprintf(buf, sizeof buf, "%.6f", score);
        out += "  " + std::string(buf) + " " + stored_text(stores[addr.segment_ord], schema, addr.doc_id, error) + "\n";
        if (!error.empty()) return fail(SevrikError::data_corruption(error));
      }
    }
  }
  for (uint32_t ord = 0; ord < readers.size(); ++ord) {
    for (const DocId d : readers[ord].doc_ids_alive()) {
      out += "doc " + stored_text(stores[ord], schema, d, error) + "\n";
      if (!error.empty()) return fail(SevrikError::data_corruption(error));
    }
  }
  return out;
}

}  // namespace

// For n = 7 the count is 7 % 3 + 1 = 2 and only positions 0 and 6 divide evenly, so the body
// starts "kernel kernel lock lock item7" and the title is "Title 7 heading". For n = 0 every
// vocabulary word appears once.
SevrikDocument e2e_document(const CorpusSchema& schema, uint64_t n, const std::string& tag) {
  std::string body;
  for (size_t k = 0; k < std::size(kVocabulary); ++k) {
    // Word k appears in every (k + 1)-th document, (n % 3) + 1 times.
    if (n % (k + 1) == 0) {
      for (uint64_t r = 0; r <= n % 3; ++r) body += std::string(kVocabulary[k]) + " ";
    }
  }
  body += "item" + std::to_string(n) + " " + tag + " filler text for the body of this document";
  SevrikDocument doc;
  doc.add_text(schema.path, "doc/" + std::to_string(n) + ".md");
  doc.add_text(schema.title, "Title " + std::to_string(n) + (n % 7 == 0 ? " heading" : ""));
  doc.add_text(schema.body, body);
  return doc;
}

// The words cover different cases: "kernel" is in every body, "item7" is generated for document 7
// alone, "heading" is put in the titles of multiples of 7, and "nowhere" is in none of the
// generated text unless a tag brings it in.
const std::vector<std::string>& e2e_query_words() {
  static const std::vector<std::string> words = {"kernel", "memory", "lock", "socket", "item7", "heading", "nowhere"};
  return words;
}

// An error becomes part of the returned text, so a failed read shows up as a differing answer.
std::string e2e_answers(const Directory& dir) {
  auto r = answers(dir);
  return r ? *r : "error: " + r.error().to_string();
}

}  // namespace sevrik_tool::testing
