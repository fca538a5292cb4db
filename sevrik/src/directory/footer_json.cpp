/*
 * Turns footer JSON into a Footer in two stages: parse_json checks the syntax, then read_footer
 * and read_version pick the fields out of the parsed value. Both stages report a JsonError, which
 * parse_footer_json converts to an IoError, keeping the message and choosing the kind.
 */
#include "directory/footer_json.h"

#include "common/json_reader.h"
#include "directory/footer.h"

namespace sevrik {

namespace {

// The positions matter: read_footer asks for version as field 0 and crc as field 1.
constexpr std::string_view kFooterFields[] = {"version", "crc"};
constexpr std::string_view kVersionFields[] = {"major", "minor", "patch", "index_format_version"};

JsonResult<Version> read_version(const JsonValue& value) {
  auto rec = RecordReader::open(value, "struct Version", kVersionFields);
  if (!rec) return std::unexpected(rec.error());
  // Filled in the order of kVersionFields, which must match the member order of Version because
  // the return below initialises it by position.
  uint32_t parts[4];
  for (size_t i = 0; i < 4; ++i) {
    auto field = rec->required(i);
    if (!field) return std::unexpected(field.error());
    auto n = json_u32(**field);
    if (!n) return std::unexpected(n.error());
    parts[i] = *n;
  }
  return Version{parts[0], parts[1], parts[2], parts[3]};
}

JsonResult<Footer> read_footer(const JsonValue& value) {
  auto rec = RecordReader::open(value, "struct Footer", kFooterFields);
  if (!rec) return std::unexpected(rec.error());
  auto version_value = rec->required(0);
  if (!version_value) return std::unexpected(version_value.error());
  auto version = read_version(**version_value);
  if (!version) return std::unexpected(version.error());
  auto crc_value = rec->required(1);
  if (!crc_value) return std::unexpected(crc_value.error());
  auto crc = json_u32(**crc_value);
  if (!crc) return std::unexpected(crc.error());
  return Footer{*version, *crc};
}

}  // namespace

IoResult<Footer> parse_footer_json(std::string_view text) {
  auto doc = parse_json(text);
  if (!doc) {
    // A text that ends early is an unexpected end of file; every other fault is bad data.
    const std::string& m = doc.error().message;
    // The kind is derived from the message text, so rewording the JSON reader's end-of-input
    // messages would turn these errors into InvalidData.
    const bool eof = m.starts_with("EOF") || m.find("unexpected end of input") != std::string::npos;
    return std::unexpected(IoError(eof ? IoErrorKind::UnexpectedEof : IoErrorKind::InvalidData, m));
  }
  auto footer = read_footer(*doc);
  // The text was complete by now, so a wrong type or missing field is bad data, whatever its
  // message says.
  if (!footer) return std::unexpected(IoError(IoErrorKind::InvalidData, footer.error().message));
  return *footer;
}

}  // namespace sevrik
