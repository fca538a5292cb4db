// Trimming of Unicode white space (the White_Space property) at the ends of UTF-8 text.
//
// Thread safety: pure functions.
#pragma once

#include <string_view>

namespace tovrin_zaza_lib::search_idx {

// `text` without its leading and trailing white space. Ill-formed bytes are not white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace tovrin_zaza_lib::search_idx
