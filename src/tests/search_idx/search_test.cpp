// search_repository and search_repository_content through the command dispatcher, over real
// indexes built from checkouts in temporary application directories.

#include "search_idx/index_build.h"
#include "search_idx/index_store.h"
#include "base/logger.h"
#include "search_idx_fixture.h"
#include "temp_tree.h"
#include "tests/driver/driver.h"

#include <gtest/gtest.h>

#include "indexer/index_writer.h"
#include "schema/document.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace si = tovrin_zaza_lib::search_idx;
namespace lg = tovrin_zaza_lib::log;
using listing_test::write_file;
using search_idx_test::has_record_starting;
using search_idx_test::module_records;
using shell::Json;

// Names both the checkout directory and the index directory, so it has to pass the command's own
// id check.
constexpr const char* kRepoId = "0193b2c4-5d6e-7f80-9a1b-2c3d4e5f6a7b";

// GoogleTest makes a new fixture object for each test, so every test starts with its own
// application directories and no index. Tests write files under checkout(), call index_checkout()
// when they need an index, then go through search() or content().
class SearchTest : public ::testing::Test {
 public:
  fs::path checkout() const { return dirs_.data_dir() / "docs_repos" / kRepoId; }
  fs::path index_dir() const { return dirs_.data_dir() / "docs_indices" / kRepoId; }

  // Indexes the checkout as the clone-and-index command does.
  void index_checkout() {
    // The ASSERT macros return without a value on failure, which is why this helper returns void
    // and hands nothing back to the test.
    auto index = si::open_or_create_index(index_dir());
    ASSERT_TRUE(index) << index.error().to_string();
    auto count = si::perform_indexing_internal(*index, checkout(), checkout());
    ASSERT_TRUE(count) << count.error().to_string();
  }

  // Goes through the command name and JSON arguments rather than a direct call, so the argument
  // names and the shape of the reply are tested as well.
  shell::CommandResult search(const std::string& query, const std::string& repo_id = kRepoId) {
    return tz_test::invoke("search_repository", {{"repoId", repo_id}, {"query", query}}, dirs_.app());
  }
  shell::CommandResult content(const std::string& query, const std::string& repo_id = kRepoId) {
    return tz_test::invoke("search_repository_content", {{"repoId", repo_id}, {"query", query}}, dirs_.app());
  }

  // Keeps the order of the reply, so comparing the result with a list also checks the ranking.
  std::vector<std::string> paths(const Json& reply) {
    std::vector<std::string> out;
    for (const auto& hit : reply) out.push_back(hit["path"]);
    return out;
  }

  tz_test::TempAppDirs dirs_;
};

TEST_F(SearchTest, BlankQueriesAndBadIdsTouchNothing) {
  for (const auto* command : {"search_repository", "search_repository_content"}) {
    // The last entry is the ideographic space: blank means Unicode white space, not just the ASCII
    // kind.
    for (const char* blank : {"", "   ", " \n\t\r\n ", "\u3000"}) {
      lg::ScopedCapture capture;
      // The blank-query rule comes before the id check.
      auto reply = tz_test::invoke(command, {{"repoId", ".."}, {"query", blank}}, dirs_.app());
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(reply->dump(), "[]");
      // Only the plain search is held to logging nothing; records of the content command are not
      // looked at here.
      if (std::string(command) == "search_repository") {
        EXPECT_TRUE(module_records(capture).empty());
      }
    }
    // Joined to a base directory, these ids would name the base itself, its parent or a nested
    // path instead of one child directory. The reply repeats the id as given, so the empty one
    // yields just "Invalid Path: ".
    for (const char* id : {"", ".", "..", "a/b", "a\\b"}) {
      auto reply = tz_test::invoke(command, {{"repoId", id}, {"query", "word"}}, dirs_.app());
      ASSERT_FALSE(reply) << id;
      EXPECT_EQ(reply.error(), std::string("Invalid Path: ") + id);
    }
  }
  // The fixture leaves the data directory uncreated, so its absence here shows that neither the
  // blank nor the refused calls made anything on disk.
  EXPECT_FALSE(fs::exists(dirs_.data_dir()));
}

TEST_F(SearchTest, ANeverIndexedRepositoryIsEmptyAndStaysUncreated) {
  {
    // Each call gets its own capture in its own block, so the record counts below belong to one
    // command only.
    lg::ScopedCapture capture;
    auto reply = search("word");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->dump(), "[]");
    const auto records = module_records(capture);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1], "WARN  tovrin_zaza_lib::search_idx] Search attempted on non-existent index for repo_id: " +
                              std::string(kRepoId) + ". Path: " + index_dir().string());
  }
  {
    lg::ScopedCapture capture;
    auto reply = content("word");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->dump(), "[]");
    const auto records = module_records(capture);
    // The content command runs the plain search inside itself: its own call record comes first,
    // then the two records of the plain search, then the note that there was nothing to read.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_TRUE(records[0].starts_with("INFO  tovrin_zaza_lib::search_idx] search_repository_content called for repo_id: "));
    EXPECT_TRUE(records[1].starts_with("INFO  tovrin_zaza_lib::search_idx] search_repository called for repo_id: "));
    EXPECT_TRUE(records[2].starts_with("WARN  tovrin_zaza_lib::search_idx] Search attempted on non-existent index"));
    EXPECT_EQ(records[3], "DEBUG tovrin_zaza_lib::search_idx] Initial search yielded no results for query 'word' in repo '" +
                              std::string(kRepoId) + "'.");
  }
  // Searching must not create an index as a side effect when its directory is missing; compare the
  // next test, where the directory exists.
  EXPECT_FALSE(fs::exists(dirs_.data_dir() / "docs_indices"));
}

// The line is drawn at the directory, not at the index files: once the directory is there, a
// search opens it and creates the index, which the new meta.json shows.
TEST_F(SearchTest, AnEmptyIndexDirectoryBecomesAnEmptyIndex) {
  fs::create_directories(index_dir());
  auto reply = search("word");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(), "[]");
  EXPECT_TRUE(fs::exists(index_dir() / "meta.json"));
}

TEST_F(SearchTest, FifteenBestHitsAndTheFirstThreeWithTheirFiles) {
  // Twenty files matching "kernel", more often the lower their number, so the order is known.
  for (int i = 0; i < 20; ++i) {
    std::string text = "# Doc " + std::to_string(i) + "\n\n";
    // d0 holds the word 20 times in its body and d19 once, so rank i is expected to be file d<i>.
    for (int k = 0; k < 20 - i; ++k) text += "kernel ";
    text += "\n\n" + std::string(40, 'x') + " filler words here\n";
    write_file(checkout() / ("d" + std::to_string(i) + ".md"), text);
  }
  write_file(checkout() / "other.md", "# Other\n\nnothing relevant\n");
  index_checkout();

  auto reply = search("kernel");
  ASSERT_TRUE(reply) << reply.error();
  // All twenty numbered files match, so 15 is the limit of the reply and not the number of
  // matches.
  ASSERT_EQ(reply->size(), 15u);
  for (size_t i = 0; i < reply->size(); ++i) {
    const Json& hit = (*reply)[i];
    // Key order is part of the reply. Sorted keys would give path, score, title, so this fails if
    // the JSON type stops keeping insertion order.
    ASSERT_EQ(std::vector<std::string>({"path", "title", "score"}),
              (std::vector<std::string>{hit.begin().key(), std::next(hit.begin()).key(), std::next(hit.begin(), 2).key()}));
    EXPECT_EQ(hit.size(), 3u);
    EXPECT_EQ(hit["path"], "d" + std::to_string(i) + ".md");
    EXPECT_EQ(hit["title"], "Doc " + std::to_string(i));
    // Strictly falling scores matter: with a tie, the order of the files would no longer follow
    // from their word counts.
    if (i > 0) EXPECT_GT((*reply)[i - 1]["score"].get<double>(), hit["score"].get<double>());
  }

  auto with = content("kernel");
  ASSERT_TRUE(with) << with.error();
  EXPECT_EQ(paths(*with), (std::vector<std::string>{"d0.md", "d1.md", "d2.md"}));
  for (size_t i = 0; i < with->size(); ++i) {
    const Json& hit = (*with)[i];
    EXPECT_EQ(hit.size(), 4u);
    EXPECT_EQ(std::next(hit.begin(), 3).key(), "content");
    // The same 32-bit score, written the same way, in both replies.
    EXPECT_EQ(hit["score"].dump(), (*reply)[i]["score"].dump());
  }
  // The content is the Markdown source with its "# " mark and blank lines, read from the checkout,
  // not the flattened text that went into the index.
  EXPECT_TRUE((*with)[0]["content"].get<std::string>().starts_with("# Doc 0\n\nkernel kernel"));

  // A file changed since indexing comes in its new form; a deleted one is dropped, not replaced.
  write_file(checkout() / "d0.md", "changed\n");
  fs::remove(checkout() / "d1.md");
  lg::ScopedCapture capture;
  with = content("kernel");
  ASSERT_TRUE(with) << with.error();
  // The index is not rebuilt, so d0.md still ranks first by its old text although the file no
  // longer holds the word. The three hits are chosen before any file is read, which is why d3.md
  // does not move up.
  EXPECT_EQ(paths(*with), (std::vector<std::string>{"d0.md", "d2.md"}));
  EXPECT_EQ((*with)[0]["content"], "changed\n");
  // Only the start is compared; what follows the colon is the reason for the failed read.
  EXPECT_TRUE(has_record_starting(module_records(capture),
                                  "WARN  tovrin_zaza_lib::search_idx] Failed to read file content for result 'd1.md' at path '" +
                                      (checkout() / "d1.md").string() + "': "));
}

TEST_F(SearchTest, PathIsNoDefaultFieldAndMatchesOnlyWhole) {
  // "zebra" occurs in the path alone, so any hit for it has to come from the path field.
  write_file(checkout() / "guide" / "zebra.md", "# Install\n\nHow to install.\n");
  index_checkout();
  auto reply = search("zebra");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(), "[]");
  // The path is one term, not split at slashes or dots, so its last part finds nothing while the
  // full relative path below does.
  reply = search("path:zebra.md");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(), "[]");
  reply = search("path:guide/zebra.md");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(paths(*reply), (std::vector<std::string>{"guide/zebra.md"}));
  reply = search("install");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(paths(*reply), (std::vector<std::string>{"guide/zebra.md"}));
}

TEST_F(SearchTest, AnUnknownFieldIsAParseError) {
  write_file(checkout() / "a.md", "# A\n");
  index_checkout();
  // Default arguments do not apply through a member pointer, so the repository id is passed
  // explicitly.
  for (auto run : {&SearchTest::search, &SearchTest::content}) {
    auto reply = (this->*run)("author:foo", kRepoId);
    ASSERT_FALSE(reply);
    // The start and the end are checked apart, which leaves the wording between them open.
    EXPECT_TRUE(reply.error().starts_with("Query Parse Error: Query: 'author:foo', Error: ")) << reply.error();
    EXPECT_TRUE(reply.error().ends_with("Field does not exist: 'author'")) << reply.error();
  }
}

TEST_F(SearchTest, AnIndexOfAnotherSchemaIsAnError) {
  // The engine makes this index directly, because open_or_create_index would use the documentation
  // schema and there would be no mismatch to find.
  ASSERT_TRUE(search_idx_test::create_index(index_dir(), search_idx_test::title_only_schema()));
  lg::ScopedCapture capture;
  auto reply = search("word");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Sevrik Error: Schema error: 'An index exists but the schema does not match.'");
  EXPECT_TRUE(has_record_starting(module_records(capture),
                                  "ERROR tovrin_zaza_lib::search_idx] Failed to open index for search, repo "));
}

TEST_F(SearchTest, AMissingCheckoutIsRepositoryRootPathNotFound) {
  write_file(checkout() / "a.md", "# A word\n");
  index_checkout();
  // The index survives, so the search still finds its hit and the failure comes from the step that
  // reads files. A missing root fails the whole command, whereas a single missing file, as in the
  // fifteen-hit test, only loses its own result.
  fs::remove_all(checkout());
  auto reply = content("word");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Repository Root Path Not Found: " + checkout().string());
}

// Content is read only from inside the checkout, whatever path the index holds.
TEST_F(SearchTest, ContentOutsideTheCheckoutIsNeverRead) {
  const fs::path outside = dirs_.root() / "outside";
  write_file(outside / "secret.md", "# Secret\n\nsecret text\n");
  write_file(checkout() / "inside.md", "# Inside\n\nsecret inside\n");
  fs::create_directories(checkout() / "sub");
  // The path of the link looks harmless as text, so only resolving the link reveals that it leads
  // out.
  fs::create_symlink(outside / "secret.md", checkout() / "sub" / "link.md");
  // 16 MiB plus one byte, 16777217 bytes: the smallest size over the bound.
  listing_test::write_sized(checkout() / "huge.md", (16u << 20) + 1);

  // An index holding an absolute path, a ".." path, a link out and a file over the bound,
  // each with a better score than the file inside.
  auto index = si::open_or_create_index(index_dir());
  ASSERT_TRUE(index);
  {
    // The writer lives in this block only, so it is gone before the searches start.
    auto writer = index->writer(si::kIndexWriterBudgetBytes);
    ASSERT_TRUE(writer);
    // Documents are added by hand because the test needs paths that do not come from listing the
    // checkout. Fields 0, 1 and 2 are title, path and content, and the path doubles as the title.
    auto add = [&](const std::string& path, const std::string& text) {
      sevrik::SevrikDocument doc;
      doc.add_text(sevrik::Field{0}, path);
      doc.add_text(sevrik::Field{1}, path);
      doc.add_text(sevrik::Field{2}, text);
      ASSERT_TRUE(writer->add_document(std::move(doc)));
    };
    add((outside / "secret.md").string(), "secret secret secret secret secret");
    // The checkout lies at docs_repos/<id> under the data directory, so three steps up reach the
    // parent of the data directory.
    add("../../../outside/secret.md", "secret secret secret secret");
    add("sub/link.md", "secret secret secret");
    add("huge.md", "secret secret");
    add("inside.md", "secret");
    ASSERT_TRUE(writer->commit());
  }
  auto hits = search("secret");
  ASSERT_TRUE(hits) << hits.error();
  // The plain search reads no files and so lists all five, whatever their paths; the limits apply
  // when content is read.
  ASSERT_EQ(hits->size(), 5u);

  // Only three hits are looked at, and all three are refused.
  lg::ScopedCapture capture;
  auto reply = content("secret");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(), "[]");
  int refused = 0;
  // The comparison adds 1 for a record with the phrase and 0 for others.
  for (const auto& r : module_records(capture)) refused += r.find("Skipping this result.") != std::string::npos;
  EXPECT_EQ(refused, 3);

  // The oversized file and the inside one are the next two: one is dropped, one is read.
  reply = content("secret -path:\"" + (outside / "secret.md").string() + "\" -path:\"../../../outside/secret.md\" -path:\"sub/link.md\"");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(paths(*reply), (std::vector<std::string>{"inside.md"}));
}

}  // namespace
