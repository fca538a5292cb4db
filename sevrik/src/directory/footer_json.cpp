#include "directory/footer_json.h"

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

#include "directory/footer.h"

namespace sevrik {

namespace {

using nlohmann::json;

struct Failure {
  IoErrorKind kind;
  std::string message;
};

std::expected<uint32_t, Failure> read_u32(const json& v) {
  if (!v.is_number_unsigned() || v.get<uint64_t>() > 0xFFFFFFFFull) {
    return std::unexpected(Failure{IoErrorKind::InvalidData, "invalid type: " + std::string(v.type_name()) +
                                                                 ", expected u32"});
  }
  return static_cast<uint32_t>(v.get<uint64_t>());
}

std::expected<Version, Failure> read_version(const json& v) {
  static const char* const kKeys[] = {"major", "minor", "patch", "index_format_version"};
  uint32_t values[4];
  if (v.is_array()) {
    if (v.size() != 4) {
      return std::unexpected(Failure{IoErrorKind::InvalidData, "invalid length " + std::to_string(v.size()) +
                                                                   ", expected struct Version with 4 elements"});
    }
    for (size_t i = 0; i < 4; ++i) {
      auto n = read_u32(v[i]);
      if (!n) return std::unexpected(n.error());
      values[i] = *n;
    }
  } else if (v.is_object()) {
    for (size_t i = 0; i < 4; ++i) {
      auto it = v.find(kKeys[i]);
      if (it == v.end()) {
        return std::unexpected(Failure{IoErrorKind::InvalidData, std::string("missing field `") + kKeys[i] + "`"});
      }
      auto n = read_u32(*it);
      if (!n) return std::unexpected(n.error());
      values[i] = *n;
    }
  } else {
    return std::unexpected(
        Failure{IoErrorKind::InvalidData, "invalid type: " + std::string(v.type_name()) + ", expected struct Version"});
  }
  return Version{values[0], values[1], values[2], values[3]};
}

}  // namespace

IoResult<Footer> parse_footer_json(std::string_view text) {
  // The DOM drops repeated keys silently, so they are caught while parsing.
  std::vector<std::set<std::string>> seen;
  std::optional<std::string> duplicate;
  auto callback = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: seen.emplace_back(); break;
      case json::parse_event_t::object_end: seen.pop_back(); break;
      case json::parse_event_t::key:
        if (!seen.back().insert(parsed.get<std::string>()).second && !duplicate) duplicate = parsed.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  json doc;
  try {
    doc = json::parse(text.begin(), text.end(), callback);
  } catch (const json::parse_error& e) {
    const bool eof = std::string_view(e.what()).find("unexpected end of input") != std::string_view::npos;
    return std::unexpected(IoError(eof ? IoErrorKind::UnexpectedEof : IoErrorKind::InvalidData,
                                   eof && text.find_first_not_of(" \t\r\n") == std::string_view::npos
                                       ? "EOF while parsing a value"
                                       : e.what()));
  }
  if (duplicate) return std::unexpected(IoError(IoErrorKind::InvalidData, "duplicate field `" + *duplicate + "`"));

  auto fail = [](Failure f) -> IoResult<Footer> { return std::unexpected(IoError(f.kind, std::move(f.message))); };
  if (doc.is_array()) {
    if (doc.size() != 2) {
      return fail({IoErrorKind::InvalidData,
                   "invalid length " + std::to_string(doc.size()) + ", expected struct Footer with 2 elements"});
    }
    auto version = read_version(doc[0]);
    if (!version) return fail(version.error());
    auto crc = read_u32(doc[1]);
    if (!crc) return fail(crc.error());
    return Footer{*version, *crc};
  }
  if (!doc.is_object()) {
    return fail({IoErrorKind::InvalidData, "invalid type: " + std::string(doc.type_name()) + ", expected struct Footer"});
  }
  auto version_it = doc.find("version");
  if (version_it == doc.end()) return fail({IoErrorKind::InvalidData, "missing field `version`"});
  auto version = read_version(*version_it);
  if (!version) return fail(version.error());
  auto crc_it = doc.find("crc");
  if (crc_it == doc.end()) return fail({IoErrorKind::InvalidData, "missing field `crc`"});
  auto crc = read_u32(*crc_it);
  if (!crc) return fail(crc.error());
  return Footer{*version, *crc};
}

}  // namespace sevrik
