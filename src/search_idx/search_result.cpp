#include "search_idx/search_result.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

namespace tovrin_zaza_lib::search_idx {

// The JSON writer prints doubles as their shortest round-trip text. Handing it the f32
// widened to double would print the widening's digits; handing it the double nearest to the
// f32's own shortest text prints exactly that text, since any shorter decimal for that double
// would also be a shorter decimal for the f32.
shell::Json score_json(float score) {
  if (!std::isfinite(score)) return shell::Json(nullptr);
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, score);
  double nearest = 0;
  std::from_chars(text, written.ptr, nearest);
  return shell::Json(nearest);
}

shell::Json to_json(const SearchResult& result) {
  shell::Json object = shell::Json::object();
  object["path"] = result.path;
  object["title"] = result.title;
  object["score"] = score_json(result.score);
  return object;
}

shell::Json to_json(SearchResultWithContent result) {
  shell::Json object = shell::Json::object();
  object["path"] = std::move(result.path);
  object["title"] = std::move(result.title);
  object["score"] = score_json(result.score);
  object["content"] = std::move(result.content);
  return object;
}

shell::Json to_json(const std::vector<SearchResult>& results) {
  shell::Json array = shell::Json::array();
  for (const auto& result : results) array.push_back(to_json(result));
  return array;
}

shell::Json to_json(std::vector<SearchResultWithContent> results) {
  shell::Json array = shell::Json::array();
  for (auto& result : results) array.push_back(to_json(std::move(result)));
  return array;
}

}  // namespace tovrin_zaza_lib::search_idx
