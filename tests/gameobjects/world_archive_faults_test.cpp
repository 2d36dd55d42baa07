// An archive of worlds replaced while the disk fails at any call, and read
// while the allocator fails at any allocation.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/files.h"
#include "engine/memory.h"
#include "gameobjects/world/world_archive.h"
#include "support/file_faults.h"
#include "support/test_files.h"

namespace engine {
namespace {

constexpr const char* kOld = R"({"objects": [{"name": "old", "type": "X"}]})";
constexpr const char* kNew = R"({"objects": [{"name": "new", "type": "X"}, {"name": "second", "type": "Y"}]})";

// The name of the town's first object; "" when the town does not load.
std::string TownsFirstObject(const std::string& path) {
  WorldFile world;
  EngineString error;
  if (ReadWorldFromArchive(path, "town", &world, &error) != ArchiveLoad::Loaded || world.objects.empty()) return "";
  return std::string(world.objects[0].name.View());
}

class WorldArchiveFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    ASSERT_TRUE(WriteWorldArchive(path_, {{"town", kOld}}));
    ASSERT_EQ(TownsFirstObject(path_), "old");
  }
  testing::TempFolder folder_{"world-archive-faults"};
  std::string path_ = folder_.Path("worlds.wla");
};

TEST_F(WorldArchiveFaultsTest, AReplacementFailingAtAnyFileCallLeavesTheOldArchiveOrTheNew) {
  bool fired = true;
  for (int64_t n = 1; fired; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(WriteWorldArchive(path_, {{"town", kOld}}));
    bool written;
    {
      testing::FileFaults faults;
      faults.FailAt(n, n % 2 ? EIO : ENOSPC);
      written = WriteWorldArchive(path_, {{"other", "{}"}, {"town", kNew}});
      fired = faults.Fired();
    }
    // A failure after the rename (the folder's flush) has the new archive.
    const std::string town = TownsFirstObject(path_);
    EXPECT_TRUE(town == "new" || (!written && town == "old")) << town;
    EXPECT_EQ(FindFiles(folder_.Path(), "*").size(), 1u);
    ASSERT_LT(n, 50);
  }
}

TEST_F(WorldArchiveFaultsTest, ALoadSurvivesAFailedAllocationAtAnyPoint) {
  ASSERT_TRUE(WriteWorldArchive(path_, {{"town", kNew}}));
  bool fired = true;
  for (int64_t n = 1; fired; ++n) {
    SCOPED_TRACE(n);
    const int64_t blocks = GetAllocationStats().liveBlocks;
    std::string first;
    {
      testing::AllocationFault fault(n);
      first = TownsFirstObject(path_);
      fired = fault.Fired();
    }
    EXPECT_TRUE(first == "new" || (fired && first.empty())) << first;
    EXPECT_EQ(GetAllocationStats().liveBlocks, blocks);
    ASSERT_LT(n, 5000);
  }
}

}  // namespace
}  // namespace engine
