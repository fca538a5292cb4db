// Documents and read-back helpers shared by the index writer's tests.
//
// Every document has a raw "tag" naming the batch it belongs to and a "body" of words
// chosen from its number, so an index can be checked by counting tags (which commit a
// document came from) and by each body term's document frequency.
#pragma once

#include <algorithm>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "directory/directory.h"
#include "index/index.h"
#include "index/segment.h"
#include "index/segment_reader.h"
#include "schema/schema.h"
#include "store/store_reader.h"

namespace sevrik {

struct WriterFixture {
  static Schema schema() {
    SchemaBuilder b;
    (void)b.add_text_field("tag", RAW_STRING | STORED_FLAG);
    (void)b.add_text_field("body", TOKENIZED_TEXT | STORED_FLAG);
    return std::move(b).build();
  }

  static std::vector<std::string> words(uint64_t n) {
    static const char* const kVocabulary[] = {"alpha", "beta",  "gamma", "delta", "epsilon", "zeta", "eta",
                                              "theta", "iota",  "kappa", "lambda", "mu",     "nu",   "xi"};
    std::vector<std::string> out;
    for (size_t k = 0; k < 14; ++k) {
      if ((n + 1) % (k + 2) == 0) out.emplace_back(kVocabulary[k]);
    }
    out.push_back("doc" + std::to_string(n));
    return out;
  }

  // The body text of document n: its words, each followed by a blank.
  static std::string body(uint64_t n) {
    std::string text;
    for (const auto& w : words(n)) text += w + " ";
    return text;
  }

  static SevrikDocument doc(const std::string& tag, uint64_t n) {
    const Schema s = schema();
    SevrikDocument d;
    d.add_text(*s.get_field("tag"), tag);
    d.add_text(*s.get_field("body"), body(n));
    return d;
  }

  // Per field term → document frequency summed over the last commit's segments, after
  // opening every segment's files. An error text when the index or a segment cannot be read.
  static std::expected<std::map<std::string, uint32_t>, std::string> terms(const Directory& dir,
                                                                           const std::string& field_name) {
    auto index = Index::open(dir);
    if (!index) return std::unexpected("open: " + index.error().to_string());
    auto metas = index->load_metas();
    if (!metas) return std::unexpected("metas: " + metas.error().to_string());
    const Field field = *index->schema().get_field(field_name);
    std::map<std::string, uint32_t> out;
    for (const auto& meta : metas->segments) {
      auto reader = SegmentReader::open(index->segment(meta));
      if (!reader) return std::unexpected("segment: " + reader.error().to_string());
      auto inverted = reader->inverted_index(field);
      if (!inverted) return std::unexpected("field: " + inverted.error().to_string());
      auto opened = (*inverted)->terms().range().into_stream();
      if (!opened) return std::unexpected("terms: " + opened.error().to_string());
      auto& stream = *opened;
      while (stream.advance()) {
        const auto key = stream.key();
        out[std::string(key.begin(), key.end())] += stream.value().doc_freq;
      }
      if (stream.error()) return std::unexpected("terms: " + stream.error()->to_string());
    }
    return out;
  }
  // Documents per tag in the last commit.
  static std::expected<std::map<std::string, uint32_t>, std::string> count(const Directory& dir) {
    return terms(dir, "tag");
  }
  // Every alive document of the last commit as "tag|body", sorted (segment order and ids
  // change with merges; the documents must not).
  static std::expected<std::vector<std::string>, std::string> stored(const Directory& dir) {
    auto index = Index::open(dir);
    if (!index) return std::unexpected("open: " + index.error().to_string());
    auto metas = index->load_metas();
    if (!metas) return std::unexpected("metas: " + metas.error().to_string());
    const Field tag = *index->schema().get_field("tag");
    const Field body = *index->schema().get_field("body");
    std::vector<std::string> out;
    for (const auto& meta : metas->segments) {
      auto reader = SegmentReader::open(index->segment(meta));
      if (!reader) return std::unexpected("segment: " + reader.error().to_string());
      auto store = StoreReader::open(reader->store_file(), 1);
      if (!store) return std::unexpected("store: " + store.error().to_string());
      for (const DocId d : reader->doc_ids_alive()) {
        auto doc = store->get(d);
        if (!doc) return std::unexpected("document: " + doc.error().to_string());
        std::string tag_text, body_text;
        for (const auto& fv : doc->field_values()) {
          if (fv.field == tag) tag_text = std::string(*fv.value.as_str());
          if (fv.field == body) body_text = std::string(*fv.value.as_str());
        }
        out.push_back(tag_text + "|" + body_text);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::expected<std::map<std::string, uint32_t>, std::string> doc_freqs(const Directory& dir) {
    auto body = terms(dir, "body");
    if (!body) return body;
    auto tags = terms(dir, "tag");
    if (!tags) return tags;
    body->insert(tags->begin(), tags->end());
    return body;
  }
};

}  // namespace sevrik
