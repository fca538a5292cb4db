/*
 * Builds the engine's general error from the errors of its layers and renders it for display or
 * debugging. SevrikError keeps one payload in a variant, where the position of the alternative
 * identifies the kind: constructors and factories store by fixed index, and the accessors and
 * renderers read the same index after switching on kind(). Display text mostly puts a prefix
 * before the quoted payload, while debug text wraps the payload in the kind's name. Kinds and
 * variant indexes must stay in step, as std::get throws when the index is not the active one.
 */
#include "common/error.h"

#include "common/byte_count.h"
#include "common/debug_format.h"

namespace sevrik {

// --- DataCorruption ---

DataCorruption DataCorruption::comment_only(std::string_view comment) {
  // The file path stays unset, so to_string() leaves out its "in file" part.
  DataCorruption dc;
  dc.comment_ = std::string(comment);
  return dc;
}

std::string DataCorruption::to_string() const {
  std::string out = "Data corruption";
  // debug_path adds double quotes inside the backquotes, so a file f is shown as `"f"`.
  if (filepath_) out += " (in file `" + debug_path(*filepath_) + "`)";
  out += ": ";
  out += comment_;
  // The full stop is added here, so a comment passed without one reads properly: "bad footer"
  // gives "Data corruption: bad footer."
  out += ".";
  return out;
}

// --- AggregationError ---

AggregationError AggregationError::internal_error(std::string text) {
  AggregationError e;
  e.kind_ = Kind::InternalError;
  e.text_ = std::move(text);
  return e;
}

AggregationError AggregationError::invalid_request(std::string text) {
  AggregationError e;
  e.kind_ = Kind::InvalidRequest;
  e.text_ = std::move(text);
  return e;
}

// The argument must already be in debug form, because both renderers insert it as it is; quoting
// it there would escape it twice.
AggregationError AggregationError::date_histogram_parse_error(std::string debug_form) {
  AggregationError e;
  e.kind_ = Kind::DateHistogramParseError;
  e.text_ = std::move(debug_form);
  return e;
}

// Memory and bucket limits share limit_ and current_; the kind decides whether to_string() shows
// them as byte counts or as plain numbers.
AggregationError AggregationError::memory_exceeded(uint64_t limit, uint64_t current) {
  AggregationError e;
  e.kind_ = Kind::MemoryExceeded;
  e.limit_ = limit;
  e.current_ = current;
  return e;
}

AggregationError AggregationError::bucket_limit_exceeded(uint32_t limit, uint32_t current) {
  AggregationError e;
  e.kind_ = Kind::BucketLimitExceeded;
  e.limit_ = limit;
  e.current_ = current;
  return e;
}

std::string AggregationError::to_string() const {
  switch (kind_) {
    case Kind::InternalError: return "InternalError: " + debug_quote(text_);
    case Kind::InvalidRequest: return "InvalidRequest: " + debug_quote(text_);
    case Kind::DateHistogramParseError: return "Date histogram parse error: " + text_;
    case Kind::MemoryExceeded:
      return "Aborting aggregation because memory limit was exceeded. Limit: " + ByteCount{limit_}.to_string() +
             ", Current: " + ByteCount{current_}.to_string();
    case Kind::BucketLimitExceeded:
      return "Aborting aggregation because bucket limit was exceeded. Limit: " + std::to_string(limit_) +
             ", Current: " + std::to_string(current_);
  }
  return {};
}

std::string AggregationError::debug() const {
  switch (kind_) {
    case Kind::InternalError: return "InternalError(" + debug_quote(text_) + ")";
    case Kind::InvalidRequest: return "InvalidRequest(" + debug_quote(text_) + ")";
    case Kind::DateHistogramParseError: return "DateHistogramParseError(" + text_ + ")";
    case Kind::MemoryExceeded:
      // Debug output gives the raw numbers, where the display text formats them through ByteCount.
      return "MemoryExceeded { limit: " + std::to_string(limit_) + ", current: " + std::to_string(current_) + " }";
    case Kind::BucketLimitExceeded:
      return "BucketLimitExceeded { limit: " + std::to_string(limit_) + ", current: " + std::to_string(current_) +
             " }";
  }
  return {};
}

// --- SevrikError ---

SevrikError::SevrikError(AggregationError e) : v_(std::in_place_index<0>, std::move(e)) {}
SevrikError::SevrikError(OpenDirectoryError e) : v_(std::in_place_index<1>, std::move(e)) {}
// The argument is copied into the variant, not moved, because the body still reads it afterwards.
SevrikError::SevrikError(OpenReadError e) : v_(std::in_place_index<2>, e) {
  // An incompatibility found while opening a file replaces the read error with alternative 15, the
  // one the Incompatibility constructor uses. Callers thus see the same error whichever way it
  // arrived, and the read-error wrapper is lost.
  if (e.kind() == OpenReadError::Kind::IncompatibleIndex) v_.emplace<15>(*e.incompatibility());
}
SevrikError::SevrikError(OpenWriteError e) : v_(std::in_place_index<3>, std::move(e)) {}
SevrikError::SevrikError(IoError e) : v_(std::in_place_index<6>, std::move(e)) {}
SevrikError::SevrikError(DataCorruption e) : v_(std::in_place_index<7>, std::move(e)) {}
SevrikError::SevrikError(Incompatibility e) : v_(std::in_place_index<15>, std::move(e)) {}
SevrikError::SevrikError(DeserializeError e) : v_(std::in_place_index<17>, std::move(e)) {}

SevrikError SevrikError::index_already_exists() { return make<4>(); }
// Keeps the lock error and the optional explanation together in one payload; lock_error() exposes
// the first and text() the second.
SevrikError SevrikError::lock_failure(LockError error, std::optional<std::string> explanation) {
  return make<5>(LockFailurePayload{std::move(error), std::move(explanation)});
}
SevrikError SevrikError::poisoned() { return make<8>(); }
SevrikError SevrikError::field_not_found(std::string field_name) { return make<9>(std::move(field_name)); }
SevrikError SevrikError::invalid_argument(std::string text) { return make<10>(std::move(text)); }
SevrikError SevrikError::error_in_thread(std::string text) { return make<11>(std::move(text)); }
SevrikError SevrikError::index_builder_missing_argument(std::string argument) { return make<12>(std::move(argument)); }
SevrikError SevrikError::schema_error(std::string text) { return make<13>(std::move(text)); }
SevrikError SevrikError::system_error(std::string text) { return make<14>(std::move(text)); }
SevrikError SevrikError::internal_error(std::string text) { return make<16>(std::move(text)); }
// Goes through the DataCorruption constructor, so the result has the same alternative as one built
// from a DataCorruption value, but with no file path.
SevrikError SevrikError::data_corruption(std::string_view comment) { return SevrikError(DataCorruption::comment_only(comment)); }

// The pointer refers into this error's own payload, so it is valid only while the error lives and
// is not assigned to. It is null for kinds other than LockFailure.
const LockError* SevrikError::lock_error() const {
  const auto* p = get_if<5>();
  return p ? &p->error : nullptr;
}

// Returns a view into the stored payload, which must not outlive this error. Kinds without a plain
// text payload give an empty view, so an empty result doesn't tell the kinds apart.
std::string_view SevrikError::text() const {
  switch (kind()) {
    case Kind::FieldNotFound: return std::get<9>(v_);
    case Kind::InvalidArgument: return std::get<10>(v_);
    case Kind::ErrorInThread: return std::get<11>(v_);
    case Kind::IndexBuilderMissingArgument: return std::get<12>(v_);
    case Kind::SchemaError: return std::get<13>(v_);
    case Kind::SystemError: return std::get<14>(v_);
    case Kind::InternalError: return std::get<16>(v_);
    case Kind::LockFailure: {
      const auto& p = std::get<5>(v_);
      // A missing explanation and an empty one look the same here; the renderers keep them apart
      // as None and Some("").
      return p.explanation ? std::string_view(*p.explanation) : std::string_view();
    }
    default: return {};
  }
}

std::string SevrikError::to_string() const {
  // Puts the text between single quotes without escaping it. Passing the temporary string of a
  // debug() call as a view is fine, since it lives until the call has returned its own string.
  auto quoted = [](std::string_view prefix, std::string_view text) {
    std::string out(prefix);
    out += '\'';
    out += text;
    out += '\'';
    return out;
  };
  switch (kind()) {
    // Aggregation errors pass through without a prefix, as their own texts already name the
    // problem.
    case Kind::AggregationError: return std::get<0>(v_).to_string();
    // The three open errors embed their debug form, so a missing file f reads: Failed to open file
    // for read: 'FileDoesNotExist("f")'.
    case Kind::OpenDirectoryError: return quoted("Failed to open the directory: ", std::get<1>(v_).debug());
    case Kind::OpenReadError: return quoted("Failed to open file for read: ", std::get<2>(v_).debug());
    case Kind::OpenWriteError: return quoted("Failed to open file for write: ", std::get<3>(v_).debug());
    case Kind::IndexAlreadyExists: return "Index already exists";
    case Kind::LockFailure: {
      const auto& p = std::get<5>(v_);
      // The explanation keeps its optional form, so a busy lock without one ends in "LockBusy.
      // None".
      return "Failed to acquire Lockfile: " + p.error.debug() + ". " + debug_optional_text(p.explanation);
    }
    case Kind::IoError: return quoted("An IO error occurred: ", std::get<6>(v_).to_string());
    // The inner text brings its own prefix and full stop: the comment x gives "Data corrupted:
    // 'Data corruption: x.'".
    case Kind::DataCorruption: return quoted("Data corrupted: ", std::get<7>(v_).to_string());
    case Kind::Poisoned: return "A thread holding the locked panicked and poisoned the lock";
    case Kind::FieldNotFound: return quoted("The field does not exist: ", text());
    case Kind::InvalidArgument: return quoted("An invalid argument was passed: ", text());
    case Kind::ErrorInThread: return quoted("An error occurred in a thread: ", text());
    case Kind::IndexBuilderMissingArgument:
      return quoted("Missing required index builder argument when open/create index: ", text());
    case Kind::SchemaError: return quoted("Schema error: ", text());
    case Kind::SystemError: return quoted("System error.", text());
    case Kind::IncompatibleIndex: return std::get<15>(v_).to_string();
    case Kind::InternalError: return quoted("Internal error: ", text());
    case Kind::DeserializeError: return "Deserialize error: " + std::get<17>(v_).to_string();
  }
  return {};
}

std::string SevrikError::debug() const {
  // Adds only the name and parentheses, so callers must pass text that is already quoted where
  // needed: the argument x becomes InvalidArgument("x").
  auto wrap = [](std::string_view name, const std::string& inner) { return std::string(name) + "(" + inner + ")"; };
  switch (kind()) {
    case Kind::AggregationError: return wrap("AggregationError", std::get<0>(v_).debug());
    case Kind::OpenDirectoryError: return wrap("OpenDirectoryError", std::get<1>(v_).debug());
    case Kind::OpenReadError: return wrap("OpenReadError", std::get<2>(v_).debug());
    case Kind::OpenWriteError: return wrap("OpenWriteError", std::get<3>(v_).debug());
    case Kind::IndexAlreadyExists: return "IndexAlreadyExists";
    case Kind::LockFailure: {
      const auto& p = std::get<5>(v_);
      // Both parts of the payload go inside one pair of parentheses, for example
      // LockFailure(LockBusy, None).
      return wrap("LockFailure", p.error.debug() + ", " + debug_optional_text(p.explanation));
    }
    case Kind::IoError: return wrap("IoError", std::get<6>(v_).debug());
    // The display text serves as the inner form here, and likewise for IncompatibleIndex below, so
    // rewording those texts changes the debug output as well.
    case Kind::DataCorruption: return wrap("DataCorruption", std::get<7>(v_).to_string());
    case Kind::Poisoned: return "Poisoned";
    case Kind::FieldNotFound: return wrap("FieldNotFound", debug_quote(text()));
    case Kind::InvalidArgument: return wrap("InvalidArgument", debug_quote(text()));
    case Kind::ErrorInThread: return wrap("ErrorInThread", debug_quote(text()));
    case Kind::IndexBuilderMissingArgument: return wrap("IndexBuilderMissingArgument", debug_quote(text()));
    case Kind::SchemaError: return wrap("SchemaError", debug_quote(text()));
    case Kind::SystemError: return wrap("SystemError", debug_quote(text()));
    case Kind::IncompatibleIndex: return wrap("IncompatibleIndex", std::get<15>(v_).to_string());
    case Kind::InternalError: return wrap("InternalError", debug_quote(text()));
    case Kind::DeserializeError: return wrap("DeserializeError", std::get<17>(v_).debug());
  }
  // Reached only if kind() yields a value without a case above; a new kind needs a case here and
  // in to_string(), or it renders as empty text.
  return {};
}

}  // namespace sevrik
