// Lookup in the embedded asset table and the request rules of the asset scheme.
#include "shell/assets.h"

#include <brotli/decode.h>

#include <array>
#include <system_error>
#include <utility>

namespace shell::assets {
namespace {

// Upper bound of a decompressed asset: a front-end file is a few megabytes at most, so a
// stored stream that claims more is damaged.
constexpr std::size_t kMaxAssetBytes = 256u << 20;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" that is not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The bound keeps both digits inside the view: in "a%2" the "%" at index 1 fails 1 + 2 < 3 and
    // is copied unchanged.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        // With the loop's own step this passes both digits, so a decoded byte is not decoded
        // again: "%2541" gives "%41", not "A".
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

const Entry* find_relative(const Table& table, const std::string& relative) {
  return table.find("/" + relative);
}

}  // namespace

// A perfect hash in two steps: the first hash picks a bucket, and that bucket's displacement seeds
// the second hash, which picks the one slot the key can be in. The table generator's place() uses
// the same formulas, so a change to either must be made in both.
const Entry* Table::find(std::string_view key) const {
  if (entry_count == 0 || bucket_count == 0) return nullptr;
  std::uint32_t d = displacements[hash(key, hash_key) % bucket_count];
  const Entry& e = entries[hash(key, displaced_seed(hash_key, d)) % entry_count];
  // An unknown key also lands on some slot; only this comparison tells it from a stored one.
  return e.key == key ? &e : nullptr;
}

std::string resolve_key(const Table& table, std::string_view request_path) {
  std::string_view p = request_path;
  // One slash goes, and before decoding, so a final "%2F" stays part of the name. "/docs/" leads
  // to the tries "/docs", "/docs.html", "/docs/index.html" and "/index.html".
  if (p.ends_with('/')) p.remove_suffix(1);
  std::string path = percent_decode(p);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // The order is the priority. The last try makes an unknown path yield the start page, so the
  // result is empty only when the table lacks "/index.html".
  const std::array<std::string, 4> tries = {path, path + ".html", path + "/index.html", "index.html"};
  for (const auto& t : tries) {
    if (const Entry* e = find_relative(table, t)) return std::string(e->key);
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> decompress(const Entry& entry) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::unexpected(std::string("out of memory"));
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 64 * 1024> buf;
  std::size_t avail_in = entry.size;
  const std::uint8_t* next_in = entry.brotli;
  BrotliDecoderResult r;
  do {
    // The output window is reset each round while avail_in and next_in carry over; the decoder
    // advances next_out, so buf.data() to next_out is exactly what this round produced.
    std::size_t avail_out = buf.size();
    std::uint8_t* next_out = buf.data();
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buf.data(), next_out);
    if (out.size() > kMaxAssetBytes) {
      BrotliDecoderDestroyInstance(st);
      return std::unexpected(std::string("decompressed size exceeds the limit"));
    }
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  std::string error;
  // The text is copied into error while the decoder still exists, since it is destroyed before the
  // return. All input was offered at once, so a decoder that wants more has met a truncated
  // stream.
  if (r == BROTLI_DECODER_RESULT_ERROR) {
    error = BrotliDecoderErrorString(BrotliDecoderGetErrorCode(st));
  } else if (r != BROTLI_DECODER_RESULT_SUCCESS) {
    error = "the stored stream is truncated";
  } else if (avail_in != 0) {
    error = "bytes follow the end of the stored stream";
  }
  BrotliDecoderDestroyInstance(st);
  if (!error.empty()) return std::unexpected(error);
  return out;
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},          {".json", "application/json"},
      {".map", "application/json"},  {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
      {".webp", "image/webp"},       {".avif", "image/avif"},       {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},      {".woff", "font/woff"},        {".ttf", "font/ttf"},
      {".otf", "font/otf"},          {".txt", "text/plain"},        {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
  };
  std::size_t slash = key.rfind('/');
  // Looking at the last segment alone keeps a dot in a directory out of it: "/v1.2/readme" has no
  // extension, and "/app.min.js" has ".js".
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext;
    for (char c : name.substr(dot)) ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const auto& [e, type] : kTypes) {
      if (e == ext) return type;
    }
  }
  return "application/octet-stream";
}

Prefetch::Prefetch(const Table& table) {
  try {
    // The worker keeps a reference to table, which must therefore last until the join in wait().
    worker_ = std::thread([this, &table] { run(table); });
  } catch (const std::system_error&) {
    // No thread to spare: every request decompresses its file itself.
  }
}

// Joins before the members the worker uses are destroyed; destroying a joinable std::thread would
// end the process.
Prefetch::~Prefetch() { wait(); }

void Prefetch::wait() {
  // Only the owner calls wait() and the destructor, so the worker is joined from one thread.
  if (worker_.joinable()) worker_.join();
}

void Prefetch::run(const Table& table) {
  const Entry* page = table.find("/index.html");
  if (!page) return;
  auto page_body = decompress(*page);
  if (!page_body) return;  // a request reports the damage
  const std::string_view text(reinterpret_cast<const char*>(page_body->data()), page_body->size());
  std::vector<const Entry*> named;
  for (std::size_t i = 0; i < table.entry_count; ++i) {
    const Entry& e = table.entries[i];
    // The quotes make the match a whole key: "/app.js" is not found where the page names
    // "/app.js.map".
    if (e.key != page->key && text.find("\"" + std::string(e.key) + "\"") != std::string_view::npos) named.push_back(&e);
  }
  // text points into this body, so the search above has to be finished before the body is moved
  // away.
  keep(page->key, std::move(*page_body));
  for (const Entry* e : named) {
    if (auto body = decompress(*e)) keep(e->key, std::move(*body));
  }
}

void Prefetch::keep(std::string_view key, std::vector<std::uint8_t> body) {
  std::lock_guard lock(mu_);
  // A request that came first has served the file itself; nobody would take this body.
  if (!asked_.contains(key)) ready_.emplace(std::string(key), std::move(body));
}

// Hands out a body once and removes it. A miss is noted in asked_, so that keep() drops a body
// finished later; both hold mu_, so no body slips in between.
std::optional<std::vector<std::uint8_t>> Prefetch::take(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = ready_.find(key);
  if (it == ready_.end()) {
    asked_.emplace(key);
    return std::nullopt;
  }
  std::vector<std::uint8_t> body = std::move(it->second);
  ready_.erase(it);
  return body;
}

std::expected<Served, ServeFailure> serve(const Table& table, std::string_view request_path, Prefetch* ahead) {
  std::string key = resolve_key(table, request_path);
  if (key.empty()) {
    return std::unexpected(ServeFailure{ServeError::NotFound, "no asset for " + std::string(request_path)});
  }
  if (ahead) {
    if (auto body = ahead->take(key)) return Served{key, std::string(content_type_for(key)), std::move(*body)};
  }
  const Entry* e = table.find(key);
  // The key came from an entry of this same table, so find() returns it and e is not null.
  auto body = decompress(*e);
  if (!body) return std::unexpected(ServeFailure{ServeError::Damaged, "asset " + key + " is damaged: " + body.error()});
  return Served{key, std::string(content_type_for(key)), std::move(*body)};
}

}  // namespace shell::assets
