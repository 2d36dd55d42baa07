/*
 * Puts the global physics state into a known form around each test. SetUp resets the settings and
 * the layer table and sets the scene box but makes no worlds, so a test can still change settings
 * before it calls StartScene. Primary and Secondary read the shared runtime on each call. The two
 * body makers return bodies that are in no world yet.
 */
#pragma once
// A scene's physics for one test: settings as given, the runtime up, worlds
// made from the scene box; everything torn down and reset afterwards.
#include <gtest/gtest.h>

#include "core/scene/scene_hooks.h"
#include "physics/collision_layers.h"
#include "physics/physics_runtime.h"
#include "physics/physics_settings.h"

namespace engine::testing_physics {

inline void ResetPhysicsSettings() {
  for (BoolVariable* v : {&ForceSingleThreadedPhysics, &PhysicsThreadsEnabled, &SecondaryWorldThreaded,
                          &PrimaryWorldThreaded, &SecondaryWorldEnabled, &PreserveBodyQuality}) {
    v->SetValue(false);
  }
  PhysicsThreadMask.SetValue(0);
}

class PhysicsSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPhysicsSettings();
    CollisionLayerTable::Reset();
    CurrentSceneLevel() = {{-10, -10, -10}, {10, 10, 10}};
  }
  void TearDown() override {
    // The scene is unloaded first, while the runtime hooks and world listeners are still in place.
    // They are cleared after it, so none reaches the next test.
    PhysicsScene::OnSceneUnload();
    PhysicsRuntime& r = GetPhysicsRuntime();
    r.worldCreatedHook = nullptr;
    r.beforeStepHook = r.stepFinishedHook = r.lateHook = nullptr;
    r.hookCalled.store(0);
    PhysicsScene::ClearWorldListeners();
    ResetPhysicsSettings();
  }
  // SetUp has switched SecondaryWorldEnabled off, so a test that wants a secondary world sets it
  // before this call.
  void StartScene() {
    PhysicsScene::OnBeforeSceneLoad();
    PhysicsScene::CreateWorlds();
  }
  phx::World* Primary() const { return GetPhysicsRuntime().primaryWorld; }
  phx::World* Secondary() const { return GetPhysicsRuntime().secondaryWorld; }
};

// A counted box body; the caller releases it.
inline phx::Body* MakeBox(const Float3& at, const Float3& half, uint8_t motion, uint32_t filterWord) {
  auto* shape = new phx::BoxShape({half.x, half.y, half.z, 0});
  phx::BodyDesc desc;
  desc.shape = shape;
  desc.motionType = motion;
  desc.filterWord = filterWord;
  desc.transform.position = {at.x, at.y, at.z, 0};
  auto* body = new phx::Body(desc);
  // The creation reference is dropped once the body has been built on the shape.
  shape->RemoveReference();
  return body;
}

inline phx::Body* MakeSphere(const Float3& at, float radius, uint8_t motion, uint32_t filterWord) {
  auto* shape = new phx::SphereShape(radius);
  phx::BodyDesc desc;
  desc.shape = shape;
  desc.motionType = motion;
  desc.filterWord = filterWord;
  desc.transform.position = {at.x, at.y, at.z, 0};
  auto* body = new phx::Body(desc);
  shape->RemoveReference();
  return body;
}

}  // namespace engine::testing_physics
