/*
 * Runs the missing-world check against a temporary folder tree and compares its whole message,
 * where an empty string means the world was found or none is set. Both settings are global, so
 * they are saved first and put back after the cases.
 */
#include "gameobjects/world/start_world_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gameobjects/world/world_manager.h"
#include "support/test_files.h"

namespace engine {
namespace {

// The check searches as the loader does: the setting's folder and below,
// then the second world folder; it names every folder it looked in.
TEST(StartWorldCheckTest, FindsTheWorldBelowItsFolderAndNamesTheFoldersWhenItIsNot) {
  testing::TempFolder root("start-world");
  ASSERT_TRUE(root.Ok());
  std::filesystem::create_directories(root.Path("worlds/deep"));
  std::filesystem::create_directories(root.Path("other"));
  // The only world file lies one level below "worlds", so finding it from "worlds/start" takes a
  // search of subfolders.
  std::ofstream(root.Path("worlds/deep/start.wld")) << "{}";
  const std::string savedWorld(StartWorldSetting.Value().View());
  const std::string savedSecond(SecondWorldFolder.Value().View());

  struct Case {
    std::string world;
    std::string second;
    std::string expected;  // empty: found
  };
  // Only the folder part of the second setting counts: "worlds/x" adds "worlds" to the search,
  // though no x exists.
  const Case cases[] = {
      {root.Path("worlds/start"), "", ""},
      {root.Path("other/start"), root.Path("worlds/x"), ""},
      {"", "", ""},  // no start world: nothing to find
      {root.Path("worlds/gone"), root.Path("other/x"),
       "the start world (StartWorld) '" + root.Path("worlds/gone") + ".wld' is missing (looked in folder " +
           root.Path("worlds") + " and below and in " + root.Path("other") + " and below)"},
      {root.Path("nowhere/start"), "",
       "the start world (StartWorld) '" + root.Path("nowhere/start") + ".wld' is missing (looked in folder " +
           root.Path("nowhere") + ", which does not exist)"},
      {"start", "", "the start world (StartWorld) 'start.wld' is missing (the setting names no folder to look in)"},
  };
  for (const Case& c : cases) {
    StartWorldSetting.SetValue(c.world);
    SecondWorldFolder.SetValue(c.second);
    // A non-fatal check, so a mismatch still lets the loop reach the lines that restore the
    // settings.
    EXPECT_EQ(DescribeMissingStartWorld(), c.expected) << c.world;
  }
  StartWorldSetting.SetValue(savedWorld);
  SecondWorldFolder.SetValue(savedSecond);
}

}  // namespace
}  // namespace engine
