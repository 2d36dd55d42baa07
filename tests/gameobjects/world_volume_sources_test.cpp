/*
 * Checks what the loaded world supplies to volumes. One test asks for a box around the global
 * scene's models, which is given only while the scene has a world path; the other installs the
 * sources, uses the switch target through its finder, and removes them again. The scene and the
 * hook slots outlive a test, so both tests undo their changes.
 */
#include "gameobjects/world/world_volume_sources.h"

#include <gtest/gtest.h>

#include "core/objects/volumes/switch_volume.h"
#include "core/objects/volumes/volume_grid.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "engine/hook_directory.h"

namespace engine {
namespace {

TEST(WorldVolumeSources, TheWorldsModelsBoundTheVolumeGridOnlyWhileAWorldIsLoaded) {
  Scene* scene = GetGlobalScene();
  ModelResource resource;
  ModelInstance* a = scene->CreateModelInstance(&resource, Matrix4{}, false);
  ModelInstance* b = scene->CreateModelInstance(&resource, Matrix4{}, false);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  a->SetBounds({{0, 0, 0}, {1, 2, 3}});
  b->SetBounds({{10, -5, 0}, {-1, 1, 1}});  // extents count by size

  VolumeBox box;
  EXPECT_FALSE(CurrentWorldBounds(&box)) << "no world loaded";
  scene->worldPath = EngineString("worlds/test");
  ASSERT_TRUE(CurrentWorldBounds(&box));
  // The box joins center plus and minus absolute extents. In y, a spans -2 to 2 and b spans -6 to
  // -4, giving -6 to 2.
  EXPECT_EQ(box.min.x, -1.0f);
  EXPECT_EQ(box.min.y, -6.0f);
  EXPECT_EQ(box.min.z, -3.0f);
  EXPECT_EQ(box.max.x, 11.0f);
  EXPECT_EQ(box.max.y, 2.0f);
  EXPECT_EQ(box.max.z, 3.0f);

  // A path left in the global scene would make a later test find a world loaded.
  scene->RemoveObject(a);
  scene->RemoveObject(b);
  scene->worldPath = EngineString();
}

TEST(WorldVolumeSources, InstalledTheyFillTheVolumeSlotsAndRemovedTheyLeaveThemEmpty) {
  const HookSlot* bounds = FindHookSlot("VolumeWorldBoundsSource");
  const HookSlot* switches = FindHookSlot("SceneSwitchTarget");
  const HookSlot* states = FindHookSlot("VolumeWorldDocumentSource");
  ASSERT_TRUE(bounds != nullptr && switches != nullptr && states != nullptr);
  InstallWorldVolumeSources();
  EXPECT_TRUE(bounds->installed());
  EXPECT_TRUE(states->installed());
  ASSERT_NE(FindSceneSwitchTarget(), nullptr);
  FindSceneSwitchTarget()->SetSwitch(EngineString("door"), true, false);
  bool on = false;
  EXPECT_TRUE(FindSceneSwitchTarget()->GetSwitch(EngineString("door"), &on));
  EXPECT_TRUE(on);
  RemoveWorldVolumeSources();
  EXPECT_FALSE(bounds->installed());
  EXPECT_FALSE(states->installed());
  EXPECT_EQ(FindSceneSwitchTarget(), nullptr);
}

}  // namespace
}  // namespace engine
