/*
 * Fits a line to a column of u64 values and stores it as two VInts, slope before intercept.
 * Training takes the slope from the two end values, then walks the whole column for the intercept,
 * all modulo 2^64.
 */
#include "columnar/column_values/line.h"

#include "columnar/column_values/stats.h"

namespace sevrik::columnar {

Line Line::train(const ColumnValues<uint64_t>& column) {
  const uint32_t n = column.num_vals();
  const uint64_t y0 = column.get_val(0);
  const uint64_t y1 = column.get_val(n - 1);
  Line line;
  // Leaves before the divisions by n - 1, which would be zero here.
  if (n == 1) return line;
  constexpr uint64_t kTwo32 = uint64_t{1} << 32;
  const uint64_t dy = y1 - y0;
  if (dy <= (uint64_t{1} << 63)) {
    // A difference of 2^32 or more would lose its top bits in the shift, so the line stays flat.
    line.slope = dy >= kTwo32 ? 0 : (dy << 32) / (n - 1);
  } else {
    const uint64_t a = y0 - y1;
    line.slope = a >= kTwo32 ? 0 : ~((a << 32) / (n - 1));
  }
  // With intercept 0: d_i = y_i - eval(i); the intercept is the d_i of smallest key
  // d_i - (y0 - (2^32 - 1)), the earliest on ties, so no value lies below the line.
  const uint64_t shift = y0 - (kTwo32 - 1);
  auto it = column.iter();
  uint32_t i = 0;
  bool have = false;
  uint64_t best_key = 0;
  uint64_t best_d = 0;
  while (auto y = it->next()) {
    const uint64_t d = *y - line.eval(i++);
    // Values 0, 0, 3 give slope 1.5 and d = 0, 2^64 - 1, 0; counted from shift, the middle key is
    // smallest, so the intercept becomes -1 modulo 2^64.
    const uint64_t key = d - shift;
    if (!have || key < best_key) {
      have = true;
      best_key = key;
      best_d = d;
    }
  }
  line.intercept = best_d;
  return line;
}

uint64_t Line::num_bytes() const { return vint_len(slope) + vint_len(intercept); }

}  // namespace sevrik::columnar

namespace sevrik {

IoResult<void> BinarySerializable<columnar::Line>::serialize(const columnar::Line& line, Write& w) {
  std::vector<uint8_t> buf;
  VInt::serialize_into_vec(line.slope, buf);
  VInt::serialize_into_vec(line.intercept, buf);
  return w.write_all(buf);
}

IoResult<columnar::Line> BinarySerializable<columnar::Line>::deserialize(ByteReader& r) {
  auto slope = VInt::deserialize(r);
  if (!slope) return std::unexpected(slope.error());
  auto intercept = VInt::deserialize(r);
  if (!intercept) return std::unexpected(intercept.error());
  return columnar::Line{*slope, *intercept};
}

}  // namespace sevrik
