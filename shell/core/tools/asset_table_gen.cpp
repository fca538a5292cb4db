// Build-time generator of the embedded asset table (layout: shell/assets.h).
//
//   asset_table_gen <input dir> <output.cpp> <qualified table name> [<header to include>]
//
// Every regular file below <input dir> becomes one entry keyed "/" + its path relative to the
// directory (with "/" separators), stored compressed with Brotli whether or not that makes
// it smaller. The output defines `const shell::assets::Table <qualified table name>`, e.g.
// "tovrin_zaza_lib::kEmbeddedAssets", with a perfect hash over the keys.
//
// Output example (two files):
//   #include "shell/assets.h"
//   namespace { const std::uint8_t kData0[] = {27,3,0,...}; ...
//   const shell::assets::Entry kEntries[] = {{"/favicon.svg", kData1, 180}, {"/index.html", kData0, 212}};
//   const std::uint32_t kDisplacements[] = {3}; }
//   namespace tovrin_zaza_lib { extern const shell::assets::Table kEmbeddedAssets; const shell::assets::Table kEmbeddedAssets{7, kDisplacements, 1, kEntries, 2}; }
#include "shell/assets.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using shell::assets::displaced_seed;
using shell::assets::hash;

namespace {

struct File {
  std::string key;
  std::vector<std::uint8_t> compressed;
};

std::optional<std::vector<std::uint8_t>> compress(const std::string& data) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 64);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data())) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// Finds a displacement per bucket so that every key gets its own slot. Returns the slot of
// each key (by index) or nullopt when this hash key does not work out.
std::optional<std::vector<std::size_t>> place(const std::vector<File>& files, std::uint64_t hash_key,
                                              std::size_t bucket_count, std::vector<std::uint32_t>& displacements) {
  const std::size_t n = files.size();
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hash(files[i].key, hash_key) % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t b = 0; b < bucket_count; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });

  std::vector<bool> used(n, false);
  std::vector<std::size_t> slot_of(n);
  displacements.assign(bucket_count, 0);
  for (std::size_t b : order) {
    if (buckets[b].empty()) continue;
    bool placed = false;
    for (std::uint32_t d = 0; d < 100000 && !placed; ++d) {
      std::vector<std::size_t> slots;
      bool ok = true;
      for (std::size_t i : buckets[b]) {
        std::size_t s = hash(files[i].key, displaced_seed(hash_key, d)) % n;
        if (used[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
          ok = false;
          break;
        }
        slots.push_back(s);
      }
      if (!ok) continue;
      for (std::size_t k = 0; k < slots.size(); ++k) {
        used[slots[k]] = true;
        slot_of[buckets[b][k]] = slots[k];
      }
      displacements[b] = d;
      placed = true;
    }
    if (!placed) return std::nullopt;
  }
  return slot_of;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: asset_table_gen <input dir> <output.cpp> <qualified table name> [<header>]\n";
    return 2;
  }
  fs::path input = argv[1];
  std::string output = argv[2];
  std::string qualified = argv[3];
  std::string header = argc > 4 ? argv[4] : "";

  std::error_code ec;
  if (!fs::is_directory(input, ec)) {
    std::cerr << "asset_table_gen: " << input << " is not a directory (was the front end built?)\n";
    return 1;
  }
  std::vector<File> files;
  for (auto it = fs::recursive_directory_iterator(input, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    if (!in.good() && !in.eof()) {
      std::cerr << "asset_table_gen: cannot read " << it->path() << "\n";
      return 1;
    }
    auto compressed = compress(ss.str());
    if (!compressed) {
      std::cerr << "asset_table_gen: cannot compress " << it->path() << "\n";
      return 1;
    }
    files.push_back({"/" + fs::relative(it->path(), input).generic_string(), std::move(*compressed)});
  }
  if (ec) {
    std::cerr << "asset_table_gen: cannot list " << input << ": " << ec.message() << "\n";
    return 1;
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  const std::size_t bucket_count = std::max<std::size_t>(1, (files.size() + 3) / 4);
  std::vector<std::uint32_t> displacements;
  std::optional<std::vector<std::size_t>> slots;
  std::uint64_t hash_key = 0x7a617a61;  // any fixed start; bumped until the keys place
  for (int attempt = 0; attempt < 1000 && !files.empty(); ++attempt, ++hash_key) {
    slots = place(files, hash_key, bucket_count, displacements);
    if (slots) break;
  }
  if (!files.empty() && !slots) {
    std::cerr << "asset_table_gen: no perfect hash found\n";
    return 1;
  }
  if (files.empty()) displacements.assign(1, 0);

  std::string ns, name = qualified;
  if (auto pos = qualified.rfind("::"); pos != std::string::npos) {
    ns = qualified.substr(0, pos);
    name = qualified.substr(pos + 2);
  }

  std::ostringstream out;
  out << "// Generated by asset_table_gen from " << input.generic_string() << "; do not edit.\n";
  out << "#include \"shell/assets.h\"\n";
  if (!header.empty()) out << "#include \"" << header << "\"\n";
  out << "\nnamespace {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "const std::uint8_t kData" << i << "[] = {";
    const auto& c = files[i].compressed;
    for (std::size_t k = 0; k < c.size(); ++k) {
      if (k % 32 == 0) out << "\n";
      out << static_cast<unsigned>(c[k]) << ',';
    }
    out << "\n};\n";
  }
  std::vector<std::size_t> by_slot(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) by_slot[(*slots)[i]] = i;
  out << "const shell::assets::Entry kEntries[] = {\n";
  for (std::size_t s = 0; s < files.size(); ++s) {
    std::size_t i = by_slot[s];
    out << "    {" << quoted(files[i].key) << ", kData" << i << ", sizeof kData" << i << "},\n";
  }
  if (files.empty()) out << "    {\"\", nullptr, 0},\n";
  out << "};\nconst std::uint32_t kDisplacements[] = {";
  for (auto d : displacements) out << d << ',';
  out << "};\n}  // namespace\n\n";
  if (!ns.empty()) out << "namespace " << ns << " {\n";
  out << "extern const shell::assets::Table " << name << ";\n";
  out << "const shell::assets::Table " << name << "{" << (files.empty() ? 0 : hash_key) << "ull, kDisplacements, "
      << bucket_count << ", kEntries, " << files.size() << "};\n";
  if (!ns.empty()) out << "}  // namespace " << ns << "\n";

  std::string text = out.str();
  std::ofstream f(output, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f) {
    std::cerr << "asset_table_gen: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
