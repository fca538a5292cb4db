// fst_check: builds a transducer from N random sorted keys and checks it against std::map:
// every present key's output, as many absent keys, and the full stream against the key
// list. Prints build keys/s, bytes per key and ns per lookup. Exit status 0 = all checks
// passed.
//
//   sevrik_fst_check [--keys N] [--seed S]
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/write.h"
#include "fst/builder.h"
#include "fst/fst.h"
#include "fst/stream.h"
#include "tests/random_check.h"

using namespace sevrik;
using random_check::Clock;
using random_check::seconds_since;

namespace {

std::string random_key(std::mt19937_64& rng) { return random_check::random_key(rng, 20, 12); }

int fail(const char* what, const std::string& key) {
  std::fprintf(stderr, "FAIL: %s (key of %zu bytes)\n", what, key.size());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const random_check::Options options = random_check::parse_options(argc, argv);
  const size_t n = options.keys;
  std::mt19937_64 rng(options.seed);
  std::map<std::string, uint64_t> expected;
  while (expected.size() < n) expected.emplace(random_key(rng), 0);
  std::vector<std::string> keys;
  std::vector<uint64_t> outputs;
  keys.reserve(n);
  outputs.reserve(n);
  uint64_t ord = 0;
  for (auto& [k, v] : expected) {
    v = ord++ * 3 + (k.size() % 3);  // outputs that are neither 0 nor plain ordinals
    keys.push_back(k);
    outputs.push_back(v);
  }

  VecWriter out;
  const auto t0 = Clock::now();
  auto builder = fst::Builder::create(out);
  if (!builder) return fail("create", "");
  for (size_t i = 0; i < n; ++i) {
    if (!(*builder)->insert(keys[i], outputs[i])) return fail("insert", keys[i]);
  }
  if (!(*builder)->into_inner()) return fail("finish", "");
  const double build_s = seconds_since(t0);
  const size_t size = out.size();

  auto opened = fst::Fst::open(SharedBytes(out.take()));
  if (!opened) return fail("open", "");
  const fst::Fst& f = *opened;
  if (f.len() != n) return fail("key count", "");

  // Present keys, in random order.
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  const auto t1 = Clock::now();
  for (size_t i : order) {
    const auto got = f.get(keys[i]);
    if (!got || *got != outputs[i]) return fail("lookup of a present key", keys[i]);
  }
  const double present_s = seconds_since(t1);

  // Absent keys.
  std::vector<std::string> absent;
  absent.reserve(n);
  while (absent.size() < n) {
    std::string k = random_key(rng);
    if (!expected.contains(k)) absent.push_back(std::move(k));
  }
  const auto t2 = Clock::now();
  for (const auto& k : absent) {
    if (f.get(k)) return fail("lookup of an absent key", k);
  }
  const double absent_s = seconds_since(t2);

  // The full stream.
  const auto t3 = Clock::now();
  auto s = f.range().into_stream();
  size_t i = 0;
  while (auto item = s.next()) {
    if (i == n) return fail("stream longer than the key list", "");
    const std::string_view k(reinterpret_cast<const char*>(item->key.data()), item->key.size());
    if (k != keys[i] || item->output != outputs[i]) return fail("stream item", keys[i]);
    ++i;
  }
  if (i != n || s.corrupted()) return fail("stream shorter than the key list", "");
  const double stream_s = seconds_since(t3);

  std::printf("keys: %zu\n", n);
  std::printf("build: %.0f keys/s (target >= 2000000)\n", n / build_s);
  std::printf("size: %zu bytes, %.2f bytes/key\n", size, double(size) / n);
  std::printf("lookup present: %.0f ns/lookup (target <= 250)\n", present_s * 1e9 / n);
  std::printf("lookup absent: %.0f ns/lookup\n", absent_s * 1e9 / n);
  std::printf("stream: %.0f ns/key\n", stream_s * 1e9 / n);
  std::printf("OK\n");
  return 0;
}
