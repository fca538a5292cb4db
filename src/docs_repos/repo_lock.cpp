#include "docs_repos/repo_lock.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace tovrin_zaza_lib::docs_repos {

// One entry per id with a holder or waiters; it leaves the table with its last user.
struct RepoLock::Entry {
  std::string id;
  // A ticket lock: each caller draws the next ticket and holds the lock when it is served.
  std::uint64_t next_ticket = 0;  // guarded by table_mutex()
  std::uint64_t serving = 0;      // guarded by table_mutex()
  std::size_t users = 0;          // holder and waiters; guarded by table_mutex()
  std::size_t deletions = 0;      // deletions among the users; guarded by table_mutex()
  std::condition_variable released;
};

namespace {

std::mutex& table_mutex() {
  static std::mutex m;
  return m;
}

// Id to its entry; guarded by table_mutex().
std::map<std::string, std::shared_ptr<RepoLock::Entry>>& table() {
  static std::map<std::string, std::shared_ptr<RepoLock::Entry>> t;
  return t;
}

}  // namespace

RepoLock::RepoLock(std::shared_ptr<Entry> entry, RepoLockPurpose purpose, bool deletion_came_first)
    : entry_(std::move(entry)), purpose_(purpose), deletion_came_first_(deletion_came_first) {}

RepoLock::~RepoLock() {
  if (!entry_) return;  // moved from
  std::lock_guard guard(table_mutex());
  ++entry_->serving;
  if (purpose_ == RepoLockPurpose::Deletion) --entry_->deletions;
  if (--entry_->users == 0) {
    table().erase(entry_->id);
  } else {
    entry_->released.notify_all();
  }
}

RepoLock lock_repository(const std::string& repo_id, RepoLockPurpose purpose) {
  std::unique_lock guard(table_mutex());
  auto& slot = table()[repo_id];
  if (!slot) {
    slot = std::make_shared<RepoLock::Entry>();
    slot->id = repo_id;
  }
  std::shared_ptr<RepoLock::Entry> entry = slot;
  // Every deletion still among the users asked before this caller, so it is served first.
  const bool deletion_came_first = entry->deletions > 0;
  ++entry->users;
  if (purpose == RepoLockPurpose::Deletion) ++entry->deletions;
  const std::uint64_t ticket = entry->next_ticket++;
  entry->released.wait(guard, [&] { return entry->serving == ticket; });
  return RepoLock(std::move(entry), purpose, deletion_came_first);
}

std::size_t repository_lock_users(const std::string& repo_id) {
  std::lock_guard guard(table_mutex());
  auto it = table().find(repo_id);
  return it == table().end() ? 0 : it->second->users;
}

std::size_t locked_repository_count() {
  std::lock_guard guard(table_mutex());
  return table().size();
}

}  // namespace tovrin_zaza_lib::docs_repos
