/*
 * Builds the one generic corruption error shared by the columnar code.
 */
#include "columnar/invalid_data.h"

namespace sevrik::columnar {

IoError invalid_data_error() { return IoError(IoErrorKind::InvalidData, "Invalid data"); }

}  // namespace sevrik::columnar
