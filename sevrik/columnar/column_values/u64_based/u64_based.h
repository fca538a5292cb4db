// The stored form of a column whose values fit in u64, and its writer and loader.
//
//   column values := codec:u8 stats body
//   codec         := 0 Bitpacked | 1 Linear | 2 BlockwiseLinear
//   stats         := see stats.h; body: see bitpacked.h, linear.h, blockwise_linear.h
// No length is stored: the body runs to the end of the given bytes. Example: 10, 20, 30
// with the list Bitpacked, BlockwiseLinear -> 00 8A 8A 82 83 24.
//
// The writer maps each value to u64 (monotonic_mapping.h), feeds every listed codec's
// estimator in one pass, and writes with the smallest estimate (ties go to the codec
// listed first) in a second pass.
//
// Thread safety: writing is single-threaded per column; loaded columns are immutable and
// may be read from any number of threads.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "columnar/column_values/monotonic_mapping.h"
#include "columnar/column_values/u64_based/bitpacked.h"
#include "columnar/column_values/u64_based/blockwise_linear.h"
#include "columnar/column_values/u64_based/linear.h"

namespace sevrik::columnar {

// The values of `values` as u64, by T's to_u64.
template <typename T>
class ToU64Iter final : public ValueIter<uint64_t> {
 public:
  explicit ToU64Iter(BoxedValueIter<T> inner) : inner_(std::move(inner)) {}
  std::optional<uint64_t> next() override {
    auto v = inner_->next();
    if (!v) return std::nullopt;
    return to_u64(*v);
  }

 private:
  BoxedValueIter<T> inner_;
};

// Chooses the codec of `codecs` by estimate and writes the column values. Iterates
// `values` exactly twice. Fails with the sink's error, or InvalidData
// "No available applicable codec." when no listed codec applies.
IoResult<void> serialize_u64_values(const Iterable<uint64_t>& values, std::span<const CodecType> codecs, Write& sink);

template <typename T>
IoResult<void> serialize_u64_based_column_values(const Iterable<T>& values, std::span<const CodecType> codecs,
                                                 Write& sink) {
  if constexpr (std::is_same_v<T, uint64_t>) {
    return serialize_u64_values(values, codecs, sink);
  } else {
    struct Mapped final : Iterable<uint64_t> {
      explicit Mapped(const Iterable<T>& inner) : inner(inner) {}
      BoxedValueIter<uint64_t> boxed_iter() const override {
        return std::make_unique<ToU64Iter<T>>(inner.boxed_iter());
      }
      const Iterable<T>& inner;
    };
    return serialize_u64_values(Mapped(values), codecs, sink);
  }
}

// The reader of every codec of `bytes`, before the typed view: fails with InvalidData
// "Failed to read codec type" for a missing or unknown codec byte, and the codec's load
// errors.
template <typename T>
IoResult<std::shared_ptr<const ColumnValues<T>>> load_u64_based_column_values(SharedBytes bytes) {
  using Mapping = StrictlyMonotonicMappingInverter<StrictlyMonotonicMappingToInternal<T>>;
  using Out = std::shared_ptr<const ColumnValues<T>>;
  if (bytes.size() == 0 || bytes[0] > 2) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "Failed to read codec type"));
  }
  const SharedBytes rest = bytes.slice(1, bytes.size());
  auto open = [&]<typename Codec>() -> IoResult<Out> {
    auto reader = Codec::load(rest);
    if (!reader) return std::unexpected(reader.error());
    return Out(std::make_shared<MonotonicMappingColumn<typename Codec::Reader, Mapping>>(std::move(*reader)));
  };
  switch (static_cast<CodecType>(bytes[0])) {
    case CodecType::Bitpacked:
      return open.template operator()<BitpackedCodec>();
    case CodecType::Linear:
      return open.template operator()<LinearCodec>();
    case CodecType::BlockwiseLinear:
      break;
  }
  return open.template operator()<BlockwiseLinearCodec>();
}

}  // namespace sevrik::columnar
