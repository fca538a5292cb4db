/*
 * Writes a u128 column by walking the values twice, once to train the compact space and once to
 * compress, behind a short header. Opening runs the other way: the header is parsed and its codec
 * byte checked before the decompressor sees the body, and the u64 view is built on that same
 * opener.
 */
#include "columnar/column_values/u128_based/u128_based.h"

#include "common/binary_serializable.h"

namespace sevrik::columnar {

IoResult<void> serialize_u128_values(const Iterable<u128>& values, Write& sink) {
  auto first_pass = values.boxed_iter();
  auto compressor = CompactSpaceCompressor::train_from(*first_pass);
  if (!compressor) return std::unexpected(compressor.error());
  if (auto r = serialize(VInt{compressor->num_vals()}, sink); !r) return r;
  if (auto r = serialize(kU128CompactSpaceCode, sink); !r) return r;
  auto second_pass = values.boxed_iter();
  return compressor->compress_into(*second_pass, sink);
}

IoResult<CompactSpaceDecompressor> open_u128_decompressor(SharedBytes bytes) {
  ByteReader r(bytes.as_span());
  if (auto num_vals = VInt::deserialize(r); !num_vals) return std::unexpected(num_vals.error());
  auto code = r.read_u8();
  if (!code) return std::unexpected(code.error());
  if (*code != kU128CompactSpaceCode) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "Unknown code `" + std::to_string(*code) + ".`"));
  }
  // The body starts wherever the reader stopped, because the VInt count varies in length: a count
  // of 0 takes one byte, so the body begins at byte 2.
  return CompactSpaceDecompressor::open(bytes.slice(r.position(), bytes.size()));
}

IoResult<std::shared_ptr<const ColumnValues<uint64_t>>> open_u128_as_compact_u64(SharedBytes bytes) {
  auto decompressor = open_u128_decompressor(std::move(bytes));
  if (!decompressor) return std::unexpected(decompressor.error());
  return std::shared_ptr<const ColumnValues<uint64_t>>(
      std::make_shared<CompactSpaceU64Accessor>(std::move(*decompressor)));
}

}  // namespace sevrik::columnar
