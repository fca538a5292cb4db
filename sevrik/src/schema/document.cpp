/*
 * Finds and orders a document's values by scanning its single vector of pairs. Lookups and the
 * sorted list hand out pointers into that vector rather than copies, so adding a value to the
 * document or destroying it can leave them dangling.
 */
#include "schema/document.h"

#include <algorithm>

namespace sevrik {

const OwnedValue* SevrikDocument::get_first(Field field) const {
  for (const auto& fv : values_) {
    if (fv.field == field) return &fv.value;
  }
  return nullptr;
}

std::vector<const OwnedValue*> SevrikDocument::get_all(Field field) const {
  std::vector<const OwnedValue*> out;
  for (const auto& fv : values_) {
    if (fv.field == field) out.push_back(&fv.value);
  }
  return out;
}

std::vector<std::pair<Field, const OwnedValue*>> sort_values_by_field(const SevrikDocument& doc) {
  std::vector<std::pair<Field, const OwnedValue*>> out;
  out.reserve(std::max<size_t>(4, doc.len()));
  for (const auto& fv : doc) out.emplace_back(fv.field, &fv.value);
  if (out.size() <= 1) return out;
  auto by_field = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (out.size() <= 20) {
    // Insertion sort: documents have few fields.
    for (size_t i = 1; i < out.size(); ++i) {
      auto item = out[i];
      size_t j = i;
      // The strict comparison stops at an equal field, which keeps the sort stable: fields 2, 1, 2
      // become 1, first 2, second 2.
      while (j > 0 && by_field(item, out[j - 1])) {
        out[j] = out[j - 1];
        --j;
      }
      out[j] = item;
    }
  } else {
    std::stable_sort(out.begin(), out.end(), by_field);
  }
  return out;
}

}  // namespace sevrik
