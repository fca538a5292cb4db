// Reading the footer's JSON record (see footer.h for the form).
//
// Thread safety: pure function.
#pragma once

#include <string_view>

#include "common/io_error.h"

namespace sevrik {

struct Footer;

// The footer record of `json`: keys in any order, unknown keys skipped, a repeated or
// missing key refused, or the array form [version, crc] with version as an object or an
// array of 4 numbers. Errors: UnexpectedEof when the text ends early, InvalidData otherwise.
IoResult<Footer> parse_footer_json(std::string_view json);

}  // namespace sevrik
