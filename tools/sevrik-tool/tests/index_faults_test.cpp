// Whole-index damage: an index of a few hundred documents in two segments, one of them with
// a delete file, is committed to a real folder; then each kind of file it holds is in turn
// truncated, bit-flipped at random positions, zeroed or deleted, in a copy of the folder.
//
// Opening the index, running term queries, reading the hits' stored fields and reading
// every document must then give an engine error or exactly the undamaged answers — never
// a crash (the sanitizer build runs this too). The normal read path does not verify the
// files' checksums (opening stays cheap), so a flip inside a file's body may change an
// answer without an error: the integrity check must then name the damage. The check must
// name every damage to a footed file except a flip inside its footer's version text, which
// changes nothing that is read. meta.json carries no checksum, and its reader skips keys it
// does not know: a flip inside one of its key names reads as that key left out (a segment's
// "deletes" among them), a sound file of another meaning that neither an error nor the check
// can tell from the real one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "directory/footer.h"
#include "directory/mmap_directory.h"
#include "e2e_index.h"
#include "index/index.h"
#include "indexer/delete_queue.h"
#include "indexer/index_writer.h"
#include "indexer/segment_updater.h"
#include "query/term_weight.h"
#include "tests/test_seed.h"
#include "tests/directory/test_support.h"

namespace sevrik_tool::testing {
namespace {
using namespace sevrik;
namespace fs = std::filesystem;

using sevrik::testing::TempDir;

// Two commits of 200 and 100 documents, then a commit that deletes documents 10 and 11 of
// the first segment, which writes its delete file.
void build_index(const fs::path& folder) {
  const CorpusSchema schema = corpus_schema();
  auto index = Index::open_or_create(*MmapDirectory::open(folder), schema.schema);
  ASSERT_TRUE(index.has_value()) << index.error().to_string();
  {
    auto writer = index->writer_with_budget({1, 15'000'000});
    ASSERT_TRUE(writer.has_value()) << writer.error().to_string();
    for (uint64_t n = 0; n < 300; ++n) {
      ASSERT_TRUE(writer->add_document(e2e_document(schema, n)));
      if (n == 199) ASSERT_TRUE(writer->commit().has_value());
    }
    ASSERT_TRUE(writer->commit().has_value());
  }
  // The writer has no delete operation of its own; its segment updater applies queued
  // deletes at a commit as the writer's would.
  auto lock = index->directory().acquire_lock(INDEX_WRITER_LOCK);
  ASSERT_TRUE(lock.has_value());
  const uint64_t opstamp = index->load_metas()->opstamp;
  Stamper stamper(opstamp);
  DeleteQueue queue;
  auto updater = SegmentUpdater::create(*index, stamper, queue.cursor());
  ASSERT_TRUE(updater.has_value()) << updater.error().to_string();
  auto weight = std::make_shared<TermWeight>(Term::from_field_text(schema.body, "item10"), IndexRecordOption::Basic,
                                             Bm25Weight(Explanation("<no score>", 1.0f), 1.0f), false);
  queue.push(DeleteOperation{.opstamp = stamper.stamp(), .target = weight});
  auto weight2 = std::make_shared<TermWeight>(Term::from_field_text(schema.body, "item11"), IndexRecordOption::Basic,
                                              Bm25Weight(Explanation("<no score>", 1.0f), 1.0f), false);
  queue.push(DeleteOperation{.opstamp = stamper.stamp(), .target = weight2});
  auto committed = updater->schedule_commit(stamper.stamp(), std::nullopt).wait();
  ASSERT_TRUE(committed.has_value()) << committed.error().to_string();
  updater->kill();
  updater->wait_for_idle();
}

std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Where the footer JSON's version text lies in a footed file (a flip there is harmless).
bool in_footer_version(const std::vector<uint8_t>& bytes, size_t pos) {
  if (bytes.size() < 8) return false;
  const uint32_t len = bytes[bytes.size() - 8] | bytes[bytes.size() - 7] << 8 | bytes[bytes.size() - 6] << 16 |
                       static_cast<uint32_t>(bytes[bytes.size() - 5]) << 24;
  if (len > bytes.size() - 8) return false;
  const size_t json_start = bytes.size() - 8 - len;
  const std::string json(bytes.begin() + static_cast<std::ptrdiff_t>(json_start), bytes.end() - 8);
  const size_t crc_key = json.find("\"crc\"");
  return pos >= json_start && crc_key != std::string::npos && pos < json_start + crc_key;
}

// Whether `pos` lies inside a key name of the JSON text `bytes` (a quoted string followed by
// a colon). The files checked here hold no escaped quotes.
bool in_json_key(const std::vector<uint8_t>& bytes, size_t pos) {
  if (pos >= bytes.size() || bytes[pos] == '"') return false;
  const auto quotes_before = std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(pos), '"');
  if (quotes_before % 2 == 0) return false;  // not inside a string
  size_t end = pos;
  while (end < bytes.size() && bytes[end] != '"') ++end;
  size_t after = end + 1;
  while (after < bytes.size() && (bytes[after] == ' ' || bytes[after] == '\n')) ++after;
  return after < bytes.size() && bytes[after] == ':';
}

// What a damage may leave unseen.
struct Effect {
  bool check_may_pass = false;   // the damage is harmless, or invisible to the check
  bool answers_may_change = false;  // ...and may still change what queries find
};

struct Damage {
  std::string what;
  // Changes the file; returns what the damage may leave unseen.
  std::function<Effect(const fs::path&)> apply;
};

std::vector<Damage> damages_for(std::mt19937_64& rng, size_t size, bool footed) {
  std::vector<Damage> out;
  auto pick = [&](size_t below) { return below == 0 ? 0 : std::uniform_int_distribution<size_t>(0, below - 1)(rng); };
  for (size_t len : {size_t{0}, pick(size), pick(size), size - 1}) {
    out.push_back({"truncated to " + std::to_string(len), [len, footed](const fs::path& p) {
                     fs::resize_file(p, len);
                     return Effect{.check_may_pass = !footed && len > 0};  // meta.json without its final line feed is whole
                   }});
  }
  for (int i = 0; i < 6; ++i) {
    const size_t pos = pick(size);
    const int bit = static_cast<int>(pick(8));
    out.push_back({"bit " + std::to_string(bit) + " of byte " + std::to_string(pos) + " flipped",
                   [pos, bit, footed](const fs::path& p) {
                     auto bytes = read_file(p);
                     const bool in_key = !footed && in_json_key(bytes, pos);
                     bytes[pos] ^= static_cast<uint8_t>(1u << bit);
                     write_file(p, bytes);
                     return Effect{.check_may_pass = !footed || in_footer_version(bytes, pos), .answers_may_change = in_key};
                   }});
  }
  const size_t from = pick(size);
  const size_t to = std::min(size, from + 1 + pick(256));
  out.push_back({"bytes " + std::to_string(from) + ".." + std::to_string(to) + " zeroed", [from, to, footed](const fs::path& p) {
                   auto bytes = read_file(p);
                   const bool changed = std::any_of(bytes.begin() + from, bytes.begin() + to, [](uint8_t b) { return b; });
                   std::fill(bytes.begin() + from, bytes.begin() + to, 0);
                   write_file(p, bytes);
                   return Effect{.check_may_pass = !changed || !footed};
                 }});
  out.push_back({"zeroed whole", [](const fs::path& p) {
                   write_file(p, std::vector<uint8_t>(fs::file_size(p), 0));
                   return Effect{};
                 }});
  out.push_back({"deleted", [](const fs::path& p) {
                   fs::remove(p);
                   return Effect{};
                 }});
  return out;
}

TEST(IndexDamage, EveryFileKindDamagedGivesAnErrorOrTheRightAnswerAndCheckNamesIt) {
  std::mt19937_64 rng(sevrik::testing::test_seed());
  TempDir tmp;
  const fs::path pristine = tmp.path() / "pristine";
  fs::create_directories(pristine);
  build_index(pristine);
  if (HasFatalFailure()) return;
  const std::string expected = e2e_answers(*MmapDirectory::open(pristine));
  ASSERT_FALSE(expected.starts_with("error")) << expected;
  ASSERT_NE(expected.find("item7"), std::string::npos);
  EXPECT_EQ(e2e_answers(*MmapDirectory::open(pristine)), expected);  // the same queries twice, the same answers
  const CheckReport sound = check_index(*MmapDirectory::open(pristine));
  ASSERT_TRUE(sound.ok()) << sound.problems.front();
  EXPECT_EQ(sound.num_segments, 2u);
  EXPECT_EQ(sound.num_docs, 298u);

  // One file of each kind: the segment's files are those of the segment with deletes.
  std::vector<fs::path> files = {"meta.json", ".managed.json"};
  std::string del_file;
  for (const auto& entry : fs::directory_iterator(pristine)) {
    if (entry.path().extension() == ".del") del_file = entry.path().filename().string();
  }
  ASSERT_FALSE(del_file.empty());
  const std::string uuid = del_file.substr(0, del_file.find('.'));
  for (const char* ext : {".term", ".idx", ".pos", ".fieldnorm", ".store", ".fast"}) files.push_back(uuid + ext);
  files.push_back(del_file);

  int trial = 0;
  for (const fs::path& file : files) {
    const bool footed = file != "meta.json" && file != ".managed.json";
    for (const Damage& damage : damages_for(rng, fs::file_size(pristine / file), footed)) {
      SCOPED_TRACE(file.string() + " " + damage.what);
      const fs::path copy = tmp.path() / ("trial" + std::to_string(trial++));
      fs::copy(pristine, copy);
      const Effect effect = damage.apply(copy / file);
      const std::string got = e2e_answers(*MmapDirectory::open(copy));
      const CheckReport report = check_index(*MmapDirectory::open(copy));
      if (!got.starts_with("error: ") && got != expected && !effect.answers_may_change) {
        EXPECT_FALSE(report.ok()) << "a wrong answer the check does not see";
      }
      if (!effect.check_may_pass) EXPECT_FALSE(report.ok()) << "the check missed the damage";
      fs::remove_all(copy);
    }
  }
}

}  // namespace
}  // namespace sevrik_tool::testing
