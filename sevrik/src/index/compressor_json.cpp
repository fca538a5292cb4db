/*
 * Converts a compressor to and from its JSON name, matching names exactly, case included; a
 * non-string value returns json_string's error.
 */
#include "index/compressor_json.h"

namespace sevrik {

std::string_view compressor_name(Compressor compressor) { return compressor == Compressor::None ? "none" : "lz4"; }

JsonResult<Compressor> compressor_from_json(const JsonValue& value) {
  auto text = json_string(value);
  if (!text) return std::unexpected(text.error());
  if (*text == "none") return Compressor::None;
  if (*text == "lz4") return Compressor::Lz4;
  // Tested before the general rejection, so this name gets its own message instead of the
  // unknown-variant error.
  if (*text == "zstd") return std::unexpected(json_custom("unsupported variant `zstd`, please enable Sevrik's `zstd-compression` feature"));
  static constexpr std::string_view kWords[] = {"none", "lz4"};
  return std::unexpected(json_unknown_variant(*text, kWords));
}

}  // namespace sevrik
