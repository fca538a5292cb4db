// The columnar store's generic corruption error: InvalidData "Invalid data", given where
// the format has no more specific text (an unknown column index kind, a columnar trailer
// that does not match).
//
// Thread safety: a pure function.
#pragma once

#include "common/io_error.h"

namespace sevrik::columnar {

IoError invalid_data_error();

}  // namespace sevrik::columnar
