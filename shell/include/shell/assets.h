// The embedded front end: a read-only table from file key ("/index.html",
// "/assets/index-1a2b3c4d.js") to the file's bytes compressed with Brotli, compiled into
// the executable, and the rules by which the window's requests are answered from it.
//
// Table layout (written by the generator shell/core/tools/asset_table_gen.cpp, read by
// Table::find; the hash below is shared by both):
//
//   bucket = hash(key, hash_key) % bucket_count
//   slot   = hash(key, displaced_seed(hash_key, displacements[bucket])) % entry_count
//   entries[slot].key == key  ⇒ found
//
// The generator picks each bucket's displacement so that every key lands on its own slot:
// a perfect hash, so a lookup needs no set-up at run time and costs two hashes and one
// comparison. Worked example with two keys and one bucket: hash_key 7, displacements {3};
// "/index.html" and "/favicon.svg" land in bucket 0, and with displacement 3 on slots 1
// and 0, so entries = {"/favicon.svg", "/index.html"}.
//
// Thread safety: a Table is immutable; every free function here is safe from any thread. A
// Prefetch has its own rule (see there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace shell::assets {

struct Entry {
  std::string_view key;        // "/index.html"
  const std::uint8_t* brotli;  // the file compressed with Brotli
  std::size_t size;            // bytes at `brotli`
};

struct Table {
  std::uint64_t hash_key = 0;
  const std::uint32_t* displacements = nullptr;
  std::size_t bucket_count = 0;
  const Entry* entries = nullptr;
  std::size_t entry_count = 0;

  // The entry of exactly `key`, or nullptr.
  const Entry* find(std::string_view key) const;
};

// 64-bit FNV-1a over the key, seeded, with a final avalanche; shared by generator and reader.
constexpr std::uint64_t hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
  for (char c : key) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

constexpr std::uint64_t displaced_seed(std::uint64_t hash_key, std::uint32_t displacement) {
  return hash_key ^ ((static_cast<std::uint64_t>(displacement) + 1) * 0x9e3779b97f4a7c15ull);
}

// A file answered to the window.
struct Served {
  std::string key;           // the table key that answered, e.g. "/index.html"
  std::string content_type;  // e.g. "text/html"
  std::vector<std::uint8_t> body;
};

enum class ServeError {
  NotFound,  // none of the tries is in the table
  Damaged,   // the stored bytes do not decompress
};

struct ServeFailure {
  ServeError kind;
  std::string message;  // "no asset for /x" or "asset /index.html is damaged: …"
};

// The first files a window asks for, decompressed ahead of the request: "/index.html" and
// every file of the table that it names in quotes (its script and its style sheet). A worker
// thread, started by the constructor, decompresses them while the application starts, so the
// page's first requests are answered without decompressing on the thread that serves them.
// Each body is handed over once: the first request for it takes it, and later requests (a
// reload) decompress again, so nothing stays in memory after the start. A request that comes
// before its body is ready is served as if there were no Prefetch, and that body is not kept.
//
// Thread safety: take() may be called from any thread; wait() and the destructor, which waits
// for the worker, belong to the owner.
class Prefetch {
 public:
  explicit Prefetch(const Table& table);
  ~Prefetch();
  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  // The body of `key` when it is ready and not yet taken; otherwise nullopt.
  std::optional<std::vector<std::uint8_t>> take(std::string_view key);

  // Blocks until the worker is done (tests).
  void wait();

 private:
  void run(const Table& table);
  void keep(std::string_view key, std::vector<std::uint8_t> body);  // unless already asked for

  std::mutex mu_;
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> ready_;  // guarded by mu_
  std::set<std::string, std::less<>> asked_;  // keys asked for before they were ready; guarded by mu_
  std::thread worker_;  // last: started once the members above exist
};

// Answers a request path (as sent, possibly percent-encoded, without query) from `table`:
// drop one trailing "/", percent-decode, empty means "index.html", else drop the leading
// "/"; try the path, the path + ".html", the path + "/index.html", then "index.html".
// Success: the decompressed file with its content type, taken from `ahead` when it holds
// that file; failure as ServeError says.
std::expected<Served, ServeFailure> serve(const Table& table, std::string_view request_path,
                                          Prefetch* ahead = nullptr);

// The table key a request path resolves to under the rules of serve(), or empty when none.
std::string resolve_key(const Table& table, std::string_view request_path);

// The content type for a key's extension ("application/octet-stream" when unknown).
std::string_view content_type_for(std::string_view key);

// Decompresses one entry. Failure: a text saying what is wrong with the stored bytes.
std::expected<std::vector<std::uint8_t>, std::string> decompress(const Entry& entry);

}  // namespace shell::assets
