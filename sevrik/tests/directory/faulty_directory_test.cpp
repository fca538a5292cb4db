// The fault-injecting directory, and the managed directory under its faults and crashes.
#include "directory/faulty_directory.h"

#include <gtest/gtest.h>

#include "directory/managed_directory.h"
#include "test_support.h"

namespace sevrik {
namespace {

using testing::as_bytes;
using Op = FaultyDirectory::Op;
namespace fs = std::filesystem;

// Turns a failed read into text in angle brackets, so one string comparison covers content and
// errors, and a mismatch prints the reason.
std::string content(const Directory& dir, const fs::path& p) {
  auto bytes = dir.atomic_read(p);
  return bytes ? testing::to_string(*bytes) : "<" + bytes.error().debug() + ">";
}

TEST(FaultyDirectory, CrashForgetsWhatWasNotSynced) {
  FaultyDirectory dir;
  testing::write_through(dir, "synced", "kept");
  auto open = dir.open_write("unsynced");
  ASSERT_TRUE(open.has_value());
  ASSERT_TRUE(open->write_all("lost").has_value());
  // Flushing makes the bytes visible to readers, as the next check shows, but does not make them
  // survive a crash.
  ASSERT_TRUE(open->flush().has_value());
  EXPECT_EQ(content(dir, "unsynced"), "lost");

  // The copy shares its state with dir, so a crash called on one is seen through the other.
  FaultyDirectory copy = dir;
  dir.crash();  // no folder sync yet: neither name survives
  EXPECT_FALSE(*copy.exists("synced"));
  EXPECT_FALSE(*copy.exists("unsynced"));

  testing::write_through(dir, "synced", "kept");
  auto again = dir.open_write("unsynced");
  ASSERT_TRUE(again->write_all("lost").has_value());
  ASSERT_TRUE(again->flush().has_value());
  // Makes both names durable, but not the content of "unsynced". After the crash that file is
  // therefore present and empty, while "synced" returns because its deletion came after this sync.
  ASSERT_TRUE(dir.sync_directory().has_value());
  ASSERT_TRUE(dir.delete_file("synced").has_value());  // not synced either
  dir.crash();
  EXPECT_EQ(content(dir, "synced"), "kept");
  EXPECT_EQ(content(dir, "unsynced"), "");

  // An atomic write is durable content at once; its name needs the folder sync.
  ASSERT_TRUE(dir.atomic_write("meta.json", as_bytes("v1")).has_value());
  ASSERT_TRUE(dir.sync_directory().has_value());
  // The content of v2 is durable, but the name has not been synced to point at it, so the crash
  // brings back v1.
  ASSERT_TRUE(dir.atomic_write("meta.json", as_bytes("v2")).has_value());
  dir.crash();
  EXPECT_EQ(content(dir, "meta.json"), "v1");
}

TEST(FaultyDirectory, NthFaultOnceOrFromThenOn) {
  FaultyDirectory dir;
  // The first write passes, the second fails and leaves "1" in place, and the third passes because
  // the fault fires once.
  dir.fail_nth(Op::AtomicWrite, 2);
  EXPECT_TRUE(dir.atomic_write("a", as_bytes("1")).has_value());
  auto failed = dir.atomic_write("a", as_bytes("2"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "injected fault: atomic_write #2");
  EXPECT_EQ(content(dir, "a"), "1");
  EXPECT_TRUE(dir.atomic_write("a", as_bytes("3")).has_value());

  // With true as the last argument the fault stays from the first call on, until clear_faults.
  dir.fail_nth(Op::SyncDirectory, 1, true);
  EXPECT_FALSE(dir.sync_directory().has_value());
  EXPECT_FALSE(dir.sync_directory().has_value());
  dir.clear_faults();
  EXPECT_TRUE(dir.sync_directory().has_value());
  // Failed calls count too: two refused and one that succeeded.
  EXPECT_EQ(dir.count(Op::SyncDirectory), 3u);
}

TEST(FaultyDirectory, CapacityRefusesWritesBeyondIt) {
  FaultyDirectory dir;
  auto managed = ManagedDirectory::wrap(dir.box_clone());
  ASSERT_TRUE(managed.has_value());
  testing::write_through(*managed, "small.idx", "x");
  dir.set_capacity(200);
  auto w = managed->open_write("big.idx");
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(w->write_all(std::string(100, 'b')).has_value());  // still buffered
  // The buffered bytes have to reach the directory here, so this is where the capacity is met, not
  // at write_all.
  auto end = w->terminate_ref();
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().kind(), IoErrorKind::StorageFull);
}

TEST(ManagedDirectoryFaults, FailedRegistrationCreatesNothing) {
  FaultyDirectory dir;
  auto managed = ManagedDirectory::wrap(dir.box_clone());
  ASSERT_TRUE(managed.has_value());
  // The next atomic write is the one that records the new name in .managed.json. It comes before
  // the file is created, so its failure leaves no file that the list does not know.
  dir.fail_nth(Op::AtomicWrite, 1);
  auto w = managed->open_write("a.idx");
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().kind(), OpenWriteError::Kind::IoError);
  // The error names the file that was asked for, not the list whose write failed.
  EXPECT_EQ(w.error().path(), fs::path("a.idx"));
  EXPECT_FALSE(*dir.exists("a.idx"));
  EXPECT_FALSE(*dir.exists(".managed.json"));
}

TEST(ManagedDirectoryFaults, ListStaysReadableThroughRandomFaultsAndCrashes) {
  // The seeds are fixed and printed on failure, so a failing run can be repeated.
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    FaultyDirectory dir;
    {
      auto managed = ManagedDirectory::wrap(dir.box_clone());
      ASSERT_TRUE(managed.has_value());
      // Set after wrap, so that the setup itself cannot be hit by a fault.
      dir.fail_randomly(0.2, seed);
      for (int i = 0; i < 12; ++i) {
        const std::string name = "f" + std::to_string(i) + ".idx";
        // The name doubles as the content, which lets the final check tell from the path alone
        // what a file must hold. Errors are ignored in this loop because failing is an expected
        // outcome.
        if (auto w = managed->open_write(name)) {
          (void)w->write_all(name);
          (void)w->terminate_ref();
        }
        // Collects after files 3, 7 and 11, with the newest name as the sole living file. At 7,
        // for example, f0 to f6 are free to go, so deletions are also mixed with faults and the
        // crash.
        if (i % 4 == 3) {
          (void)managed->garbage_collect([&] { return std::set<fs::path>{name}; });
        }
      }
      // Cleared so that the reopening below is affected by the crash alone and not by further
      // injected faults.
      dir.clear_faults();
    }
    dir.crash();
    // `.managed.json` is only ever replaced whole, so it is readable after any crash.
    auto reopened = ManagedDirectory::wrap(dir.box_clone());
    ASSERT_TRUE(reopened.has_value()) << "seed " << seed << ": " << reopened.error().to_string();
    // A surviving file is whole behind its footer, or empty (its name reached the disk but
    // its content was never synced), or absent.
    for (const auto& path : reopened->list_managed_files()) {
      // A listed name without a file is allowed, since names are recorded before their files are
      // created.
      if (!*dir.exists(path)) continue;
      auto raw = dir.atomic_read(path);
      ASSERT_TRUE(raw.has_value()) << "seed " << seed << ": " << path;
      if (raw->empty()) continue;
      auto body = reopened->open_read(path);
      ASSERT_TRUE(body.has_value()) << "seed " << seed << ": " << path << ": " << body.error().debug();
      EXPECT_EQ(body->read_bytes()->as_string_view(), path.string()) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace sevrik
