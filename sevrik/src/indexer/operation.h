// AddOperation: one document on its way into a segment, with the opstamp the index writer
// stamped it with.
//
// Thread safety: a plain value.
#pragma once

#include <cstdint>

#include "schema/document.h"

namespace sevrik {

struct AddOperation {
  uint64_t opstamp = 0;
  SevrikDocument document;
};

}  // namespace sevrik
