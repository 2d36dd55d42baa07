/*
 * Runs SceneFileSearch over real folder trees in a temporary folder and checks which path it
 * returns. The tests pin down the order of the search, what counts as a match, what happens to the
 * output on a miss, and how links and very deep folders are treated. Each test builds its own tree
 * with File before searching.
 */
#include "gameobjects/world/world_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_files.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

class WorldFolderSearch : public ::testing::Test {
 protected:
  // A folder of its own per test: the tests run side by side in separate
  // processes.
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    root_ = folder_.Path();
  }
  // The stream is a temporary, so the file is closed by the end of the statement and is on disk
  // before a search starts.
  void File(const fs::path& relative) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << "w";
  }
  std::string Path(const fs::path& relative) const { return (root_ / relative).string(); }
  testing::TempFolder folder_{"world_search"};
  fs::path root_;
};

// "b/town.wld" is nearer the root but loses, because the whole subtree of "a" is searched before
// "b".
TEST_F(WorldFolderSearch, FindsDeepFilesFirstInNameOrderAndSkipsOtherWorlds) {
  File("a/b/c/town.wld");
  File("b/town.wld");
  File("0/other.wld");
  File("0/other.wld.notes");
  EngineString path;
  ASSERT_TRUE(SceneFileSearch("town.wld", root_.string(), &path));
  EXPECT_EQ(std::string(path.View()), Path("a/b/c/town.wld"));
  ASSERT_TRUE(SceneFileSearch("other.wld", root_.string(), &path));
  EXPECT_EQ(std::string(path.View()), Path("0/other.wld"));
}

TEST_F(WorldFolderSearch, MissesLeaveThePathUnchanged) {
  File("x/abc");  // shorter than the extension: never a match
  File("y/field.wld");
  fs::create_directories(root_ / "z");
  EngineString path("kept");
  // "abc" is the exact name of a file and "field" lacks only the extension; neither may match.
  for (const char* wanted : {"abc", "field", "meadow.wld"}) {
    SCOPED_TRACE(wanted);
    EXPECT_FALSE(SceneFileSearch(wanted, root_.string(), &path));
    EXPECT_EQ(std::string(path.View()), "kept");
  }
  EXPECT_FALSE(SceneFileSearch("field.wld", Path("missing"), &path));
}

TEST_F(WorldFolderSearch, FollowsNoLinksAndStopsAtTheDepthLimit) {
  File("real/linked.wld");
  fs::create_directories(root_ / "loop");
  // This link leads back to the root, so a search that followed it would meet the same folders
  // again and again.
  fs::create_directory_symlink(root_, root_ / "loop" / "again");
  fs::create_directory_symlink(root_ / "real", root_ / "alias");
  EngineString path;
  ASSERT_TRUE(SceneFileSearch("linked.wld", root_.string(), &path));
  EXPECT_EQ(std::string(path.View()), Path("real/linked.wld"));  // not through "alias"
  EXPECT_FALSE(SceneFileSearch("absent.wld", root_.string(), &path));  // the loop ends

  fs::path deep = "d";
  // `deep` starts with one folder and gains WorldSearchMaxDepth + 1 more, which puts the file
  // below the limit.
  for (int i = 0; i < WorldSearchMaxDepth + 1; ++i) deep /= "d";
  File(deep / "deep.wld");
  EXPECT_FALSE(SceneFileSearch("deep.wld", root_.string(), &path));
}

}  // namespace
}  // namespace engine
