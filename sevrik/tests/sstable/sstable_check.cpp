// sstable_check: builds a table without values and a table of byte ranges from N random
// sorted keys, and checks them: the full stream against the key list, 10,000 random range
// streams against the sorted list, and ordinal lookups both ways. Prints the size ratio
// (table bytes / key bytes) and timings. Exit status 0 = all checks passed.
//
//   sevrik_sstable_check [--keys N] [--seed S]
#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/write.h"
#include "sstable/dictionary.h"
#include "sstable/writer.h"
#include "tests/random_check.h"

using namespace sevrik;
using namespace sevrik::sstable;
using sevrik::random_check::Clock;
using sevrik::random_check::seconds_since;

namespace {

// Makes no copy, so the result is valid only while the underlying key bytes are.
std::string_view view(std::span<const uint8_t> k) { return {reinterpret_cast<const char*>(k.data()), k.size()}; }

int fail(const char* flavour, const char* what) {
  std::fprintf(stderr, "FAIL (%s): %s\n", flavour, what);
  return 1;
}

// Returns 0 on success and 1 at the first failure. The keys must be sorted, distinct and at least
// one, since random picks use rng() % n. make_value is called again for the same index when values
// are compared, so it must give equal results each time.
template <typename S, typename MakeValue>
int check(const char* flavour, const std::vector<std::string>& keys, MakeValue make_value, std::mt19937_64& rng) {
  const size_t n = keys.size();
  size_t key_bytes = 0;
  for (const auto& k : keys) key_bytes += k.size();

  VecWriter out;
  const auto t0 = Clock::now();
  {
    Writer<S> w(out);
    for (size_t i = 0; i < n; ++i) {
      if (!w.insert(keys[i], make_value(i))) return fail(flavour, "insert");
    }
    if (!w.finish()) return fail(flavour, "finish");
  }
  const double build_s = seconds_since(t0);
  const size_t size = out.size();
  auto dict = Dictionary<S>::from_bytes(SharedBytes(out.take()));
  if (!dict) return fail(flavour, "open");
  if (dict->num_terms() != n) return fail(flavour, "term count");

  // The full stream.
  const auto t1 = Clock::now();
  {
    auto s = dict->range().into_stream();
    if (!s) return fail(flavour, "stream");
    size_t i = 0;
    while (s->advance()) {
      // Testing i == n first keeps a surplus item from indexing past the key list.
      if (i == n || view(s->key()) != keys[i] || s->term_ord() != i || !(s->value() == make_value(i))) {
        return fail(flavour, "full stream item");
      }
      ++i;
    }
    // advance() returns false both at the end and on a failure, so the count and the error are
    // both checked.
    if (i != n || s->error()) return fail(flavour, "full stream length");
  }
  const double stream_s = seconds_since(t1);

  // Random range streams: bounds near random keys (sometimes the keys themselves), a span
  // of up to a few hundred keys.
  const int kRanges = 10000;
  size_t streamed = 0;
  const auto t2 = Clock::now();
  for (int r = 0; r < kRanges; ++r) {
    const size_t a = rng() % n;
    const size_t span = rng() % 300;
    std::string lo = keys[a], hi = keys[std::min(n - 1, a + span)];
    // An added byte puts the bound just after its key, and a removed one puts it before. With a
    // span of 0 both can happen at once: from key "abc", lo is "abc" plus a byte and hi is "ab",
    // an inverted range that must give an empty stream.
    if (rng() % 2) lo += static_cast<char>(rng() % 256);
    if (rng() % 2) hi.pop_back();
    const bool lo_inc = rng() % 2, hi_inc = rng() % 2;
    auto b = dict->range();
    lo_inc ? b.ge(lo) : b.gt(lo);
    hi_inc ? b.le(hi) : b.lt(hi);
    auto s = b.into_stream();
    if (!s) return fail(flavour, "range stream");
    // The first expected index: an inclusive bound admits a key equal to lo, an exclusive one
    // skips it.
    size_t i = lo_inc ? std::lower_bound(keys.begin(), keys.end(), lo) - keys.begin()
                      : std::upper_bound(keys.begin(), keys.end(), lo) - keys.begin();
    while (s->advance()) {
      if (i == n || view(s->key()) != keys[i] || s->term_ord() != i) return fail(flavour, "range stream item");
      ++i;
      ++streamed;
    }
    if (s->error()) return fail(flavour, "range stream error");
    // The loop has checked the items that came; this catches a stream that stopped while the next
    // key still lay within the upper bound.
    const bool more = i < n && (hi_inc ? keys[i] <= hi : keys[i] < hi);
    if (more) return fail(flavour, "range stream ended early");
  }
  const double ranges_s = seconds_since(t2);

  // Ordinal lookups both ways.
  const int kLookups = 10000;
  const auto t3 = Clock::now();
  std::vector<uint8_t> key;
  for (int l = 0; l < kLookups; ++l) {
    const size_t i = rng() % n;
    // The read can fail, the ordinal can be absent, or the key can be wrong, and each counts as a
    // failure. The same key buffer serves all rounds.
    auto found = dict->ord_to_term(i, key);
    if (!found || !*found || view(key) != keys[i]) return fail(flavour, "ord_to_term");
    auto ord = dict->term_ord(keys[i]);
    if (!ord || *ord != i) return fail(flavour, "term_ord");
    auto value = dict->get(keys[i]);
    if (!value || !*value || !(**value == make_value(i))) return fail(flavour, "get");
  }
  const double lookups_s = seconds_since(t3);

  std::printf("%s: %zu keys, %zu bytes, size ratio %.3f (table / key bytes)\n", flavour, n, size,
              double(size) / double(key_bytes));
  std::printf("%s: build %.0f keys/s, full stream %.0f ns/key\n", flavour, n / build_s, stream_s * 1e9 / n);
  std::printf("%s: %d range streams (%zu keys) %.1f us/stream\n", flavour, kRanges, streamed, ranges_s * 1e6 / kRanges);
  // Each round makes three lookups, hence the factor of 3.
  std::printf("%s: ordinal and key lookups %.2f us/lookup\n", flavour, lookups_s * 1e6 / (3 * kLookups));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const sevrik::random_check::Options options = sevrik::random_check::parse_options(argc, argv);
  const size_t n = options.keys;
  std::mt19937_64 rng(options.seed);
  // The set sorts the keys and drops duplicates, so drawing continues until n distinct keys exist.
  std::set<std::string> set;
  while (set.size() < n) set.insert(sevrik::random_check::random_key(rng, 24, 16));
  const std::vector<std::string> keys(set.begin(), set.end());
  // One more entry than keys, so key i owns the range from offsets[i] to offsets[i + 1] and
  // neighbours share a boundary. The added 1 rules out empty ranges: draws of 4 and 0 give offsets
  // 0, 5, 6. Widths run from 1 to 5000.
  std::vector<uint64_t> offsets(n + 1, 0);
  for (size_t i = 0; i < n; ++i) offsets[i + 1] = offsets[i] + 1 + rng() % 5000;

  // Both checks draw from one generator, so the second continues where the first stopped; swapping
  // them would change the ranges tested for a given seed.
  if (check<VoidSSTable>("void", keys, [](size_t) { return VoidValue{}; }, rng) != 0) return 1;
  if (check<RangeSSTable>("range", keys, [&](size_t i) { return Range{offsets[i], offsets[i + 1]}; }, rng) != 0) {
    return 1;
  }
  std::printf("OK\n");
  return 0;
}
