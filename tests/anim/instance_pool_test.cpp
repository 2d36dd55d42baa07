/*
 * Drives pools of animation instances through creation, taking, returning, settling and removal. A
 * pool steps its instances once when it is made; taking moves one out of the entries to the
 * caller, who then has to return or destroy it. A returned instance is reset, stepped and put back
 * as settling, and UpdatePools or a forced take moves it on until its ragdoll rests or its steps
 * run out. Other tests reach the pools through the update job node, AnimationInstance and the
 * service functions; those set the global manager first and clear it at the end.
 */
#include <cstring>
#include <memory>

#include "anim/animation_manager.h"
#include "anim/animation_services.h"
#include "anim/animation_settings.h"
#include "anim/physics_link.h"
#include "core/jobs/job_node.h"
#include "physics/physics_runtime.h"
#include "anim_test_support.h"

namespace engine {
namespace {

using animtest::AnimWorld;
using animtest::StandardDefinition;

InternedString Name(const char* text) { return InternedString::FromCString(text); }

// The standard definition with a default speed of 0.25, a rigged layer
// "ragdoll" of three bodies resting after `settle` settle steps, and a
// layer "fall" that hands over to "rest" once its two frames played.
AnimationDefinitionDesc PoolDefinition(int32_t settle = 2) {
  AnimationDefinitionDesc d = StandardDefinition();
  const float speed = 0.25f;
  std::memcpy(d.nodes[1].defaultValue, &speed, sizeof speed);
  AnimLayerDesc rig;
  rig.name = "ragdoll";
  rig.hasRig = true;
  rig.rigBodies = 3;
  rig.rigSettleSteps = settle;
  AnimLayerDesc fall;
  fall.name = "fall";
  // At one frame a second and the 1 s pool steps used below, the two frames last two steps before
  // "rest" takes over.
  fall.frameRate = 1.0f;
  fall.frames = {animtest::Frame(0), animtest::Frame(0)};
  fall.nextLayer = "rest";
  AnimLayerDesc rest;
  rest.name = "rest";
  // Put in front, the rig layer becomes layer 0, the one a pool's instances start in; tests that
  // need no rig erase it again by that position.
  d.layers.insert(d.layers.begin(), rig);
  d.layers.push_back(fall);
  d.layers.push_back(rest);
  return d;
}

class InstancePoolTest : public AnimWorld {
 protected:
  // An empty state means that a returned instance has no state to reach, and the default arena of
  // 1000 lies below the minimum and gets raised.
  bool Pool(int32_t count, const char* state = "", int32_t settle = 4, int32_t arena = 1000,
            const char* parameter = "speed", const char* trigger = "jump") {
    return manager_.CreatePool(Name("a"), count, trigger, parameter, state, 1.0f, arena, 0, settle);
  }
  InstancePool& First() { return *manager_.GetPool(0); }
  const AnimationDefinition* Definition() { return manager_.GetAsset(0)->definition; }
};

TEST_F(InstancePoolTest, APoolMakesWarmedInstancesTakenNewestFirst) {
  WriteAsset("a", PoolDefinition());
  ASSERT_TRUE(Pool(3));
  EXPECT_EQ(First().arenaSize, AnimationManager::MinimumPoolArenaSize) << "1000 is raised";
  ASSERT_EQ(First().entries.count, 3);
  AnimRuntimeInstance* made[3];
  for (int32_t i = 0; i < 3; ++i) {
    made[i] = ArrayAt<PoolEntry>(First().entries, i).instance;
    EXPECT_EQ(AnimationGraphRuntime::GetStepCounter(made[i]), 1u) << "warmed once";
    auto* binding = static_cast<RagdollBinding*>(AnimationGraphRuntime::GetRagdollBinding(made[i]));
    ASSERT_NE(binding, nullptr) << "layer 0 has a rig";
    EXPECT_EQ(binding->RigBodyCount(), 3);
  }
  for (int32_t i = 2; i >= 0; --i) EXPECT_EQ(manager_.TakePooledInstance(Definition()), made[i]);
  EXPECT_EQ(manager_.TakePooledInstance(Definition()), nullptr);
  // Taken instances are no longer among the pool's entries, so RemovePool would not destroy them.
  for (AnimRuntimeInstance* instance : made) AnimationManager::DestroyPoolInstance(instance);
  EXPECT_EQ(manager_.GetAssetUseCount(Name("a")), 1) << "the pool holds one use";
  manager_.RemovePool(Name("a"));
  EXPECT_EQ(manager_.GetPoolCount(), 0);
  EXPECT_EQ(manager_.GetAssetCount(), 0) << "its use went with it";
}

// A script's arena size beyond an instance's largest arena is held to it:
// the pool makes that arena at once.
TEST_F(InstancePoolTest, APoolArenaIsHeldToAnInstancesLargest) {
  WriteAsset("a", PoolDefinition());
  ASSERT_TRUE(Pool(1, "", 4, INT32_MAX));
  EXPECT_EQ(First().arenaSize, static_cast<int32_t>(MaxInstanceArenaSize));
  manager_.RemovePool(Name("a"));
}

// A script's settle steps are held too: taking an instance while none is
// ready settles the newest at once, and that many steps would not end.
TEST_F(InstancePoolTest, APoolsSettleStepsAreHeldAndAForcedSettleEnds) {
  WriteAsset("a", PoolDefinition(INT32_MAX));  // a rig that never comes to rest
  ASSERT_TRUE(Pool(1, "", INT32_MAX));
  EXPECT_EQ(First().settleSteps, AnimationManager::MaxPoolSettleSteps);
  AnimRuntimeInstance* instance = manager_.TakePooledInstance(Definition());
  ASSERT_NE(instance, nullptr);
  // The first take got the ready instance made with the pool. After this return the one entry is
  // settling, so the next take has to force it. The rig does not rest within MaxPoolSettleSteps,
  // so the entry is removed and there is nothing to hand out.
  ASSERT_TRUE(manager_.ReturnPooledInstance(instance, nullptr));
  ASSERT_EQ(First().entries.count, 1);
  EXPECT_EQ(manager_.TakePooledInstance(Definition()), nullptr) << "its steps ran out before it rested";
  EXPECT_EQ(First().entries.count, 0);
  manager_.RemovePool(Name("a"));
}

TEST_F(InstancePoolTest, AFailedCreationLeavesNoPoolAndGivesTheAssetUseBack) {
  WriteAsset("a", PoolDefinition());
  struct Case {
    const char* parameter;
    const char* trigger;
  };
  // Each case has one name that cannot be used and one that works in the other tests, so a bad
  // trigger and a bad parameter are each seen to fail the creation.
  const Case cases[] = {{"speed", "nothing"}, {"nothing", "jump"}, {"loose", "jump"}, {"count", "jump"}};
  for (const Case& c : cases) {
    EXPECT_FALSE(Pool(2, "", 4, 1000, c.parameter, c.trigger)) << c.parameter << " " << c.trigger;
    EXPECT_EQ(manager_.GetPoolCount(), 0);
    EXPECT_EQ(manager_.GetAssetUseCount(Name("a")), 0);
  }
}

TEST_F(InstancePoolTest, AReturnResetsTriggersStepsTwiceAndSettles) {
  WriteAsset("a", PoolDefinition(2));
  ASSERT_TRUE(Pool(1, "", 4));
  AnimRuntimeInstance* instance = manager_.TakePooledInstance(Definition());
  ASSERT_NE(instance, nullptr);
  const uint16_t speed = AnimationGraphRuntime::FindParameter(Definition(), "speed");
  const float moved = 9.0f;
  // Moves the parameter off its default of 0.25, so that finding 0.25 after the return proves the
  // reset.
  std::memcpy(AnimationGraphRuntime::GetParameterValue(instance, speed), &moved, sizeof moved);
  const uint32_t before = AnimationGraphRuntime::GetStepCounter(instance);
  ASSERT_TRUE(manager_.ReturnPooledInstance(instance, nullptr));
  EXPECT_EQ(AnimationGraphRuntime::GetStepCounter(instance), before + 2);
  ASSERT_EQ(AnimationGraphRuntime::PostedTriggers(instance).size(), 1u);
  EXPECT_EQ(AnimationGraphRuntime::PostedTriggers(instance)[0], 7);
  float value = 0.0f;
  std::memcpy(&value, AnimationGraphRuntime::GetParameterValue(instance, speed), sizeof value);
  EXPECT_FLOAT_EQ(value, 0.25f) << "the reset comes after the blend value";
  // A reference into the array, not a copy, so the checks below see what UpdatePools changes. It
  // is not used once the instance is taken, because that removes the entry.
  const PoolEntry& entry = ArrayAt<PoolEntry>(First().entries, 0);
  EXPECT_EQ(entry.settling, 1);
  EXPECT_EQ(entry.stepsLeft, 4);
  EXPECT_FALSE(manager_.ReturnPooledInstance(instance, nullptr)) << "a full pool refuses";

  EXPECT_EQ(manager_.UpdatePools(0), 0) << "a budget of 0 advances nothing";
  EXPECT_EQ(entry.settling, 1);
  // Two settle steps bring the rig to rest.
  EXPECT_EQ(manager_.UpdatePools(8), 1);
  EXPECT_EQ(entry.settling, 1);
  EXPECT_EQ(manager_.UpdatePools(8), 1);
  EXPECT_EQ(entry.settling, 0);
  EXPECT_EQ(manager_.TakePooledInstance(Definition()), instance);
  AnimationManager::DestroyPoolInstance(instance);
}

TEST_F(InstancePoolTest, WithoutARigAReturnedInstanceRunsOutOfStepsAndIsDestroyed) {
  AnimationDefinitionDesc d = PoolDefinition();
  d.layers.erase(d.layers.begin());
  WriteAsset("a", d);
  ASSERT_TRUE(Pool(1, "", 3));
  AnimRuntimeInstance* instance = manager_.TakePooledInstance(Definition());
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(AnimationGraphRuntime::GetRagdollBinding(instance), nullptr);
  // The count is not tied to one pool, so the test compares against this value instead of a fixed
  // number.
  const int64_t live = AnimationGraphRuntime::LiveInstances();
  ASSERT_TRUE(manager_.ReturnPooledInstance(instance, nullptr));
  // One pool step per entry and call.
  EXPECT_EQ(manager_.UpdatePools(5), 1);
  EXPECT_EQ(manager_.UpdatePools(5), 1);
  EXPECT_EQ(First().entries.count, 1);
  EXPECT_EQ(manager_.UpdatePools(5), 1) << "the third step ends it";
  EXPECT_EQ(First().entries.count, 0);
  EXPECT_EQ(AnimationGraphRuntime::LiveInstances(), live - 1);
}

// The module's update node runs the batch update on the main-thread queue,
// and only while the primary physics world exists.
TEST_F(InstancePoolTest, TheUpdateNodeStepsThePoolsOnlyWithThePrimaryWorld) {
  AnimationDefinitionDesc d = PoolDefinition();
  d.layers.erase(d.layers.begin());
  WriteAsset("a", d);
  ASSERT_TRUE(Pool(1, "", 3));
  AnimRuntimeInstance* instance = manager_.TakePooledInstance(Definition());
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(manager_.ReturnPooledInstance(instance, nullptr));
  const int32_t steps = ArrayAt<PoolEntry>(First().entries, 0).stepsLeft;
  SetAnimationManager(&manager_);
  ASSERT_TRUE(CreateUpdateJobNode());
  JobNode* node = GetAnimationUpdateJobNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->queueWord, static_cast<uint32_t>(QueueClass::MainThread));
  phx::World* saved = GetPhysicsRuntime().primaryWorld;
  GetPhysicsRuntime().primaryWorld = nullptr;
  node->Run();
  EXPECT_EQ(ArrayAt<PoolEntry>(First().entries, 0).stepsLeft, steps) << "no world: nothing settles";
  // The node has to see a pointer that is not null, and the address of a local is enough for that.
  // The pointer must not outlast the local, which is why the saved world is put back below.
  int fakeWorld = 0;
  GetPhysicsRuntime().primaryWorld = reinterpret_cast<phx::World*>(&fakeWorld);
  node->Run();
  EXPECT_EQ(ArrayAt<PoolEntry>(First().entries, 0).stepsLeft, steps) << "the budget setting is 0 by default";
  // The limit is a setting that outlives the test, so its value is saved and restored. With 8 the
  // node makes one step, from 3 to 2.
  const int32_t limit = AnimationPoolStepLimit->Value();
  AnimationPoolStepLimit->SetValue(8);
  node->Run();
  EXPECT_EQ(ArrayAt<PoolEntry>(First().entries, 0).stepsLeft, steps - 1);
  AnimationPoolStepLimit->SetValue(limit);
  GetPhysicsRuntime().primaryWorld = saved;
  DestroyUpdateJobNode();
  EXPECT_EQ(GetAnimationUpdateJobNode(), nullptr);
  SetAnimationManager(nullptr);
}

TEST_F(InstancePoolTest, AReturnStepsIntoTheNamedStateOrIsRefused) {
  WriteAsset("a", PoolDefinition());
  ASSERT_TRUE(Pool(2, "rest", 4));
  const uint16_t fall = AnimationGraphRuntime::FindLayer(Definition(), "fall");
  AnimRuntimeInstance* a = manager_.TakePooledInstance(Definition());
  // Puts the instance into the layer that hands over to "rest". The counter then rises by 4: the
  // two steps a return makes without a named state, and two more to get there.
  AnimationGraphRuntime::SetActiveLayer(a, fall);
  const uint32_t before = AnimationGraphRuntime::GetStepCounter(a);
  ASSERT_TRUE(manager_.ReturnPooledInstance(a, nullptr));
  EXPECT_TRUE(AnimationGraphRuntime::IsInState(a, "rest"));
  EXPECT_EQ(AnimationGraphRuntime::GetStepCounter(a), before + 2 + 2) << "two steps into the state";
  // A layer that never reaches the state is refused after its steps.
  AnimRuntimeInstance* b = manager_.TakePooledInstance(Definition());
  ASSERT_NE(b, nullptr);
  // This instance stays in the rig layer, which names no next layer. A refused instance is not
  // taken over by the pool, so it is still the caller's to destroy.
  EXPECT_FALSE(manager_.ReturnPooledInstance(b, nullptr));
  AnimationManager::DestroyPoolInstance(b);
}

TEST_F(InstancePoolTest, AnInstanceTakesFromThePoolAndHandsBackOnRelease) {
  WriteAsset("a", PoolDefinition());
  SetAnimationManager(&manager_);
  ASSERT_TRUE(Pool(2));
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  // Instances are taken from the end of the entries and handed back there, so the one at index 1
  // is expected both times.
  AnimRuntimeInstance* newest = ArrayAt<PoolEntry>(First().entries, 1).instance;
  AnimationInstance* instance = Create("a", model.get());
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->runtime, newest);
  EXPECT_NE(instance->ragdollBinding, nullptr);
  EXPECT_EQ(First().entries.count, 1);
  manager_.DestroyInstance(instance);
  EXPECT_EQ(First().entries.count, 2) << "handed back";
  EXPECT_EQ(ArrayAt<PoolEntry>(First().entries, 1).instance, newest);
  SetAnimationManager(nullptr);
}

// A pooled instance made for the rigged layer, taken for a layer without a
// rig, keeps the pool's layer until its first frame, which binds it again.
TEST_F(InstancePoolTest, APooledInstanceOfAnotherRigIsBoundAgainAtItsFirstFrame) {
  WriteAsset("a", PoolDefinition());
  SetAnimationManager(&manager_);
  ASSERT_TRUE(Pool(1));
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  const uint32_t rest = manager_.GetAsset(0)->FindLayer(EngineString("rest"));
  // Layer 0 is the rigged one; the test needs the instance to ask for another.
  ASSERT_NE(rest, 0u);
  AnimationInstance* instance = Create("a", model.get(), {{rest, 1.0f}});
  ASSERT_NE(instance, nullptr);
  // -1 tells a missing binding from one without bodies: after the step the test expects 0, so a
  // binding exists but has no rig bodies.
  auto rigBodies = [instance] { return instance->ragdollBinding != nullptr ? instance->ragdollBinding->RigBodyCount() : -1; };
  EXPECT_EQ(rigBodies(), 3) << "the pool's binding, not yet rebuilt";
  EXPECT_EQ(AnimationGraphRuntime::GetCurrentLayer(instance->runtime), 0);
  Step(instance);
  EXPECT_EQ(AnimationGraphRuntime::GetCurrentLayer(instance->runtime), rest);
  EXPECT_EQ(rigBodies(), 0) << "the new layer has no rig";
  manager_.DestroyInstance(instance);
  SetAnimationManager(nullptr);
}

TEST_F(InstancePoolTest, WakingLeavesBodiesInStatesTwoAndThree) {
  WriteAsset("a", PoolDefinition());
  ASSERT_TRUE(Pool(1));
  auto* binding = static_cast<RagdollBinding*>(
      AnimationGraphRuntime::GetRagdollBinding(ArrayAt<PoolEntry>(First().entries, 0).instance));
  ASSERT_NE(binding, nullptr);
  // One body per state, so a single call covers them: the body in state 0 ends with motion type 1,
  // those in 2 and 3 with 4.
  const uint8_t states[] = {0, 2, 3};
  for (int32_t i = 0; i < 3; ++i) AnimationGraphRuntime::GetRigBody(binding->rig, i)->state = states[i];
  binding->WakeBodies();
  const int32_t expected[] = {1, 4, 4};
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(AnimationGraphRuntime::GetRigBody(binding->rig, i)->motionType, expected[i]);
}

TEST_F(InstancePoolTest, ARagdollIsSettledOnceItsSettleStepsBringItToRest) {
  AnimationDefinitionDesc d = PoolDefinition(2);
  AnimationDefinitionDesc bare = PoolDefinition();
  bare.layers.erase(bare.layers.begin());
  WriteAsset("a", d);
  WriteAsset("b", bare);
  ASSERT_TRUE(Pool(1));
  AnimRuntimeInstance* rigged = ArrayAt<PoolEntry>(First().entries, 0).instance;
  // Asking is not a plain query: the call runs a settle step itself, which is why the same call
  // gives false and then true with nothing in between.
  EXPECT_FALSE(AnimationManager::IsRagdollSettled(rigged)) << "one settle step of two";
  EXPECT_TRUE(AnimationManager::IsRagdollSettled(rigged));
  // Without a ragdoll nothing ever settles.
  AnimationAssetHandle handle = manager_.AcquireAsset(Name("b"));
  AnimRuntimeInstance* plain = manager_.CreatePoolInstance(handle, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(AnimationManager::IsRagdollSettled(plain));
  AnimationManager::DestroyPoolInstance(plain);
  // The handle is let go before the use acquired above is given back by name, so it does not
  // outlast that use.
  handle = AnimationAssetHandle();
  manager_.ReleaseAsset(Name("b"));
}

int g_shutdowns = 0;
// The shutdown run is given a plain function, so its calls are counted in a global that the test
// sets to 0 first.
void CountShutdown() { ++g_shutdowns; }

TEST_F(InstancePoolTest, AShutdownRequestIsRefusedWhileAnInstanceLives) {
  WriteAsset("a", PoolDefinition());
  SetAnimationManager(&manager_);
  std::unique_ptr<ModelInstance> model(MakeModel({"hip"}));
  AnimationInstance* instance = Create("a", model.get());
  ASSERT_NE(instance, nullptr);
  EXPECT_FALSE(RequestAnimationShutdown());
  // A refusal leaves no request pending: once the instance is destroyed, the shutdown has to be
  // asked for again.
  EXPECT_FALSE(IsAnimationShutdownRequested());
  manager_.DestroyInstance(instance);
  g_shutdowns = 0;
  EXPECT_TRUE(RequestAnimationShutdown());
  RunRequestedAnimationShutdown(&CountShutdown);
  // The first run uses up the request, so the second does not call the function and the count
  // stays at 1.
  RunRequestedAnimationShutdown(&CountShutdown);
  EXPECT_EQ(g_shutdowns, 1);
  // A batch made and removed by name through the service functions.
  EXPECT_TRUE(CreateInstanceBatchByName("a", 4, "jump", "speed", "", 16, 1000, 0, 4));
  EXPECT_EQ(manager_.GetPool(0)->entries.count, 4);
  EXPECT_FLOAT_EQ(manager_.GetPool(0)->stepTime, 0.016f);
  // An unknown name is ignored and leaves the existing pool in place.
  RemoveInstanceBatch("nothing");
  EXPECT_EQ(manager_.GetPoolCount(), 1);
  RemoveInstanceBatch("a");
  EXPECT_EQ(manager_.GetPoolCount(), 0);
  SetAnimationManager(nullptr);
}

}  // namespace
}  // namespace engine
