// One run at a time per documentation repository. A clone-and-index run and a deletion of
// the same repository id take this lock for their whole length, so two runs never race on
// one checkout (the second waits and then fetches what the first cloned) and a deletion
// waits for a run under way instead of leaving directories behind that the run re-creates.
// Different repositories proceed side by side.
//
//   {
//     RepoLock held = lock_repository(repo_id);   // blocks while another holder has it
//     ... clone, index, or delete ...
//   }                                             // released here
//
// A deletion marks its turn (RepoLock::record_deletion); a run that waited behind it learns so
// when it gets the lock (RepoLock::deleted_while_waiting), and then has nothing left to build:
// the repository it was asked for is gone.
//
// Thread safety: lock_repository may be called from any thread; it blocks the calling thread
// (the commands run on the runtime's elastic blocking pool, so a waiting run never starves
// another). Waiters get the lock in the order they asked for it. The lock is process-wide and
// not reentrant: a holder must not take it again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tovrin_zaza_lib::docs_repos {

// Holds the lock of one repository id until destroyed. Movable, not copyable.
class RepoLock {
 public:
  struct Entry;
  RepoLock(std::shared_ptr<Entry> entry, std::uint64_t deletions_at_arrival);
  RepoLock(RepoLock&&) noexcept = default;
  RepoLock& operator=(RepoLock&&) = delete;
  RepoLock(const RepoLock&) = delete;
  RepoLock& operator=(const RepoLock&) = delete;
  ~RepoLock();

  // Marks that this holder deletes the repository, for the callers waiting behind it.
  void record_deletion();

  // True when a holder served between this caller's arrival and its turn deleted the repository.
  bool deleted_while_waiting() const;

 private:
  std::shared_ptr<Entry> entry_;
  std::uint64_t deletions_at_arrival_ = 0;
};

// Waits until no one else holds the lock of `repo_id`, then holds it.
RepoLock lock_repository(const std::string& repo_id);

// How many callers hold or wait for the lock of `repo_id` now (0 when none).
std::size_t repository_lock_users(const std::string& repo_id);

// How many repository ids have a holder or a waiter now (entries go away with their last user).
std::size_t locked_repository_count();

}  // namespace tovrin_zaza_lib::docs_repos
