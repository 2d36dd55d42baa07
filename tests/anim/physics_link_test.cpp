/*
 * Drives the animation module's physics step hooks by hand and checks which registered step
 * objects and deferred calls run. A step goes through BeforePhysicsStep, AfterPhysicsStep and
 * PhysicsStepFinished in that order: the first runs the pre pass, the second the post pass, and
 * the last runs the deferred entries and empties the lists. Those lists and the runtime's world
 * pointer outlive a single test, so the fixture ends each test with a finished step and puts the
 * world back.
 */
#include "anim/physics_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "anim/animation_manager.h"
#include "physics/physics_runtime.h"

namespace engine {
namespace {

// The counters are atomic because several threads run the post pass over the same objects.
struct Counting final : AnimationStepObject {
  std::atomic<int32_t> pre{0};
  std::atomic<int32_t> post{0};
  void PreStep(float) override { pre.fetch_add(1); }
  void PostStep(float) override { post.fetch_add(1); }
};

// Makes the primary world look present for the hooks (they only test it).
class PhysicsLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetPhysicsRuntime().primaryWorld;
    GetPhysicsRuntime().primaryWorld = reinterpret_cast<phx::World*>(&fakeWorld_);
  }
  void TearDown() override {
    // Drops registrations that point at a test's local objects, which would otherwise dangle into
    // the next test.
    PhysicsStepFinished(0.0f);
    GetPhysicsRuntime().primaryWorld = saved_;
  }
  phx::World* saved_ = nullptr;
  // Only the address is used: this is no real world, so code that dereferences the pointer must
  // not run under this fixture.
  int fakeWorld_ = 0;
};

TEST_F(PhysicsLinkTest, SixThousandRegistrationsRunFiveThousandInEachPass) {
  std::vector<Counting> objects(6000);
  int32_t stored = 0;
  for (Counting& o : objects) stored += AddStepObject(&o) ? 1 : 0;
  EXPECT_EQ(stored, MaxStepObjects);
  BeforePhysicsStep(0.1f);
  EXPECT_EQ(GetStepObjectLastIndex(), MaxStepObjects - 1) << "clamped";
  std::vector<std::thread> threads;
  // Three threads share one post pass, so a slot claimed twice would show as a count of 2 below.
  for (int t = 0; t < 3; ++t) threads.emplace_back([] { AfterPhysicsStep(0.1f); });
  for (std::thread& t : threads) t.join();
  int32_t pre = 0, post = 0;
  for (const Counting& o : objects) {
    pre += o.pre.load();
    post += o.post.load();
    EXPECT_LE(o.post.load(), 1) << "each slot once";
  }
  EXPECT_EQ(pre, MaxStepObjects);
  EXPECT_EQ(post, MaxStepObjects);
  PhysicsStepFinished(0.1f);
  EXPECT_EQ(GetStepObjectLastIndex(), -1);
  EXPECT_FALSE(IsAnimationUpdateRunning());
}

TEST_F(PhysicsLinkTest, DeferredEntriesRunOnceWhenTheStepIsFinished) {
  // Static, so that the lambda needs no capture and converts to a plain function pointer.
  static int calls;
  calls = 0;
  auto count = [](void* object) { calls += *static_cast<int*>(object); };
  int one = 1, ten = 10;
  EXPECT_TRUE(DeferAfterStep(0, count, &one));
  EXPECT_TRUE(DeferAfterStep(1, count, &ten));
  EXPECT_FALSE(DeferAfterStep(2, count, &one));
  for (int i = 0; i < MaxDeferredEntries - 1; ++i) EXPECT_TRUE(DeferAfterStep(0, count, &one));
  EXPECT_FALSE(DeferAfterStep(0, count, &one)) << "a full list refuses";
  BeforePhysicsStep(0.1f);
  EXPECT_TRUE(IsAnimationUpdateRunning());
  PhysicsStepFinished(0.1f);
  // List 0 holds its first entry plus MaxDeferredEntries - 1 more, each adding 1; the single entry
  // of list 1 adds 10.
  EXPECT_EQ(calls, MaxDeferredEntries + 10);
  PhysicsStepFinished(0.1f);
  EXPECT_EQ(calls, MaxDeferredEntries + 10) << "the lists are empty again";
}

TEST_F(PhysicsLinkTest, WithoutAWorldTheHooksRunNothingAndAMissedProbeEndsBelow) {
  Counting object;
  ASSERT_TRUE(AddStepObject(&object));
  GetPhysicsRuntime().primaryWorld = nullptr;
  BeforePhysicsStep(0.1f);
  AfterPhysicsStep(0.1f);
  EXPECT_EQ(object.pre.load() + object.post.load(), 0);
  const float position[3] = {1.0f, 2.0f, 3.0f};
  float out[3];
  ProbeDown(position, 0.0f, out);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 2.0f);
  EXPECT_EQ(out[2], 3.0f);
  ProbeDown(position, 5.0f, out);
  // A miss ends the full length below the start: 2 - 5 = -3.
  EXPECT_EQ(out[1], -3.0f);
}

// The physics runtime's late hook is the module's step end: it leaves the
// finished step's time in the ragdoll context the bindings are handed.
TEST_F(PhysicsLinkTest, TheStepEndLeavesItsTimeInTheRagdollContext) {
  AnimationManager manager;
  ASSERT_TRUE(manager.StartRuntime());
  SetAnimationManager(&manager);
  InstallPhysicsHooks();
  PhysicsScene::RunLateHook(0.25f);
  EXPECT_EQ(manager.GetRagdollContext()->stepValue, 0.25f);
  RemovePhysicsHooks();
  // The manager is a local, and TearDown finishes one more step after it is gone, so the pointer
  // must be cleared here.
  SetAnimationManager(nullptr);
  PhysicsStepFinished(0.5f);  // no manager: nothing to keep it
  EXPECT_EQ(manager.GetRagdollContext()->stepValue, 0.25f);
}

TEST(PhysicsLinkHooks, InstallAndRemoveTouchOnlyTheModuleHooks) {
  PhysicsRuntime& r = GetPhysicsRuntime();
  InstallPhysicsHooks();
  EXPECT_EQ(r.worldCreatedHook, &OnPhysicsWorldCreated);
  EXPECT_EQ(r.beforeStepHook, &BeforePhysicsStep);
  EXPECT_EQ(r.stepFinishedHook, &AfterPhysicsStep);
  // The names cross over: stepFinishedHook holds AfterPhysicsStep, while PhysicsStepFinished sits
  // in lateHook.
  EXPECT_EQ(r.lateHook, &PhysicsStepFinished);
  RemovePhysicsHooks();
  EXPECT_EQ(r.worldCreatedHook, nullptr);
  EXPECT_EQ(r.beforeStepHook, nullptr);
  EXPECT_EQ(r.stepFinishedHook, nullptr);
  EXPECT_EQ(r.lateHook, nullptr);
}

}  // namespace
}  // namespace engine
