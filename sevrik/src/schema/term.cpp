/*
 * Builds and reads the bytes of a term: a 4-byte big-endian field ordinal, a type code byte, then
 * the value. The factories write the header through the constructor and put the value behind it.
 * Setters cut back to the header first, so one Term can be refilled, while appends add to what is
 * there. Numbers are mapped to a u64 and take 8 bytes. ValueBytes reads from the type code on, and
 * split_term_key takes apart keys in which a JSON field carries a path id.
 */
#include "schema/term.h"

#include <cstring>

#include "common/bytes.h"
#include "common/debug_format.h"
#include "common/utf8.h"
#include "schema/schema.h"

namespace sevrik {

namespace {

std::string_view as_chars(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

constexpr const char* kInvalidTypeCode = "The term has an invalid type code";

// Renders "type=<T>, <value>"; false when a type code is invalid or a JSON path is not UTF-8.
bool render_value(std::span<const uint8_t> bytes, std::string& out) {
  if (bytes.empty()) return false;
  const auto typ = type_from_code(bytes[0]);
  if (!typ) return false;
  out += "type=";
  out += type_debug_name(*typ);
  out += ", ";
  const auto value = bytes.subspan(1);
  // A number must be exactly 8 bytes long. With another length the output keeps the type, leaves
  // out the value, and still counts as rendered.
  auto fixed = [&]() -> std::optional<uint64_t> {
    if (value.size() != 8) return std::nullopt;
    return get_be(value.data(), 8);
  };
  switch (*typ) {
    case Type::Str:
      if (is_valid_utf8(as_chars(value))) out += debug_quote(as_chars(value));
      return true;
    case Type::U64:
      if (auto v = fixed()) out += std::to_string(*v);
      return true;
    case Type::I64:
      if (auto v = fixed()) out += std::to_string(u64_to_i64(*v));
      return true;
    case Type::F64:
      if (auto v = fixed()) out += debug_float(u64_to_f64(*v));
      return true;
    case Type::Bool:
      if (auto v = fixed()) out += *v != 0 ? "true" : "false";
      return true;
    case Type::Date:
      if (auto v = fixed()) out += DateTime::from_timestamp_nanos(u64_to_i64(*v)).to_rfc3339();
      return true;
    case Type::Facet:
      if (is_valid_utf8(as_chars(value))) out += Facet::from_encoded(std::string(as_chars(value))).debug();
      return true;
    case Type::Bytes: {
      out += '[';
      for (size_t i = 0; i < value.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(value[i]);
      }
      out += ']';
      return true;
    }
    case Type::IpAddr:
      if (value.size() == 16) {
        Ipv6Addr addr;
        std::memcpy(addr.octets.data(), value.data(), 16);
        out += addr.to_string();
      }
      return true;
    case Type::Json: {
      const auto* end = static_cast<const uint8_t*>(std::memchr(value.data(), kJsonEndOfPath, value.size()));
      // Without an end-of-path marker only the type is shown.
      if (end == nullptr) return true;
      const size_t path_len = static_cast<size_t>(end - value.data());
      std::string path(as_chars(value.subspan(0, path_len)));
      if (!is_valid_utf8(path)) return false;
      // For display only: a separator and a literal dot in a key look the same afterwards.
      for (char& c : path) {
        if (c == static_cast<char>(kJsonPathSegmentSep)) c = '.';
      }
      out += "path=" + path + ", ";
      const auto leaf = value.subspan(path_len + 1);
      if (leaf.empty()) return true;
      // The leaf begins with its own type code, so the same function renders it: the path a, 01, b
      // with a u64 leaf of 5 ends in "path=a.b, type=", the leaf's type name and ", 5".
      return render_value(leaf, out);
    }
  }
  return false;
}

}  // namespace

// --- ValueBytes ---

std::optional<Type> ValueBytes::typ() const {
  if (bytes_.empty()) return std::nullopt;
  return type_from_code(bytes_[0]);
}

// Does not look at the type code: any 8-byte value comes back in its stored form, so for an i64
// term the caller still has to apply u64_to_i64.
std::optional<uint64_t> ValueBytes::as_u64() const {
  const auto v = value();
  if (bytes_.empty() || v.size() != 8) return std::nullopt;
  return get_be(v.data(), 8);
}

std::optional<Type> ValueBytes::json_path_type() const {
  if (typ() != Type::Json) return std::nullopt;
  const auto v = value();
  const auto* end = static_cast<const uint8_t*>(std::memchr(v.data(), kJsonEndOfPath, v.size()));
  if (end == nullptr) return std::nullopt;
  const size_t pos = static_cast<size_t>(end - v.data());
  // The leaf's type code follows the marker: a 3-byte path puts the marker at 3 and the code at 4,
  // so at least 5 bytes are needed.
  if (pos + 1 >= v.size()) return std::nullopt;
  return type_from_code(v[pos + 1]);
}

std::string ValueBytes::debug() const {
  std::string out;
  // A failed rendering may have written part of its text already, so the whole string is dropped
  // for the fixed message.
  if (!render_value(bytes_, out)) return kInvalidTypeCode;
  return out;
}

// --- Term ---

Term::Term(Field field, Type typ, size_t value_len) {
  // Reserves header and value together, so adding value_len bytes later does not reallocate.
  bytes_.reserve(kTermHeaderLen + value_len);
  bytes_.resize(kTermHeaderLen);
  clear_with_field_and_type(typ, field);
}

Term Term::with_capacity(size_t capacity) {
  Term t;
  t.bytes_.reserve(kTermHeaderLen + capacity);
  return t;
}

std::optional<Term> Term::from_serialized(std::span<const uint8_t> bytes) {
  // Only the length is checked; an unknown type code shows up later, when the value is read.
  if (bytes.size() < kTermHeaderLen) return std::nullopt;
  Term t;
  t.bytes_.assign(bytes.begin(), bytes.end());
  return t;
}

Term Term::from_field_text(Field field, std::string_view text) {
  Term t(field, Type::Str, text.size());
  t.set_text(text);
  return t;
}

Term Term::from_field_u64(Field field, uint64_t v) {
  Term t(field, Type::U64, 8);
  t.append_u64(v);
  return t;
}

Term Term::from_field_i64(Field field, int64_t v) {
  Term t(field, Type::I64, 8);
  t.append_u64(i64_to_u64(v));
  return t;
}

Term Term::from_field_f64(Field field, double v) {
  Term t(field, Type::F64, 8);
  t.append_u64(f64_to_u64(v));
  return t;
}

Term Term::from_field_bool(Field field, bool v) {
  Term t(field, Type::Bool, 8);
  t.append_u64(v ? 1 : 0);
  return t;
}

Term Term::from_field_date(Field field, DateTime v) {
  Term t(field, Type::Date, 8);
  // Cut to whole seconds first, so two times within the same second give the same term. set_date
  // stores the nanoseconds it is given.
  t.append_u64(i64_to_u64(v.truncate(DateTimePrecision::Seconds).into_timestamp_nanos()));
  return t;
}

Term Term::from_facet(Field field, const Facet& facet) {
  Term t(field, Type::Facet, facet.encoded().size());
  t.set_text(facet.encoded());
  return t;
}

Term Term::from_field_bytes(Field field, std::span<const uint8_t> bytes) {
  Term t(field, Type::Bytes, bytes.size());
  t.set_bytes(bytes);
  return t;
}

Term Term::from_field_ip_addr(Field field, const Ipv6Addr& addr) {
  Term t(field, Type::IpAddr, 16);
  t.set_ip_addr(addr);
  return t;
}

void Term::clear_with_field_and_type(Type typ, Field field) {
  // Drops the old value but keeps the buffer for reuse.
  bytes_.resize(kTermHeaderLen);
  // Big-endian makes byte order follow the ordinal: field 3 (00 00 00 03) sorts before field 256
  // (00 00 01 00).
  store_be(bytes_.data(), field.ordinal, 4);
  bytes_[4] = type_code(typ);
}

void Term::append_u64(uint64_t v) { put_be(bytes_, v, 8); }

void Term::set_u64(uint64_t v) {
  bytes_.resize(kTermHeaderLen);
  append_u64(v);
}
void Term::set_i64(int64_t v) { set_u64(i64_to_u64(v)); }
void Term::set_f64(double v) { set_u64(f64_to_u64(v)); }
void Term::set_bool(bool v) { set_u64(v ? 1 : 0); }
void Term::set_date(DateTime v) { set_i64(v.into_timestamp_nanos()); }

void Term::set_ip_addr(const Ipv6Addr& addr) { set_bytes(addr.octets); }

void Term::set_text(std::string_view text) {
  set_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void Term::set_bytes(std::span<const uint8_t> bytes) {
  // The input must not be a view into this term, since its own buffer is cut and refilled here.
  bytes_.resize(kTermHeaderLen);
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void Term::append_bytes(std::span<const uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

Field Term::field() const {
  return Field(static_cast<uint32_t>(get_be(bytes_.data(), 4)));
}

std::string Term::debug() const {
  return "Term(field=" + std::to_string(field().ordinal) + ", " + value().debug() + ")";
}

// Returns nothing when the key is too short, its field is not in the schema, or its path id lies
// outside the table. The recorder address is passed through unchanged.
std::optional<SplitTermKey> split_term_key(std::span<const uint8_t> key, uint32_t recorder_addr, const Schema& schema,
                                           std::span<const uint32_t> path_id_to_ordinal) {
  if (key.size() < 4) return std::nullopt;
  const Field field(static_cast<uint32_t>(get_be(key.data(), 4)));
  const FieldEntry* entry = schema.find_field_entry(field);
  if (entry == nullptr) return std::nullopt;
  if (entry->field_type().tag() == FieldType::Tag::JsonObject) {
    if (key.size() < 9) return std::nullopt;
    // In a JSON key the path id takes bytes 5 to 8, after the ordinal and the type byte, and the
    // rest starts at 9. The id is translated through the table: with {5, 0, 3}, id 2 becomes 3.
    const auto path_id = static_cast<uint32_t>(get_be(key.data() + 5, 4));
    if (path_id >= path_id_to_ordinal.size()) return std::nullopt;
    return SplitTermKey{field, path_id_to_ordinal[path_id], key.subspan(9), recorder_addr};
  }
  if (key.size() < kTermHeaderLen) return std::nullopt;
  // Fields of other types have no path, so their path ordinal is 0.
  return SplitTermKey{field, 0, key.subspan(kTermHeaderLen), recorder_addr};
}

}  // namespace sevrik
