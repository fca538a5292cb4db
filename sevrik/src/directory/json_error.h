// The structural ("debug") form of a JSON reading error, as embedded in the engine's
// data-corruption texts: Error("<message>").
//
// Thread safety: pure function.
#pragma once

#include <string>

#include "common/debug_format.h"
#include "common/json_reader.h"

namespace sevrik {

inline std::string json_error_debug(const JsonError& error) { return "Error(" + debug_quote(error.message) + ")"; }

}  // namespace sevrik
