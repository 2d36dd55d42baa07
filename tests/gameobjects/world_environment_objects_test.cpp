/*
 * Checks that the global scene's spawn records reach the environment blend as world objects. The
 * fixture swaps four records of its own into the shared scene and puts the earlier ones back
 * afterwards. One test collects the records straight into a vector. The other also installs the
 * hook source and hands the collected objects to an EnvironmentBlend. The expected indices follow
 * from the order in which SetUp pushes the records.
 */
#include "gameobjects/world/world_environment_objects.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/objects/spawn_record.h"
#include "core/scene/scene.h"
#include "engine/document/member_document.h"
#include "engine/hook_directory.h"
#include "platform/environment/environment_service.h"
#include "render/scene/environment_blend.h"

namespace engine {
namespace {

// A null `fields` skips the parse, so the record keeps the fields it was constructed with. A text
// that doesn't parse marks the test failed but still returns the record.
SpawnRecord Record(const char* name, const char* fields) {
  SpawnRecord record;
  record.name = EngineString(name);
  if (fields != nullptr) {
    EXPECT_TRUE(MemberDocument::ParseView(fields, record.fields)) << fields;
  }
  return record;
}

class WorldEnvironmentObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // saved_ is empty here, so the swap keeps the earlier records and clears the scene's list in
    // one step.
    saved_.swap(GetGlobalScene()->spawnRecords);
    std::vector<SpawnRecord>& records = GetGlobalScene()->spawnRecords;
    records.push_back(Record("crate", nullptr));
    records.push_back(Record("dusk", R"({"environmentPreset": true, "values": [2, 2, 2], "final": 20})"));
    records.push_back(Record("noon", R"({"environmentPreset": true, "environmentDefault": true, "final": 50})"));
    records.push_back(Record("list", "[1, 2]"));  // fields that are no object carry no settings
  }
  void TearDown() override {
    // Runs also when a failed ASSERT ended a test before its own removal.
    RemoveWorldEnvironmentObjects();
    GetGlobalScene()->spawnRecords.swap(saved_);
  }
  std::vector<SpawnRecord> saved_;
};

TEST_F(WorldEnvironmentObjectsTest, EverySpawnRecordIsAnObjectWithItsFieldsAsSettings) {
  std::vector<EnvironmentWorldObject> objects(1);  // appended after what the caller has
  CollectWorldEnvironmentObjects(&objects);
  ASSERT_EQ(objects.size(), 5u);
  const char* names[] = {"crate", "dusk", "noon", "list"};
  // The caller's element holds index 0, so record i is found at i + 1.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(objects[i + 1].name.View(), names[i]);
  EXPECT_FALSE(objects[1].settings.GetChild(kEnvironmentPresetKey).HasValue());
  EXPECT_TRUE(objects[2].settings.GetChild(kEnvironmentPresetKey).HasValue());
  EXPECT_FALSE(objects[2].settings.GetChild(kEnvironmentDefaultKey).HasValue());
  EXPECT_TRUE(objects[3].settings.GetChild(kEnvironmentDefaultKey).HasValue());
  EXPECT_FALSE(objects[4].settings.GetChild(kEnvironmentPresetKey).HasValue());
  CollectWorldEnvironmentObjects(nullptr);
}

TEST_F(WorldEnvironmentObjectsTest, TheBlendTakesTheWorldsPresetsAndItsDefault) {
  const HookSlot* slot = FindHookSlot("EnvironmentWorldObjectsSource");
  ASSERT_NE(slot, nullptr);
  InstallWorldEnvironmentObjects();
  EXPECT_TRUE(slot->installed());
  EnvironmentService service;
  EnvironmentBlend blend(&service);
  std::vector<EnvironmentWorldObject> objects;
  CollectWorldEnvironmentObjects(&objects);
  blend.Rebuild(objects);
  ASSERT_EQ(blend.Presets().size(), 2u);
  // "crate" and "list" carry no preset key, which leaves "dusk" at 0 and "noon" at 1.
  EXPECT_EQ(blend.Presets()[1].name, "noon");
  EXPECT_EQ(blend.Channel(0).currentPreset, 1) << "the default";
  RemoveWorldEnvironmentObjects();
  EXPECT_FALSE(slot->installed());
}

}  // namespace
}  // namespace engine
