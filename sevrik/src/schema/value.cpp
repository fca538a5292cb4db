/*
 * Builds and searches sorted object maps, compares values, and converts parsed JSON into owned
 * values. The conversion is recursive: from_json handles arrays itself and passes objects to
 * object_from_json_members, which calls from_json for each member and hands the unsorted pairs to
 * from_entries. Lookups rely on the entries staying sorted and unique.
 */
#include "schema/value.h"

#include <algorithm>
#include <bit>

namespace sevrik {

ObjectMap ObjectMap::from_entries(std::vector<Entry> entries) {
  // The sort must be stable: equal keys keep their input order, so the overwrite below ends with
  // the last one. Entries b=1, a=2, b=3 sort to a=2, b=1, b=3 and give a=2, b=3.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
  ObjectMap map;
  map.entries_.reserve(entries.size());
  for (auto& e : entries) {
    if (!map.entries_.empty() && map.entries_.back().first == e.first) {
      map.entries_.back().second = std::move(e.second);  // a later equal key replaces
    } else {
      map.entries_.push_back(std::move(e));
    }
  }
  return map;
}

void ObjectMap::insert(std::string key, OwnedValue value) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, const std::string& k) { return e.first < k; });
  if (it != entries_.end() && it->first == key) {
    it->second = std::move(value);
    return;
  }
  // The search stopped at the first key not less than the new one, so inserting there keeps the
  // order.
  entries_.emplace(it, std::move(key), std::move(value));
}

const OwnedValue* ObjectMap::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return std::string_view(e.first) < k; });
  if (it == entries_.end() || it->first != key) return nullptr;
  return &it->second;
}

bool ObjectMap::operator==(const ObjectMap& other) const { return entries_ == other.entries_; }

bool OwnedValue::operator==(const OwnedValue& other) const {
  if (kind() != other.kind()) return false;
  // Comparing bits makes a NaN equal to an identical NaN and 0.0 different from -0.0. Arrays and
  // objects compare through this operator too, so the rule also holds for nested values.
  if (kind() == Kind::F64) return std::bit_cast<uint64_t>(*as_f64()) == std::bit_cast<uint64_t>(*other.as_f64());
  return v_ == other.v_;
}

ObjectMap object_from_json_members(const std::vector<JsonValue::Member>& members) {
  std::vector<ObjectMap::Entry> entries;
  entries.reserve(members.size());
  for (const auto& [key, value] : members) entries.emplace_back(key, OwnedValue::from_json(value));
  return ObjectMap::from_entries(std::move(entries));
}

OwnedValue OwnedValue::from_json(const JsonValue& json) {
  switch (json.kind()) {
    case JsonValue::Kind::Null: return null();
    case JsonValue::Kind::Bool: return boolean(json.as_bool());
    case JsonValue::Kind::Unsigned:
      // 2^63 - 1 is the largest value that fits I64; 2^63 itself stays U64.
      if (json.as_unsigned() < (uint64_t{1} << 63)) return i64(static_cast<int64_t>(json.as_unsigned()));
      return u64(json.as_unsigned());
    case JsonValue::Kind::Signed: return i64(json.as_signed());
    case JsonValue::Kind::Float: return f64(json.as_float());
    case JsonValue::Kind::String: {
      const std::string& s = json.as_string();
      // The digit test spares other strings the date parse; a string such as "12 apples" is tried,
      // fails to parse and stays a Str.
      if (!s.empty() && s[0] >= '0' && s[0] <= '9') {
        if (auto dt = DateTime::parse_rfc3339(s)) return date(*dt);
      }
      return str(s);
    }
    case JsonValue::Kind::Array: {
      std::vector<OwnedValue> items;
      items.reserve(json.items().size());
      for (const auto& item : json.items()) items.push_back(from_json(item));
      return array(std::move(items));
    }
    case JsonValue::Kind::Object: return object(object_from_json_members(json.members()));
  }
  return null();
}

}  // namespace sevrik
