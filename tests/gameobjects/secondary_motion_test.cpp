/*
 * Checks that the cloth and spring module starts, stops and schedules its work correctly. Start-up
 * adds a frame hook, a world-unload callback, two jobs, a record type and script class handlers,
 * and shutdown takes the hooks, jobs and handlers away again. One test makes start-up fail
 * partway, another submits jobs out of order to prove their dependency, and the last runs a short
 * simulation. Nearly all of this state is global, so the tests compare counts with earlier values
 * or put back what they changed.
 */
#include <gtest/gtest.h>

#include "core/entity/world_callbacks.h"
#include "core/events/engine_hooks.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/replicated_job.h"
#include "engine/jobs/core_job.h"
#include "core/jobs/frame_scheduler.h"
#include "core/objects/object_types.h"
#include "gameobjects/bones/cloth.h"
#include "gameobjects/bones/secondary_motion.h"
#include "gameobjects/bones/spring_bones.h"
#include "gameobjects/bones/spring_settings.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "gameobjects/script/bone_classes.h"
#include "platform/scriptvm/script_vm.h"
#include "core/objects/ui_class_desc.h"

namespace engine {
namespace {

TEST(SecondaryMotionModuleTest, StartUpInstallsOnceAndShutdownRemoves) {
  // Other code may already have hooks installed, so the checks compare with these starting counts
  // rather than with fixed numbers.
  const int32_t frameHooks = GetFrameScheduler().postGraphFunctions.count;
  const int32_t unloadHooks = WorldCallbackCount(WorldCallbackPoint::Unloaded);
  ASSERT_TRUE(InitSecondaryMotionModule());
  // A second start-up has to succeed without installing anything again, hence the + 1 below and
  // not + 2.
  ASSERT_TRUE(InitSecondaryMotionModule());
  EXPECT_EQ(GetFrameScheduler().postGraphFunctions.count, frameHooks + 1);
  EXPECT_EQ(WorldCallbackCount(WorldCallbackPoint::Unloaded), unloadHooks + 1);
  ASSERT_NE(GetClothUpdateJob(), nullptr);
  ASSERT_NE(GetSpringManager(), nullptr);
  const MemberDesc* type = GetUiClassDesc()->FindType(SpringBoneSettingsClassName);
  ASSERT_NE(type, nullptr);
  RecordDescriptor* made = CreateRecord(type);
  // The cast shows that the type's description creates the real settings class and not just a
  // generic record.
  EXPECT_NE(dynamic_cast<SpringBoneSettings*>(made), nullptr);
  CountedObject::Release(made);

  // A world unload lets go of the listed cloths.
  ClothSim* cloth = new ClothSim();
  RunWorldCallbacks(WorldCallbackPoint::Unloaded);
  // The remaining reference is the test's own, so the cloth outlives the unload and has to be
  // released here.
  EXPECT_EQ(cloth->refCount, 1);
  ClothSim::Release(cloth);

  ShutdownSecondaryMotionModule();
  EXPECT_EQ(GetFrameScheduler().postGraphFunctions.count, frameHooks);
  EXPECT_EQ(WorldCallbackCount(WorldCallbackPoint::Unloaded), unloadHooks);
  EXPECT_EQ(GetClothUpdateJob(), nullptr);
  EXPECT_EQ(GetSpringManager(), nullptr);
}

class SecondaryMotionScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousVm_ = SetScriptVm(&vm_);
    previousEnvironment_ = SetScriptEnvironment(&environment_);
  }
  void TearDown() override {
    // The fault switch is global; left on, it would make later start-ups fail. The previous
    // environment and VM then go back in the reverse order of SetUp.
    SetTypedDescriptorRegistrationFault(false);
    SetScriptEnvironment(previousEnvironment_);
    SetScriptVm(previousVm_);
  }
  int32_t Handlers(BoneClass which) const { return environment_.HandlerCount(BoneClassHash(which)); }

  ScriptVm vm_;
  // Declared after vm_ because it is built on it, so it is also destroyed first.
  ScriptEnvironment environment_{&vm_};
  ScriptVm* previousVm_ = nullptr;
  ScriptEnvironment* previousEnvironment_ = nullptr;
};

TEST_F(SecondaryMotionScriptsTest, StartUpRegistersTheClassesAndShutdownReleasesThem) {
  ASSERT_TRUE(SecondaryMotionModule::Init());
  const MemberDesc* type = GetUiClassDesc()->FindType(SpringBoneSettingsClassName);
  // The second Init must not register handlers again. TrackPlayer has two after a single start-up,
  // so a repeat would show as 4 there and as 2 for the other classes.
  ASSERT_TRUE(SecondaryMotionModule::Init());
  EXPECT_EQ(GetUiClassDesc()->FindType(SpringBoneSettingsClassName), type);  // listed once
  EXPECT_EQ(Handlers(BoneClass::TrackPlayer), 2);
  for (BoneClass which : {BoneClass::Cloth, BoneClass::JiggleParams, BoneClass::Sway, BoneClass::TransformWatcher,
                          BoneClass::JiggleComponent, BoneClass::SpringSet}) {
    EXPECT_EQ(Handlers(which), 1) << BoneClassHash(which);
  }
  // What a handler does with a class: path 1 sets the handle.
  ClassRef sway = vm_.CreateClass("BoneSway");
  DefineBoneClass(BoneClass::Sway, sway.Get());
  EXPECT_EQ(BoneClassHandle(BoneClass::Sway).Get().Get(), sway.Get());
  SecondaryMotionModule::Shutdown();
  EXPECT_EQ(GetSpringManager(), nullptr);
  EXPECT_EQ(GetClothUpdateJob(), nullptr);
  // Covers every class, including Sway, whose handle was set above by a direct call rather than by
  // a handler. Shutdown has to clear it all the same.
  for (int32_t i = 0; i < BoneClassCount; ++i) {
    EXPECT_EQ(Handlers(static_cast<BoneClass>(i)), 0);
    EXPECT_FALSE(BoneClassHandle(static_cast<BoneClass>(i)).IsSet());
  }
}

// Shows the order of start-up: the TrackPlayer handlers are registered before the failing step,
// while the TransformWatcher and JiggleComponent handlers and both jobs come after it. A failed
// Init does not undo its earlier steps, so Shutdown has to work on a half-started module.
TEST_F(SecondaryMotionScriptsTest, AFailingTypedDescriptorStepStartsNothingLater) {
  SetTypedDescriptorRegistrationFault(true);
  LogCapture log;
  EXPECT_FALSE(SecondaryMotionModule::Init());
  EXPECT_TRUE(log.Contains("typed descriptor"));
  EXPECT_EQ(Handlers(BoneClass::TrackPlayer), 2);
  EXPECT_EQ(Handlers(BoneClass::TransformWatcher), 0);
  EXPECT_EQ(Handlers(BoneClass::JiggleComponent), 0);
  EXPECT_EQ(GetSpringManager(), nullptr);
  EXPECT_EQ(GetClothUpdateJob(), nullptr);
  SecondaryMotionModule::Shutdown();
  EXPECT_EQ(Handlers(BoneClass::TrackPlayer), 0);
}

// The engine's shared job runs after every instance of the spring manager.
TEST(SecondaryMotionModuleTest, TheSharedJobWaitsForTheSprings) {
  ReplicatedInstanceCount.SetValue(2);
  const bool made = CreateSpringManager();
  // Restored before the assertion, so a failed creation can't leave the setting changed. The
  // manager keeps the 2 instances it was created with.
  ReplicatedInstanceCount.SetValue(0);
  ASSERT_TRUE(made);
  SpringManagerJob* manager = GetSpringManager();
  ASSERT_EQ(manager->InstanceCount(), 2);
  ReplicatedJob shared("shared", 1);
  SetSharedReplicatedJob(&shared);
  ThreadPool queue("spring link test", 0, 0, 64, -1, 0, false);
  for (int32_t i = 0; i < manager->InstanceCount(); ++i) manager->Instance(i)->Reset();
  shared.Instance(0)->Reset();
  manager->PrepareFrame();
  // Submitted ahead of the springs on purpose. The pool accepts the job but does not queue it
  // while the spring instances it depends on are unfinished, so the queued count stays 0.
  EXPECT_TRUE(queue.Submit(shared.Instance(0)));
  EXPECT_EQ(queue.GetQueuedCount(), 0) << "the shared job waits for the springs";
  for (int32_t i = 0; i < manager->InstanceCount(); ++i) EXPECT_TRUE(queue.Submit(manager->Instance(i)));
  // The shared job can finish only after both spring instances, so waiting for it alone is enough
  // for the completion checks that follow.
  EXPECT_TRUE(queue.WaitForNode(shared.Instance(0)));
  for (int32_t i = 0; i < manager->InstanceCount(); ++i) EXPECT_TRUE(manager->Instance(i)->IsCompleted());
  // The job lives on this function's stack, so the global pointer to it has to be cleared before
  // the function returns.
  SetSharedReplicatedJob(nullptr);
  DestroySpringManager();
}

// The particle and node counts are exact, but the offsets need only be positive, so a change in
// tuning passes as long as both still move. The demo must also leave no cloth in the global list.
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
