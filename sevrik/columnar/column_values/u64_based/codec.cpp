/*
 * Maps codec types to their estimators and holds the size arithmetic and errors that the codec
 * loaders share.
 */
#include "columnar/column_values/u64_based/codec.h"

#include "columnar/column_values/u64_based/bitpacked.h"
#include "columnar/column_values/u64_based/blockwise_linear.h"
#include "columnar/column_values/u64_based/linear.h"

namespace sevrik::columnar {

std::unique_ptr<ColumnCodecEstimator> make_estimator(CodecType type) {
  switch (type) {
    case CodecType::Bitpacked:
      return std::make_unique<BitpackedCodecEstimator>();
    case CodecType::Linear:
      return std::make_unique<LinearCodecEstimator>();
    case CodecType::BlockwiseLinear:
      return std::make_unique<BlockwiseLinearEstimator>();
  }
  // Reached only by a value outside the three enumerators.
  return nullptr;
}

IoError column_values_too_short_error() {
  return IoError(IoErrorKind::InvalidData, "Column values end before their rows");
}
IoError invalid_bit_width_error() { return IoError(IoErrorKind::InvalidData, "Invalid bit width in column values"); }

std::optional<uint64_t> packed_len(uint64_t rows, uint32_t width) {
  // The product is taken in 128 bits so that it cannot wrap before the limit is tested. For 1000
  // rows at width 3 it is 3000 bits, which makes 375 bytes.
  const unsigned __int128 bits = static_cast<unsigned __int128>(rows) * width;
  if (bits > BitPacker::kMaxArrayBits) return std::nullopt;
  return static_cast<uint64_t>((bits + 7) / 8);
}

}  // namespace sevrik::columnar
