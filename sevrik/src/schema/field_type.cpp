/*
 * Maps field kinds to their codes and words and combines text options. A FieldType's tag is the
 * index into both the word table and the code string, so their order has to follow the Tag enum.
 * Presets become full TextOptions here before the merge operators see them.
 */
#include "schema/field_type.h"

namespace sevrik {

const std::string_view kFieldTypeWords[10] = {"text", "u64",   "i64",   "f64",         "bool",
                                              "date", "facet", "bytes", "json_object", "ip_addr"};

// The cases mirror the enumerator values of Type, so a new type needs its case here too.
std::optional<Type> type_from_code(uint8_t code) {
  switch (code) {
    case 's': return Type::Str;
    case 'u': return Type::U64;
    case 'i': return Type::I64;
    case 'f': return Type::F64;
    case 'o': return Type::Bool;
    case 'd': return Type::Date;
    case 'h': return Type::Facet;
    case 'b': return Type::Bytes;
    case 'j': return Type::Json;
    case 'p': return Type::IpAddr;
    default: return std::nullopt;
  }
}

std::string_view type_debug_name(Type t) {
  switch (t) {
    case Type::Str: return "Str";
    case Type::U64: return "U64";
    case Type::I64: return "I64";
    case Type::F64: return "F64";
    case Type::Bool: return "Bool";
    case Type::Date: return "Date";
    case Type::Facet: return "Facet";
    case Type::Bytes: return "Bytes";
    case Type::Json: return "Json";
    case Type::IpAddr: return "IpAddr";
  }
  return "Str";
}

FastFieldTextOptions operator|(const FastFieldTextOptions& left, const FastFieldTextOptions& right) {
  if (left.tokenizer) return left;
  if (right.tokenizer) return right;
  return FastFieldTextOptions::flag(left.enabled || right.enabled);
}

TextOptions operator|(const TextOptions& left, const TextOptions& right) {
  TextOptions out;
  // One side's indexing record is taken whole, never mixed: TOKENIZED_TEXT | RAW_STRING keeps the
  // "default" tokenizer with positions.
  out.indexing = left.indexing ? left.indexing : right.indexing;
  out.stored = left.stored || right.stored;
  out.coerce = left.coerce || right.coerce;
  out.fast = left.fast | right.fast;
  return out;
}

TextOptionsPreset::operator TextOptions() const {
  TextOptions options;
  // The record and tokenizer of a preset count only when it is indexed; otherwise indexing stays
  // empty and the other operand of | can supply it.
  if (indexed) options.indexing = TextFieldIndexing{record, true, std::string(tokenizer)};
  options.stored = stored;
  return options;
}

Type FieldType::value_type() const {
  // Tag::Bool is 4, which selects 'o', the value of Type::Bool.
  static constexpr char kCodes[] = "suifodhbjp";
  return static_cast<Type>(kCodes[static_cast<size_t>(tag_)]);
}

std::string_view FieldType::tag_word() const { return kFieldTypeWords[static_cast<size_t>(tag_)]; }

const TextFieldIndexing* FieldType::text_indexing() const {
  // The pointer refers into this FieldType's own options and is valid only while they live
  // unchanged.
  if (const auto* t = text_options(); t && t->indexing) return &*t->indexing;
  if (const auto* j = json_object_options(); j && j->indexing) return &*j->indexing;
  return nullptr;
}

}  // namespace sevrik
