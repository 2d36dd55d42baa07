#include "physics/physics_module.h"

#include <gtest/gtest.h>

#include "core/entity/entity_world.h"
#include "core/scene/scene_hooks.h"
#include "physics/character_controller.h"
#include "physics/collision_layers.h"
#include "physics/physics_settings.h"

namespace engine {
namespace {

TEST(PhysicsModuleStartup, InitAndShutdownInOrder) {
  const int32_t startHooks = SceneHookCount(SceneHookList::SceneStart);
  ASSERT_TRUE(PhysicsModule::Init(nullptr));
  EXPECT_EQ(PhysicsModule::RegistrationsDone(), 4);
  EXPECT_NE(PhysicsModule::GetStepNode(), nullptr);
  EXPECT_NE(PhysicsModule::GetSecondaryWorldGate(), nullptr) << "the late-hook node without a background step";
  EXPECT_NE(PhysicsModule::GetSecondaryWorldGate(), PhysicsModule::GetStepNode());
  EXPECT_NE(GetControllerSystem(), nullptr);
  ASSERT_NE(PhysicsModule::GetEntityWorld(), nullptr);
  EXPECT_EQ(FindWorldByName(InternedString::FromCString(PhysicsEntityWorldName)), PhysicsModule::GetEntityWorld());
  for (SceneHookList l : {SceneHookList::PreLoad, SceneHookList::ShutdownPhase, SceneHookList::ScenePhase,
                          SceneHookList::SceneUnload, SceneHookList::SceneStart}) {
    EXPECT_GE(SceneHookCount(l), 1);
  }
  EXPECT_EQ(CollisionLayerTable::IndexOf(CollisionLayerTable::GetName(3).View()), 3);
  PhysicsModule::Shutdown(nullptr);
  EXPECT_EQ(SceneHookCount(SceneHookList::SceneStart), startHooks);
  EXPECT_EQ(PhysicsModule::GetStepNode(), nullptr);
  EXPECT_EQ(GetControllerSystem(), nullptr);
  EXPECT_EQ(FindWorldByName(InternedString::FromCString(PhysicsEntityWorldName)), nullptr);
  PhysicsModule::Shutdown(nullptr);  // twice is harmless
}

TEST(PhysicsModuleStartup, AFailedRegistrationFailsTheInit) {
  SetPhysicsRegistrationOverride(1, [] { return false; });
  EXPECT_FALSE(PhysicsModule::Init(nullptr));
  EXPECT_EQ(PhysicsModule::RegistrationsDone(), 1) << "the later registrations are skipped";
  EXPECT_EQ(GetControllerSystem(), nullptr);
  PhysicsModule::Shutdown(nullptr);  // every inverse tolerates what never happened
  SetPhysicsRegistrationOverride(1, nullptr);
}

}  // namespace
}  // namespace engine
