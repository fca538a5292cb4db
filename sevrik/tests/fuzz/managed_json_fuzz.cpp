// libFuzzer target: a `.managed.json` text (the list of files the index manages), read by
// wrapping a memory directory that holds it, then collected as if no file were living.
#include <filesystem>
#include <memory>
#include <set>

#include "directory/managed_directory.h"
#include "directory/ram_directory.h"
#include "fuzz_input.h"

using namespace sevrik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto dir = std::make_unique<RamDirectory>();
  if (!dir->atomic_write(".managed.json", std::span<const uint8_t>(data, size))) return 0;
  auto managed = ManagedDirectory::wrap(std::move(dir));
  if (managed) (void)managed->garbage_collect([] { return std::set<std::filesystem::path>{}; });
  return 0;
}
