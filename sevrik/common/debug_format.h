// Helpers for the structural ("debug") rendering of engine values.
//
// Error texts of the engine embed values in a structural form: texts and paths in double
// quotes with backslash escapes, absent optional values as `None`, present ones as
// `Some(...)`. Every error type renders through these helpers so the forms agree.
//
// Thread safety: pure functions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sevrik {

// Returns `text` in double quotes with `"`, `\`, line feed, carriage return, tab and NUL
// escaped as `\"`, `\\`, `\n`, `\r`, `\t`, `\0`, and other control characters as `\u{hex}`.
std::string debug_quote(std::string_view text);

// Returns the quoted form of a path (its native text, quoted as by `debug_quote`).
std::string debug_path(const std::filesystem::path& path);

// Returns `None`, or `Some("text")` with the text quoted.
std::string debug_optional_text(const std::optional<std::string>& text);

// Returns the shortest text that reads back as `value` (as `std::to_chars` writes it), with
// ".0" added to a whole number: 1.0, 0.75, 1e+20, -inf, nan. The float overload is shortest
// for a float (0.1f is "0.1").
std::string debug_float(double value);
std::string debug_float(float value);

}  // namespace sevrik
