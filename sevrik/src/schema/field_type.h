// Field, Type and FieldType: how a schema addresses a field and what its values are, with
// the typed options record of each field kind.
//
//   Type   code  FieldType tag (JSON word)  options
//   Str    's'   0 "text"                   TextOptions
//   U64    'u'   1 "u64"                    NumericOptions
//   I64    'i'   2 "i64"                    NumericOptions
//   F64    'f'   3 "f64"                    NumericOptions
//   Bool   'o'   4 "bool"                   NumericOptions
//   Date   'd'   5 "date"                   DateOptions
//   Facet  'h'   6 "facet"                  FacetOptions
//   Bytes  'b'   7 "bytes"                  BytesOptions
//   Json   'j'   8 "json_object"            JsonObjectOptions
//   IpAddr 'p'   9 "ip_addr"                IpAddrOptions
// The code byte is also the type code inside every term of the type.
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/date_time.h"

namespace sevrik {

// The ordinal of a field in its schema.
struct Field {
  uint32_t ordinal = 0;
  constexpr Field() = default;
  constexpr explicit Field(uint32_t o) : ordinal(o) {}
  uint32_t field_id() const { return ordinal; }
  std::string debug() const { return "Field(" + std::to_string(ordinal) + ")"; }
  auto operator<=>(const Field&) const = default;
};

enum class Type : uint8_t {
  Str = 's',
  U64 = 'u',
  I64 = 'i',
  F64 = 'f',
  Bool = 'o',
  Date = 'd',
  Facet = 'h',
  Bytes = 'b',
  Json = 'j',
  IpAddr = 'p',
};

inline uint8_t type_code(Type t) { return static_cast<uint8_t>(t); }
// The type of a code byte; none for any other byte.
std::optional<Type> type_from_code(uint8_t code);
// "Str", "U64", ..., "IpAddr".
std::string_view type_debug_name(Type t);

// What the postings of a term record.
enum class IndexRecordOption : uint8_t {
  Basic = 0,     // document ids
  Freq = 1,      // and term frequencies
  Position = 2,  // and positions
};
inline bool has_freq(IndexRecordOption o) { return o != IndexRecordOption::Basic; }
inline bool has_positions(IndexRecordOption o) { return o == IndexRecordOption::Position; }

// How a text (or the texts of a JSON object) is indexed.
struct TextFieldIndexing {
  IndexRecordOption record = IndexRecordOption::Basic;
  bool fieldnorms = true;
  std::string tokenizer = "default";
  bool operator==(const TextFieldIndexing&) const = default;
};

// Whether a text field is a fast field: a plain flag, or enabled with a tokenizer for its
// fast-field values.
struct FastFieldTextOptions {
  bool enabled = false;
  std::optional<std::string> tokenizer;  // set: EnabledWithTokenizer

  static FastFieldTextOptions flag(bool on) { return {on, std::nullopt}; }
  static FastFieldTextOptions with_tokenizer(std::string name) { return {true, std::move(name)}; }
  bool is_enabled() const { return enabled; }
  bool operator==(const FastFieldTextOptions&) const = default;
};
// Left EnabledWithTokenizer wins, then right EnabledWithTokenizer, else Flag(left || right).
FastFieldTextOptions operator|(const FastFieldTextOptions& left, const FastFieldTextOptions& right);

struct TextOptions {
  std::optional<TextFieldIndexing> indexing;  // none: not indexed
  bool stored = false;
  FastFieldTextOptions fast;
  bool coerce = false;
  bool operator==(const TextOptions&) const = default;
};
// Indexing from whichever side has it (the left when both do); stored and coerce or-ed;
// fast combined as above.
TextOptions operator|(const TextOptions& left, const TextOptions& right);

// A preset of text options: a constant (built at compile time, so a schema built while
// another file's objects are initialised at start-up sees it whole), turned into the
// TextOptions it stands for wherever TextOptions are expected; presets combine with `|`.
struct TextOptionsPreset {
  bool indexed = false;
  IndexRecordOption record = IndexRecordOption::Basic;
  std::string_view tokenizer;
  bool stored = false;

  operator TextOptions() const;  // field norms on when indexed; not fast, no coercion
};

// Presets: TOKENIZED_TEXT ("default" tokenizer, positions, field norms), RAW_STRING ("raw",
// basic, field norms) and STORED_FLAG (stored only).
inline constexpr TextOptionsPreset TOKENIZED_TEXT{true, IndexRecordOption::Position, "default", false};
inline constexpr TextOptionsPreset RAW_STRING{true, IndexRecordOption::Basic, "raw", false};
inline constexpr TextOptionsPreset STORED_FLAG{false, IndexRecordOption::Basic, {}, true};

struct NumericOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;
  bool coerce = false;
  bool operator==(const NumericOptions&) const = default;
};

struct DateOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;
  DateTimePrecision precision = DateTimePrecision::Seconds;
  bool operator==(const DateOptions&) const = default;
};

struct FacetOptions {
  bool stored = false;
  bool operator==(const FacetOptions&) const = default;
};

struct BytesOptions {
  bool indexed = false;
  bool fieldnorms = false;
  bool fast = false;
  bool stored = false;
  bool operator==(const BytesOptions&) const = default;
};

struct JsonObjectOptions {
  bool stored = false;
  std::optional<TextFieldIndexing> indexing;
  FastFieldTextOptions fast;
  bool expand_dots_enabled = false;
  bool operator==(const JsonObjectOptions&) const = default;
};

struct IpAddrOptions {
  bool fast = false;
  bool stored = false;
  bool indexed = false;
  bool fieldnorms = false;
  bool operator==(const IpAddrOptions&) const = default;
};

class FieldType {
 public:
  enum class Tag : uint8_t { Str, U64, I64, F64, Bool, Date, Facet, Bytes, JsonObject, IpAddr };

  static FieldType text(TextOptions o) { return FieldType(Tag::Str, std::move(o)); }
  static FieldType u64(NumericOptions o) { return FieldType(Tag::U64, o); }
  static FieldType i64(NumericOptions o) { return FieldType(Tag::I64, o); }
  static FieldType f64(NumericOptions o) { return FieldType(Tag::F64, o); }
  static FieldType boolean(NumericOptions o) { return FieldType(Tag::Bool, o); }
  static FieldType date(DateOptions o) { return FieldType(Tag::Date, o); }
  static FieldType facet(FacetOptions o) { return FieldType(Tag::Facet, o); }
  static FieldType bytes(BytesOptions o) { return FieldType(Tag::Bytes, o); }
  static FieldType json_object(JsonObjectOptions o) { return FieldType(Tag::JsonObject, std::move(o)); }
  static FieldType ip_addr(IpAddrOptions o) { return FieldType(Tag::IpAddr, o); }

  Tag tag() const { return tag_; }
  // The value type of the tag ("suifodhbjp" by tag).
  Type value_type() const;
  // The JSON tag word ("text", ..., "ip_addr").
  std::string_view tag_word() const;

  // The options record; nullptr when the field is of another kind. numeric_options serves
  // u64, i64, f64 and bool fields.
  const TextOptions* text_options() const { return std::get_if<TextOptions>(&options_); }
  const NumericOptions* numeric_options() const { return std::get_if<NumericOptions>(&options_); }
  const DateOptions* date_options() const { return std::get_if<DateOptions>(&options_); }
  const FacetOptions* facet_options() const { return std::get_if<FacetOptions>(&options_); }
  const BytesOptions* bytes_options() const { return std::get_if<BytesOptions>(&options_); }
  const JsonObjectOptions* json_object_options() const { return std::get_if<JsonObjectOptions>(&options_); }
  const IpAddrOptions* ip_addr_options() const { return std::get_if<IpAddrOptions>(&options_); }

  // The indexing options of text and JSON-object fields; none for others or when unindexed.
  const TextFieldIndexing* text_indexing() const;

  bool operator==(const FieldType&) const = default;

 private:
  using Options = std::variant<TextOptions, NumericOptions, DateOptions, FacetOptions, BytesOptions,
                               JsonObjectOptions, IpAddrOptions>;
  FieldType(Tag tag, Options options) : tag_(tag), options_(std::move(options)) {}
  Tag tag_;
  Options options_;
};

// The ten JSON tag words in tag order.
extern const std::string_view kFieldTypeWords[10];

}  // namespace sevrik

template <>
struct std::hash<sevrik::Field> {
  size_t operator()(sevrik::Field f) const noexcept { return std::hash<uint32_t>()(f.ordinal); }
};
