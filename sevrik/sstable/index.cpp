// The version-3 block index section (all integers little-endian):
//
//   index       := fst  metas_len:u64  group_meta{metas_len / 36}  packed  fst_len:u64
//   group_meta  := data_offset:u64  base_start:u64  base_ordinal:u64  start_slope:u32
//                  ordinal_slope:u32  ordinal_width:u8  start_width:u8  last_index:u16
//
// `fst` maps each block's index key (its last key, shortened toward the next block's first
// key) to the block number. Blocks are grouped 128 at a time; a group of n blocks keeps its
// first block's start and first ordinal in its meta, and packs, least significant bit
// first from `data_offset` in `packed`, the residuals against two fitted lines:
//   for i = 1 .. n-1:  start_i - base_start - start_slope*i + 2^(start_width-1)
//                      ordinal_i - base_ordinal - ordinal_slope*i + 2^(ordinal_width-1)
//   then:              end of block n-1 - base_start - start_slope*n + 2^(start_width-1)
// Each group's bits start on a byte boundary. Arithmetic is modulo 2^64.
//
// Worked example, two blocks 0-100 (ordinal 0) and 100-250 (ordinal 40): slopes 117 and 40,
// widths 6 and 1, the meta 00{24} 75 00 00 00 28 00 00 00 01 06 01 00, and residuals 15, 1,
// 48 packed into the bytes 4F 18.
#include "sstable/index.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "bitpacker/bit_packer.h"
#include "common/bytes.h"
#include "common/write.h"
#include "fst/builder.h"
#include "fst/stream.h"
#include "sstable/delta.h"

namespace sevrik::sstable {
namespace {

// One fitted line of a group: `slope` per block number, and `width`, the bits that hold any
// residual once it has been biased to be non-negative.
struct Fit {
  uint32_t slope = 0;
  uint8_t width = 0;
};

// The line through the points of smallest and largest slope, and the residual width.
IoResult<Fit> fit(const std::vector<std::pair<uint64_t, uint64_t>>& points) {
  // Every x must be at least 1, because y is divided by it; flush_block numbers its points from 1
  // and keeps the group's first block out of them.
  Fit f;
  if (points.empty()) {
    // A group of one block has no ordinal points. The width still comes out above 0, which
    // flush_block needs because it shifts by width - 1.
    f.width = compute_num_bits(0) + 1;
    return f;
  }
  size_t lo = 0, hi = 0;
  uint32_t lo_ratio = std::numeric_limits<uint32_t>::max(), hi_ratio = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const auto ratio = static_cast<uint32_t>(points[i].second / points[i].first);
    // The first point always sets both extremes, and on a tie the later point wins. With a single
    // point `lo` and `hi` are the same one, which leaves its own ratio, rounded, as the slope.
    if (ratio <= lo_ratio) {
      lo_ratio = ratio;
      lo = i;
    }
    if (ratio >= hi_ratio) {
      hi_ratio = ratio;
      hi = i;
    }
  }
  const auto [x1, y1] = points[lo];
  const auto [x2, y2] = points[hi];
  // Adding half the divisor rounds to nearest. For the points (1, 100) and (2, 250) the ratios are
  // 100 and 125, and the slope is (350 + 1) / 3 = 117.
  f.slope = static_cast<uint32_t>((y1 + y2 + (x1 + x2) / 2) / (x1 + x2));
  uint64_t max_dev = 0;
  for (const auto& [x, y] : points) {
    // The unsigned difference wraps when the point lies below the line, and the cast turns it back
    // into a signed distance. Negating in unsigned arithmetic on the next line avoids overflow for
    // the smallest int64_t.
    const auto diff = static_cast<int64_t>(y - uint64_t{f.slope} * x);
    const uint64_t dev = diff < 0 ? uint64_t{0} - static_cast<uint64_t>(diff) : static_cast<uint64_t>(diff);
    max_dev = std::max(max_dev, dev);
  }
  // The extra bit makes room for the sign: every deviation is below 2^(width-1), so adding that
  // bias gives a value within `width` bits. With slope 117 the deviations are -17 and 16, so 5
  // bits are needed and the width is 6.
  f.width = compute_num_bits(max_dev) + 1;
  // deserialize_block_addr and first_ordinal_of refuse wider fields, so such a group has to fail
  // here, while writing, or it could not be read back.
  if (f.width > kMaxResidualWidth) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "block addresses of one group deviate too far to be indexed"));
  }
  return f;
}

}  // namespace

// An I/O error carried inside the transducer's error is passed on with its own kind; other errors
// keep just their text, under Other.
IoError fst_error_to_io_error(const fst::Error& e) {
  if (const IoError* io = e.io()) return *io;
  return IoError(IoErrorKind::Other, e.to_string());
}

// ---- writing ----

IoResult<void> BlockAddrStoreWriter::write_block_meta(const BlockAddr& addr) {
  // Addresses wait here until a group of 128 is full. A shorter last group is written only when
  // the caller ends with flush_block, as SSTableIndexBuilder::serialize does.
  pending_.push_back(addr);
  if (pending_.size() == kBlocksPerGroup) return flush_block();
  return {};
}

IoResult<void> BlockAddrStoreWriter::flush_block() {
  // Reached when the block count is an exact multiple of 128 and the closing call finds nothing
  // left; no empty group is added.
  if (pending_.empty()) return {};
  const size_t n = pending_.size();
  const uint64_t base_start = pending_[0].byte_range.start;
  const uint64_t base_ordinal = pending_[0].first_ordinal;
  const uint64_t end = pending_.back().byte_range.end - base_start;
  std::vector<std::pair<uint64_t, uint64_t>> start_points, ord_points;
  for (size_t i = 1; i < n; ++i) {
    start_points.emplace_back(i, pending_[i].byte_range.start - base_start);
    ord_points.emplace_back(i, pending_[i].first_ordinal - base_ordinal);
  }
  // Only the end of the group's last block becomes a point. Each other end is read back as the
  // start of the following block, so the byte ranges within a group must touch one another.
  start_points.emplace_back(n, end);
  auto start_fit = fit(start_points);
  if (!start_fit) return std::unexpected(start_fit.error());
  auto ord_fit = fit(ord_points);
  if (!ord_fit) return std::unexpected(ord_fit.error());

  BlockAddrBlockMetadata meta;
  // Must be taken before this group's bits are appended, since it marks the byte where they begin.
  meta.data_offset = packed_.size();
  meta.base_start = base_start;
  meta.base_ordinal = base_ordinal;
  meta.start_slope = start_fit->slope;
  meta.ordinal_slope = ord_fit->slope;
  meta.ordinal_width = ord_fit->width;
  meta.start_width = start_fit->width;
  meta.last_index = static_cast<uint16_t>(n - 1);
  meta.serialize(metas_);

  // Half of each field's range, added so that negative residuals become unsigned. In the example
  // above with width 6 the bias is 32, and -17 and 16 are stored as 15 and 48.
  const uint64_t s_bias = uint64_t{1} << (meta.start_width - 1);
  const uint64_t o_bias = uint64_t{1} << (meta.ordinal_width - 1);
  AppendWriter sink(packed_);
  BitPacker packer;
  // Start and ordinal residuals alternate, giving each block after the first a record of
  // start_width + ordinal_width bits. The readers compute bit positions from that stride, so the
  // order here and there must change together.
  for (size_t i = 1; i < n; ++i) {
    (void)packer.write(start_points[i - 1].second - uint64_t{meta.start_slope} * i + s_bias, meta.start_width, sink);
    (void)packer.write(ord_points[i - 1].second - uint64_t{meta.ordinal_slope} * i + o_bias, meta.ordinal_width, sink);
  }
  (void)packer.write(end - uint64_t{meta.start_slope} * n + s_bias, meta.start_width, sink);
  (void)packer.flush(sink);
  pending_.clear();
  return {};
}

// Blocks must arrive in key order, as their position becomes their number. The key kept here may
// still be altered by shorten_last_block_key_given_next_key, which works on the latest block and
// so has to run before the next one is added.
void SSTableIndexBuilder::add_block(std::span<const uint8_t> last_key, Range byte_range, uint64_t first_ordinal) {
  blocks_.push_back({{last_key.begin(), last_key.end()}, {byte_range, first_ordinal}});
}

// Replaces the latest block's key by one that is still at or above it and below `next`, so lookups
// keep landing in the same block. It fails unless the stored key is strictly below `next`.
IoResult<void> SSTableIndexBuilder::shorten_last_block_key_given_next_key(std::span<const uint8_t> next) {
  if (blocks_.empty()) return {};
  auto& left = blocks_.back().last_key;
  if (!(fst::compare_keys(left, next) < 0)) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "assertion failed: &left[..] < right"));
  }
  const size_t j = common_prefix_len(left, next);
  // The key is a prefix of `next`, so there is no differing byte after which it could be cut.
  if (j == left.size()) return {};
  // The byte at j is already smaller than the one in `next`, so raising a later byte cannot reach
  // `next`. With 61 62 63 64 before 61 7A, j is 1 and 63 becomes 64, leaving 61 62 64. FF bytes
  // cannot be raised and are skipped; if nothing else follows, the key stays whole.
  for (size_t pos = j + 1; pos < left.size(); ++pos) {
    if (left[pos] != 0xFF) {
      ++left[pos];
      left.resize(pos + 1);
      return {};
    }
  }
  return {};
}

IoResult<uint64_t> SSTableIndexBuilder::serialize(Write& out) const {
  // Nothing is written for zero or one block, and the returned length of 0 tells the caller so.
  if (blocks_.size() < 2) return uint64_t{0};
  auto builder = fst::MapBuilder::create(out);
  if (!builder) return std::unexpected(fst_error_to_io_error(builder.error()));
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (auto r = (*builder)->insert(blocks_[i].last_key, i); !r) return std::unexpected(fst_error_to_io_error(r.error()));
  }
  if (auto r = (*builder)->into_inner(); !r) return std::unexpected(fst_error_to_io_error(r.error()));
  // Read after into_inner, so that the bytes written while finishing the transducer are counted.
  // The length is returned, not written here.
  const uint64_t fst_len = (*builder)->bytes_written();

  BlockAddrStoreWriter store;
  for (const auto& b : blocks_) {
    if (auto r = store.write_block_meta(b.block_addr); !r) return std::unexpected(r.error());
  }
  // Writes the last group when it holds fewer than 128 blocks; without this call those blocks
  // would have numbers in the transducer but no addresses.
  if (auto r = store.flush_block(); !r) return std::unexpected(r.error());
  std::vector<uint8_t> len;
  // The length of the metas goes first because load needs it to find where the packed bits begin.
  put_le(len, store.metas().size(), 8);
  const std::vector<uint8_t>* parts[] = {&len, &store.metas(), &store.packed()};
  for (const std::vector<uint8_t>* part : parts) {
    if (auto r = out.write_all(*part); !r) return std::unexpected(r.error());
  }
  return fst_len;
}

// ---- reading ----

BlockAddrBlockMetadata BlockAddrBlockMetadata::deserialize(const uint8_t* p) {
  // `p` must point at 36 readable bytes; no length is passed or checked here. The offsets must
  // match the order in which `serialize` appends the fields.
  BlockAddrBlockMetadata m;
  m.data_offset = get_le(p, 8);
  m.base_start = get_le(p + 8, 8);
  m.base_ordinal = get_le(p + 16, 8);
  m.start_slope = static_cast<uint32_t>(get_le(p + 24, 4));
  m.ordinal_slope = static_cast<uint32_t>(get_le(p + 28, 4));
  m.ordinal_width = p[32];
  m.start_width = p[33];
  m.last_index = static_cast<uint16_t>(get_le(p + 34, 2));
  return m;
}

void BlockAddrBlockMetadata::serialize(std::vector<uint8_t>& out) const {
  put_le(out, data_offset, 8);
  put_le(out, base_start, 8);
  put_le(out, base_ordinal, 8);
  put_le(out, start_slope, 4);
  put_le(out, ordinal_slope, 4);
  out.push_back(ordinal_width);
  out.push_back(start_width);
  put_le(out, last_index, 2);
}

namespace {
// A width of 0 may come from stored bytes, and shifting by -1 would be undefined, so it gets no
// bias.
uint64_t bias(uint8_t width) { return width == 0 ? 0 : uint64_t{1} << (width - 1); }
}  // namespace

// Rebuilds the address of entry `a` of this group, counted from 0, by adding each residual to its
// line and taking the bias off. `packed` must begin at the group's own first byte. The result is
// empty for an entry the group does not have or bits that are not there.
std::optional<BlockAddr> BlockAddrBlockMetadata::deserialize_block_addr(std::span<const uint8_t> packed,
                                                                        size_t a) const {
  if (start_width > kMaxResidualWidth || ordinal_width > kMaxResidualWidth) return std::nullopt;
  const uint64_t c = start_width, w = ordinal_width, d = c + w;
  const uint64_t s = bias(start_width), o = bias(ordinal_width);
  // Entry 0 has no record: its start and ordinal are in the meta, and its end is the first
  // residual. In the worked example at the top this gives 15 + 0 + 117 - 32 = 100.
  if (a == 0) {
    const uint64_t end = read_bits_zero_padded(packed, 0, start_width) + base_start + start_slope - s;
    return BlockAddr{{base_start, end}, base_ordinal};
  }
  if (a > last_index) return std::nullopt;
  // The last field needed is the end residual, c bits starting at bit a * d. For entry 1 of the
  // worked example that is 7 + 6 = 13 bits, hence 2 bytes.
  if (packed.size() < (a * d + c + 7) / 8) return std::nullopt;
  // Records begin with entry 1, so entry `a` lies a - 1 strides in. Its end sits at a * d, which
  // is the next record's start field or, for the last entry, the closing residual. Entry 1 of the
  // worked example decodes to start 100, ordinal 40 and end 48 + 234 - 32 = 250.
  const uint64_t q = (a - 1) * d;
  BlockAddr addr;
  addr.byte_range.start = read_bits_zero_padded(packed, q, start_width) + base_start + a * uint64_t{start_slope} - s;
  addr.first_ordinal = read_bits_zero_padded(packed, q + c, ordinal_width) + base_ordinal + a * uint64_t{ordinal_slope} - o;
  addr.byte_range.end = read_bits_zero_padded(packed, a * d, start_width) + base_start + (a + 1) * uint64_t{start_slope} - s;
  return addr;
}

// Reads a single field, for the binary search. It checks neither last_index nor the length of
// `packed`; binary_search_ord keeps `a` within the group and decodes its final choice through
// deserialize_block_addr.
std::optional<uint64_t> BlockAddrBlockMetadata::first_ordinal_of(std::span<const uint8_t> packed, size_t a) const {
  if (start_width > kMaxResidualWidth || ordinal_width > kMaxResidualWidth) return std::nullopt;
  if (a == 0) return base_ordinal;
  const uint64_t c = start_width, d = c + ordinal_width;
  return read_bits_zero_padded(packed, (a - 1) * d + c, ordinal_width) + base_ordinal + a * uint64_t{ordinal_slope} -
         bias(ordinal_width);
}

std::optional<BlockAddrBlockMetadata> BlockAddrStore::group(uint64_t g) const {
  if (g >= num_groups()) return std::nullopt;
  return BlockAddrBlockMetadata::deserialize(metas_.data() + g * kGroupMetaLen);
}

// The span runs on to the end of the packed area, so the bits of later groups may follow this
// group's own.
std::span<const uint8_t> BlockAddrStore::group_bytes(const BlockAddrBlockMetadata& meta) const {
  if (meta.data_offset > packed_.size()) return {};
  return packed_.as_span().subspan(meta.data_offset);
}

// Relies on every group but the last holding exactly 128 blocks: block 300 is entry 44 of group 2.
// The offset is tested here too, because group_bytes answers a bad one with an empty span, from
// which entry 0 would still be decoded.
std::optional<BlockAddr> BlockAddrStore::get(uint64_t block) const {
  const auto meta = group(block / kBlocksPerGroup);
  if (!meta || meta->data_offset > packed_.size()) return std::nullopt;
  return meta->deserialize_block_addr(group_bytes(*meta), block % kBlocksPerGroup);
}

// Searches the groups by their base ordinals, then the entries of one group, which requires
// ordinals to ascend with block numbers. An ordinal beyond the last block's first one yields the
// last block.
std::optional<std::pair<uint64_t, BlockAddr>> BlockAddrStore::binary_search_ord(uint64_t ord) const {
  const uint64_t groups = num_groups();
  if (groups == 0) return std::nullopt;
  // The last group whose first ordinal is <= ord (group 0 when none).
  uint64_t lo = 0, hi = groups;
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    const auto m = group(mid);
    if (m->base_ordinal == ord) {
      auto addr = get(mid * kBlocksPerGroup);
      if (!addr) return std::nullopt;
      return std::make_pair(mid * kBlocksPerGroup, *addr);
    }
    if (m->base_ordinal < ord) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const auto meta = group(lo);
  if (meta->data_offset > packed_.size()) return std::nullopt;
  const auto bytes = group_bytes(*meta);
  // The last entry of the group whose first ordinal is <= ord (entry 0 when none).
  size_t best = 0;
  // Entry 0 is the fallback and is not probed. In the worked example ordinal 10 finds 40 too large
  // and stays at block 0, while ordinal 50 moves on to block 1.
  size_t l = 1, h = size_t{meta->last_index} + 1;
  while (l < h) {
    const size_t mid = l + (h - l) / 2;
    const auto o = meta->first_ordinal_of(bytes, mid);
    if (!o) return std::nullopt;
    if (*o == ord) {
      best = mid;
      break;
    }
    if (*o < ord) {
      best = mid;
      l = mid + 1;
    } else {
      h = mid;
    }
  }
  auto addr = meta->deserialize_block_addr(bytes, best);
  if (!addr) return std::nullopt;
  return std::make_pair(lo * kBlocksPerGroup + best, *addr);
}

IoResult<SSTableIndexV3> SSTableIndexV3::load(SharedBytes bytes, uint64_t fst_len) {
  if (fst_len > bytes.size()) return std::unexpected(corruption("SSTable corruption"));
  auto fst = fst::Fst::open(bytes.slice(0, fst_len));
  if (!fst) return std::unexpected(fst_error_to_io_error(fst.error()));
  const auto rest = bytes.slice(fst_len, bytes.size());
  // These eight bytes must exist before the subtraction below, which would otherwise wrap.
  // Comparing against size - 8 also avoids adding 8 to a stored length that could overflow.
  if (rest.size() < 8) return std::unexpected(corruption("SSTable corruption"));
  const uint64_t metas_len = get_le(rest.data(), 8);
  if (metas_len > rest.size() - 8) return std::unexpected(corruption("SSTable corruption"));
  return SSTableIndexV3(std::move(*fst),
                        BlockAddrStore(rest.slice(8, 8 + metas_len), rest.slice(8 + metas_len, rest.size())));
}

std::optional<uint64_t> SSTableIndexV3::locate_with_key(std::span<const uint8_t> key) const {
  // The first index key at or above `key` belongs to the one block that may hold it. A key above
  // the last index key has no such block and gives none.
  auto s = fst_.range().ge(key).into_stream();
  auto item = s.next();
  if (!item) return std::nullopt;
  return item->output;
}

uint64_t SSTableIndexV3::locate_with_ord(uint64_t ord) const {
  const auto found = store_.binary_search_ord(ord);
  // Block 0 is also the answer when the search fails, so the caller has to check the address it
  // then gets, as Dictionary::ord_to_term does with first_ordinal.
  return found ? found->first : 0;
}

IoResult<SSTableIndex> SSTableIndex::load_v2(SharedBytes section) {
  // A version-2 index is itself a run of delta-coded entries, with a block's last key as key and
  // its address as value. All of them are decoded into memory up front.
  DeltaReader<IndexValueReader> reader(std::move(section));
  std::vector<uint8_t> key;
  key.reserve(50);
  std::vector<BlockMeta> blocks;
  while (true) {
    auto more = reader.advance();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    // `key` has to survive from one entry to the next, since each entry stores only what differs
    // from the one before; every block therefore gets its own copy.
    if (auto r = apply_delta(key, reader.common_prefix_len(), reader.suffix()); !r) return std::unexpected(r.error());
    blocks.push_back({key, reader.value()});
  }
  return SSTableIndex(std::move(blocks));
}

std::optional<uint64_t> SSTableIndex::locate_with_key(std::span<const uint8_t> key) const {
  if (const auto* blocks = std::get_if<std::vector<BlockMeta>>(&v_)) {
    const auto it = std::lower_bound(blocks->begin(), blocks->end(), key, [](const BlockMeta& b, std::span<const uint8_t> k) {
      return fst::compare_keys(b.last_key, k) < 0;
    });
    if (it == blocks->end()) return std::nullopt;
    return static_cast<uint64_t>(it - blocks->begin());
  }
  if (const auto* v3 = std::get_if<SSTableIndexV3>(&v_)) return v3->locate_with_key(key);
  // With a single block there are no index keys to compare, so even a key past the table's end is
  // sent to block 0 and the scan of that block decides.
  return uint64_t{0};
}

std::optional<BlockAddr> SSTableIndex::get_block(uint64_t block) const {
  if (const auto* blocks = std::get_if<std::vector<BlockMeta>>(&v_)) {
    if (block >= blocks->size()) return std::nullopt;
    return (*blocks)[block].block_addr;
  }
  if (const auto* v3 = std::get_if<SSTableIndexV3>(&v_)) return v3->get_block(block);
  // The single-block form ignores the number and returns its one address for any `block`, unlike
  // the other two, which give none past the end.
  return std::get<BlockAddr>(v_);
}

uint64_t SSTableIndex::locate_with_ord(uint64_t ord) const {
  if (const auto* blocks = std::get_if<std::vector<BlockMeta>>(&v_)) {
    // Finds the first block starting after `ord` and steps back one. With first ordinals 0 and 40,
    // ordinal 39 gives block 0 and 40 gives block 1; an ordinal past the end gives the last block,
    // so callers must check the term count themselves.
    const auto it = std::upper_bound(blocks->begin(), blocks->end(), ord,
                                     [](uint64_t o, const BlockMeta& b) { return o < b.block_addr.first_ordinal; });
    return it == blocks->begin() ? 0 : static_cast<uint64_t>(it - blocks->begin() - 1);
  }
  if (const auto* v3 = std::get_if<SSTableIndexV3>(&v_)) return v3->locate_with_ord(ord);
  return 0;
}

}  // namespace sevrik::sstable
