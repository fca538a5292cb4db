// The JSON form of the document store's Compressor (store/compressor.h), as recorded in `meta.json`.
//
//   None  id 0  "none"
//   Lz4   id 1  "lz4"
//
// Reading accepts exactly the texts "none" and "lz4"; "zstd" is refused with
// "unsupported variant `zstd`, please enable Sevrik's `zstd-compression` feature", any
// other text as an unknown variant naming `none` and `lz4`.
//
// The enumeration and the block encoding belong to the document store
// (store/compressor.h); this header adds the setting's JSON form for the index metadata.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/json_reader.h"
#include "store/compressor.h"

namespace sevrik {

std::string_view compressor_name(Compressor compressor);
JsonResult<Compressor> compressor_from_json(const JsonValue& value);

}  // namespace sevrik
