// The binary document codec: how the stored fields of a document are written into the
// document store and read back.
//
// Format (integers little-endian; VInt as in common/vint.h; "lp" = VInt length + bytes):
//   document := count:VInt (field:u32 value){count}       only stored fields, in order
//   value    := code:u8 payload
//     0 Str       lp UTF-8                 7  PreTokStr  0x00 lp compact JSON (see token.h)
//     1 U64       u64                      8  (legacy)   JSON object text, read only
//     2 I64       i64                      9  Bool       u8 0 | 1
//     3 Facet     lp encoded facet         10 IpAddr     the address as u128, 16 bytes LE
//     4 Bytes     lp bytes                 11 Null       -
//     5 Date      i64 microseconds         12 Array      count:VInt value{count}
//     6 F64       u64 order-preserving     13 Object     (2 x entries):VInt (Str key, value)*
//                 image of the bits                      entries in key order
// Example: text "a" in field 0 and "b" in field 1:
//   82 | 00 00 00 00 | 00 81 61 | 01 00 00 00 | 00 81 62
// A document without stored values is the single byte 80.
//
// Decoding treats its input as untrusted: counts never reserve more than the remaining
// input can hold, nesting is limited to kMaxValueDepth, and every malformed input gives a
// DeserializeError (I/O errors of the reader become CorruptedValue).
//
// Thread safety: a serializer or deserializer is used by one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "common/byte_reader.h"
#include "common/deserialize_error.h"
#include "common/io_error.h"
#include "schema/document.h"
#include "schema/schema.h"

namespace sevrik {

namespace value_code {
inline constexpr uint8_t kStr = 0;
inline constexpr uint8_t kU64 = 1;
inline constexpr uint8_t kI64 = 2;
inline constexpr uint8_t kFacet = 3;
inline constexpr uint8_t kBytes = 4;
inline constexpr uint8_t kDate = 5;
inline constexpr uint8_t kF64 = 6;
inline constexpr uint8_t kExtended = 7;  // followed by an extension byte
inline constexpr uint8_t kJsonObject = 8;
inline constexpr uint8_t kBool = 9;
inline constexpr uint8_t kIpAddr = 10;
inline constexpr uint8_t kNull = 11;
inline constexpr uint8_t kArray = 12;
inline constexpr uint8_t kObject = 13;
inline constexpr uint8_t kExtPreTokStr = 0;
}  // namespace value_code

// Arrays and objects nested deeper than this are refused by the writer and the reader.
inline constexpr size_t kMaxValueDepth = 256;

template <typename T>
using DeserializeResult = std::expected<T, DeserializeError>;

class BinaryDocumentSerializer {
 public:
  // Appends to `out`; `schema` decides which fields are stored. Both must outlive it.
  BinaryDocumentSerializer(std::vector<uint8_t>& out, const Schema& schema) : out_(out), schema_(schema) {}

  // Writes one document. Fails with InvalidInput when a field is not in the schema (before
  // anything is written) or a value is nested too deeply, and with Other "Failed to dump
  // PreTokenizedString to json." when a pre-tokenized text is not UTF-8; `out` then holds a
  // partial document that the caller discards.
  IoResult<void> serialize_doc(const SevrikDocument& doc);
  // Writes one value with its type code.
  IoResult<void> serialize_value(const OwnedValue& value);

 private:
  IoResult<void> write_value(const OwnedValue& value, size_t depth);
  std::vector<uint8_t>& out_;
  const Schema& schema_;
};

// Reads one type code. Empty input: UnexpectedEof "failed to fill whole buffer"; unknown
// codes: InvalidData "No field type is associated with code {}" / "No extended field type
// is associated with code {}".
IoResult<ValueType> read_value_type(ByteReader& reader);
// Reads the payload of a value of `type`.
DeserializeResult<OwnedValue> read_value(ByteReader& reader, ValueType type);
// Reads a type code and its value.
DeserializeResult<OwnedValue> read_typed_value(ByteReader& reader);

// Reads `count` (field, value) pairs: the document body after its VInt count.
DeserializeResult<SevrikDocument> deserialize_doc_body(ByteReader& reader, uint64_t count);
// Reads the VInt count and the body.
DeserializeResult<SevrikDocument> deserialize_doc(ByteReader& reader);
// Like deserialize_doc_body, but keeps only the first value of each of `fields` and stops
// reading once each of them has one (a caller that needs a document's title and path never
// decodes the text stored after them). Fails as deserialize_doc_body does on what it reads.
DeserializeResult<SevrikDocument> deserialize_first_values(ByteReader& reader, uint64_t count,
                                                           std::span<const Field> fields);

// Convenience: the bytes of one document.
IoResult<std::vector<uint8_t>> serialize_doc_to_vec(const SevrikDocument& doc, const Schema& schema);

}  // namespace sevrik
