/*
 * Collects named field entries into a schema and resolves names and JSON-style paths back to field
 * ordinals. The builder keeps an entry list and a name map in step, the map's value being the
 * entry's index in the list. Building moves both into one shared record, which is read through a
 * pointer to const from then on. Path resolution tries the whole path first and then ever shorter
 * prefixes, using the path splitter to undo escapes.
 */
#include "schema/schema.h"

namespace sevrik {

// FieldEntry::new_text applies this rule; add_field tests only for duplicates, so an entry made
// with the plain constructor can carry a name refused here.
bool is_valid_field_name(std::string_view name) { return !name.empty() && name.front() != '-'; }

Result<FieldEntry> FieldEntry::new_text(std::string name, TextOptions options) {
  if (!is_valid_field_name(name)) {
    return fail(SevrikError::schema_error("Invalid field name: " + name));
  }
  return FieldEntry(std::move(name), FieldType::text(std::move(options)));
}

bool FieldEntry::is_indexed() const {
  const auto& t = field_type_;
  switch (t.tag()) {
    case FieldType::Tag::Str: return t.text_options()->indexing.has_value();
    case FieldType::Tag::JsonObject: return t.json_object_options()->indexing.has_value();
    case FieldType::Tag::Facet: return true;
    case FieldType::Tag::Date: return t.date_options()->indexed;
    case FieldType::Tag::Bytes: return t.bytes_options()->indexed;
    case FieldType::Tag::IpAddr: return t.ip_addr_options()->indexed;
    // The default stands for u64, i64, f64 and bool, which share the numeric options. A new tag
    // with options of its own needs a case here and in the three methods below.
    default: return t.numeric_options()->indexed;
  }
}

bool FieldEntry::has_fieldnorms() const {
  const auto& t = field_type_;
  switch (t.tag()) {
    case FieldType::Tag::Str: {
      const auto& idx = t.text_options()->indexing;
      return idx && idx->fieldnorms;
    }
    case FieldType::Tag::Date: return t.date_options()->indexed && t.date_options()->fieldnorms;
    case FieldType::Tag::Bytes: return t.bytes_options()->fieldnorms;
    case FieldType::Tag::IpAddr: return t.ip_addr_options()->fieldnorms;
    case FieldType::Tag::Facet:
    case FieldType::Tag::JsonObject: return false;
    default: return t.numeric_options()->indexed && t.numeric_options()->fieldnorms;
  }
}

bool FieldEntry::is_stored() const {
  const auto& t = field_type_;
  switch (t.tag()) {
    case FieldType::Tag::Str: return t.text_options()->stored;
    case FieldType::Tag::Date: return t.date_options()->stored;
    case FieldType::Tag::Facet: return t.facet_options()->stored;
    case FieldType::Tag::Bytes: return t.bytes_options()->stored;
    case FieldType::Tag::JsonObject: return t.json_object_options()->stored;
    case FieldType::Tag::IpAddr: return t.ip_addr_options()->stored;
    default: return t.numeric_options()->stored;
  }
}

bool FieldEntry::is_fast() const {
  const auto& t = field_type_;
  switch (t.tag()) {
    case FieldType::Tag::Str: return t.text_options()->fast.is_enabled();
    case FieldType::Tag::Date: return t.date_options()->fast;
    case FieldType::Tag::Facet: return true;  // a facet column is always built
    case FieldType::Tag::Bytes: return t.bytes_options()->fast;
    case FieldType::Tag::JsonObject: return t.json_object_options()->fast.is_enabled();
    case FieldType::Tag::IpAddr: return t.ip_addr_options()->fast;
    default: return t.numeric_options()->fast;
  }
}

Result<Field> SchemaBuilder::add_field(FieldEntry entry) {
  const Field field(static_cast<uint32_t>(entries_.size()));
  // The map is tried before the list is touched: on a duplicate, emplace leaves the map as it was
  // and the list has not grown, so ordinals and indexes still agree. The name is copied as the key
  // here, before the entry is moved below.
  auto [it, inserted] = by_name_.emplace(entry.name(), field);
  if (!inserted) return fail(SevrikError::schema_error("Field already exists in schema " + entry.name()));
  entries_.push_back(std::move(entry));
  return field;
}

Result<Field> SchemaBuilder::add_text_field(std::string name, TextOptions options) {
  auto entry = FieldEntry::new_text(std::move(name), std::move(options));
  if (!entry) return fail(entry.error());
  return add_field(std::move(*entry));
}

// Callable only on an rvalue, because it moves the contents out of the builder.
Schema SchemaBuilder::build() && {
  auto inner = std::make_shared<Schema::InnerSchema>();
  inner->entries = std::move(entries_);
  inner->by_name = std::move(by_name_);
  return Schema(std::move(inner));
}

Schema::Schema() : inner_(std::make_shared<const InnerSchema>()) {}

std::optional<Field> Schema::lookup(std::string_view name) const {
  auto it = inner_->by_name.find(name);
  if (it == inner_->by_name.end()) return std::nullopt;
  return it->second;
}

Result<Field> Schema::get_field(std::string_view name) const {
  if (auto f = lookup(name)) return *f;
  return fail(SevrikError::field_not_found(std::string(name)));
}

std::optional<std::pair<Field, std::string_view>> Schema::find_field(std::string_view path) const {
  // The rest is an empty view at the end of the path, so it still points into the caller's string.
  if (auto f = lookup(path)) return std::pair{*f, path.substr(path.size())};
  std::vector<size_t> dots;
  bool escaped = false;
  for (size_t i = 0; i < path.size(); ++i) {
    if (escaped) {
      escaped = false;
      continue;
    }
    if (path[i] == '.') {
      dots.push_back(i);
    } else {
      escaped = path[i] == '\\';
    }
  }
  // Goes from the last dot to the first, so the longest field name wins: with fields "attrs" and
  // "attrs.color", the path "attrs.color.name" gives "attrs.color" and the rest "name".
  for (auto it = dots.rbegin(); it != dots.rend(); ++it) {
    const std::string_view head = path.substr(0, *it);
    const std::string_view tail = path.substr(*it + 1);
    if (auto f = lookup(head)) return std::pair{*f, tail};
    // Second try with escapes removed: the head "a\.b" splits into the single segment "a.b", which
    // can match a field of that name.
    const auto segments = split_json_path(head);
    std::string joined;
    for (size_t i = 0; i < segments.size(); ++i) {
      if (i) joined += '.';
      joined += segments[i];
    }
    if (auto f = lookup(joined)) return std::pair{*f, tail};
  }
  return std::nullopt;
}

// The pointers lead into the shared record, so they hold only while some copy of this schema is
// alive.
std::vector<std::pair<Field, const FieldEntry*>> Schema::fields() const {
  std::vector<std::pair<Field, const FieldEntry*>> out;
  out.reserve(inner_->entries.size());
  for (size_t i = 0; i < inner_->entries.size(); ++i) out.emplace_back(Field(static_cast<uint32_t>(i)), &inner_->entries[i]);
  return out;
}

std::vector<std::string> split_json_path(std::string_view path) {
  std::vector<std::string> segments;
  std::string current;
  bool escaped = false;
  for (char c : path) {
    if (escaped) {
      current.push_back(c);
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '.') {
      segments.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it must be cleared before the next
      // segment.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // A backslash at the very end has nothing to escape and disappears: "a\" gives {"a"}.
  segments.push_back(std::move(current));
  return segments;
}

}  // namespace sevrik
