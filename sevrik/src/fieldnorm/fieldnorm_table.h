// The fieldnorm scale: how the length of a field in a document (its token count, or its
// number of values) is kept in one byte.
//
// A fieldnorm id (0 … 255) stands for one of 256 lengths, strictly increasing:
//   ids 0 … 40    length = id (exact)
//   ids 40 … 255  with k = (id - 40) / 8 and j = (id - 40) % 8:
//                 length = 24 + 2^(k+4) + j * 2^(k+1)
// so each run of 8 ids doubles the step: 41–48 step 2, 49–56 step 4, 57–64 step 8, …
//
//   id      0   40   41   48   49   56   64    128     136        192            255
//   length  0   40   42   56   60   88  152  32,792  65,560  8,388,632  2,013,265,944
//
// A length is stored as the largest id whose length does not exceed it: 41 tokens → 40,
// 42 and 43 → 41, 100 → 57, 65,530 → 135, anything from 2,013,265,944 on → 255.
//
// Thread safety: constants and pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sevrik {

inline constexpr size_t kNumFieldnormIds = 256;

namespace fieldnorm_detail {
constexpr uint32_t length_of_id(uint32_t id) {
  if (id <= 40) return id;
  const uint32_t k = (id - 40) / 8;
  const uint32_t j = (id - 40) % 8;
  return 24 + (uint32_t{1} << (k + 4)) + j * (uint32_t{1} << (k + 1));
}

constexpr std::array<uint32_t, kNumFieldnormIds> make_table() {
  std::array<uint32_t, kNumFieldnormIds> table{};
  for (uint32_t id = 0; id < kNumFieldnormIds; ++id) table[id] = length_of_id(id);
  return table;
}
}  // namespace fieldnorm_detail

// Entry i is the length that fieldnorm id i stands for.
inline constexpr std::array<uint32_t, kNumFieldnormIds> FIELD_NORMS_TABLE = fieldnorm_detail::make_table();

// The length of the largest id: the longest field the scale can tell apart.
inline constexpr uint32_t kMaxFieldnorm = FIELD_NORMS_TABLE[kNumFieldnormIds - 1];

// The length fieldnorm id `id` stands for.
constexpr uint32_t id_to_fieldnorm(uint8_t id) { return FIELD_NORMS_TABLE[id]; }

// The largest id whose length is at most `length`. A branch-free binary search: eight
// comparisons, each adding its step when the table entry is still within the length.
constexpr uint8_t fieldnorm_to_id(uint32_t length) {
  uint32_t id = 0;
  for (uint32_t step = kNumFieldnormIds / 2; step > 0; step /= 2) {
    id += FIELD_NORMS_TABLE[id + step] <= length ? step : 0;
  }
  return static_cast<uint8_t>(id);
}

}  // namespace sevrik
