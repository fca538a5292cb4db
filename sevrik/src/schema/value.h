// OwnedValue: a value of a document field, owning its payload; arrays and objects own
// their elements. Objects keep one value per key, sorted by the keys' bytes.
//
// JSON values convert as: null -> Null; booleans -> Bool; integers -> I64, except
// non-negative ones of 2^63 or more -> U64; other numbers -> F64; a string starting with
// an ASCII digit that parses as an RFC 3339 date-time -> Date, other strings -> Str;
// arrays -> Array; objects -> Object (a later repeated key replaces an earlier one).
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/date_time.h"
#include "common/ip_addr.h"
#include "common/json_reader.h"
#include "schema/facet.h"
#include "schema/token.h"

namespace sevrik {

class OwnedValue;

// An object's entries, sorted by key, keys unique.
class ObjectMap {
 public:
  using Entry = std::pair<std::string, OwnedValue>;

  // The map of `entries` in any order; of equal keys the last one wins. O(n log n), so a
  // decoder can build large objects from untrusted input without quadratic insertion.
  static ObjectMap from_entries(std::vector<Entry> entries);
  // Inserts or replaces the value of `key`.
  void insert(std::string key, OwnedValue value);
  const OwnedValue* find(std::string_view key) const;
  const std::vector<Entry>& entries() const { return entries_; }
  size_t size() const;
  bool empty() const;
  bool operator==(const ObjectMap& other) const;

 private:
  std::vector<Entry> entries_;
};

class OwnedValue {
 public:
  // Alternatives in tag order.
  enum class Kind : uint8_t { Null, Str, PreTokStr, U64, I64, F64, Bool, Date, Facet, Bytes, Array, Object, IpAddr };

  OwnedValue() = default;  // Null
  static OwnedValue null() { return OwnedValue(); }
  static OwnedValue str(std::string s) { return OwnedValue(std::in_place_index<1>, std::move(s)); }
  static OwnedValue pre_tok_str(PreTokenizedString p) { return OwnedValue(std::in_place_index<2>, std::move(p)); }
  static OwnedValue u64(uint64_t v) { return OwnedValue(std::in_place_index<3>, v); }
  static OwnedValue i64(int64_t v) { return OwnedValue(std::in_place_index<4>, v); }
  static OwnedValue f64(double v) { return OwnedValue(std::in_place_index<5>, v); }
  static OwnedValue boolean(bool v) { return OwnedValue(std::in_place_index<6>, v); }
  static OwnedValue date(DateTime v) { return OwnedValue(std::in_place_index<7>, v); }
  static OwnedValue facet(Facet f) { return OwnedValue(std::in_place_index<8>, std::move(f)); }
  static OwnedValue bytes(std::vector<uint8_t> b) { return OwnedValue(std::in_place_index<9>, std::move(b)); }
  static OwnedValue array(std::vector<OwnedValue> items) { return OwnedValue(std::in_place_index<10>, std::move(items)); }
  static OwnedValue object(ObjectMap map) { return OwnedValue(std::in_place_index<11>, std::move(map)); }
  static OwnedValue ip_addr(Ipv6Addr a) { return OwnedValue(std::in_place_index<12>, a); }

  // The value of a JSON value (see above).
  static OwnedValue from_json(const JsonValue& json);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }

  // Payload accessors; each returns nullptr for another kind.
  const std::string* as_str() const { return std::get_if<1>(&v_); }
  const PreTokenizedString* as_pre_tok_str() const { return std::get_if<2>(&v_); }
  const uint64_t* as_u64() const { return std::get_if<3>(&v_); }
  const int64_t* as_i64() const { return std::get_if<4>(&v_); }
  const double* as_f64() const { return std::get_if<5>(&v_); }
  const bool* as_bool() const { return std::get_if<6>(&v_); }
  const DateTime* as_date() const { return std::get_if<7>(&v_); }
  const Facet* as_facet() const { return std::get_if<8>(&v_); }
  const std::vector<uint8_t>* as_bytes() const { return std::get_if<9>(&v_); }
  const std::vector<OwnedValue>* as_array() const { return std::get_if<10>(&v_); }
  const ObjectMap* as_object() const { return std::get_if<11>(&v_); }
  const Ipv6Addr* as_ip_addr() const { return std::get_if<12>(&v_); }

  // Equality compares payloads; F64 values compare by bit pattern.
  bool operator==(const OwnedValue& other) const;

 private:
  template <size_t I, typename T>
  OwnedValue(std::in_place_index_t<I> tag, T&& payload) : v_(tag, std::forward<T>(payload)) {}

  std::variant<std::monostate, std::string, PreTokenizedString, uint64_t, int64_t, double, bool, DateTime, Facet,
               std::vector<uint8_t>, std::vector<OwnedValue>, ObjectMap, Ipv6Addr>
      v_;
};

// Defined here, where OwnedValue is complete: counting the entries needs the entry's size.
inline size_t ObjectMap::size() const { return entries_.size(); }
inline bool ObjectMap::empty() const { return entries_.empty(); }

// The Object value of a JSON object's members (see above).
ObjectMap object_from_json_members(const std::vector<JsonValue::Member>& members);

}  // namespace sevrik
