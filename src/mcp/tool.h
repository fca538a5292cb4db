// What the commands make of MCP results: the `Tool` records of a `tools/list` result and
// the one JSON value a `tools/call` result is reduced to.
//
// A Tool serialises as a JSON object with the keys `name`, `description` (only when the
// tool has one) and `inputSchema` (absent when the server gives none), in this order. The
// schema object keeps every key of the server's, those we do not use such as `$schema` or
// `additionalProperties` included: `type`, `properties` and `required` come first, the
// others follow in name order. Example:
//   {"name":"echo","description":"Echoes back the input","inputSchema":{"type":"object",
//    "properties":{"message":{"type":"string"}},"required":["message"]}}
//
// Thread safety: plain functions over values.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tovrin_zaza_lib::mcp {

struct Tool {
  std::string name;
  std::optional<std::string> description;
  std::optional<nlohmann::json> input_schema;  // an object when present
};

// The Tool of one entry of a `tools` list. Failure: a text when the entry is not an
// object or has no text `name`.
std::expected<Tool, std::string> tool_from_json(const nlohmann::json& entry);

nlohmann::ordered_json tool_to_json(const Tool& tool);

// The `tools` of a `tools/list` result as a JSON array of serialised Tools; `nextCursor`
// and `_meta` are not looked at. Failure: a text when there is no `tools` list or an
// entry is not a tool.
std::expected<nlohmann::ordered_json, std::string> tools_from_list_result(const nlohmann::json& result);

inline constexpr const char* kImageNotSupported = "Image content not supported";
inline constexpr const char* kEmbeddedNotSupported = "Embedded results not supported";

// The first item of a `tools/call` result's `content`: a text item gives its text as a
// JSON string, an image the string kImageNotSupported, an embedded resource the string
// kEmbeddedNotSupported, no content null. Later items and `isError` are not looked at.
// Content types newer than the protocol revision give "Unsupported content type '{type}'".
// Failure: a text when there is no `content` list or its first item is malformed.
std::expected<nlohmann::json, std::string> reduce_call_result(const nlohmann::json& result);

}  // namespace tovrin_zaza_lib::mcp
