/*
 * Keeps segment entries in two hash maps and moves them through their life under one shared mutex.
 * add_segment fills the uncommitted map, start_merge copies out the entries to merge, end_merge
 * swaps them for the result, and commit replaces the contents of both maps. Readers get copies and
 * go on working without the lock, so a merge may find its segments gone when it ends. That is why
 * end_merge looks them up again instead of relying on what start_merge found.
 */
#include "indexer/segment_manager.h"

#include <cstring>
#include <mutex>
#include <string>

#include "common/log.h"

namespace sevrik {
namespace {

constexpr std::string_view kLogTarget = "sevrik::indexer::segment_manager";

// [Seg("5c1f0e2a"), Seg("0b9d77e1")]
std::string debug_ids(const std::vector<SegmentId>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += ids[i].to_string();
  }
  return out + "]";
}

}  // namespace

size_t SegmentIdHash::operator()(const SegmentId& id) const {
  // The ids are random: any eight of their bytes spread well.
  uint64_t a = 0;
  uint64_t b = 0;
  std::memcpy(&a, id.bytes().data(), 8);
  std::memcpy(&b, id.bytes().data() + 8, 8);
  // Multiplying one half by an odd constant keeps equal halves from cancelling: with a plain a ^
  // b, every id whose two halves match would hash to 0.
  return static_cast<size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
}

void SegmentRegister::add_segment_entry(SegmentEntry entry) {
  // segment_id() returns a reference, so the id is copied before the entry it comes from is moved
  // into the map.
  const SegmentId id = entry.segment_id();
  entries_.insert_or_assign(id, std::move(entry));
}

std::optional<SegmentEntry> SegmentRegister::get(const SegmentId& id) const {
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool SegmentRegister::contains_all(const std::vector<SegmentId>& ids) const {
  for (const auto& id : ids) {
    if (!entries_.contains(id)) return false;
  }
  return true;
}

std::vector<SegmentEntry> SegmentRegister::segment_entries() const {
  std::vector<SegmentEntry> out;
  for (const auto& [id, entry] : entries_) out.push_back(entry);
  return out;
}

std::vector<SegmentMeta> SegmentRegister::segment_metas() const {
  std::vector<SegmentMeta> out;
  for (const auto& [id, entry] : entries_) out.push_back(entry.meta());
  return out;
}

std::vector<SegmentMeta> SegmentRegister::get_mergeable_segments(const std::set<SegmentId>& in_merge) const {
  std::vector<SegmentMeta> out;
  for (const auto& [id, entry] : entries_) {
    if (!in_merge.contains(id)) out.push_back(entry.meta());
  }
  return out;
}

std::vector<SegmentId> SegmentRegister::segment_ids() const {
  std::vector<SegmentId> out;
  for (const auto& [id, entry] : entries_) out.push_back(id);
  return out;
}

SegmentManager::SegmentManager(const std::vector<SegmentMeta>& metas, const DeleteCursor& cursor) {
  for (const auto& meta : metas) committed_.add_segment_entry(SegmentEntry(meta, cursor, std::nullopt));
}

std::pair<std::vector<SegmentMeta>, std::vector<SegmentMeta>> SegmentManager::get_mergeable_segments(
    const std::set<SegmentId>& in_merge) const {
  std::shared_lock lock(mutex_);
  // Both registers are read under the same lock, so a concurrent commit cannot make a segment show
  // up in both lists or in neither.
  return {committed_.get_mergeable_segments(in_merge), uncommitted_.get_mergeable_segments(in_merge)};
}

std::vector<SegmentEntry> SegmentManager::segment_entries() const {
  std::shared_lock lock(mutex_);
  std::vector<SegmentEntry> out = uncommitted_.segment_entries();
  for (auto& entry : committed_.segment_entries()) out.push_back(std::move(entry));
  return out;
}

void SegmentManager::remove_all_segments() {
  std::unique_lock lock(mutex_);
  committed_.clear();
  uncommitted_.clear();
}

void SegmentManager::commit(std::vector<SegmentEntry> entries) {
  std::unique_lock lock(mutex_);
  // `entries` has to be the complete new set: a segment missing from it is forgotten, even one
  // added after the caller took its copies.
  committed_.clear();
  uncommitted_.clear();
  for (auto& entry : entries) committed_.add_segment_entry(std::move(entry));
}

Result<std::vector<SegmentEntry>> SegmentManager::start_merge(const std::vector<SegmentId>& ids) const {
  std::shared_lock lock(mutex_);
  std::vector<SegmentEntry> out;
  if (ids.empty()) return out;
  const SegmentRegister* source = nullptr;
  // One register must hold every id. With A and B uncommitted and C committed, [A, B] is found
  // here, [C] in the next test, and [A, C] in neither, so it is refused.
  if (uncommitted_.contains_all(ids)) {
    source = &uncommitted_;
  } else if (committed_.contains_all(ids)) {
    source = &committed_;
  } else {
    return std::unexpected(SevrikError::invalid_argument(
        "Merge operation sent for segments that are not all uncommitted or committed."));
  }
  // Dereferencing is sound because contains_all has just found each id and the lock has been held
  // since.
  for (const auto& id : ids) out.push_back(*source->get(id));
  return out;
}

void SegmentManager::add_segment(SegmentEntry entry) {
  std::unique_lock lock(mutex_);
  uncommitted_.add_segment_entry(std::move(entry));
}

Result<RegisterKind> SegmentManager::end_merge(const std::vector<SegmentId>& before, std::optional<SegmentEntry> after) {
  std::unique_lock lock(mutex_);
  SegmentRegister* target = nullptr;
  RegisterKind kind = RegisterKind::Uncommitted;
  // An empty `before` passes this test, so `after` would simply be added to the uncommitted
  // register.
  if (uncommitted_.contains_all(before)) {
    target = &uncommitted_;
  } else if (committed_.contains_all(before)) {
    target = &committed_;
    kind = RegisterKind::Committed;
  } else {
    log::write(log::Level::Warn, kLogTarget,
               "segment_ids: " + debug_ids(before) + ", committed_ids: " + debug_ids(committed_.segment_ids()) +
                   ", uncommitted_ids " + debug_ids(uncommitted_.segment_ids()));
    log::write(log::Level::Warn, kLogTarget, "couldn't find segment in SegmentManager");
    return std::unexpected(SevrikError::invalid_argument(
        "The segments that were merged could not be found in the SegmentManager. This is not necessarily a bug, "
        "and can happen after a rollback for instance."));
  }
  // Removal comes before insertion, so a result that reused an id from `before` would still be
  // kept. Without `after`, the merged segments just disappear.
  for (const auto& id : before) target->remove_segment(id);
  if (after) target->add_segment_entry(std::move(*after));
  return kind;
}

std::vector<SegmentMeta> SegmentManager::committed_segment_metas() {
  {
    std::unique_lock lock(mutex_);
    // segment_metas() returns a separate vector, so erasing from the map does not disturb this
    // loop.
    for (const auto& meta : committed_.segment_metas()) {
      if (meta.num_docs() == 0) committed_.remove_segment(meta.id());
    }
  }
  // A std::shared_mutex cannot be downgraded, so the exclusive lock ends with the block above.
  // Another thread's change may fall in between, and the result then reflects it.
  std::shared_lock lock(mutex_);
  return committed_.segment_metas();
}

}  // namespace sevrik
