// The walk is a tree of Nodes, one per directory entered. A worker thread takes a Node,
// reads its directory (ignore files first, then the entries), fills Node::items in the
// order the file system gave them and queues a child Node for every subdirectory it
// enters. The calling thread consumes the tree depth first, waiting on a Node only until
// its directory has been read, and frees each Node once it has visited it.

#include "base/dir_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/git_excludes.h"
#include "base/ignore_rules.h"

namespace tovrin_zaza_lib::project_files_indexing {

namespace fs = std::filesystem;

std::string_view WalkEntry::name() const {
  const std::string_view rel = relative();
  const size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

namespace {

std::string errno_text(int err) { return std::system_category().message(err); }

constexpr const char* kNulInPath = "the path holds a NUL character";

// An ignore file larger than this is not read (an error item says so): no real one comes
// near it, and reading a huge one whole would exhaust memory.
constexpr std::uint64_t kMaxIgnoreFileBytes = 64u << 20;

// How an ignore file's own paths relate to the walk's relative paths: a walk path `rel`
// becomes `lead + rel.substr(strip)` relative to the ignore file's directory.
struct PathMapping {
  std::string lead;  // the root's path relative to the file's directory, plus "/", or ""
  size_t strip = 0;  // length of the file's directory relative to the root, plus "/", or 0

  std::string_view apply(std::string_view rel, std::string& scratch) const {
    if (lead.empty()) return rel.substr(strip);
    scratch.assign(lead);
    scratch.append(rel.substr(strip));
    return scratch;
  }
};

// The excludes of one Git repository.
struct GitContext {
  PathMapping mapping;  // relative to the work tree
  IgnoreFile exclude;   // info/exclude
  IgnoreFile global;    // core.excludesFile
};

// The ignore files of one directory, linked to those of its parent. Immutable once built;
// shared by all Nodes below that directory.
struct IgnoreLevel {
  std::shared_ptr<const IgnoreLevel> parent;
  PathMapping mapping;
  std::optional<IgnoreFile> dot_ignore;
  std::optional<IgnoreFile> git_ignore;
  bool git_top = false;  // .gitignore files of the parents do not apply below here
  std::shared_ptr<const GitContext> git;  // the repository in force here, if any
};

struct Node;

struct Item {
  WalkItem item;
  std::unique_ptr<Node> child;  // set for a directory that will be entered
};

struct Node {
  std::string path;
  size_t depth = 0;
  std::shared_ptr<const IgnoreLevel> level;  // the parent's; the worker adds this directory's
  std::vector<Item> items;
  std::atomic<bool> ready{false};
};

// Reads a small file through a directory descriptor. nullopt with `err` = 0 when missing.
// Ignore files inside a work tree are not read through symbolic links (as Git does);
// the repository's and the user's excludes files may be links. Only regular files are
// read: the open does not wait (a FIFO would block it until someone writes), and anything
// else fails with EISDIR for a directory or EINVAL; one above kMaxIgnoreFileBytes fails
// with EFBIG.
enum class Links { Follow, DoNotFollow };
std::optional<std::string> read_at(int dir_fd, const char* name, int& err,
                                   Links links = Links::DoNotFollow) {
  err = 0;
  const int fd = openat(dir_fd, name,
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                            (links == Links::Follow ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    if (errno != ENOENT) err = errno;
    return std::nullopt;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    err = errno;
    close(fd);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxIgnoreFileBytes) {
    err = EFBIG;
    close(fd);
    return std::nullopt;
  }
  std::string text;
  char buf[16384];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > kMaxIgnoreFileBytes) {  // it grew while read
      err = EFBIG;
      close(fd);
      return std::nullopt;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

std::optional<IgnoreFile> read_ignore_file(const fs::path& path, Links links) {
  int err = 0;
  std::optional<std::string> text = read_at(AT_FDCWD, path.c_str(), err, links);
  if (!text) return std::nullopt;
  return IgnoreFile::parse(*text);
}

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISLNK(mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

EntryKind kind_of_dtype(unsigned char type) {
  switch (type) {
    case DT_DIR: return EntryKind::Directory;
    case DT_REG: return EntryKind::File;
    case DT_LNK: return EntryKind::Symlink;
    case DT_UNKNOWN: return EntryKind::Unknown;
    default: return EntryKind::Other;
  }
}

void fill_metadata(WalkEntry& entry, const struct stat& st) {
  entry.metadata_error = 0;
  entry.size = static_cast<std::uint64_t>(st.st_size);
  entry.mtime_sec = st.st_mtim.tv_sec;
  entry.mtime_nsec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
}

std::shared_ptr<const GitContext> make_git_context(const GitRepository& repo, PathMapping mapping) {
  auto git = std::make_shared<GitContext>();
  git->mapping = std::move(mapping);
  if (auto exclude = read_ignore_file(repo.common_dir / "info" / "exclude", Links::Follow)) {
    git->exclude = std::move(*exclude);
  }
  if (auto global_path = git_global_excludes_file(repo)) {
    if (auto global = read_ignore_file(*global_path, Links::Follow)) {
      git->global = std::move(*global);
    }
  }
  return git;
}

class Walk {
 public:
  Walk(const std::string& root, const WalkOptions& options, const WalkVisitor& visit)
      : root_(root), options_(options), visit_(visit) {
    root_prefix_ = root_;
    if (root_prefix_.empty() || root_prefix_.back() != '/') root_prefix_ += '/';
    extra_ = IgnoreFile::from_lines(options_.extra_ignore_lines);
  }

  void run() {
    WalkEntry root_entry;
    root_entry.path = root_;
    root_entry.relative_offset = root_.size();
    // The system's calls end a path at a NUL: every child path would name the root again.
    if (root_.find('\0') != std::string::npos) {
      visit_(std::unexpected(root_ + ": " + kNulInPath));
      return;
    }
    struct stat st;
    if (stat(root_.c_str(), &st) != 0) {
      visit_(std::unexpected(root_ + ": " + errno_text(errno)));
      return;
    }
    root_entry.kind = kind_of_mode(st.st_mode);
    fill_metadata(root_entry, st);
    visit_(root_entry);
    if (root_entry.kind != EntryKind::Directory) return;

    auto root_node = std::make_unique<Node>();
    root_node->path = root_;
    root_node->level = root_ancestors();
    struct Stopper {
      Walk* walk;
      ~Stopper() { walk->stop_workers(); }
    } stopper{this};
    start_workers();
    push(root_node.get());
    consume(*root_node);
  }

 private:
  // The levels of the root's parent directories and the repository around the root.
  std::shared_ptr<const IgnoreLevel> root_ancestors() {
    std::error_code ec;
    fs::path canonical = fs::canonical(root_, ec);
    if (ec) canonical = fs::absolute(root_, ec);
    std::optional<GitRepository> repo;
    if (options_.git_ignore_files) repo = find_git_repository(canonical);

    std::shared_ptr<const IgnoreLevel> chain;
    if (options_.parent_ignore_files && (options_.dot_ignore_files || repo)) {
      // Parents from the file-system root down to the root's own parent.
      std::vector<fs::path> parents;
      if (canonical.has_relative_path()) {  // the file-system root has no parents
        for (fs::path d = canonical.parent_path(); !d.empty(); d = d.parent_path()) {
          parents.push_back(d);
          if (d == d.parent_path()) break;
        }
      }
      std::reverse(parents.begin(), parents.end());
      for (const fs::path& dir : parents) {
        auto level = std::make_shared<IgnoreLevel>();
        if (options_.dot_ignore_files) {
          level->dot_ignore = read_ignore_file(dir / ".ignore", Links::DoNotFollow);
        }
        const bool in_repo =
            repo && std::mismatch(repo->work_tree.begin(), repo->work_tree.end(), dir.begin(),
                                  dir.end()).first == repo->work_tree.end();
        if (in_repo) level->git_ignore = read_ignore_file(dir / ".gitignore", Links::DoNotFollow);
        if (!level->dot_ignore && !level->git_ignore) continue;
        level->mapping.lead = canonical.lexically_relative(dir).generic_string() + "/";
        level->parent = chain;
        chain = std::move(level);
      }
    }
    if (repo) {
      auto level = std::make_shared<IgnoreLevel>();
      level->parent = chain;
      std::string lead = canonical.lexically_relative(repo->work_tree).generic_string();
      lead = lead == "." || lead.empty() ? std::string() : lead + "/";
      level->git = make_git_context(*repo, PathMapping{lead, 0});
      chain = std::move(level);
    }
    return chain;
  }

  // --- the consumer (calling thread) ---

  void consume(Node& node) {
    wait_ready(node);
    for (Item& item : node.items) {
      visit_(item.item);
      if (item.child) {
        consume(*item.child);
        item.child.reset();
      }
    }
    node.items.clear();
    node.items.shrink_to_fit();
  }

  void wait_ready(Node& node) {
    if (node.ready.load(std::memory_order_acquire)) return;
    std::unique_lock lock(mu_);
    done_cv_.wait(lock, [&] { return node.ready.load(std::memory_order_acquire) || failure_; });
    if (failure_) std::rethrow_exception(failure_);
  }

  // --- the workers ---

  void start_workers() {
    unsigned n = options_.threads;
    if (n == 0) n = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    for (unsigned i = 0; i < n; ++i) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        if (workers_.empty()) throw;  // not even one: the walk cannot run
        break;                        // fewer threads than asked for will do
      }
    }
  }

  void stop_workers() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    queue_cv_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  void push(Node* node) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(node);
    }
    queue_cv_.notify_one();
  }

  void work() {
    std::vector<Node*> children;
    for (;;) {
      Node* node;
      {
        std::unique_lock lock(mu_);
        queue_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        node = queue_.back();
        queue_.pop_back();
      }
      children.clear();
      try {
        read_directory(*node, children);
      } catch (...) {
        std::lock_guard lock(mu_);
        if (!failure_) failure_ = std::current_exception();
        stopping_ = true;
        queue_cv_.notify_all();
        done_cv_.notify_all();
        return;
      }
      {
        std::lock_guard lock(mu_);
        // Reversed, so that the stack hands out the first subdirectory first: the workers
        // then run ahead of the consumer in its own order.
        queue_.insert(queue_.end(), children.rbegin(), children.rend());
        node->ready.store(true, std::memory_order_release);
      }
      if (!children.empty()) queue_cv_.notify_all();
      done_cv_.notify_all();
    }
  }

  // The raw entries of one directory: names packed in one buffer.
  struct RawEntry {
    size_t name_offset;
    size_t name_size;
    unsigned char type;
  };

  void read_directory(Node& node, std::vector<Node*>& children) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (node.depth > 0 ? O_NOFOLLOW : 0);
    const int fd = open(node.path.c_str(), flags);
    if (fd < 0) {
      node.items.push_back({std::unexpected(node.path + ": " + errno_text(errno)), nullptr});
      return;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      node.items.push_back({std::unexpected(node.path + ": " + errno_text(errno)), nullptr});
      close(fd);
      return;
    }
    struct Closer {
      DIR* d;
      ~Closer() { closedir(d); }
    } closer{dir};

    std::string names;
    std::vector<RawEntry> raw;
    bool has_gitignore = false, has_ignore = false, has_git = false;
    for (;;) {
      errno = 0;
      const struct dirent* de = readdir(dir);
      if (de == nullptr) {
        if (errno != 0) {
          node.items.push_back({std::unexpected(node.path + ": " + errno_text(errno)), nullptr});
        }
        break;
      }
      const std::string_view name(de->d_name);
      if (name == "." || name == "..") continue;
      if (name.front() == '.') {
        if (name == ".gitignore") has_gitignore = true;
        else if (name == ".ignore") has_ignore = true;
        else if (name == ".git") has_git = true;
      }
      raw.push_back({names.size(), name.size(), de->d_type});
      names.append(name);
      names.push_back('\0');
    }

    const std::string rel_dir = node.depth == 0 ? std::string()
                                                : node.path.substr(root_prefix_.size());
    node.level = level_for(node, fd, rel_dir, has_ignore, has_gitignore, has_git);

    std::string rel;
    std::string scratch;
    for (const RawEntry& r : raw) {
      const char* cname = names.data() + r.name_offset;
      const std::string_view name(cname, r.name_size);
      if (options_.skip_hidden && name.front() == '.') continue;

      WalkEntry entry;
      entry.kind = kind_of_dtype(r.type);
      entry.depth = node.depth + 1;
      entry.metadata_error = -1;
      struct stat st;
      if (entry.kind == EntryKind::Unknown) {
        if (fstatat(fd, cname, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          entry.kind = kind_of_mode(st.st_mode);
          fill_metadata(entry, st);
        } else {
          entry.metadata_error = errno;
        }
      }

      rel.assign(rel_dir);
      if (!rel.empty()) rel.push_back('/');
      rel.append(name);
      if (is_ignored(node.level.get(), rel, entry.kind == EntryKind::Directory, scratch)) {
        continue;
      }

      if (options_.read_metadata && entry.metadata_error == -1) {
        if (fstatat(fd, cname, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          fill_metadata(entry, st);
        } else {
          entry.metadata_error = errno;
        }
      }
      if (entry.metadata_error == -1) entry.metadata_error = 0;  // not asked for

      entry.path.reserve(root_prefix_.size() + rel.size());
      entry.path.assign(root_prefix_);
      entry.path.append(rel);
      entry.relative_offset = entry.path.size() - rel.size();

      std::unique_ptr<Node> child;
      if (entry.kind == EntryKind::Directory) {
        child = std::make_unique<Node>();
        child->path = entry.path;
        child->depth = entry.depth;
        child->level = node.level;
        children.push_back(child.get());
      }
      node.items.push_back({std::move(entry), std::move(child)});
    }
  }

  // The ignore level in force inside `node`'s directory.
  std::shared_ptr<const IgnoreLevel> level_for(Node& node, int fd, const std::string& rel_dir,
                                               bool has_ignore, bool has_gitignore,
                                               bool has_git) {
    has_ignore = has_ignore && options_.dot_ignore_files;
    has_gitignore = has_gitignore && options_.git_ignore_files;
    // The root's own repository was found when the walk began.
    const bool nested_repo = has_git && options_.git_ignore_files && node.depth > 0;
    if (!has_ignore && !has_gitignore && !nested_repo) return node.level;

    auto level = std::make_shared<IgnoreLevel>();
    level->parent = node.level;
    level->git = node.level ? node.level->git : nullptr;
    level->mapping.strip = rel_dir.empty() ? 0 : rel_dir.size() + 1;
    int err = 0;
    if (has_ignore) {
      if (auto text = read_at(fd, ".ignore", err)) level->dot_ignore = IgnoreFile::parse(*text);
      if (err != 0) report_ignore_error(node, ".ignore", err);
    }
    if (has_gitignore) {
      if (auto text = read_at(fd, ".gitignore", err)) {
        level->git_ignore = IgnoreFile::parse(*text);
      }
      if (err != 0) report_ignore_error(node, ".gitignore", err);
    }
    if (nested_repo) {
      if (std::optional<GitRepository> repo = git_repository_at(node.path)) {
        level->git_top = true;
        level->git = make_git_context(*repo, PathMapping{"", level->mapping.strip});
      }
    }
    return level;
  }

  void report_ignore_error(Node& node, const char* file, int err) {
    std::string path = node.path;
    if (path.back() != '/') path += '/';
    const std::string reason = err == EFBIG ? "larger than " + std::to_string(kMaxIgnoreFileBytes) +
                                                  " bytes (64 MiB), not read"
                                            : errno_text(err);
    node.items.push_back({std::unexpected(path + file + ": " + reason), nullptr});
  }

  bool is_ignored(const IgnoreLevel* level, std::string_view rel, bool is_dir,
                  std::string& scratch) const {
    if (IgnoreMatch m = extra_.match(rel, is_dir); m != IgnoreMatch::None) {
      return m == IgnoreMatch::Ignore;
    }
    for (const IgnoreLevel* l = level; l != nullptr; l = l->parent.get()) {
      if (!l->dot_ignore) continue;
      IgnoreMatch m = l->dot_ignore->match(l->mapping.apply(rel, scratch), is_dir);
      if (m != IgnoreMatch::None) return m == IgnoreMatch::Ignore;
    }
    for (const IgnoreLevel* l = level; l != nullptr; l = l->parent.get()) {
      if (l->git_ignore) {
        IgnoreMatch m = l->git_ignore->match(l->mapping.apply(rel, scratch), is_dir);
        if (m != IgnoreMatch::None) return m == IgnoreMatch::Ignore;
      }
      if (l->git_top) break;
    }
    if (level != nullptr && level->git) {
      const GitContext& git = *level->git;
      const std::string_view path = git.mapping.apply(rel, scratch);
      IgnoreMatch m = git.exclude.match(path, is_dir);
      if (m == IgnoreMatch::None) m = git.global.match(path, is_dir);
      if (m != IgnoreMatch::None) return m == IgnoreMatch::Ignore;
    }
    return false;
  }

  const std::string& root_;
  std::string root_prefix_;  // the root with exactly one trailing "/" added when missing
  const WalkOptions& options_;
  const WalkVisitor& visit_;
  IgnoreFile extra_;

  std::mutex mu_;
  std::condition_variable queue_cv_;
  std::condition_variable done_cv_;
  std::vector<Node*> queue_;  // a stack
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> workers_;
};

}  // namespace

void walk_directory(const std::string& root, const WalkOptions& options,
                    const WalkVisitor& visit) {
  Walk(root, options, visit).run();
}

}  // namespace tovrin_zaza_lib::project_files_indexing
