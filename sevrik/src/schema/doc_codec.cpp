/*
 * Converts documents to and from a compact binary form. A document is a count followed by that
 * many pairs of field ordinal and typed value, and a typed value is a type code followed by its
 * payload. The writer recurses through write_value; the reader mirrors it with read_value_type,
 * which consumes the code, and read_value_at, which consumes the payload. Arrays and objects carry
 * a count but no byte length, so a value can be skipped only by decoding it. Any change to one
 * side's layout needs the same change on the other.
 */
#include "schema/doc_codec.h"

#include <cstring>

#include "common/binary_serializable.h"
#include "common/monotonic_u64.h"
#include "common/bytes.h"
#include "common/json_text.h"
#include "common/try.h"
#include "common/vint.h"
#include "schema/term.h"

namespace sevrik {

namespace {

// Numbers have a fixed width and are written low byte first, matching read_u32_le and read_u64_le
// on the reading side.
void put_u32(std::vector<uint8_t>& out, uint32_t v) { put_le(out, v, 4); }
void put_u64(std::vector<uint8_t>& out, uint64_t v) { put_le(out, v, 8); }
// Writes the length as a VInt and then the raw bytes. No terminator is needed, so the content may
// include zero bytes.
void put_lp(std::vector<uint8_t>& out, std::string_view bytes) {
  VInt::serialize_into_vec(bytes.size(), out);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Counts are written ahead of their items, so a wrong one would make the reader stop early or run
// into the data that follows. Callers compare the two numbers after writing and report a
// difference here.
IoError count_mismatch(uint64_t expected, uint64_t got) {
  return IoError(IoErrorKind::Other, "Unexpected number of entries written to serializer, expected " +
                                         std::to_string(expected) + " entries, got " + std::to_string(got) +
                                         " entries");
}

}  // namespace

// Works in two passes, because the count of stored values must precede them. The first pass also
// looks up every field, so an unknown one fails before a byte is written. A later failure leaves
// partial output in the buffer, which the caller must discard.
IoResult<void> BinaryDocumentSerializer::serialize_doc(const SevrikDocument& doc) {
  uint64_t count = 0;
  for (const auto& fv : doc) {
    const FieldEntry* entry = schema_.find_field_entry(fv.field);
    if (entry == nullptr) {
      return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                     "field " + std::to_string(fv.field.ordinal) + " is not in the schema"));
    }
    // Fields that are not stored are left out of the count as well as the output: five values of
    // which two are unstored give a count of 3.
    if (entry->is_stored()) ++count;
  }
  VInt::serialize_into_vec(count, out_);
  uint64_t written = 0;
  for (const auto& fv : doc) {
    // The first pass has already shown that each field exists, so no check for a missing entry is
    // needed here.
    if (!schema_.get_field_entry(fv.field).is_stored()) continue;
    put_u32(out_, fv.field.ordinal);
    if (auto r = write_value(fv.value, 0); !r) return r;
    ++written;
  }
  if (written != count) return std::unexpected(count_mismatch(count, written));
  return {};
}

// Writes one typed value on its own, without a field ordinal, and never consults the schema.
IoResult<void> BinaryDocumentSerializer::serialize_value(const OwnedValue& value) { return write_value(value, 0); }

// Depth is the number of arrays and objects around this value, starting at 0. Each case writes the
// type code first, since the reader picks its decoder from it.
IoResult<void> BinaryDocumentSerializer::write_value(const OwnedValue& value, size_t depth) {
  using K = OwnedValue::Kind;
  switch (value.kind()) {
    // Null is the code alone; the reader consumes no payload for it.
    case K::Null: out_.push_back(value_code::kNull); return {};
    case K::Str:
      out_.push_back(value_code::kStr);
      put_lp(out_, *value.as_str());
      return {};
    case K::PreTokStr: {
      // The text is produced before the codes are pushed, so a failed conversion adds nothing to
      // the output.
      auto json = pre_tokenized_to_json(*value.as_pre_tok_str());
      if (!json) return std::unexpected(IoError(IoErrorKind::Other, "Failed to dump PreTokenizedString to json."));
      // This type takes two code bytes: the first announces an extended type and the second says
      // which one.
      out_.push_back(value_code::kExtended);
      out_.push_back(value_code::kExtPreTokStr);
      put_lp(out_, *json);
      return {};
    }
    case K::U64:
      out_.push_back(value_code::kU64);
      put_u64(out_, *value.as_u64());
      return {};
    case K::I64:
      out_.push_back(value_code::kI64);
      // The cast keeps the two's complement bits, so -1 becomes eight 0xFF bytes and the reader's
      // cast back restores it.
      put_u64(out_, static_cast<uint64_t>(*value.as_i64()));
      return {};
    case K::F64:
      out_.push_back(value_code::kF64);
      // The reader has to undo this mapping with u64_to_f64; the two functions must stay a pair.
      put_u64(out_, f64_to_u64(*value.as_f64()));
      return {};
    case K::Bool:
      out_.push_back(value_code::kBool);
      out_.push_back(*value.as_bool() ? 1 : 0);
      return {};
    case K::Date:
      out_.push_back(value_code::kDate);
      // Dates are stored in microseconds, so anything finer is lost. A stored 1,234 is read back
      // as 1,234,000 nanoseconds.
      put_u64(out_, static_cast<uint64_t>(value.as_date()->into_timestamp_micros()));
      return {};
    case K::Facet:
      out_.push_back(value_code::kFacet);
      put_lp(out_, value.as_facet()->encoded());
      return {};
    case K::Bytes: {
      const auto& b = *value.as_bytes();
      out_.push_back(value_code::kBytes);
      put_lp(out_, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
      return {};
    }
    case K::IpAddr: {
      out_.push_back(value_code::kIpAddr);
      const auto& octets = value.as_ip_addr()->octets;
      // The octets go out last to first. For the address ::1 the first byte written is 1, followed
      // by fifteen zeros.
      for (int i = 15; i >= 0; --i) out_.push_back(octets[static_cast<size_t>(i)]);  // u128 little-endian
      return {};
    }
    case K::Array: {
      // Only containers are limited: a scalar may sit at depth kMaxValueDepth, but an array or
      // object there is refused. This bounds the recursion, and the reader applies the same limit.
      if (depth >= kMaxValueDepth) return std::unexpected(IoError(IoErrorKind::InvalidInput, "value nested too deeply"));
      const auto& items = *value.as_array();
      out_.push_back(value_code::kArray);
      VInt::serialize_into_vec(items.size(), out_);
      uint64_t written = 0;
      for (const auto& item : items) {
        if (auto r = write_value(item, depth + 1); !r) return r;
        ++written;
      }
      if (written != items.size()) return std::unexpected(count_mismatch(items.size(), written));
      return {};
    }
    case K::Object: {
      if (depth >= kMaxValueDepth) return std::unexpected(IoError(IoErrorKind::InvalidInput, "value nested too deeply"));
      const auto& map = *value.as_object();
      out_.push_back(value_code::kObject);
      // Keys and values are counted separately, so an object with 3 entries writes 6. The reader
      // relies on this and rejects an odd count.
      const uint64_t expected = 2 * map.size();
      VInt::serialize_into_vec(expected, out_);
      uint64_t written = 0;
      for (const auto& [key, item] : map.entries()) {
        // Each key carries a string type code like any other value, which the reader checks before
        // it decodes the key.
        out_.push_back(value_code::kStr);
        put_lp(out_, key);
        if (auto r = write_value(item, depth + 1); !r) return r;
        written += 2;
      }
      if (written != expected) return std::unexpected(count_mismatch(expected, written));
      return {};
    }
  }
  return {};
}

IoResult<std::vector<uint8_t>> serialize_doc_to_vec(const SevrikDocument& doc, const Schema& schema) {
  std::vector<uint8_t> out;
  BinaryDocumentSerializer serializer(out, schema);
  if (auto r = serializer.serialize_doc(doc); !r) return std::unexpected(r.error());
  return out;
}

// --- reading ---

IoResult<ValueType> read_value_type(ByteReader& reader) {
  // Yields the code, or returns the read error from this function. Only the type code is consumed,
  // one byte or two for an extended type, leaving the reader at the payload.
  SEVRIK_TRY_ASSIGN(code, reader.read_u8());
  switch (code) {
    case value_code::kStr: return ValueType::String;
    case value_code::kU64: return ValueType::U64;
    case value_code::kI64: return ValueType::I64;
    case value_code::kFacet: return ValueType::Facet;
    case value_code::kBytes: return ValueType::Bytes;
    case value_code::kDate: return ValueType::DateTime;
    case value_code::kF64: return ValueType::F64;
    case value_code::kExtended: {
      SEVRIK_TRY_ASSIGN(ext, reader.read_u8());
      if (ext != value_code::kExtPreTokStr) {
        return std::unexpected(
            IoError(IoErrorKind::InvalidData, "No extended field type is associated with code " + std::to_string(ext)));
      }
      return ValueType::PreTokStr;
    }
    // The writer above never emits this code; objects go out as kObject. Its payload is JSON text,
    // decoded by read_legacy_json_object.
    case value_code::kJsonObject: return ValueType::JSONObject;
    case value_code::kBool: return ValueType::Bool;
    case value_code::kIpAddr: return ValueType::IpAddr;
    case value_code::kNull: return ValueType::Null;
    case value_code::kArray: return ValueType::Array;
    case value_code::kObject: return ValueType::Object;
    default:
      return std::unexpected(
          IoError(IoErrorKind::InvalidData, "No field type is associated with code " + std::to_string(code)));
  }
}

namespace {

// Declared ahead because the two functions call each other: a container reads its items through
// read_typed_value_at, which comes back here for each payload.
DeserializeResult<OwnedValue> read_value_at(ByteReader& reader, ValueType type, size_t depth);

DeserializeResult<OwnedValue> read_typed_value_at(ByteReader& reader, size_t depth) {
  SEVRIK_TRY_ASSIGN(type, read_value_type(reader));
  return read_value_at(reader, type, depth);
}

IoResult<std::span<const uint8_t>> read_lp(ByteReader& reader) {
  SEVRIK_TRY_ASSIGN(len, VInt::deserialize(reader));
  // The length is compared as a 64-bit number before the cast, so an oversized one is reported as
  // end of input and never truncated to a smaller size.
  if (len > reader.remaining()) return std::unexpected(unexpected_eof_error());
  return reader.read_exact(static_cast<size_t>(len));
}

std::string_view chars(std::span<const uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// The byte length of the JSON value (an object) at the front of `text`, or 0 when it does not end.
size_t json_extent(std::string_view text) {
  // Counts open brackets until the first one closes. For {"a":[1]}xyz the depth goes 1, 2, 1, 0
  // and the result is 9, leaving xyz unread. Leading blanks are included in the length. The kinds
  // of bracket are not matched against each other; judging the text is left to parse_json.
  size_t depth = 0;
  JsonStringTracker strings;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t')) ++i;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // The tracker keeps state from one character to the next, so it must see each of them in
    // order. Brackets inside strings are skipped here and do not affect the depth.
    if (!strings.outside_string(c)) continue;
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // A closing bracket before any opening one cannot start a value; the check also keeps the
      // unsigned depth from wrapping below zero.
      if (depth == 0) return 0;
      if (--depth == 0) return i + 1;
    } else if (depth == 0) {
      return 0;  // not an object or array
    }
  }
  return 0;
}

DeserializeResult<OwnedValue> read_legacy_json_object(ByteReader& reader, size_t depth) {
  // The JSON text has no length in front of it, so its end must be found by scanning the remaining
  // input. The reader moves past the text only after it has parsed and proved to be an object.
  const std::string_view rest = chars(reader.rest());
  const size_t extent = json_extent(rest);
  if (extent == 0) return std::unexpected(DeserializeError::custom("EOF while parsing a JSON object"));
  auto json = parse_json(rest.substr(0, extent));
  if (!json) return std::unexpected(DeserializeError::custom(json.error().message));
  // json_extent also accepts an array such as [1], so the object requirement has to be enforced
  // here.
  if (!json->is_object()) {
    return std::unexpected(DeserializeError::custom(json_invalid_type(*json, "a map").message));
  }
  (void)reader.read_exact(extent);
  // Re-encode in the binary Object layout and read that back, so both paths give the same value.
  std::vector<uint8_t> scratch;
  // An empty schema is enough, because serialize_value does not look at it.
  const Schema no_schema;
  BinaryDocumentSerializer serializer(scratch, no_schema);
  if (auto r = serializer.serialize_value(OwnedValue::object(object_from_json_members(json->members()))); !r) {
    return std::unexpected(DeserializeError(r.error()));
  }
  ByteReader scratch_reader(scratch);
  // Passing the caller's depth makes the nesting limit cover the outer containers as well as the
  // levels inside the JSON.
  return read_typed_value_at(scratch_reader, depth);
}

DeserializeResult<OwnedValue> read_value_at(ByteReader& reader, ValueType type, size_t depth) {
  switch (type) {
    case ValueType::Null: return OwnedValue::null();
    case ValueType::String: {
      SEVRIK_TRY_ASSIGN(text, deserialize<std::string>(reader));
      return OwnedValue::str(std::move(text));
    }
    case ValueType::Facet: {
      SEVRIK_TRY_ASSIGN(text, deserialize<std::string>(reader));
      return OwnedValue::facet(Facet::from_encoded(std::move(text)));
    }
    case ValueType::Bytes: {
      SEVRIK_TRY_ASSIGN(bytes, read_lp(reader));
      // The span only views the reader's input, so the value takes its own copy.
      return OwnedValue::bytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    case ValueType::U64: {
      SEVRIK_TRY_ASSIGN(v, reader.read_u64_le());
      return OwnedValue::u64(v);
    }
    case ValueType::I64: {
      SEVRIK_TRY_ASSIGN(v, reader.read_u64_le());
      return OwnedValue::i64(static_cast<int64_t>(v));
    }
    case ValueType::F64: {
      SEVRIK_TRY_ASSIGN(v, reader.read_u64_le());
      return OwnedValue::f64(u64_to_f64(v));
    }
    case ValueType::DateTime: {
      SEVRIK_TRY_ASSIGN(v, reader.read_u64_le());
      // Microseconds to nanoseconds, wrapping like the stored i64 arithmetic.
      return OwnedValue::date(DateTime::from_timestamp_nanos(static_cast<int64_t>(v * 1000)));
    }
    case ValueType::Bool: {
      SEVRIK_TRY_ASSIGN(b, deserialize<bool>(reader));
      return OwnedValue::boolean(b);
    }
    case ValueType::IpAddr: {
      SEVRIK_TRY_ASSIGN(bytes, reader.read_exact(16));
      Ipv6Addr addr;
      // Reverses the writer's order: the first stored byte becomes octet 15 and the last becomes
      // octet 0.
      for (size_t i = 0; i < 16; ++i) addr.octets[15 - i] = bytes[i];
      return OwnedValue::ip_addr(addr);
    }
    case ValueType::PreTokStr: {
      SEVRIK_TRY_ASSIGN(text, read_lp(reader));
      auto json = parse_json(chars(text));
      // Starting out as an error lets invalid JSON and JSON of the wrong shape share the single
      // failure message below.
      JsonResult<PreTokenizedString> value = std::unexpected(JsonError{});
      if (json) value = pre_tokenized_from_json(*json);
      if (!value) {
        return std::unexpected(
            DeserializeError(IoError(IoErrorKind::Other, "Failed to parse string data as PreTokenizedString.")));
      }
      return OwnedValue::pre_tok_str(std::move(*value));
    }
    case ValueType::Array: {
      if (depth >= kMaxValueDepth) return std::unexpected(DeserializeError::custom("value nested too deeply"));
      SEVRIK_TRY_ASSIGN(count, VInt::deserialize(reader));
      std::vector<OwnedValue> items;
      // Every element takes at least one byte.
      items.reserve(static_cast<size_t>(std::min<uint64_t>(count, reader.remaining())));
      // The count is not checked against the input beforehand. If it is too large, the first item
      // past the end fails to read and the whole array is dropped.
      for (uint64_t i = 0; i < count; ++i) {
        SEVRIK_TRY_ASSIGN(item, read_typed_value_at(reader, depth + 1));
        items.push_back(std::move(item));
      }
      return OwnedValue::array(std::move(items));
    }
    case ValueType::Object: {
      if (depth >= kMaxValueDepth) return std::unexpected(DeserializeError::custom("value nested too deeply"));
      SEVRIK_TRY_ASSIGN(count, VInt::deserialize(reader));
      // Checked before the loop, which advances by 2 and so ends exactly at an even count.
      if (count % 2 != 0) {
        return std::unexpected(DeserializeError::custom("Object count " + std::to_string(count) +
                                                        " is odd: a key has no value"));
      }
      std::vector<ObjectMap::Entry> entries;
      // An entry needs at least three bytes: the key's type code, its length and the value's type
      // code. A claimed count of 2,000,000 with 30 bytes left therefore reserves room for 10
      // entries, not a million.
      entries.reserve(static_cast<size_t>(std::min<uint64_t>(count / 2, reader.remaining() / 3)));
      for (uint64_t read = 0; read < count; read += 2) {
        SEVRIK_TRY_ASSIGN(key_type, read_value_type(reader));
        if (key_type != ValueType::String) {
          return std::unexpected(DeserializeError::type_mismatch(ValueType::String, key_type));
        }
        SEVRIK_TRY_ASSIGN(key, deserialize<std::string>(reader));
        SEVRIK_TRY_ASSIGN(item, read_typed_value_at(reader, depth + 1));
        entries.emplace_back(std::move(key), std::move(item));
      }
      return OwnedValue::object(ObjectMap::from_entries(std::move(entries)));
    }
    case ValueType::JSONObject: return read_legacy_json_object(reader, depth);
  }
  // Every case above returns, so only a type without a case reaches this point.
  return std::unexpected(DeserializeError::unsupported_type(type));
}

}  // namespace

DeserializeResult<OwnedValue> read_value(ByteReader& reader, ValueType type) { return read_value_at(reader, type, 0); }

DeserializeResult<OwnedValue> read_typed_value(ByteReader& reader) { return read_typed_value_at(reader, 0); }

// Expects the count to have been read already, as deserialize_doc does. Field ordinals are taken
// as stored, without a schema to check them against.
DeserializeResult<SevrikDocument> deserialize_doc_body(ByteReader& reader, uint64_t count) {
  SevrikDocument doc;
  for (uint64_t i = 0; i < count; ++i) {
    SEVRIK_TRY_ASSIGN(field, reader.read_u32_le());
    SEVRIK_TRY_ASSIGN(value, read_typed_value_at(reader, 0));
    doc.add_field_value(Field(field), std::move(value));
  }
  return doc;
}

// Collects values in stored order, not in the order of `fields`, and stops once nothing is
// missing. For fields 2 and 5 with stored ordinals 5, 2, 5, 7 it reads two values and leaves the
// rest, so the reader may end inside the body. An empty `fields` reads nothing, and a field the
// document lacks is left out.
DeserializeResult<SevrikDocument> deserialize_first_values(ByteReader& reader, uint64_t count,
                                                           std::span<const Field> fields) {
  SevrikDocument doc;
  std::vector<bool> found(fields.size(), false);
  size_t missing = fields.size();
  for (uint64_t i = 0; i < count && missing > 0; ++i) {
    SEVRIK_TRY_ASSIGN(field, reader.read_u32_le());
    // The value is decoded even when its field is not wanted, since that is the only way to find
    // where the next one starts.
    SEVRIK_TRY_ASSIGN(value, read_typed_value_at(reader, 0));
    for (size_t f = 0; f < fields.size(); ++f) {
      if (found[f] || fields[f].field_id() != field) continue;
      found[f] = true;
      --missing;
      doc.add_field_value(Field(field), std::move(value));
      // The value has just been moved away, so the search must end here.
      break;
    }
  }
  return doc;
}

DeserializeResult<SevrikDocument> deserialize_doc(ByteReader& reader) {
  SEVRIK_TRY_ASSIGN(count, VInt::deserialize(reader));
  return deserialize_doc_body(reader, count);
}

}  // namespace sevrik
