// One run at a time per documentation repository. A clone-and-index run and a deletion of
// the same repository id take this lock for their whole length, so two runs never race on
// one checkout (the second waits and then fetches what the first cloned) and a deletion
// waits for a run under way instead of leaving directories behind that the run re-creates.
// Different repositories proceed side by side.
//
//   {
//     // blocks while a caller that asked before holds it or waits for it
//     RepoLock held = lock_repository(repo_id, RepoLockPurpose::Run);  // or ::Deletion
//     ... clone and index, or delete ...
//   }  // released here
//
// A deletion counts from the moment it asks for the lock: a run that arrives while a deletion
// of its repository waits for the lock or holds it learns so when its own turn comes
// (RepoLock::deletion_came_first), and then has nothing left to build: the repository it was
// asked for is gone. A run that arrives after the deletion has ended builds as usual.
//
// Thread safety: lock_repository may be called from any thread; it blocks the calling thread
// (the commands run on the runtime's elastic blocking pool, so a waiting run never starves
// another). Waiters get the lock in the order they asked for it. The lock is process-wide and
// not reentrant: a holder must not take it again.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tovrin_zaza_lib::docs_repos {

// What a holder does with the repository while it holds the lock.
enum class RepoLockPurpose { Run, Deletion };

// Holds the lock of one repository id until destroyed. Movable, not copyable.
class RepoLock {
 public:
  struct Entry;
  RepoLock(std::shared_ptr<Entry> entry, RepoLockPurpose purpose, bool deletion_came_first);
  RepoLock(RepoLock&&) noexcept = default;
  RepoLock& operator=(RepoLock&&) = delete;
  RepoLock(const RepoLock&) = delete;
  RepoLock& operator=(const RepoLock&) = delete;
  ~RepoLock();

  // True when a deletion of the repository was waiting for the lock or holding it when this
  // caller asked for the lock; that deletion has ended by the time this caller holds it.
  bool deletion_came_first() const { return deletion_came_first_; }

 private:
  std::shared_ptr<Entry> entry_;
  RepoLockPurpose purpose_;
  bool deletion_came_first_;
};

// Waits until every caller that asked for the lock of `repo_id` before has released it, then
// holds it for `purpose`.
RepoLock lock_repository(const std::string& repo_id, RepoLockPurpose purpose);

// How many callers hold or wait for the lock of `repo_id` now (0 when none).
std::size_t repository_lock_users(const std::string& repo_id);

// How many repository ids have a holder or a waiter now (entries go away with their last user).
std::size_t locked_repository_count();

}  // namespace tovrin_zaza_lib::docs_repos
