/*
 * Turns the JSON arguments of one call into C++ values, or into the error text that goes back to
 * the caller. Each public reader starts with find(), which tells three outcomes apart: an error
 * for a bytes payload, a null pointer for an absent key, and a pointer into the invocation's own
 * JSON. The reader then decides whether absence is an error, checks the type and copies the value
 * out, so results outlive the invocation. All reasons pass through fail(), which gives them one
 * common prefix. The Binder keeps only a reference, so the invocation must outlive it.
 */
#include "app/args.h"

#include "common/debug_format.h"
#include "shell/json_depth.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tovrin_zaza_lib::args {
namespace {

// The shortest text that reads back as `v`, always with a decimal point or an exponent:
// 1.0, 1.5, 0.001, 1e-7, 1.5e300, 12345678901234567.0 is 1.2345678901234568e16.
std::string format_float(double v) {
  // NaN and the infinities must leave here: their text has no exponent, and the parsing below
  // relies on finding one.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  // Without a precision argument, to_chars writes the fewest digits that read back as the same
  // double. That takes at most 24 characters, so the buffer cannot run out.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);  // "-1.2345e+06"
  std::string out;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    out = "-";
    pos = 1;
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  int exp = std::stoi(sci.substr(e + 1));
  const int length = static_cast<int>(digits.size());
  // For 1234.5 the text is "1.2345e+03": digits "12345", exp 3, kk 4 and k -1, so the point goes
  // after the fourth digit.
  const int kk = exp + 1;           // 10^(kk-1) <= |v| < 10^kk
  const int k = kk - length;        // |v| = digits * 10^k
  // Whole numbers are padded with zeros up to 16 digits: 1e15 has kk 16 and is written out, while
  // 1e16 has kk 17 and becomes "1e16". Zero has digits "0" and kk 1, giving "0.0".
  if (k >= 0 && kk <= 16) {
    out += digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, kk) + "." + digits.substr(kk);
  } else if (kk > -5 && kk <= 0) {
    // For 0.001, kk is -2, so two zeros go between the point and the digit. The smallest kk here
    // is -4 (0.00001); 0.000001 already takes the exponent form.
    out += "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  } else if (length == 1) {
    out += digits + "e" + std::to_string(kk - 1);
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return out;
}

}  // namespace

std::string describe_json(const shell::Json& value) {
  switch (value.type()) {
    case shell::Json::value_t::null: return "null";
    case shell::Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // Unsigned values have their own case because those above the signed 64-bit maximum would not
    // survive a read as int64_t.
    case shell::Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case shell::Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case shell::Json::value_t::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
    case shell::Json::value_t::string: return "string " + sevrik::debug_quote(value.get_ref<const std::string&>());
    case shell::Json::value_t::array: return "sequence";
    case shell::Json::value_t::object: return "map";
    case shell::Json::value_t::binary: return "byte array";
    case shell::Json::value_t::discarded: return "null";
  }
  return "null";
}

std::string Binder::fail(std::string_view key, std::string_view reason) const {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += inv_.command;
  out += "`: ";
  out += reason;
  return out;
}

std::string Binder::missing(std::string_view key) const {
  return fail(key, "command " + inv_.command + " missing required key " + std::string(key));
}

std::string Binder::mismatch(std::string_view key, const shell::Json& found, std::string_view expected) const {
  return fail(key, "invalid type: " + describe_json(found) + ", expected " + std::string(expected));
}

// The sense is inverted: a value means failure and nullopt means the text may be used.
std::optional<std::string> Binder::nul_in(std::string_view key, const std::string& text) const {
  if (text.find('\0') == std::string::npos) return std::nullopt;
  return fail(key, "the text holds a NUL character");
}

std::expected<const shell::Json*, std::string> Binder::find(std::string_view key) const {
  if (inv_.bytes_payload) {
    return std::unexpected(fail(key, "command " + inv_.command + " expected a value for key " + std::string(key) +
                                         " but the IPC call used a bytes payload"));
  }
  if (!inv_.args.is_object()) return nullptr;
  auto it = inv_.args.find(key);
  if (it == inv_.args.end()) return nullptr;
  // Handing out a pointer instead of a copy lets any() measure the nesting before anything is
  // copied.
  return &*it;
}

std::expected<std::string, std::string> Binder::text(std::string_view key) const {
  auto member = find(key);
  if (!member) return std::unexpected(member.error());
  // The previous test is on the expected, this one on the pointer inside it. A member that is
  // present but null passes both and fails below as a type mismatch.
  if (!*member) return std::unexpected(missing(key));
  if (!(*member)->is_string()) return std::unexpected(mismatch(key, **member, "a string"));
  std::string text = (*member)->get<std::string>();
  if (auto nul = nul_in(key, text)) return std::unexpected(std::move(*nul));
  return text;
}

std::expected<std::optional<std::string>, std::string> Binder::optional_text(std::string_view key) const {
  auto member = find(key);
  if (!member) return std::unexpected(member.error());
  // Only absence and null give nullopt; an empty string comes back as a value.
  if (!*member || (*member)->is_null()) return std::optional<std::string>();
  if (!(*member)->is_string()) return std::unexpected(mismatch(key, **member, "a string"));
  std::string text = (*member)->get<std::string>();
  if (auto nul = nul_in(key, text)) return std::unexpected(std::move(*nul));
  return std::optional<std::string>(std::move(text));
}

std::expected<std::vector<std::string>, std::string> Binder::text_list(std::string_view key) const {
  auto member = find(key);
  if (!member) return std::unexpected(member.error());
  if (!*member) return std::unexpected(missing(key));
  const shell::Json& list = **member;
  if (!list.is_array()) return std::unexpected(mismatch(key, list, "a sequence"));
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& element : list) {
    // The text names the key and the offending element's value, not its position: ["a", 5] reports
    // integer `5`. An empty array is valid and gives an empty vector.
    if (!element.is_string()) return std::unexpected(mismatch(key, element, "a string"));
    out.push_back(element.get<std::string>());
    if (auto nul = nul_in(key, out.back())) return std::unexpected(std::move(*nul));
  }
  return out;
}

std::expected<shell::Json, std::string> Binder::any(std::string_view key) const {
  auto member = find(key);
  if (!member) return std::unexpected(member.error());
  if (!*member) return std::unexpected(missing(key));
  // Copying the value recurses once per level: refuse what would overflow the stack.
  if (shell::nested_deeper_than(**member, shell::kMaxArgumentNesting)) {
    return std::unexpected(fail(key, "nested deeper than " + std::to_string(shell::kMaxArgumentNesting) + " levels"));
  }
  return **member;
}

}  // namespace tovrin_zaza_lib::args
