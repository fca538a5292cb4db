// SevrikDocument: a document of the engine, an ordered list of (field, value) pairs. A
// field may occur any number of times; insertion order is iteration and storage order.
//
// Thread safety: a plain value.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "schema/field_type.h"
#include "schema/value.h"

namespace sevrik {

struct FieldValue {
  Field field;
  OwnedValue value;
  bool operator==(const FieldValue&) const = default;
};

class SevrikDocument {
 public:
  SevrikDocument() = default;

  void add_field_value(Field field, OwnedValue value) { values_.push_back({field, std::move(value)}); }
  void add_text(Field field, std::string text) { add_field_value(field, OwnedValue::str(std::move(text))); }
  void add_u64(Field field, uint64_t v) { add_field_value(field, OwnedValue::u64(v)); }
  void add_i64(Field field, int64_t v) { add_field_value(field, OwnedValue::i64(v)); }
  void add_f64(Field field, double v) { add_field_value(field, OwnedValue::f64(v)); }
  void add_bool(Field field, bool v) { add_field_value(field, OwnedValue::boolean(v)); }
  void add_date(Field field, DateTime v) { add_field_value(field, OwnedValue::date(v)); }
  void add_facet(Field field, Facet f) { add_field_value(field, OwnedValue::facet(std::move(f))); }
  void add_bytes(Field field, std::vector<uint8_t> b) { add_field_value(field, OwnedValue::bytes(std::move(b))); }
  void add_ip_addr(Field field, Ipv6Addr a) { add_field_value(field, OwnedValue::ip_addr(a)); }

  // The first value of `field` in insertion order, or nullptr.
  const OwnedValue* get_first(Field field) const;
  // Every value of `field`, in order.
  std::vector<const OwnedValue*> get_all(Field field) const;

  const std::vector<FieldValue>& field_values() const { return values_; }
  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }
  size_t len() const { return values_.size(); }
  bool is_empty() const { return values_.empty(); }

  bool operator==(const SevrikDocument&) const = default;

 private:
  std::vector<FieldValue> values_;
};

// The document's pairs sorted by field id, stable (values of one field keep their order).
std::vector<std::pair<Field, const OwnedValue*>> sort_values_by_field(const SevrikDocument& doc);

}  // namespace sevrik
