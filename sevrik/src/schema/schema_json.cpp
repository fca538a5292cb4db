/*
 * Turns a schema into its JSON array and back. Writing visits the entries in ordinal order and
 * picks the option keys by field type. Reading opens each record against a list of key names,
 * addresses values by their index in that list, and passes the options to the reader that fits the
 * type word. Entries read back go through a SchemaBuilder, so the array position becomes the
 * ordinal again. A failed step ends the read, so no partial schema comes out.
 */
#include "schema/schema_json.h"

#include "common/try.h"

namespace sevrik {

using ojson = nlohmann::ordered_json;

namespace {

// The order must match the values of IndexRecordOption: writing indexes this table by the enum,
// and reading casts the index of the found word back, so "position" is value 2. Changing the order
// on one side alone would change the meaning of stored schemas.
constexpr std::string_view kRecordWords[] = {"basic", "freq", "position"};
// Only reading uses this table, casting the word's index to DateTimePrecision. Writing takes its
// word from precision_word, so both must agree on spelling and order.
constexpr std::string_view kPrecisionWords[] = {"seconds", "milliseconds", "microseconds", "nanoseconds"};

// --- writing ---

ojson indexing_to_json(const TextFieldIndexing& idx) {
  ojson o = ojson::object();
  o["record"] = kRecordWords[static_cast<size_t>(idx.record)];
  o["fieldnorms"] = idx.fieldnorms;
  o["tokenizer"] = idx.tokenizer;
  return o;
}

// The tokenizer form takes precedence: when a tokenizer is set, the enabled flag is not written.
ojson fast_to_json(const FastFieldTextOptions& fast) {
  if (fast.tokenizer) {
    ojson o = ojson::object();
    o["with_tokenizer"] = *fast.tokenizer;
    return o;
  }
  return fast.enabled;
}

// An ordered_json object keeps its keys in insertion order, so the order of the assignments in
// each case is the key order of the output.
ojson options_to_json(const FieldType& type) {
  ojson o = ojson::object();
  switch (type.tag()) {
    case FieldType::Tag::Str: {
      const auto& t = *type.text_options();
      if (t.indexing) o["indexing"] = indexing_to_json(*t.indexing);
      o["stored"] = t.stored;
      o["fast"] = fast_to_json(t.fast);
      // Written only when true; the reader takes an absent key as false, so nothing is lost.
      if (t.coerce) o["coerce"] = true;
      break;
    }
    case FieldType::Tag::U64:
    case FieldType::Tag::I64:
    case FieldType::Tag::F64:
    case FieldType::Tag::Bool: {
      const auto& n = *type.numeric_options();
      o["indexed"] = n.indexed;
      o["fieldnorms"] = n.fieldnorms;
      o["fast"] = n.fast;
      o["stored"] = n.stored;
      if (n.coerce) o["coerce"] = true;
      break;
    }
    case FieldType::Tag::Date: {
      const auto& d = *type.date_options();
      o["indexed"] = d.indexed;
      o["fieldnorms"] = d.fieldnorms;
      o["fast"] = d.fast;
      o["stored"] = d.stored;
      o["precision"] = precision_word(d.precision);
      break;
    }
    case FieldType::Tag::Facet: o["stored"] = type.facet_options()->stored; break;
    case FieldType::Tag::Bytes: {
      const auto& b = *type.bytes_options();
      o["indexed"] = b.indexed;
      o["fieldnorms"] = b.fieldnorms;
      o["fast"] = b.fast;
      o["stored"] = b.stored;
      break;
    }
    case FieldType::Tag::JsonObject: {
      const auto& j = *type.json_object_options();
      o["stored"] = j.stored;
      // The reader treats null and an absent key alike, so this form and the omitted key of text
      // fields mean the same. The explicit ojson(nullptr) gives both branches of the conditional
      // one type.
      o["indexing"] = j.indexing ? indexing_to_json(*j.indexing) : ojson(nullptr);
      o["fast"] = fast_to_json(j.fast);
      o["expand_dots_enabled"] = j.expand_dots_enabled;
      break;
    }
    case FieldType::Tag::IpAddr: {
      const auto& p = *type.ip_addr_options();
      o["fast"] = p.fast;
      o["stored"] = p.stored;
      o["indexed"] = p.indexed;
      o["fieldnorms"] = p.fieldnorms;
      break;
    }
  }
  return o;
}

// --- reading ---

// A boolean field: `fallback` when absent.
JsonResult<bool> opt_bool(const RecordReader& rec, size_t i, bool fallback) {
  const JsonValue* v = rec.optional(i);
  // Only an absent key takes the fallback. A null goes on to json_bool, whereas fieldnorms_or
  // treats it as absent.
  if (!v) return fallback;
  return json_bool(*v);
}

JsonResult<bool> req_bool(const RecordReader& rec, size_t i) {
  auto v = rec.required(i);
  if (!v) return std::unexpected(v.error());
  // The result holds a pointer to the value, hence the two dereferences.
  return json_bool(**v);
}

// "fieldnorms" of numeric and bytes options: the value of "indexed" when absent or null.
JsonResult<bool> fieldnorms_or(const RecordReader& rec, size_t i, bool indexed) {
  const JsonValue* v = rec.optional(i);
  if (!v || v->is_null()) return indexed;
  return json_bool(*v);
}

JsonResult<TextFieldIndexing> indexing_from_json(const JsonValue& value) {
  // The numbers passed to optional and required are positions in this list, here and in the
  // readers below. Inserting or moving a key means renumbering those calls.
  static constexpr std::string_view kFields[] = {"record", "fieldnorms", "tokenizer"};
  SEVRIK_TRY_ASSIGN(rec, RecordReader::open(value, "struct TextFieldIndexing", kFields));
  TextFieldIndexing idx;
  // Without this key the record option stays as TextFieldIndexing initializes it; the tokenizer
  // below works the same way.
  if (const JsonValue* r = rec.optional(0)) {
    SEVRIK_TRY_ASSIGN(word, json_variant(*r, kRecordWords));
    idx.record = static_cast<IndexRecordOption>(word);
  }
  SEVRIK_TRY_ASSIGN(fieldnorms, opt_bool(rec, 1, true));
  idx.fieldnorms = fieldnorms;
  if (const JsonValue* t = rec.optional(2)) {
    SEVRIK_TRY_ASSIGN(name, json_string(*t));
    idx.tokenizer = std::move(name);
  }
  return idx;
}

// null or an indexing record.
JsonResult<std::optional<TextFieldIndexing>> optional_indexing(const JsonValue* v) {
  // Only an absent key or null means "not indexed". A malformed record is reported as an error and
  // is not taken for missing indexing.
  if (!v || v->is_null()) return std::optional<TextFieldIndexing>();
  SEVRIK_TRY_ASSIGN(idx, indexing_from_json(*v));
  return std::optional<TextFieldIndexing>(std::move(idx));
}

// Tries the two accepted forms in turn, a boolean and then a record with a tokenizer name.
// Whatever goes wrong inside the record is dropped in favour of one general message, so
// {"with_tokenizer": 5} and a plain string fail with the same text.
JsonResult<FastFieldTextOptions> fast_from_json(const JsonValue& v) {
  if (v.kind() == JsonValue::Kind::Bool) return FastFieldTextOptions::flag(v.as_bool());
  if (v.is_object() || v.is_array()) {
    static constexpr std::string_view kFields[] = {"with_tokenizer"};
    auto rec = RecordReader::open(v, "struct variant FastFieldTextOptions::EnabledWithTokenizer", kFields);
    if (rec) {
      auto t = rec->required(0);
      if (t && (*t)->is_string()) return FastFieldTextOptions::with_tokenizer((*t)->as_string());
    }
  }
  return std::unexpected(json_custom("data did not match any variant of untagged enum FastFieldTextOptions"));
}

// No key is required here, so {} is a valid record: no indexing, not stored, no coercion, and fast
// as TextOptions initializes it.
JsonResult<TextOptions> text_options_from_json(const JsonValue& value) {
  static constexpr std::string_view kFields[] = {"indexing", "stored", "fast", "coerce"};
  SEVRIK_TRY_ASSIGN(rec, RecordReader::open(value, "struct TextOptions", kFields));
  TextOptions t;
  SEVRIK_TRY_ASSIGN(indexing, optional_indexing(rec.optional(0)));
  t.indexing = std::move(indexing);
  SEVRIK_TRY_ASSIGN(stored, opt_bool(rec, 1, false));
  t.stored = stored;
  if (const JsonValue* f = rec.optional(2)) {
    SEVRIK_TRY_ASSIGN(fast, fast_from_json(*f));
    t.fast = std::move(fast);
  }
  SEVRIK_TRY_ASSIGN(coerce, opt_bool(rec, 3, false));
  t.coerce = coerce;
  return t;
}

JsonResult<NumericOptions> numeric_options_from_json(const JsonValue& value) {
  static constexpr std::string_view kFields[] = {"indexed", "fieldnorms", "fast", "stored", "coerce"};
  SEVRIK_TRY_ASSIGN(rec, RecordReader::open(value, "struct NumericOptionsDeser", kFields));
  NumericOptions n;
  // The two required keys come before the optional ones, which decides the error when several
  // things are wrong: a record without "stored" and with a bad "fast" reports the missing
  // "stored".
  SEVRIK_TRY_ASSIGN(indexed, req_bool(rec, 0));
  SEVRIK_TRY_ASSIGN(stored, req_bool(rec, 3));
  // Must follow the read of "indexed", whose value it falls back to: {"indexed": true, "stored":
  // false} gives fieldnorms true.
  SEVRIK_TRY_ASSIGN(fieldnorms, fieldnorms_or(rec, 1, indexed));
  SEVRIK_TRY_ASSIGN(fast, opt_bool(rec, 2, false));
  SEVRIK_TRY_ASSIGN(coerce, opt_bool(rec, 4, false));
  n.indexed = indexed;
  n.fieldnorms = fieldnorms;
  n.fast = fast;
  n.stored = stored;
  n.coerce = coerce;
  return n;
}

JsonResult<DateOptions> date_options_from_json(const JsonValue& value) {
  static constexpr std::string_view kFields[] = {"indexed", "fieldnorms", "fast", "stored", "precision"};
  SEVRIK_TRY_ASSIGN(rec, RecordReader::open(value, "struct DateOptions", kFields));
  DateOptions d;
  SEVRIK_TRY_ASSIGN(indexed, req_bool(rec, 0));
  // Required for dates; there is no fallback to "indexed" as there is for numbers and bytes.
  SEVRIK_TRY_ASSIGN(fieldnorms, req_bool(rec, 1));
  SEVRIK_TRY_ASSIGN(stored, req_bool(rec, 3));
  SEVRIK_TRY_ASSIGN(fast, opt_bool(rec, 2, false));
  d.indexed = indexed;
  d.fieldnorms = fieldnorms;
  d.fast = fast;
  d.stored = stored;
  // An absent precision leaves the value that DateOptions starts with.
  if (const JsonValue* p = rec.optional(4)) {
    SEVRIK_TRY_ASSIGN(precision, date_time_precision_from_json(*p));
    d.precision = precision;
  }
  return d;
}

JsonResult<FacetOptions> facet_options_from_json(const JsonValue& value) {
  static constexpr std::string_view kFields[] = {"stored"};
  SEVRIK_TRY_ASSIGN(rec, RecordReader::open(value, "struct FacetOptions", kFields));
  SEVRIK_TRY_ASSIGN(stored, req_bool(rec, 0));
  return FacetOptions{stored};
}

JsonResult<BytesOptions> bytes_options_from_json(const JsonValue& value) {
  static constexpr std::string_view kFields[] = {"indexed", "fieldnorms", "fast", "stored"};
  SEVRIK_TRY_ASSIGN(rec, RecordReader::open(value, "struct BytesOptionsDeser", kFields));
  SEVRIK_TRY_ASSIGN(indexed, req_bool(rec, 0));
  // Required here, while the numeric and date readers take an absent "fast" as false.
  SEVRIK_TRY_ASSIGN(fast, req_bool(rec, 2));
  SEVRIK_TRY_ASSIGN(stored, req_bool(rec, 3));
  SEVRIK_TRY_ASSIGN(fieldnorms, fieldnorms_or(rec, 1, indexed));
  // Four booleans passed by position: swapping two would still compile, so keep them in the order
  // in which BytesOptions takes them.
  return BytesOptions{indexed, fieldnorms, fast, stored};
}

JsonResult<JsonObjectOptions> json_object_options_from_json(const JsonValue& value) {
  static constexpr std::string_view kFields[] = {"stored", "indexing", "fast", "expand_dots_enabled"};
  SEVRIK_TRY_ASSIGN(rec, RecordReader::open(value, "struct JsonObjectOptions", kFields));
  JsonObjectOptions j;
  SEVRIK_TRY_ASSIGN(stored, req_bool(rec, 0));
  // Fetched before "indexing" is parsed but decoded after it. A missing "fast" is therefore
  // reported ahead of a malformed "indexing", and a malformed "fast" after it.
  SEVRIK_TRY_ASSIGN(fast_value, rec.required(2));
  SEVRIK_TRY_ASSIGN(indexing, optional_indexing(rec.optional(1)));
  SEVRIK_TRY_ASSIGN(fast, fast_from_json(*fast_value));
  SEVRIK_TRY_ASSIGN(expand, opt_bool(rec, 3, false));
  j.stored = stored;
  j.indexing = std::move(indexing);
  j.fast = std::move(fast);
  j.expand_dots_enabled = expand;
  return j;
}

JsonResult<IpAddrOptions> ip_addr_options_from_json(const JsonValue& value) {
  static constexpr std::string_view kFields[] = {"fast", "stored", "indexed", "fieldnorms"};
  SEVRIK_TRY_ASSIGN(rec, RecordReader::open(value, "struct IpAddrOptions", kFields));
  SEVRIK_TRY_ASSIGN(fast, req_bool(rec, 0));
  SEVRIK_TRY_ASSIGN(stored, req_bool(rec, 1));
  SEVRIK_TRY_ASSIGN(indexed, req_bool(rec, 2));
  SEVRIK_TRY_ASSIGN(fieldnorms, req_bool(rec, 3));
  // The order differs from that of BytesOptions: fast and stored come first here.
  return IpAddrOptions{fast, stored, indexed, fieldnorms};
}

// The tag is the index of the type word in kFieldTypeWords, cast straight to FieldType::Tag, so
// that table must follow the order of the enum. Each case reads the options with the reader for
// its type and wraps them in the matching FieldType.
JsonResult<FieldType> field_type_from_json(size_t tag, const JsonValue& options) {
  switch (static_cast<FieldType::Tag>(tag)) {
    case FieldType::Tag::Str: {
      SEVRIK_TRY_ASSIGN(o, text_options_from_json(options));
      return FieldType::text(std::move(o));
    }
    case FieldType::Tag::U64:
    case FieldType::Tag::I64:
    case FieldType::Tag::F64:
    case FieldType::Tag::Bool: {
      SEVRIK_TRY_ASSIGN(o, numeric_options_from_json(options));
      // The four kinds share one options record, so the tag is looked at again to choose the type.
      // The default can only be Bool, as the outer labels let nothing else in.
      switch (static_cast<FieldType::Tag>(tag)) {
        case FieldType::Tag::U64: return FieldType::u64(o);
        case FieldType::Tag::I64: return FieldType::i64(o);
        case FieldType::Tag::F64: return FieldType::f64(o);
        default: return FieldType::boolean(o);
      }
    }
    case FieldType::Tag::Date: {
      SEVRIK_TRY_ASSIGN(o, date_options_from_json(options));
      return FieldType::date(o);
    }
    case FieldType::Tag::Facet: {
      SEVRIK_TRY_ASSIGN(o, facet_options_from_json(options));
      return FieldType::facet(o);
    }
    case FieldType::Tag::Bytes: {
      SEVRIK_TRY_ASSIGN(o, bytes_options_from_json(options));
      return FieldType::bytes(o);
    }
    case FieldType::Tag::JsonObject: {
      SEVRIK_TRY_ASSIGN(o, json_object_options_from_json(options));
      return FieldType::json_object(std::move(o));
    }
    case FieldType::Tag::IpAddr: {
      SEVRIK_TRY_ASSIGN(o, ip_addr_options_from_json(options));
      return FieldType::ip_addr(o);
    }
  }
  // Reached only when the tag matches no case above, for instance after a word is added to the
  // table without a case here.
  return std::unexpected(json_custom("unknown field type"));
}

}  // namespace

nlohmann::ordered_json field_entry_to_json(const FieldEntry& entry) {
  ojson o = ojson::object();
  o["name"] = entry.name();
  o["type"] = entry.field_type().tag_word();
  o["options"] = options_to_json(entry.field_type());
  return o;
}

nlohmann::ordered_json schema_to_json(const Schema& schema) {
  ojson arr = ojson::array();
  for (const auto& entry : schema.entries()) arr.push_back(field_entry_to_json(entry));
  return arr;
}

JsonResult<DateTimePrecision> date_time_precision_from_json(const JsonValue& value) {
  SEVRIK_TRY_ASSIGN(word, json_variant(value, kPrecisionWords));
  return static_cast<DateTimePrecision>(word);
}

JsonResult<FieldEntry> field_entry_from_json(const JsonValue& value) {
  static constexpr std::string_view kFields[] = {"name", "type", "options"};
  // RecordReader also accepts a record written as an array of its values; this test limits an
  // entry to the object form.
  if (!value.is_object()) return std::unexpected(json_invalid_type(value, "struct FieldEntry"));
  SEVRIK_TRY_ASSIGN(rec, RecordReader::open(value, "struct FieldEntry", kFields));
  SEVRIK_TRY_ASSIGN(name_value, rec.required(0));
  SEVRIK_TRY_ASSIGN(name, json_string(*name_value));
  SEVRIK_TRY_ASSIGN(type_value, rec.required(1));
  // Kept undecoded for now: its keys depend on the type, and the JSON may list "options" before
  // "type". An entry that lacks options is reported before a bad type word.
  SEVRIK_TRY_ASSIGN(options_value, rec.required(2));
  SEVRIK_TRY_ASSIGN(tag, json_variant(*type_value, kFieldTypeWords));
  SEVRIK_TRY_ASSIGN(field_type, field_type_from_json(tag, *options_value));
  // The plain constructor makes no name check, so a stored name such as "-x" loads although
  // FieldEntry::new_text would refuse it.
  return FieldEntry(std::move(name), std::move(field_type));
}

JsonResult<Schema> schema_from_json(const JsonValue& value) {
  if (!value.is_array()) return std::unexpected(json_invalid_type(value, "struct Schema"));
  SchemaBuilder builder;
  for (const auto& item : value.items()) {
    SEVRIK_TRY_ASSIGN(entry, field_entry_from_json(item));
    // Copied because the entry is moved into the builder before the error message needs its name.
    const std::string name = entry.name();
    // add_field fails only on a taken name, so its error can be replaced by this more specific
    // one. An empty array skips the loop and gives the empty schema.
    if (!builder.add_field(std::move(entry))) {
      return std::unexpected(json_custom("invalid data: the field name `" + name + "` appears twice in the schema"));
    }
  }
  return std::move(builder).build();
}

}  // namespace sevrik
