#include "gameobjects/world/level_navigation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/log.h"
#include "gameobjects/world/start_world.h"
#include "gameobjects/world/world_manager.h"
#include "tests/support/test_files.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_rebuild.h"
#include "world/navigation/nav_records.h"

namespace engine {
namespace {

bool OnMesh(float x, float z) {
  NavLocation at;
  return NavQuery::FindNearestLocation({x, 0.0f, z}, 0.01f, &at, nullptr);
}

// A world file of a level and a character walking past its wall, begun
// as the program begins the start world.
class LevelNavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    WriteWorld(12);
    previous_ = GetNavWorldState();
    StartWorldSetting.SetValue(folder_.Path("level"));
    SetStandardErrorLogging(false);
  }
  void TearDown() override {
    EndStartWorld();
    SetStandardErrorLogging(true);
    StartWorldSetting.SetValue("");
  }
  void WriteWorld(int32_t cells) {
    std::ofstream(folder_.Path("level.wld"))
        << R"({"types": [{"name": "Level"}, {"name": "Walker"}], "objects": [
              {"name": "yard", "type": "Level", "fields": {"cells": )"
        << cells << R"(}},
              {"name": "w", "type": "Walker", "transform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 1.5,0,1.5,1],
               "fields": {"goal": [10.5, 0, 1.5]}}]})";
  }
  testing::TempFolder folder_{"level-navigation"};
  NavWorldState* previous_ = nullptr;
};

TEST_F(LevelNavigationTest, TheLevelsMeshIsBuiltFromItsSourceAndRebuiltByTheTriggersWhenItChanges) {
  ASSERT_TRUE(BeginStartWorld());
  NavWorldState* world = GetNavWorldState();
  ASSERT_NE(world, nullptr);
  ASSERT_NE(world->meshRuntime, nullptr);
  ASSERT_NE(world->geometrySource, nullptr) << "the loaded mesh came from a geometry source";
  NavGeometrySource* source = world->geometrySource;
  EXPECT_EQ(source->name.View(), "yard") << "the level's object";
  const NavRebuildReport built = GetLastNavRebuildReport();
  EXPECT_TRUE(built.built);
  EXPECT_EQ(built.records, 6) << "the floor and the five walls";
  // The wall across the floor (x 5.95 to 6.05, z 0 to 4) is cut out of the
  // built mesh with the characters' clearance round it; the open rows
  // beyond its end are not: the character's path goes round it.
  const struct {
    float x, z;
    bool on;
  } points[] = {{5.5f, 2.0f, true}, {5.8f, 2.0f, false}, {6.0f, 2.0f, false}, {6.2f, 4.1f, false},
                {6.0f, 4.5f, true}, {6.0f, 8.0f, true},  {6.5f, 2.0f, true}};
  for (const auto& p : points) EXPECT_EQ(OnMesh(p.x, p.z), p.on) << p.x << ", " << p.z;
  EXPECT_GE(GetStartWorldResult().pathCorners, 3);
  EXPECT_GT(GetStartWorldResult().pathLength, 9.5f);

  // While the world is enabled a change waits for the frame's trigger,
  // which takes the build the world kept for the unchanged geometry.
  int32_t added = 0, removed = 0;
  world->meshSetCallbacks.Add([&added](void*) { ++added; });
  world->meshClearedCallbacks.Add([&removed](void*) { ++removed; });
  world->enabled = 1;
  world->autoRebuild = 1;
  source->OnChanged();
  EXPECT_EQ(added, 0) << "deferred";
  NavWorldState::RebuildTriggerB();
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(added, 1);
  EXPECT_TRUE(GetLastNavRebuildReport().reused);
  EXPECT_FALSE(GetLastNavRebuildReport().built);
  EXPECT_EQ(world->geometrySource, source);
  EXPECT_FALSE(OnMesh(6.0f, 2.0f));

  // The world's end detaches the source: its mesh goes and the module's
  // world is the one before.
  StopStartWorldParts();
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(GetNavWorldState(), previous_);
}

// With a data folder the first start stores its build; a later start of
// the same level takes it, and one whose level changed builds anew rather
// than take the stored mesh of other walls.
TEST_F(LevelNavigationTest, ALaterStartTakesTheStoredBuildOnlyWhileItsLevelIsUnchanged) {
  testing::TempFolder data("level-navigation-data");
  ASSERT_TRUE(data.Ok());
  const NavRebuildSettings saved = GetNavRebuildSettings();
  GetNavRebuildSettings().dataFolder = EngineString(std::string_view(data.Path()));
  const struct {
    int32_t cells;
    bool reused;
  } starts[] = {{12, false}, {12, true}, {20, false}};
  for (const auto& start : starts) {
    SCOPED_TRACE(start.cells);
    WriteWorld(start.cells);
    ASSERT_TRUE(BeginStartWorld());
    const NavRebuildReport report = GetLastNavRebuildReport();
    EXPECT_EQ(report.reused, start.reused);
    EXPECT_EQ(report.built, !start.reused);
    EXPECT_TRUE(report.loaded);
    EXPECT_TRUE(std::filesystem::exists(data.Path("level.yard.navdata"))) << "named by the world and the level";
    EndStartWorld();
  }
  GetNavRebuildSettings() = saved;
}

}  // namespace
}  // namespace engine
