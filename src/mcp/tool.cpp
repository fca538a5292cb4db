/*
 * Checks the JSON a server returns for its tool list and tool calls, and reduces it to the values
 * the commands use. For a list, each entry is parsed into a Tool and written straight back out,
 * which drops unknown top-level keys and fixes the key order. For a call, only the first content
 * item decides the result. A malformed shape comes back as an error text, not an exception.
 */
#include "mcp/tool.h"

namespace tovrin_zaza_lib::mcp {

using json = nlohmann::json;

std::expected<Tool, std::string> tool_from_json(const json& entry) {
  if (!entry.is_object()) return std::unexpected("a tool is not an object");
  auto name = entry.find("name");
  if (name == entry.end() || !name->is_string()) return std::unexpected("a tool has no name");
  Tool tool{name->get<std::string>(), std::nullopt, std::nullopt};
  // A description or inputSchema of the wrong type, null included, counts as absent and does not
  // fail the entry.
  if (auto d = entry.find("description"); d != entry.end() && d->is_string()) tool.description = d->get<std::string>();
  if (auto s = entry.find("inputSchema"); s != entry.end() && s->is_object()) tool.input_schema = *s;
  return tool;
}

nlohmann::ordered_json tool_to_json(const Tool& tool) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = tool.name;
  if (tool.description) out["description"] = *tool.description;
  if (tool.input_schema) {
    nlohmann::ordered_json schema = nlohmann::ordered_json::object();
    for (const char* key : {"type", "properties", "required"}) {
      if (auto it = tool.input_schema->find(key); it != tool.input_schema->end()) schema[key] = *it;
    }
    // items() of a plain json object runs in key order, which sorts the rest: a schema with
    // $schema, required and type comes out as type, required, $schema.
    for (const auto& [key, value] : tool.input_schema->items()) {
      if (key != "type" && key != "properties" && key != "required") schema[key] = value;
    }
    out["inputSchema"] = std::move(schema);
  }
  return out;
}

std::expected<nlohmann::ordered_json, std::string> tools_from_list_result(const json& result) {
  if (!result.is_object()) return std::unexpected("the tools/list result is not an object");
  auto tools = result.find("tools");
  if (tools == result.end() || !tools->is_array()) return std::unexpected("the tools/list result has no tools list");
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& entry : *tools) {
    auto tool = tool_from_json(entry);
    // One bad entry fails the whole list; the entries already converted are discarded.
    if (!tool) return std::unexpected("the tools/list result is malformed: " + tool.error());
    out.push_back(tool_to_json(*tool));
  }
  return out;
}

std::expected<json, std::string> reduce_call_result(const json& result) {
  if (!result.is_object()) return std::unexpected("the tools/call result is not an object");
  auto content = result.find("content");
  if (content == result.end() || !content->is_array()) {
    return std::unexpected("the tools/call result has no content list");
  }
  // nullptr becomes a JSON null inside a successful result, not an error.
  if (content->empty()) return nullptr;
  const json& first = content->front();
  auto type = first.is_object() ? first.find("type") : first.end();
  if (!first.is_object() || type == first.end() || !type->is_string()) {
    return std::unexpected("the tools/call result has a content item without a type");
  }
  // Refers to the string inside result, so the type is compared without a copy.
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "text") {
    auto text = first.find("text");
    if (text == first.end() || !text->is_string()) return std::unexpected("a text content item has no text");
    return *text;
  }
  if (kind == "image") return kImageNotSupported;
  if (kind == "resource") return kEmbeddedNotSupported;
  return "Unsupported content type '" + kind + "'";
}

}  // namespace tovrin_zaza_lib::mcp
