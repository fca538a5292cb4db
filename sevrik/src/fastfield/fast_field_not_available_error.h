// FastFieldNotAvailableError: the error text for a field that has no fast column, for
// callers that need a field's column and find none (index sorting in the merger, say).
//
//   FastFieldNotAvailableError{"price"}.to_string()  ->  Fast field not available: '"price"'
//
// Thread safety: a plain value.
#pragma once

#include <string>

#include "common/debug_format.h"

namespace sevrik {

struct FastFieldNotAvailableError {
  std::string field_name;

  std::string to_string() const { return "Fast field not available: '" + debug_quote(field_name) + "'"; }
};

}  // namespace sevrik
