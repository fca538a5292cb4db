// Binding of a command's named arguments from the call's JSON object, with the error texts
// the page receives when a member is missing or of the wrong JSON type.
//
// Every failure text has the form
//     invalid args `{key}` for command `{command}`: {reason}
// where {reason} is one of
//     command {command} missing required key {key}
//     invalid type: {found}, expected {expected}          e.g. "invalid type: integer `5`, expected a string"
//     command {command} expected a value for key {key} but the IPC call used a bytes payload
//     the text holds a NUL character                       (texts become paths, programs and
//                                                           their arguments, which end at a NUL)
//     nested deeper than 512 levels                        (see shell/json_depth.h)
// A key is looked up only in the arguments object: arguments that are not an object hold no
// key at all. Members the command does not read are ignored.
//
// Thread safety: a Binder reads one invocation and is used by one thread; describe_json is pure.
#pragma once

#include "shell/command.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin_zaza_lib::args {

// How a type-mismatch text describes the value found: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe_json(const shell::Json& value);

class Binder {
 public:
  explicit Binder(const shell::Invocation& inv) : inv_(inv) {}

  // A JSON string without NUL. Fails when absent or of another type (expected "a string").
  std::expected<std::string, std::string> text(std::string_view key) const;

  // A JSON string, or nullopt when the member is absent or null.
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;

  // A JSON array of strings. Fails when absent, not an array (expected "a sequence"), or when
  // one element is not a string (expected "a string").
  std::expected<std::vector<std::string>, std::string> text_list(std::string_view key) const;

  // Any JSON value, null included. Fails when absent or nested too deeply.
  std::expected<shell::Json, std::string> any(std::string_view key) const;

 private:
  // The member `key`, nullptr when absent; fails for a bytes payload.
  std::expected<const shell::Json*, std::string> find(std::string_view key) const;
  std::string fail(std::string_view key, std::string_view reason) const;
  std::string missing(std::string_view key) const;
  std::string mismatch(std::string_view key, const shell::Json& found, std::string_view expected) const;
  // The failure for a text holding a NUL, if `text` holds one.
  std::optional<std::string> nul_in(std::string_view key, const std::string& text) const;

  const shell::Invocation& inv_;
};

}  // namespace tovrin_zaza_lib::args
