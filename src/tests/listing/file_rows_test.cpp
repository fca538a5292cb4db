// FileRows, the packed rows of a listing run: what goes in comes out, across text blocks,
// and views stay valid as rows are added and when the batch is moved.
#include "project_files_indexing/file_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace pfi = tovrin_zaza_lib::project_files_indexing;

bool same(const pfi::FileInfo& a, const pfi::FileInfo& b) {
  return a.id == b.id && a.project_dir_id == b.project_dir_id && a.path == b.path &&
         a.absolute_path == b.absolute_path && a.name == b.name && a.ext == b.ext &&
         a.is_dir == b.is_dir && a.size_bytes == b.size_bytes && a.last_modified == b.last_modified;
}

TEST(FileRowsTest, RowsComeBackAsTheyWentInAcrossBlocks) {
  std::vector<pfi::FileInfo> in;
  for (int i = 0; i < 20'000; ++i) {
    pfi::FileInfo f;
    f.id = "id-" + std::to_string(i);
    f.project_dir_id = i < 10'000 ? "dir-a" : "dir-b";
    f.path = "sub/" + std::string(static_cast<size_t>(i % 300), 'p') + std::to_string(i);
    f.absolute_path = "/root/" + f.path;
    f.name = std::to_string(i);
    if (i % 3 != 0) f.ext = i % 3 == 1 ? "" : "md";  // none, empty and set
    f.is_dir = i % 5 == 0;
    if (!f.is_dir) f.size_bytes = i * 7;
    f.last_modified = std::to_string(1'700'000'000 + i);
    in.push_back(f);
  }
  // One row whose texts are larger than a text block.
  pfi::FileInfo big;
  big.id = "big";
  big.project_dir_id = "dir-b";
  big.path = std::string(3 << 20, 'x');
  big.absolute_path = "/" + big.path;
  big.name = "x";
  in.push_back(big);

  pfi::FileRows rows;
  std::vector<std::string_view> first_paths;
  for (const pfi::FileInfo& f : in) {
    rows.push_back(f);
    first_paths.push_back(rows[rows.size() - 1].path);
  }
  const pfi::FileRows moved = std::move(rows);
  ASSERT_EQ(moved.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_TRUE(same(moved.info(i), in[i])) << "row " << i;
    ASSERT_EQ(moved[i].path.data(), first_paths[i].data()) << "row " << i << " moved";
  }
  EXPECT_FALSE(moved[0].ext.has_value());
  EXPECT_EQ(moved[1].ext, std::optional<std::string_view>(""));
}

TEST(FileRowsTest, AWalkedEntrySharesItsPathAndGetsAnIdAndADecimalTime) {
  pfi::FileRows rows;
  const std::string abs = "/home/u/project/src/Main.CPP";
  rows.add_entry("dir", abs, 16, 20, "cpp", false, 12, 1'765'862'400);
  rows.add_entry("dir", "/home/u/project/old", 16, 16, std::nullopt, true, std::nullopt, -5);

  const pfi::FileInfo file = rows.info(0);
  EXPECT_EQ(file.id.size(), 36u);
  EXPECT_EQ(file.project_dir_id, "dir");
  EXPECT_EQ(file.absolute_path, abs);
  EXPECT_EQ(file.path, "src/Main.CPP");
  EXPECT_EQ(file.name, "Main.CPP");
  EXPECT_EQ(file.ext, std::optional<std::string>("cpp"));
  EXPECT_EQ(file.size_bytes, std::optional<std::int64_t>(12));
  EXPECT_EQ(file.last_modified, "1765862400");

  const pfi::FileInfo dir = rows.info(1);
  EXPECT_NE(dir.id, file.id);
  EXPECT_EQ(dir.path, "old");
  EXPECT_EQ(dir.name, "old");
  EXPECT_TRUE(dir.is_dir);
  EXPECT_FALSE(dir.ext.has_value());
  EXPECT_FALSE(dir.size_bytes.has_value());
  EXPECT_EQ(dir.last_modified, "0");  // before 1970
  // The run of rows of one directory stores its id once.
  EXPECT_EQ(rows[0].project_dir_id.data(), rows[1].project_dir_id.data());
}

}  // namespace
