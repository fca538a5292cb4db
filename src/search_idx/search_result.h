// The records the search commands reply with, and their JSON form.
//
// A reply is a JSON array of objects in result order:
//
//   SearchResult             {"path": <string>, "title": <string>, "score": <number|null>}
//   SearchResultWithContent  {"path": <string>, "title": <string>, "score": <number|null>, "content": <string>}
//
//   [{"path":"guide/install.md","title":"Install","score":1.5}]
//
// Exactly these keys, in this order. `score` is written from the 32-bit value itself: the
// shortest decimal that reads back as the same f32 (0.1f is 0.1, never 0.10000000149011612);
// a score that is not finite is null. Nothing reads these records back.
//
// Thread safety: plain values and pure functions.
#pragma once

#include "shell/command.h"

#include <string>
#include <vector>

namespace tovrin_zaza_lib::search_idx {

struct SearchResult {
  std::string path;   // stored path of the hit, relative to the checkout root
  std::string title;  // stored title of the hit
  float score = 0;    // the engine's BM25 score
  bool operator==(const SearchResult&) const = default;
};

struct SearchResultWithContent {
  std::string path;
  std::string title;
  float score = 0;
  std::string content;  // the whole file, read from the checkout at search time
  bool operator==(const SearchResultWithContent&) const = default;
};

// The JSON number of `score` as described above, or null.
shell::Json score_json(float score);

shell::Json to_json(const SearchResult& result);
shell::Json to_json(const std::vector<SearchResult>& results);
// These two take their records by value: a caller that hands them over moves the files' texts
// into the reply instead of copying them.
shell::Json to_json(SearchResultWithContent result);
shell::Json to_json(std::vector<SearchResultWithContent> results);

}  // namespace tovrin_zaza_lib::search_idx
