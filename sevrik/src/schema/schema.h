// FieldEntry, SchemaBuilder and Schema: the fields documents of an index may carry.
//
// A field is addressed by its ordinal (Field), the position of its entry in the schema. A
// schema is built once with a SchemaBuilder and never changes; copies share one immutable
// record. Two schemas are equal when their entry lists are equal in order.
//
//   SchemaBuilder b;
//   Field title = *b.add_text_field("title", TOKENIZED_TEXT | STORED_FLAG);  // Field(0)
//   Schema schema = std::move(b).build();
//
// Thread safety: a Schema is immutable and shared by every engine thread without locking;
// a SchemaBuilder is used by one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.h"
#include "schema/field_type.h"

namespace sevrik {

class FieldEntry {
 public:
  // An entry without a name check (used when reading a stored schema).
  FieldEntry(std::string name, FieldType field_type) : name_(std::move(name)), field_type_(std::move(field_type)) {}
  // A text entry. Fails with SchemaError when the name is empty or begins with '-'.
  static Result<FieldEntry> new_text(std::string name, TextOptions options);

  const std::string& name() const { return name_; }
  const FieldType& field_type() const { return field_type_; }

  // text/json_object: indexing present; facet: always; others: the `indexed` flag.
  bool is_indexed() const;
  // text: indexing with field norms; numbers and dates: indexed and fieldnorms;
  // bytes and ip_addr: the fieldnorms flag; facet and json_object: never.
  bool has_fieldnorms() const;
  bool is_stored() const;
  // Whether the field is a fast field: a facet always is; the others when their fast option is on.
  bool is_fast() const;

  bool operator==(const FieldEntry&) const = default;

 private:
  std::string name_;
  FieldType field_type_;
};

// Whether a field name is acceptable to the builder: not empty, not beginning with '-'.
bool is_valid_field_name(std::string_view name);

class Schema;

// Name map with lookups by string_view (no key copy).
struct FieldNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>()(name); }
};
using FieldNameMap = std::unordered_map<std::string, Field, FieldNameHash, std::equal_to<>>;

class SchemaBuilder {
 public:
  SchemaBuilder() = default;

  // Appends `entry` and returns its ordinal. Fails with SchemaError
  // "Field already exists in schema {name}" when the name is taken (nothing is added).
  Result<Field> add_field(FieldEntry entry);
  // FieldEntry::new_text then add_field.
  Result<Field> add_text_field(std::string name, TextOptions options);

  Schema build() &&;

 private:
  std::vector<FieldEntry> entries_;
  FieldNameMap by_name_;
};

class Schema {
 public:
  // The empty schema.
  Schema();
  static SchemaBuilder builder() { return SchemaBuilder(); }

  // The field of `name`, or FieldNotFound carrying the name.
  Result<Field> get_field(std::string_view name) const;
  // The field a JSON-style path starts with and the rest of the path (a view into `path`):
  // the whole path when it is a field name, else the longest prefix ending before an
  // unescaped '.' that names a field (as written, or with its escapes removed). None when
  // no prefix names a field.
  std::optional<std::pair<Field, std::string_view>> find_field(std::string_view path) const;
  // The entry of a field of this schema (the ordinal must be below num_fields()).
  const FieldEntry& get_field_entry(Field field) const { return inner_->entries[field.ordinal]; }
  // The entry of any ordinal, or nullptr when it is not a field of this schema (for
  // ordinals read from stored data).
  const FieldEntry* find_field_entry(Field field) const {
    return field.ordinal < inner_->entries.size() ? &inner_->entries[field.ordinal] : nullptr;
  }
  // The pairs (Field, FieldEntry) in ordinal order.
  std::vector<std::pair<Field, const FieldEntry*>> fields() const;
  const std::vector<FieldEntry>& entries() const { return inner_->entries; }
  size_t num_fields() const { return inner_->entries.size(); }

  bool operator==(const Schema& other) const {
    return inner_ == other.inner_ || inner_->entries == other.inner_->entries;
  }

 private:
  friend class SchemaBuilder;
  struct InnerSchema {
    std::vector<FieldEntry> entries;
    FieldNameMap by_name;
  };
  explicit Schema(std::shared_ptr<const InnerSchema> inner) : inner_(std::move(inner)) {}
  std::optional<Field> lookup(std::string_view name) const;

  std::shared_ptr<const InnerSchema> inner_;
};

// Splits a JSON path at unescaped '.'; a backslash is dropped and makes the next character
// literal. Always returns at least one segment ("" gives {""}, "a." gives {"a", ""}).
std::vector<std::string> split_json_path(std::string_view path);

}  // namespace sevrik
