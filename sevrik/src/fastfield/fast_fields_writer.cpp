/*
 * Collects the fast-field values of documents and hands them to a columnar writer in two phases.
 * Gathering walks a document's values and queues one `Pending` entry per column value, with names
 * and byte values appended to a shared text buffer. Flushing replays the queue into the columnar
 * writer under a document number. The split lets `prepare_document` reject a bad document before
 * any of it is recorded; `record_prepared` must follow to store it and advance the count.
 * `serialize` writes the columns out for the number of documents counted.
 */
#include "fastfield/fast_fields_writer.h"

#include "columnar/columnar_serializer.h"
#include "common/debug_format.h"
#include "stacker/arena_hashmap.h"

namespace sevrik {

namespace {

using columnar::ColumnType;
using columnar::NumericalType;
using columnar::NumericalValue;

// The column type a fast field of this type declares; none for JSON (columns per path).
std::optional<ColumnType> declared_column_type(FieldType::Tag tag) {
  switch (tag) {
    case FieldType::Tag::Str: return ColumnType::Str;
    case FieldType::Tag::U64: return ColumnType::U64;
    case FieldType::Tag::I64: return ColumnType::I64;
    case FieldType::Tag::F64: return ColumnType::F64;
    case FieldType::Tag::Bool: return ColumnType::Bool;
    case FieldType::Tag::Date: return ColumnType::DateTime;
    case FieldType::Tag::Facet: return ColumnType::Str;
    case FieldType::Tag::Bytes: return ColumnType::Bytes;
    case FieldType::Tag::IpAddr: return ColumnType::IpAddr;
    case FieldType::Tag::JsonObject: return std::nullopt;
  }
  return std::nullopt;
}

// The fast tokenizer named by a text or JSON field, if any.
const std::optional<std::string>* fast_tokenizer_name(const FieldType& type) {
  if (const auto* text = type.text_options()) return &text->fast.tokenizer;
  if (const auto* json = type.json_object_options()) return &json->fast.tokenizer;
  return nullptr;
}

}  // namespace

// Builds tables indexed by field ordinal, sized for all fields so that lookups need no map. A
// field that is not fast keeps an empty column name, which is how `gather` recognises and skips
// it.
Result<FastFieldsWriter> FastFieldsWriter::from_schema_and_tokenizer_manager(const Schema& schema,
                                                                             const TokenizerManager& tokenizers) {
  FastFieldsWriter w;
  const size_t n = schema.num_fields();
  w.column_names_.resize(n);
  w.fast_tokenizers_.resize(n);
  w.precisions_.assign(n, DateTimePrecision::Seconds);
  w.expand_dots_.assign(n, false);
  w.forced_.resize(n);
  for (const auto& [field, entry] : schema.fields()) {
    if (!entry->is_fast()) continue;
    // Created at the first fast field only. `serialize` takes its absence to mean that there are
    // no columns at all.
    if (!w.columnar_writer_) w.columnar_writer_.emplace();
    const FieldType& type = entry->field_type();
    w.column_names_[field.ordinal] = entry->name();
    if (const auto* date = type.date_options()) w.precisions_[field.ordinal] = date->precision;
    if (const auto* json = type.json_object_options()) w.expand_dots_[field.ordinal] = json->expand_dots_enabled;
    // Two tests: the pointer is null for field types without a tokenizer setting, and the optional
    // it points to is empty when none was named.
    if (const auto* name = fast_tokenizer_name(type); name && *name) {
      auto analyzer = tokenizers.get(**name);
      if (!analyzer) return fail(SevrikError::invalid_argument("Tokenizer " + debug_quote(**name) + " not found"));
      w.fast_tokenizers_[field.ordinal] = std::move(*analyzer);
    }
    const auto column_type = declared_column_type(type.tag());
    // A JSON field stops here: its columns depend on the paths found in documents, so nothing can
    // be declared yet and no numeric type is forced.
    if (!column_type) continue;
    if (category_of(*column_type) == columnar::ColumnTypeCategory::Numerical) {
      // The cast relies on numerical column types and `NumericalType` using the same codes.
      w.forced_[field.ordinal] = static_cast<NumericalType>(to_code(*column_type));
    }
    if (auto r = w.columnar_writer_->record_column_type(entry->name(), *column_type,
                                                       type.tag() == FieldType::Tag::Facet);
        !r) {
      return fail(r.error());
    }
  }
  return w;
}

// Queues one value. Entries hold offsets into `pending_bytes_` rather than views, because
// appending can reallocate the buffer and leave views dangling.
void FastFieldsWriter::push(Pending::Kind kind, std::string_view name, Pending p) {
  if (name.find('\0') != std::string_view::npos) return;  // no column can carry this name
  p.kind = kind;
  p.name_start = static_cast<uint32_t>(pending_bytes_.size());
  p.name_len = static_cast<uint32_t>(name.size());
  pending_bytes_.append(name);
  // `push` returns nothing, so an overlong name is remembered and reported later by
  // `prepare_document` or `flush_pending`. Only the first such error is kept.
  if (!pending_error_ && name.size() > SharedArenaHashMap::kMaxKeyLen) {
    pending_error_ = SevrikError(IoError(IoErrorKind::InvalidInput, "column name of " + std::to_string(name.size()) +
                                                                        " bytes is longer than 65535 bytes"));
  }
  pending_.push_back(p);
}

void FastFieldsWriter::push_bytes(Pending::Kind kind, std::string_view name, std::string_view bytes) {
  // `push` makes the same check, but by then the value's bytes would already be in the buffer with
  // no entry pointing at them. Only names are checked; a value may contain a zero byte.
  if (name.find('\0') != std::string_view::npos) return;
  Pending p{};
  p.bytes_start = static_cast<uint32_t>(pending_bytes_.size());
  p.bytes_len = static_cast<uint32_t>(bytes.size());
  // The value goes in before the name. For name "tag" and value "red" on an empty buffer, the
  // buffer becomes "redtag", with the value at 0 and the name at 3, both of length 3.
  pending_bytes_.append(bytes);
  if (!pending_error_ && bytes.size() > SharedArenaHashMap::kMaxKeyLen) {
    pending_error_ = SevrikError(IoError(IoErrorKind::InvalidInput, "fast value of " + std::to_string(bytes.size()) +
                                                                        " bytes is longer than 65535 bytes"));
  }
  push(kind, name, p);
}

// Without a tokenizer the whole text is one value. With one, each token is a value of its own, so
// a text that yields no tokens adds nothing.
void FastFieldsWriter::push_text(std::string_view name, std::string_view text, TextAnalyzer* tokenizer) {
  if (!tokenizer) {
    push_bytes(Pending::Kind::Str, name, text);
    return;
  }
  BoxTokenStream stream = tokenizer->token_stream(text);
  // The name may live in the path buffer, which tokenizing does not touch.
  while (stream->advance()) push_bytes(Pending::Kind::Str, name, stream->token().text);
}

void FastFieldsWriter::gather_json_object(const ObjectMap& object, uint32_t depth, TextAnalyzer* tokenizer) {
  for (const auto& [key, value] : object.entries()) {
    path_buffer_.push(key);
    gather_json_value(value, depth, tokenizer);
    // Undoes the push above, so that sibling keys start from the same parent path.
    path_buffer_.pop();
  }
}

void FastFieldsWriter::gather_json_value(const OwnedValue& value, uint32_t depth, TextAnalyzer* tokenizer) {
  // Values below the depth limit are dropped without an error. Arrays use up a level just as
  // objects do: starting an object at depth 1 keeps its scalar members, but members of a nested
  // object or items of a nested array arrive here with 0.
  if (depth == 0) return;
  // Copied: pushing grows pending_bytes_, never the path buffer.
  const std::string_view name = path_buffer_.as_str();
  Pending p{};
  if (const auto* text = value.as_str()) {
    push_text(name, *text, tokenizer);
  } else if (const auto* u = value.as_u64()) {
    p.number = NumericalValue::u64(*u);
    push(Pending::Kind::Number, name, p);
  } else if (const auto* i = value.as_i64()) {
    p.number = NumericalValue::i64(*i);
    push(Pending::Kind::Number, name, p);
  } else if (const auto* f = value.as_f64()) {
    p.number = NumericalValue::f64(*f);
    push(Pending::Kind::Number, name, p);
  } else if (const auto* b = value.as_bool()) {
    p.flag = *b;
    push(Pending::Kind::Bool, name, p);
  } else if (const auto* d = value.as_date()) {
    // Kept at full precision here; only dates directly in a date field are truncated, in `gather`.
    p.date = *d;
    push(Pending::Kind::Date, name, p);
  } else if (const auto* items = value.as_array()) {
    // Items are queued under the array's own path, without an index, so {"a": [1, 2]} gives two
    // values for one path.
    for (const OwnedValue& item : *items) gather_json_value(item, depth - 1, tokenizer);
  } else if (const auto* object = value.as_object()) {
    gather_json_object(*object, depth - 1, tokenizer);
  }
  // Null, facets, bytes, IP addresses and pre-tokenized texts: no JSON column.
}

// Queues the values of one field and records nothing itself. On an error, entries queued earlier
// stay behind, so the callers clear the queue before returning.
Result<void> FastFieldsWriter::gather(Field field, const OwnedValue& value) {
  if (field.ordinal >= column_names_.size() || !column_names_[field.ordinal]) return {};
  const std::string& name = *column_names_[field.ordinal];
  auto& tokenizer = fast_tokenizers_[field.ordinal];
  TextAnalyzer* analyzer = tokenizer ? &*tokenizer : nullptr;
  Pending p{};
  auto number = [&](NumericalValue v) -> Result<void> {
    // A number is not converted to the declared type: a u64 value 5 given to an i64 field is
    // refused. JSON fields have no forced type and do not come through here.
    if (const auto forced = forced_[field.ordinal]; forced && v.numerical_type() != *forced) {
      return fail(IoError(IoErrorKind::InvalidInput, "Input type forbidden. This column has been forced to type " +
                                                         std::string(columnar::numerical_type_name(*forced)) +
                                                         ", received " + v.debug()));
    }
    p.number = v;
    push(Pending::Kind::Number, name, p);
    return {};
  };
  if (const auto* text = value.as_str()) {
    push_text(name, *text, analyzer);
  } else if (const auto* u = value.as_u64()) {
    return number(NumericalValue::u64(*u));
  } else if (const auto* i = value.as_i64()) {
    return number(NumericalValue::i64(*i));
  } else if (const auto* f = value.as_f64()) {
    return number(NumericalValue::f64(*f));
  } else if (const auto* d = value.as_date()) {
    p.date = d->truncate(precisions_[field.ordinal]);
    push(Pending::Kind::Date, name, p);
  } else if (const auto* facet = value.as_facet()) {
    push_bytes(Pending::Kind::Str, name, facet->encoded());
  } else if (const auto* bytes = value.as_bytes()) {
    push_bytes(Pending::Kind::Bytes, name,
               std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  } else if (const auto* ip = value.as_ip_addr()) {
    p.ip = *ip;
    push(Pending::Kind::Ip, name, p);
  } else if (const auto* b = value.as_bool()) {
    p.flag = *b;
    push(Pending::Kind::Bool, name, p);
  } else if (const auto* tokens = value.as_pre_tok_str()) {
    // These tokens are taken as they are; the field's fast tokenizer is not applied to them.
    for (const Token& token : tokens->tokens) push_bytes(Pending::Kind::Str, name, token.text);
  } else if (const auto* items = value.as_array()) {
    for (const OwnedValue& item : *items) {
      // Each item is handled as if it were given to the field directly, so a multivalued field
      // queues its values in array order, and the first refused item stops the rest.
      if (auto r = gather(field, item); !r) return r;
    }
  } else if (const auto* object = value.as_object()) {
    path_buffer_.clear();
    // Dot expansion is off while the field name is pushed, so the field's setting governs only the
    // keys inside the object. The clear drops any path left from an earlier value.
    path_buffer_.set_expand_dots(false);
    path_buffer_.push(name);
    path_buffer_.set_expand_dots(expand_dots_[field.ordinal]);
    gather_json_object(*object, kJsonFastFieldDepthLimit, analyzer);
  }
  return {};
}

void FastFieldsWriter::clear_pending() {
  pending_.clear();
  pending_bytes_.clear();
  pending_error_.reset();
}

// Replays the queue in the order it was gathered, which keeps several values of one column in
// document order. The queue is empty afterwards on every return path.
Result<void> FastFieldsWriter::flush_pending(uint32_t doc) {
  if (pending_error_) {
    // Moved out first, because `clear_pending` resets the stored error.
    SevrikError e = std::move(*pending_error_);
    clear_pending();
    return fail(std::move(e));
  }
  // Must come before the dereference below: a schema without fast fields has no columnar writer,
  // and its queue is empty.
  if (pending_.empty()) return {};
  columnar::ColumnarWriter& columnar_writer = *columnar_writer_;  // values come only from fast fields
  // These views stay valid through the loop because nothing is appended to `pending_bytes_` until
  // it is cleared.
  auto text = [&](uint32_t start, uint32_t len) { return std::string_view(pending_bytes_).substr(start, len); };
  for (const Pending& p : pending_) {
    const std::string_view name = text(p.name_start, p.name_len);
    IoResult<void> r;
    switch (p.kind) {
      case Pending::Kind::Number: r = columnar_writer.record_number(doc, name, p.number); break;
      case Pending::Kind::Bool: r = columnar_writer.record_bool(doc, name, p.flag); break;
      case Pending::Kind::Date: r = columnar_writer.record_datetime(doc, name, p.date); break;
      case Pending::Kind::Ip: r = columnar_writer.record_ip_addr(doc, name, p.ip); break;
      case Pending::Kind::Str: r = columnar_writer.record_str(doc, name, text(p.bytes_start, p.bytes_len)); break;
      case Pending::Kind::Bytes: {
        const std::string_view b = text(p.bytes_start, p.bytes_len);
        r = columnar_writer.record_bytes(
            doc, name, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
        break;
      }
    }
    if (!r) {
      clear_pending();
      return fail(r.error());
    }
  }
  clear_pending();
  return {};
}

// Records under the given number and leaves `doc_count_` alone. The queue is not cleared on entry,
// so a call between `prepare_document` and `record_prepared` would store the prepared values under
// `doc` as well.
Result<void> FastFieldsWriter::add_doc_value(uint32_t doc, Field field, const OwnedValue& value) {
  if (auto r = gather(field, value); !r) {
    clear_pending();
    return r;
  }
  return flush_pending(doc);
}

Result<void> FastFieldsWriter::prepare_document(const SevrikDocument& doc) {
  // Drops whatever an earlier document left if it was prepared but never recorded.
  clear_pending();
  for (const FieldValue& fv : doc) {
    if (auto r = gather(fv.field, fv.value); !r) {
      clear_pending();
      return r;
    }
  }
  // Length errors noted during gathering surface here, before any value of the document has
  // reached the columnar writer.
  if (pending_error_) {
    SevrikError e = std::move(*pending_error_);
    clear_pending();
    return fail(std::move(e));
  }
  return {};
}

// Numbers documents from the current count, which moves on only after success. A document with no
// fast values still takes a number, so later documents keep their place in the columns.
Result<void> FastFieldsWriter::record_prepared() {
  if (auto r = flush_pending(doc_count_); !r) return r;
  ++doc_count_;
  return {};
}

Result<void> FastFieldsWriter::add_document(const SevrikDocument& doc) {
  if (auto r = prepare_document(doc); !r) return r;
  return record_prepared();
}

IoResult<void> FastFieldsWriter::serialize(Write& output, std::optional<std::span<const uint32_t>> old_to_new) {
  // With no columns there is nothing to reorder, so `old_to_new` is not used on this path; the
  // document count is still written.
  if (!columnar_writer_) {
    // No fast field: the file of zero columns the columnar writer would write, without
    // building one and its arenas.
    columnar::ColumnarSerializer serializer(output);
    return serializer.finalize(doc_count_);
  }
  return columnar_writer_->serialize(doc_count_, old_to_new, output);
}

}  // namespace sevrik
