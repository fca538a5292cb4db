/*
 * Keeps a persistent list of the files created through a wrapped directory, so that
 * garbage_collect can later delete those no longer in use. Creating a file first records its name
 * in memory and in the managed file, then passes the call on. Streamed files also gain a footer
 * through FooterProxy, which open_read checks and removes again, while atomic reads and writes
 * carry none. Copies share one MetaInformation, whose mutex guards the set and orders the rewrites
 * of the managed file.
 */
#include "directory/managed_directory.h"

#include <nlohmann/json.hpp>

#include <mutex>

#include "common/debug_format.h"
#include "common/log.h"
#include "common/utf8.h"
#include "directory/footer.h"
#include "directory/json_error.h"

namespace sevrik {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "sevrik::directory::managed_directory";

// The bytes as text, malformed sequences replaced by U+FFFD.
std::string utf8_lossy(std::span<const uint8_t> bytes) {
  // Valid text is copied as it stands; the decoding loop runs just for malformed input.
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (is_valid_utf8(raw)) return std::string(raw);
  std::string out;
  size_t pos = 0;
  while (pos < raw.size()) append_utf8(decode_utf8(raw, pos), out);
  return out;
}

// `.managed.json` as a set of paths, or the JSON reader's error in debug form.
std::expected<std::set<std::string>, std::string> parse_managed_paths(const std::string& text) {
  auto doc = parse_json(text);
  if (!doc) return std::unexpected(json_error_debug(doc.error()));
  if (!doc->is_array()) return std::unexpected(json_error_debug(json_invalid_type(*doc, "a sequence")));
  std::set<std::string> paths;
  for (const auto& item : doc->items()) {
    auto path = json_string(item);
    if (!path) return std::unexpected(json_error_debug(path.error()));
    // A path listed twice collapses into one entry.
    paths.insert(std::move(*path));
  }
  return paths;
}

}  // namespace

Result<ManagedDirectory> ManagedDirectory::wrap(std::unique_ptr<Directory> directory) {
  auto meta = std::make_shared<MetaInformation>();
  auto data = directory->atomic_read(MANAGED_FILEPATH);
  // A missing file leaves the set empty, as for a new folder. Other read errors stop the wrap,
  // since going on with an empty set would later overwrite the list and lose its entries.
  if (data) {
    auto paths = parse_managed_paths(utf8_lossy(*data));
    if (!paths) {
      return fail(DataCorruption(MANAGED_FILEPATH, "Managed file cannot be deserialized: " + paths.error() + ". "));
    }
    meta->managed_paths = std::move(*paths);
  } else if (data.error().kind() != OpenReadError::Kind::FileDoesNotExist) {
    return fail(data.error());
  }
  return ManagedDirectory(std::move(directory), std::move(meta));
}

// The wrapped directory is cloned but the meta pointer is shared, so a file registered through one
// copy is seen, and locked, by the others.
ManagedDirectory::ManagedDirectory(const ManagedDirectory& other)
    : directory_(other.directory_->box_clone()), meta_(other.meta_) {}

ManagedDirectory& ManagedDirectory::operator=(const ManagedDirectory& other) {
  if (this != &other) {
    directory_ = other.directory_->box_clone();
    meta_ = other.meta_;
  }
  return *this;
}

IoResult<void> ManagedDirectory::save_managed_paths() const {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& path : meta_->managed_paths) {
    // Checked up front because dump() throws on invalid UTF-8 by default, while this method
    // reports errors by value.
    if (!is_valid_utf8(path)) {
      return std::unexpected(IoError(IoErrorKind::InvalidData, "path contains invalid UTF-8 characters"));
    }
    array.push_back(path);
  }
  std::string text = array.dump() + "\n";
  return directory_->atomic_write(MANAGED_FILEPATH,
                                  std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

IoResult<void> ManagedDirectory::register_file_as_managed(const fs::path& path) const {
  const std::string& text = path.native();
  // The test looks at the first character of the whole path, so ".managed.json" is skipped but
  // "sub/.x" would be recorded.
  if (!text.empty() && text[0] == '.' && is_valid_utf8(text)) return {};
  // Held until the list is saved, so two registrations cannot write their lists in the wrong order
  // and drop a name.
  std::unique_lock lock(meta_->mutex);
  if (!meta_->managed_paths.insert(text).second) return {};
  if (auto r = save_managed_paths(); !r) return r;
  // After the insert the size is at least 1, so this holds just when the set has a single entry.
  // The managed file may then be new itself, and syncing the folder makes its name durable.
  if (meta_->managed_paths.size() <= 1) {
    if (auto r = directory_->sync_directory(); !r) return r;
  }
  return {};
}

Result<GarbageCollectionResult> ManagedDirectory::garbage_collect(
    const std::function<std::set<fs::path>()>& living_files) const {
  if (log::enabled(log::Level::Info, kTarget)) log::write(log::Level::Info, kTarget, "Garbage collect");
  std::vector<fs::path> candidates;
  {
    // Blocks registrations through any copy while candidates are chosen, so the set cannot change
    // between the living_files call and the loop.
    std::shared_lock read_lock(meta_->mutex);
    auto meta_lock = directory_->acquire_lock(META_LOCK);
    if (!meta_lock) {
      if (log::enabled(log::Level::Error, kTarget)) log::write(log::Level::Error, kTarget, "Failed to acquire lock for GC");
      return fail(SevrikError::lock_failure(meta_lock.error(), std::nullopt));
    }
    // The callback runs with the managed-paths lock held for reading. It must not create managed
    // files through this directory or a copy, because registering them takes the same mutex for
    // writing and would deadlock.
    const std::set<fs::path> living = living_files();
    for (const auto& path : meta_->managed_paths) {
      if (!living.contains(fs::path(path))) candidates.emplace_back(path);
    }
    // META_LOCK, then the read lock, are released here; deleting needs neither.
  }

  // Example: with a, b and c managed and only a living, the candidates are b and c. If b is
  // deleted and c fails, b is reported as deleted, c as failed, and the saved list is a and c.
  GarbageCollectionResult result;
  for (const auto& path : candidates) {
    auto deleted = directory_->delete_file(path);
    if (deleted) {
      result.deleted_files.push_back(path);
      if (log::enabled(log::Level::Info, kTarget)) log::write(log::Level::Info, kTarget, "Deleted " + debug_path(path));
    } else if (deleted.error().kind() == DeleteError::Kind::FileDoesNotExist) {
      // The goal is already met, so the name is dropped from the list like any deleted file.
      result.deleted_files.push_back(path);
    } else {
      // The name stays in the managed set, so the next collection tries again.
      result.failed_to_delete_files.push_back(path);
      if (log::enabled(log::Level::Error, kTarget)) {
        log::write(log::Level::Error, kTarget, "Failed to delete " + debug_path(path));
      }
    }
  }

  if (!result.deleted_files.empty()) {
    std::unique_lock write_lock(meta_->mutex);
    for (const auto& path : result.deleted_files) meta_->managed_paths.erase(path.native());
    // The deletions are made durable before the list forgets them. A crash between the two steps
    // leaves names of files already gone, which the next collection clears; the reverse order
    // could leave files that no list mentions.
    if (auto r = directory_->sync_directory(); !r) return fail(r.error());
    if (auto r = save_managed_paths(); !r) return fail(r.error());
  }
  return result;
}

std::set<fs::path> ManagedDirectory::list_managed_files() const {
  std::shared_lock lock(meta_->mutex);
  // Builds a separate set of paths, so the caller can use it after the lock is released.
  return {meta_->managed_paths.begin(), meta_->managed_paths.end()};
}

std::unique_ptr<Directory> ManagedDirectory::box_clone() const { return std::make_unique<ManagedDirectory>(*this); }

std::string ManagedDirectory::debug() const {
  std::string meta;
  // Tries the lock without waiting, so printing does not block while a writer holds it; the set is
  // then shown as "<locked>".
  std::shared_lock lock(meta_->mutex, std::try_to_lock);
  if (lock.owns_lock()) {
    meta = "MetaInformation { managed_paths: {";
    bool first = true;
    for (const auto& path : meta_->managed_paths) {
      if (!first) meta += ", ";
      meta += debug_quote(path);
      first = false;
    }
    meta += "} }";
  } else {
    meta = "<locked>";
  }
  return "ManagedDirectory { directory: " + directory_->debug() + ", meta_informations: RwLock { data: " + meta +
         ", poisoned: false, .. } }";
}

std::expected<std::shared_ptr<const FileHandle>, OpenReadError> ManagedDirectory::get_file_handle(
    const fs::path& path) const {
  // Goes through open_read so that the handle covers only the body and the footer checks apply
  // here too.
  auto slice = open_read(path);
  if (!slice) return std::unexpected(slice.error());
  return std::make_shared<const FileSlice>(std::move(*slice));
}

std::expected<FileSlice, OpenReadError> ManagedDirectory::open_read(const fs::path& path) const {
  auto file = directory_->open_read(path);
  if (!file) return std::unexpected(file.error());
  auto footed = Footer::extract_footer(*file);
  if (!footed) return std::unexpected(OpenReadError::io_error(footed.error(), path));
  // These names refer into footed, which is why body is moved out explicitly at the end.
  auto& [footer, body] = *footed;
  if (!footer.is_compatible()) {
    return std::unexpected(
        OpenReadError::incompatible_index(Incompatibility::index_format_mismatch(VERSION, footer.version)));
  }
  return std::move(body);
}

std::expected<void, DeleteError> ManagedDirectory::delete_file(const fs::path& path) const {
  // The name stays in the managed set. A later collection that does not list it as living finds
  // the file missing and drops it.
  return directory_->delete_file(path);
}

std::expected<bool, OpenReadError> ManagedDirectory::exists(const fs::path& path) const {
  return directory_->exists(path);
}

std::expected<WritePtr, OpenWriteError> ManagedDirectory::open_write(const fs::path& path) const {
  // Registered before the file is created: a crash in between leaves a harmless extra name rather
  // than a file that garbage collection does not know about.
  if (auto r = register_file_as_managed(path); !r) return std::unexpected(OpenWriteError::io_error(r.error(), path));
  auto write = directory_->open_write(path);
  if (!write) return std::unexpected(write.error());
  // The raw writer is taken out of its WritePtr so the proxy can sit directly on top of it. The
  // new WritePtr then wraps the proxy, and what it passes down is counted in the CRC before the
  // footer is added.
  auto inner = write->into_inner();  // nothing is buffered yet
  if (!inner) return std::unexpected(OpenWriteError::io_error(inner.error(), path));
  return WritePtr(std::make_unique<FooterProxy>(std::move(*inner)));
}

std::expected<std::vector<uint8_t>, OpenReadError> ManagedDirectory::atomic_read(const fs::path& path) const {
  // No footer is looked for, which matches atomic_write below; files written by one must be read
  // with the other.
  return directory_->atomic_read(path);
}

IoResult<void> ManagedDirectory::atomic_write(const fs::path& path, std::span<const uint8_t> data) const {
  // Same order as open_write: the name is recorded before the data appears.
  if (auto r = register_file_as_managed(path); !r) return r;
  return directory_->atomic_write(path, data);
}

IoResult<void> ManagedDirectory::sync_directory() const { return directory_->sync_directory(); }

std::expected<DirectoryLock, LockError> ManagedDirectory::acquire_lock(const LockDefinition& lock) const {
  return directory_->acquire_lock(lock);
}

Result<WatchSubscription> ManagedDirectory::watch(WatchCallback callback) const {
  return directory_->watch(std::move(callback));
}

void ManagedDirectory::remove_stale_temp_files() const { directory_->remove_stale_temp_files(); }

}  // namespace sevrik
