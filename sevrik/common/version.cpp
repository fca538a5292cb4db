/*
 * Builds the two reasons for refusing an index and renders them as text. Each factory fills only
 * the pair of fields that belongs to its kind and leaves the other pair at its defaults, so kind_
 * must be checked before either pair is read, as to_string does.
 */
#include "common/version.h"

#include "common/debug_format.h"

namespace sevrik {

Incompatibility Incompatibility::index_format_mismatch(Version library_version, Version index_version) {
  Incompatibility inc;
  inc.kind_ = Kind::IndexFormatMismatch;
  inc.library_version_ = library_version;
  inc.index_version_ = index_version;
  return inc;
}

Incompatibility Incompatibility::compression_mismatch(std::string library_compression_format,
                                                      std::string index_compression_format) {
  Incompatibility inc;
  inc.kind_ = Kind::CompressionMismatch;
  inc.library_compression_ = std::move(library_compression_format);
  inc.index_compression_ = std::move(index_compression_format);
  return inc;
}

std::string Incompatibility::to_string() const {
  if (kind_ == Kind::IndexFormatMismatch) {
    const auto& idx = index_version_;
    // The advice is drawn from the index's version, since the library is the side to be changed.
    // The patch number is left out: an index from 0.21.3 yields "0.21.x".
    return "Library version: " + std::to_string(library_version_.index_format_version) +
           ", index version: " + std::to_string(idx.index_format_version) +
           ". Change sevrik to a version compatible with index format " +
           std::to_string(idx.index_format_version) + " (e.g. " + std::to_string(idx.major) + "." +
           std::to_string(idx.minor) + ".x) and rebuild your project.";
  }
  return "Library was compiled with " + debug_quote(library_compression_) + " compression, index was compressed with " +
         debug_quote(index_compression_) + ". Change the feature flag to " + debug_quote(index_compression_) +
         " and rebuild the library";
}

}  // namespace sevrik
