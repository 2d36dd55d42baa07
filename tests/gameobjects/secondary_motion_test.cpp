#include <gtest/gtest.h>

#include "core/entity/world_callbacks.h"
#include "core/jobs/frame_scheduler.h"
#include "core/objects/object_types.h"
#include "gameobjects/bones/cloth.h"
#include "gameobjects/bones/secondary_motion.h"
#include "gameobjects/bones/spring_bones.h"
#include "gameobjects/bones/spring_settings.h"
#include "ui/ui_class_desc.h"

namespace engine {
namespace {

TEST(SecondaryMotionModuleTest, StartUpInstallsOnceAndShutdownRemoves) {
  const int32_t frameHooks = GetFrameScheduler().postGraphFunctions.count;
  const int32_t unloadHooks = WorldCallbackCount(WorldCallbackPoint::Unloaded);
  ASSERT_TRUE(InitSecondaryMotionModule());
  ASSERT_TRUE(InitSecondaryMotionModule());
  EXPECT_EQ(GetFrameScheduler().postGraphFunctions.count, frameHooks + 1);
  EXPECT_EQ(WorldCallbackCount(WorldCallbackPoint::Unloaded), unloadHooks + 1);
  ASSERT_NE(GetClothUpdateJob(), nullptr);
  ASSERT_NE(GetSpringManager(), nullptr);
  const MemberDesc* type = GetUiClassDesc()->FindType(SpringBoneSettingsClassName);
  ASSERT_NE(type, nullptr);
  RecordDescriptor* made = CreateRecord(type);
  EXPECT_NE(dynamic_cast<SpringBoneSettings*>(made), nullptr);
  CountedObject::Release(made);

  // A world unload lets go of the listed cloths.
  ClothSim* cloth = new ClothSim();
  RunWorldCallbacks(WorldCallbackPoint::Unloaded);
  EXPECT_EQ(cloth->refCount, 1);
  ClothSim::Release(cloth);

  ShutdownSecondaryMotionModule();
  EXPECT_EQ(GetFrameScheduler().postGraphFunctions.count, frameHooks);
  EXPECT_EQ(WorldCallbackCount(WorldCallbackPoint::Unloaded), unloadHooks);
  EXPECT_EQ(GetClothUpdateJob(), nullptr);
  EXPECT_EQ(GetSpringManager(), nullptr);
}

TEST(SecondaryMotionModuleTest, TheDemoMovesClothAndSprings) {
  const BoneDynamicsDemoResult result = RunBoneDynamicsDemo(60);
  EXPECT_EQ(result.clothParticles, 16);
  EXPECT_EQ(result.springNodes, 3);
  EXPECT_GT(result.clothOffset, 0.0f);
  EXPECT_GT(result.springOffset, 0.0f);
  EXPECT_TRUE(ClothList().empty());
}

}  // namespace
}  // namespace engine
