// The object model's steps of the job system's start-up: the seven
// scene-object handlers reach the script environment once, also when the
// environment comes after the job system, and scripts reach their natives.
#include <gtest/gtest.h>

#include <vector>

#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "model_test_support.h"

namespace engine {
namespace {

std::vector<uint32_t> SevenHashes() {
  std::vector<uint32_t> hashes(std::begin(SceneObjectFunctionHashes), std::end(SceneObjectFunctionHashes));
  hashes.insert(hashes.end(), std::begin(ObjectDocumentFunctionHashes), std::end(ObjectDocumentFunctionHashes));
  return hashes;
}

class ObjectStartupHookTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    StopJobSystem();
    previous_ = SetScriptEnvironment(nullptr);
    JobWorkerThreads.SetValue(1);
    MaxFrameRate.SetValue(0.0f);
    SetLogLevelLimit(4);
    InstallObjectModelStartupHook();
  }
  void TearDown() override {
    ClearFlags(&EngineRunFlags, EngineRunDeferredActivation);
    StopJobSystem();
    SetScriptEnvironment(&environment);
    RemoveObjectModelStartupHook();
    JobWorkerThreads.SetValue(0);
    SetLogLevelLimit(logLimit_);
    SetScriptEnvironment(previous_);
    ModelFixture::TearDown();
  }
  // The scripts' functions bound, a lamp type and two lamps of it.
  void SpawnTwoLamps(const char* type, CompositeObject** first, CompositeObject** second) {
    SetScriptEnvironment(&environment);
    ASSERT_TRUE(StartJobSystem());
    ASSERT_EQ(environment.BindGlobalFunctions(), 7);
    DeclareType(type, "test/lamp");
    *first = Spawn(type);
    *second = Spawn(type);
    ASSERT_NE(*first, nullptr);
    ASSERT_NE(*second, nullptr);
  }
  void ExpectOneEach() {
    for (uint32_t hash : SevenHashes()) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  }

  ScriptVm vm;
  ScriptEnvironment environment{&vm};

 private:
  ScriptEnvironment* previous_ = nullptr;
  uint32_t logLimit_ = GetLogLevelLimit();
};

TEST_F(ObjectStartupHookTest, RegistrationsWaitForTheEnvironmentAndHappenOnce) {
  ASSERT_EQ(GetFrameGraphHooks().objectModelStartup, &RunObjectModelStartupSteps);
  ASSERT_TRUE(StartJobSystem());
  EXPECT_EQ(KeptScriptRegistrationCount(), 2) << "no environment yet: kept";
  SetScriptEnvironment(&environment);
  ExpectOneEach();

  // A restart of the job system, and the environment installed again.
  StopJobSystem();
  ASSERT_TRUE(StartJobSystem());
  SetScriptEnvironment(nullptr);
  SetScriptEnvironment(&environment);
  ExpectOneEach();
  EXPECT_EQ(KeptScriptRegistrationCount(), 2);

  // The removal takes the hook, the kept registrations and the handlers.
  RemoveObjectModelStartupHook();
  EXPECT_EQ(GetFrameGraphHooks().objectModelStartup, nullptr);
  EXPECT_EQ(KeptScriptRegistrationCount(), 0);
  for (uint32_t hash : SevenHashes()) EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
}

TEST_F(ObjectStartupHookTest, AnEnvironmentInPlaceIsServedAtOnce) {
  SetScriptEnvironment(&environment);
  ASSERT_TRUE(StartJobSystem());
  ExpectOneEach();
  StopJobSystem();
  ASSERT_TRUE(StartJobSystem());
  ExpectOneEach();
}

TEST_F(ObjectStartupHookTest, ScriptsReachActivationRefreshAndReloadByName) {
  CompositeObject* first = nullptr;
  CompositeObject* second = nullptr;
  ASSERT_NO_FATAL_FAILURE(SpawnTwoLamps("HookLamp", &first, &second));

  const int32_t refreshes = WorldManagerRefreshCount();
  ScriptValue result;
  ASSERT_TRUE(vm.InvokeByHash(nullptr, 0xcbdd9d40u, 0, nullptr, &result));
  EXPECT_EQ(WorldManagerRefreshCount(), refreshes + 1);

  ScriptValue name = ScriptValue::FromString("test/lamp");
  ASSERT_TRUE(vm.InvokeByHash(nullptr, 0x2288ce4du, 1, &name, &result));
  EXPECT_EQ(result.AsInt(), 2) << "both models recreated";
  EXPECT_EQ(WorldManagerRefreshCount(), refreshes + 2);

  ASSERT_TRUE(vm.InvokeByHash(nullptr, 0xb28a19edu, 1, &name, &result));
  EXPECT_NE(first->activationState & CompositeObject::ActivatedFlag, 0u);
  EXPECT_NE(second->activationState & CompositeObject::ActivatedFlag, 0u);
}

// A made object is in the frame scheduler's ready list; in deferred mode the
// scripts' activation queues it and the frame tick's processing activates
// it; an object that goes while queued is never reached.
TEST_F(ObjectStartupHookTest, ScriptActivationGoesThroughTheFrameScheduler) {
  CompositeObject* kept = nullptr;
  CompositeObject* gone = nullptr;
  ASSERT_NO_FATAL_FAILURE(SpawnTwoLamps("QueuedLamp", &kept, &gone));
  FrameScheduler& scheduler = GetFrameScheduler();
  const auto inReadyList = [&](CompositeObject* object) {
    for (int32_t i = 0; i < scheduler.readyObjects.count; ++i) {
      if (ArrayAt<ActivatableObject*>(scheduler.readyObjects, i) == object) return true;
    }
    return false;
  };
  EXPECT_TRUE(inReadyList(kept));
  EXPECT_NE(kept->activationState & CompositeObject::ReadyFlag, 0u);

  SetFlags(&EngineRunFlags, EngineRunDeferredActivation);
  ScriptValue name = ScriptValue::FromString("test/lamp");
  ScriptValue result;
  ASSERT_TRUE(vm.InvokeByHash(nullptr, 0xb28a19edu, 1, &name, &result));
  EXPECT_EQ(kept->activationState & CompositeObject::ActivatedFlag, 0u) << "queued, not yet activated";
  EXPECT_NE(kept->activationState & CompositeObject::QueuedFlag, 0u);
  DestroyObject(gone);
  EXPECT_EQ(scheduler.pendingActivationCount, 2);

  // The frame tick's two steps.
  scheduler.ProcessPending();
  scheduler.FinishActivations();
  EXPECT_NE(kept->activationState & CompositeObject::ActivatedFlag, 0u);
  EXPECT_FALSE(inReadyList(kept)) << "finished: out of the ready list";
  EXPECT_EQ(scheduler.pendingActivationCount, 0);
  DestroyObject(kept);
}

}  // namespace
}  // namespace engine
