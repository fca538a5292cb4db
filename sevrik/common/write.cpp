/*
 * Supplies the default loops that build complete and multi-buffer writes on a sink's single write
 * call, plus the helper that ends a writer.
 */
#include "common/write.h"

namespace sevrik {

IoResult<size_t> Write::write_vectored(std::span<const std::span<const uint8_t>> bufs) {
  for (const auto& buf : bufs) {
    if (!buf.empty()) return write(buf);
  }
  return size_t{0};
}

IoResult<void> Write::write_all(std::span<const uint8_t> buf) {
  // A sink may accept less than it is offered, so the loop goes on with the remainder. An
  // interrupted call is retried with the same bytes.
  while (!buf.empty()) {
    auto n = write(buf);
    if (!n) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(n.error());
    }
    // Without this check, a sink that accepts nothing would keep the loop running forever.
    if (*n == 0) return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    buf = buf.subspan(*n);
  }
  return {};
}

IoResult<void> Write::write_all_vectored(std::span<const std::span<const uint8_t>> bufs) {
  for (const auto& buf : bufs) {
    if (auto r = write_all(buf); !r) return r;
  }
  return {};
}

IoResult<void> terminate(std::unique_ptr<TerminatingWrite> writer) {
  auto result = writer->terminate_ref();
  writer.reset();
  return result;
}

}  // namespace sevrik
